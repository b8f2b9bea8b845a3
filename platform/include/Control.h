// A view that the user operates: it has a label and an int32 value, and invokes its message
// when the user changes it.
#ifndef _CONTROL_H
#define _CONTROL_H

#include <Invoker.h>
#include <View.h>

#include <string>

// Values of two-state controls.
enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};

class _EXPORT BControl : public BView, public BInvoker {
public:
	// Takes ownership of `message`.
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags);
	~BControl() override;

	// Targets the window when no target was set before.
	void AttachedToWindow() override;

	virtual void SetLabel(const char* label);
	const char* Label() const { return fLabel.c_str(); }

	// Sets the value shown; does not invoke.
	virtual void SetValue(int32 value);
	int32 Value() const { return fValue; }

	virtual void SetEnabled(bool enabled) { fEnabled = enabled; }
	bool IsEnabled() const { return fEnabled; }

	// Sends the model message (or `message`) to the target. A disabled control sends nothing.
	status_t Invoke(BMessage* message = NULL) override;

private:
	std::string fLabel;
	int32 fValue = 0;
	bool fEnabled = true;
};

#endif
