/*
 * Keeps a window's children under one top view, which the constructor creates and attaches and the
 * destructor detaches before deleting, so child calls made on the window simply pass to that view.
 */
#include <Window.h>

BWindow::BWindow(BRect frame, const char* title, window_type, uint32, uint32)
	: BLooper(title),
	  fTitle(title != NULL ? title : ""),
	  fFrame(frame)
{
	fTopView = new BView(Bounds(), "top view", B_FOLLOW_ALL, 0);
	fTopView->_Attach(this);
}

BWindow::~BWindow()
{
	fTopView->_Detach();
	delete fTopView;
}

void BWindow::Show()
{
	fHidden = false;
	// A window that is already running, as when shown again after Hide(), only has its flag
	// cleared.
	if (!IsRunning())
		Run();
}

void BWindow::Hide()
{
	fHidden = true;
}

void BWindow::AddChild(BView* child, BView* before)
{
	fTopView->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child)
{
	return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
	return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
	return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
	return fTopView->FindView(name);
}

void BWindow::ResizeTo(float width, float height)
{
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	fTopView->ResizeTo(width, height);
}

void BWindow::Quit()
{
	BLooper::Quit();
}
