// A rectangular area of a window, arranged in a tree of parent and child views. Views keep
// geometry, the tree and messages; drawing calls are recorded (DrawingRecord.h), nothing is
// drawn to a screen.
#ifndef _VIEW_H
#define _VIEW_H

#include <DrawingRecord.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

#include <mutex>
#include <vector>

class BBitmap;
class BWindow;

// The font size of a new view, in points.
const float B_DEFAULT_FONT_SIZE = 12.0f;

class _EXPORT BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	// Deletes the children still attached. A view must be removed from its parent first.
	~BView() override;

	// Called by the window when the view has been added to it, parents before children;
	// AllAttached follows once the whole subtree has been attached, children first.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();

	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const { return (int32)fChildren.size(); }
	BView* ChildAt(int32 index) const;
	BView* Parent() const { return fParent; }
	// Finds a view by name in this view's subtree, this view included.
	BView* FindView(const char* name) const;

	BWindow* Window() const { return fWindow; }

	// Frame in the parent's coordinates; bounds in the view's own, starting at (0, 0).
	BRect Frame() const { return fFrame; }
	BRect Bounds() const;
	void MoveTo(float x, float y);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy) { ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy); }

	uint32 ResizingMode() const { return fResizingMode; }
	uint32 Flags() const { return fFlags; }

	// The size the view would like, as Width() and Height() of a frame; the default is the
	// current size. ResizeToPreferred resizes the view to it.
	virtual void GetPreferredSize(float* width, float* height);
	virtual void ResizeToPreferred();

	// Hide and Show nest: a view hidden twice needs two Show calls. A view is also hidden while
	// its parent is.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;
	bool IsHidden(const BView* lookingFrom) const;

	void SetViewColor(rgb_color color) { fViewColor = color; }
	void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255);
	rgb_color ViewColor() const { return fViewColor; }
	void SetHighColor(rgb_color color) { fHighColor = color; }
	void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255);
	rgb_color HighColor() const { return fHighColor; }

	// Font size in points. Text is measured with a fixed metric: every character (UTF-8 code
	// point) is half the font size wide, so "Block Size" at 12 points is 60 wide.
	void SetFontSize(float size) { fFontSize = size; }
	float FontSize() const { return fFontSize; }
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	// Height of a line of text: the font size plus a quarter for ascenders and descenders.
	float LineHeight() const { return fFontSize * 1.25f; }

	// A mouse press at `where`, in the view's own coordinates. The default does nothing.
	virtual void MouseDown(BPoint where);

	// Asks for the view to be drawn again; nothing is drawn here, the request is counted.
	void Invalidate() { fInvalidations++; }
	int32 CountInvalidations() const { return fInvalidations; }

	void MessageReceived(BMessage* message) override;

	// Draws the view's content in `updateRect`; called with the window locked. The default
	// draws nothing.
	virtual void Draw(BRect updateRect);

	// Drawing. Each call is recorded with the current high and low colours and pen size (see
	// DrawingRecord.h); coordinates are the view's own. Call them with the window (or the
	// bitmap the view belongs to) locked.
	void SetPenSize(float size) { fPenSize = size; }
	void StrokeRect(BRect rect, drawing_pattern fill = B_SOLID_HIGH);
	void FillRect(BRect rect, drawing_pattern fill = B_SOLID_HIGH);
	void StrokeLine(BPoint start, BPoint end, drawing_pattern fill = B_SOLID_HIGH);
	void StrokeTriangle(BPoint p1, BPoint p2, BPoint p3, drawing_pattern fill = B_SOLID_HIGH);
	void FillTriangle(BPoint p1, BPoint p2, BPoint p3, drawing_pattern fill = B_SOLID_HIGH);
	// Draws `bitmap` with its top-left corner at `where` (the view's origin by default); the
	// view clips what falls outside it. A NULL bitmap draws nothing.
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void DrawBitmap(const BBitmap* bitmap);
	// Waits until everything drawn so far is on screen; recorded as an operation of its own.
	void Sync();

	// The operations drawn since the view was made or last cleared, oldest first. Any thread.
	std::vector<platform::DrawingOperation> DrawingOperations() const;
	void ClearDrawingOperations();

	// Converts between the view's coordinates and the screen's, through the view's frames and
	// its window's frame. A view in no window has the screen's coordinates below its parents.
	BPoint ConvertToScreen(BPoint point) const;
	BPoint ConvertFromScreen(BPoint point) const;

	// The mouse, from the platform's input source (PlatformTesting.h): its position in the
	// view's coordinates and the buttons held down. The queue of mouse-moved messages is not
	// looked at; `checkMessageQueue` is accepted for the usual signature. Either pointer may
	// be NULL.
	void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);

private:
	friend class BWindow;

	void _Record(platform::DrawingKind kind, BPoint p1, BPoint p2, BPoint p3, BRect rect,
		drawing_pattern fill, const BBitmap* bitmap = nullptr);

	void _Attach(BWindow* window);
	void _Detach();
	void _CallAllAttached();

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<BView*> fChildren;
	int32 fHideCount = 0;
	rgb_color fViewColor = {216, 216, 216, 255};
	rgb_color fHighColor = {0, 0, 0, 255};
	rgb_color fLowColor = {216, 216, 216, 255};
	float fFontSize = B_DEFAULT_FONT_SIZE;
	int32 fInvalidations = 0;
	float fPenSize = 1.0f;
	mutable std::mutex fDrawingMutex;
	std::vector<platform::DrawingOperation> fDrawing;
};

#endif
