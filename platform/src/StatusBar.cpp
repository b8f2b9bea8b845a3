/*
 * Holds the state of a progress bar: a current value between 0 and the maximum, a pair of labels
 * and a pair of texts. Update and Reset change it, either called directly or through the two
 * messages that MessageReceived unpacks.
 */
#include <Message.h>
#include <StatusBar.h>

#include <algorithm>

BStatusBar::BStatusBar(BRect frame, const char* name, const char* label, const char* trailingLabel)
	: BView(frame, name, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW),
	  fLabel(label != NULL ? label : ""),
	  fTrailingLabel(trailingLabel != NULL ? trailingLabel : "")
{
}

BStatusBar::~BStatusBar() = default;

void BStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	// Deltas add up; a sum outside 0 to fMax stops at the nearer end.
	fCurrent = std::clamp(fCurrent + delta, 0.0f, fMax);
	if (text != NULL)
		fText = text;
	if (trailingText != NULL)
		fTrailingText = trailingText;
}

void BStatusBar::Reset(const char* label, const char* trailingLabel)
{
	// The maximum is left as it is.
	fCurrent = 0;
	fText.clear();
	fTrailingText.clear();
	fLabel = label != NULL ? label : "";
	fTrailingLabel = trailingLabel != NULL ? trailingLabel : "";
}

void BStatusBar::SetMaxValue(float max)
{
	fMax = max;
	fCurrent = std::min(fCurrent, fMax);
}

void BStatusBar::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_UPDATE_STATUS_BAR: {
			float delta = message->GetFloat("delta", 0.0f);
			// Both start as NULL, which tells Update to keep the old text.
			const char* text = NULL;
			const char* trailingText = NULL;
			message->FindString("text", &text);
			message->FindString("trailing_text", &trailingText);
			Update(delta, text, trailingText);
			break;
		}
		case B_RESET_STATUS_BAR: {
			const char* label = NULL;
			const char* trailingLabel = NULL;
			message->FindString("label", &label);
			message->FindString("trailing_label", &trailingLabel);
			Reset(label, trailingLabel);
			break;
		}
		default:
			BView::MessageReceived(message);
	}
}
