// A window: a looper whose handlers are the views in its view tree.
#ifndef _WINDOW_H
#define _WINDOW_H

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Rect.h>
#include <View.h>

#include <string>

class _EXPORT BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	// Deletes the views in its tree.
	~BWindow() override;

	// Shows the window; the first call starts the window's message thread.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const { return fHidden; }

	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;

	BRect Frame() const { return fFrame; }
	BRect Bounds() const { return fFrame.OffsetToCopy(0, 0); }
	void ResizeTo(float width, float height);
	void MoveTo(float x, float y) { fFrame.OffsetTo(x, y); }
	const char* Title() const { return fTitle.c_str(); }

	void Quit() override;

private:
	std::string fTitle;
	BRect fFrame;
	bool fHidden = true;
	BView* fTopView;
};

#endif
