// The host's number field: a control that holds a whole number of at most `max_digits`
// digits, typed by the user as text.
#ifndef FRAMEWORK_NUMBER_CONTROL_H
#define FRAMEWORK_NUMBER_CONTROL_H

#include <Control.h>

#include <string>

namespace Tessaline {
namespace Interface {

class _EXPORT NumberControl : public BControl {
public:
	// `text` is the initial text (digits); takes ownership of `message`. With
	// `allow_negative` a leading minus sign may be typed. With `invoke_on_change` the message
	// is sent only when a commit changes the number; otherwise on every commit.
	NumberControl(const char* label, const char* text, BMessage* message, int32 max_digits,
		bool allow_negative, bool invoke_on_change);
	~NumberControl() override;

	// The number the field holds.
	int32 Value() const { return BControl::Value(); }
	// Sets the number and shows it as text; does not invoke.
	void SetValue(int32 value) override;

	const char* Text() const { return fText.c_str(); }
	// Largest and smallest number the field can hold: max_digits nines, negated when a
	// minus sign is allowed.
	int32 MaxNumber() const;
	int32 MinNumber() const;

	// What the user does when typing `text` into the field and committing it: the text must
	// be a whole number that fits the field (false, and nothing changes, otherwise); the
	// number is taken and the message sent as `invoke_on_change` says.
	bool TypeText(const char* text);
	// True when `text` is a number that the field accepts; stores it in `number`.
	bool Parse(const char* text, int32* number) const;

	// The label, a field wide enough for max_digits digits, one line high plus a margin.
	void GetPreferredSize(float* width, float* height) override;

private:
	std::string fText;
	int32 fMaxDigits;
	bool fAllowNegative;
	bool fInvokeOnChange;
};

}  // namespace Interface
}  // namespace Tessaline

#endif
