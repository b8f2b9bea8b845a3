// A rectangular area of a window, arranged in a tree of parent and child views. Views keep
// geometry, the tree and messages; nothing is drawn to a screen.
#ifndef _VIEW_H
#define _VIEW_H

#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

#include <vector>

class BWindow;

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
	void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy) { ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy); }

	uint32 ResizingMode() const { return fResizingMode; }
	uint32 Flags() const { return fFlags; }

	void MessageReceived(BMessage* message) override;

private:
	friend class BWindow;

	void _Attach(BWindow* window);
	void _Detach();
	void _CallAllAttached();

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<BView*> fChildren;
};

#endif
