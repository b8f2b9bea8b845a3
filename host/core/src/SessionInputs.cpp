/*
 * Turns the texts of --set and --click into UserAction records, throwing UsageError when the form
 * is wrong. Parsing looks at the form alone; whether a click hits the image is left to
 * lies_on_layer, which needs the bounds. click_at makes the same kind of record from numbers.
 */
#include <SessionInputs.h>

#include <HostErrors.h>
#include <MessageText.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

const char* const kClickForm = "--click takes X,Y or X,Y,secondary";

// A finite number: "nan", "inf" and numbers too large for a float are not.
bool parse_float(const std::string& text, float* number)
{
	// For an empty text strtof would stop at the terminator and the test below would accept it as
	// 0.
	if (text.empty())
		return false;
	char* end = nullptr;
	*number = std::strtof(text.c_str(), &end);
	// The whole text must be used up: "12px" stops at the p and is refused.
	return *end == '\0' && std::isfinite(*number);
}

float click_coordinate(const std::string& click, const std::string& text)
{
	float number;
	if (!parse_float(text, &number)) {
		throw UsageError(
			"--click " + quoted(click) + ": " + quoted(text) + " is not a number; " + kClickForm);
	}
	return number;
}

}  // namespace

UserAction parse_setting(const std::string& text)
{
	// The first equals sign divides: "A=b=c" gives label "A" and value "b=c". The value may be
	// empty, the label may not.
	size_t equals = text.find('=');
	if (equals == std::string::npos || equals == 0)
		throw UsageError("--set takes LABEL=VALUE, not " + quoted(text));
	UserAction setting;
	setting.kind = UserAction::kSet;
	setting.text = text;
	setting.label = text.substr(0, equals);
	setting.value = text.substr(equals + 1);
	return setting;
}

UserAction parse_click(const std::string& text)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		size_t comma = text.find(',', start);
		// For the last part comma is npos, and substr cuts the huge length down to what is left.
		parts.push_back(text.substr(start, comma - start));
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	if (parts.size() < 2 || parts.size() > 3)
		throw UsageError(std::string(kClickForm) + ", not " + quoted(text));
	UserAction click;
	click.kind = UserAction::kClick;
	click.text = text;
	click.x = click_coordinate(text, parts[0]);
	click.y = click_coordinate(text, parts[1]);
	click.secondary = parts.size() == 3 && equal_in_all_but_case(parts[2], "secondary");
	if (parts.size() == 3 && !click.secondary && !equal_in_all_but_case(parts[2], "primary")) {
		throw UsageError("--click " + quoted(text) + ": the button is primary or secondary, not "
			+ quoted(parts[2]));
	}
	return click;
}

bool lies_on_layer(BPoint point, BRect bounds)
{
	// The far edges are excluded: on 100 pixels, 99.5 is inside and 100 is not.
	float width = bounds.IntegerWidth() + 1, height = bounds.IntegerHeight() + 1;
	return point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
}

const char* first_interactive_option(const SessionInputs& inputs)
{
	// Actions come before the flags, and the first one alone decides which option is named.
	if (!inputs.actions.empty())
		return inputs.actions[0].kind == UserAction::kSet ? "--set" : "--click";
	if (inputs.preview)
		return "--preview";
	if (inputs.rough)
		return "--rough";
	return nullptr;
}

UserAction click_at(float x, float y, bool secondary)
{
	UserAction click;
	click.kind = UserAction::kClick;
	char text[96];
	// %g keeps six significant digits, so 1234.567 reads 1234.57 in the text, while x and y keep
	// the full values.
	std::snprintf(text, sizeof(text), "%g,%g%s", x, y, secondary ? ",secondary" : "");
	click.text = text;
	click.x = x;
	click.y = y;
	click.secondary = secondary;
	return click;
}

}  // namespace host
