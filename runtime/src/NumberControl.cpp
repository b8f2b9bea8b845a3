// The host's number field.
#include <NumberControl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Tessaline {
namespace Interface {

namespace {

// Up to nine digits always fit an int32.
const int32 kMostDigits = 9;
// Room around the digits inside the field, and between the label and the field.
const float kFieldMargin = 8.0f;
const float kLabelGap = 5.0f;
const float kHeightMargin = 6.0f;

// Clamps to 1 .. 9 digits: 0 becomes 1 and 12 becomes 9, which keeps the sums in Parse and
// MaxNumber within an int32.
int32 digits_limit(int32 max_digits)
{
	if (max_digits < 1)
		return 1;
	return max_digits > kMostDigits ? kMostDigits : max_digits;
}

}  // namespace

NumberControl::NumberControl(const char* label, const char* text, BMessage* message,
	int32 max_digits, bool allow_negative, bool invoke_on_change)
	: BControl(BRect(0, 0, 0, 0), label, label, message, B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_NAVIGABLE),
	  fMaxDigits(digits_limit(max_digits)),
	  fAllowNegative(allow_negative),
	  fInvokeOnChange(invoke_on_change)
{
	// Text that is NULL or does not parse leaves the field at 0.
	int32 number = 0;
	if (text != NULL && Parse(text, &number))
		BControl::SetValue(number);
	// The text is rebuilt from the number, so "007" is kept as "7".
	fText = std::to_string(number);
}

NumberControl::~NumberControl() = default;

void NumberControl::SetValue(int32 value)
{
	BControl::SetValue(value);
	fText = std::to_string(value);
}

int32 NumberControl::MaxNumber() const
{
	// One 9 per allowed digit: a limit of 3 goes 9, 99, 999.
	int32 largest = 0;
	for (int32 i = 0; i < fMaxDigits; i++)
		largest = largest * 10 + 9;
	return largest;
}

int32 NumberControl::MinNumber() const
{
	return fAllowNegative ? -MaxNumber() : 0;
}

// Accepts plain digits only, with no spaces or plus sign, and writes `*number` only on success.
bool NumberControl::Parse(const char* text, int32* number) const
{
	if (text == NULL)
		return false;
	const char* digits = text;
	bool negative = false;
	if (*digits == '-' && fAllowNegative) {
		negative = true;
		digits++;
	}
	// The minus sign is not counted: with a limit of 2, "-12" passes and "123" fails. A lone "-"
	// leaves no digits and fails.
	size_t count = std::strlen(digits);
	if (count == 0 || count > (size_t)fMaxDigits)
		return false;
	int32 value = 0;
	for (size_t i = 0; i < count; i++) {
		if (digits[i] < '0' || digits[i] > '9')
			return false;
		value = value * 10 + (digits[i] - '0');
	}
	*number = negative ? -value : value;
	return true;
}

bool NumberControl::TypeText(const char* text)
{
	int32 number;
	if (!IsEnabled() || !Parse(text, &number))
		return false;
	// Compared before SetValue overwrites the old number.
	bool changed = number != Value();
	SetValue(number);
	// With fInvokeOnChange, retyping the current number sends nothing; without it, each accepted
	// entry invokes.
	if (changed || !fInvokeOnChange)
		Invoke();
	return true;
}

void NumberControl::GetPreferredSize(float* width, float* height)
{
	// Sized for the longest entry, with one more zero standing in for the minus sign.
	std::string widest(fMaxDigits + (fAllowNegative ? 1 : 0), '0');
	if (width != NULL) {
		*width = StringWidth(Label()) + kLabelGap + StringWidth(widest.c_str()) + 2 * kFieldMargin;
	}
	if (height != NULL)
		*height = LineHeight() + kHeightMargin;
}

}  // namespace Interface
}  // namespace Tessaline
