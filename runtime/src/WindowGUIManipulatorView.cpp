/*
 * A base for configuration views that starts with an empty frame and hands attachment and messages
 * straight on to BView.
 */
#include <WindowGUIManipulatorView.h>

WindowGUIManipulatorView::WindowGUIManipulatorView()
	: BView(BRect(0, 0, 0, 0), "manipulator_view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
{
}

WindowGUIManipulatorView::~WindowGUIManipulatorView() = default;

void WindowGUIManipulatorView::AttachedToWindow()
{
	BView::AttachedToWindow();
}

void WindowGUIManipulatorView::MessageReceived(BMessage* message)
{
	BView::MessageReceived(message);
}
