// A progress bar with a label and a trailing label.
#ifndef _STATUS_BAR_H
#define _STATUS_BAR_H

#include <AppDefs.h>
#include <View.h>

#include <string>

class _EXPORT BStatusBar : public BView {
public:
	BStatusBar(BRect frame, const char* name, const char* label = NULL,
		const char* trailingLabel = NULL);
	~BStatusBar() override;

	// Adds `delta` to the current value, clamped to 0 ... MaxValue(), and replaces the text and
	// trailing text when they are not NULL. Call it with the window locked.
	virtual void Update(float delta, const char* text = NULL, const char* trailingText = NULL);
	virtual void Reset(const char* label = NULL, const char* trailingLabel = NULL);
	void SetMaxValue(float max);

	float CurrentValue() const { return fCurrent; }
	float MaxValue() const { return fMax; }
	const char* Label() const { return fLabel.c_str(); }
	const char* Text() const { return fText.c_str(); }
	const char* TrailingText() const { return fTrailingText.c_str(); }

	// Handles B_UPDATE_STATUS_BAR ("delta", and optionally "text" and "trailing_text") and
	// B_RESET_STATUS_BAR.
	void MessageReceived(BMessage* message) override;

private:
	std::string fLabel;
	std::string fTrailingLabel;
	std::string fText;
	std::string fTrailingText;
	float fCurrent = 0;
	float fMax = 100;
};

#endif
