/*
 * Prepares text for messages. quoted_list builds on quoted, and quoted on shortened, so the length
 * limit holds for each entry and not for the list; one_line escapes control characters but neither
 * shortens nor quotes.
 */
#include <MessageText.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";  // "…"

// True for the first byte of a UTF-8 sequence (and for any byte that is not a continuation).
bool starts_character(unsigned char byte)
{
	return (byte & 0xC0) != 0x80;
}

}  // namespace

std::string shortened(const std::string& text)
{
	size_t characters = 0;
	for (size_t i = 0; i < text.size(); i++) {
		if (!starts_character((unsigned char)text[i]))
			continue;
		// Tested when a further character begins, so a text of exactly kMaxShownCharacters comes
		// back whole, and a cut in valid UTF-8 never splits a sequence.
		if (characters == kMaxShownCharacters)
			return text.substr(0, i) + kEllipsis;
		characters++;
	}
	return text;
}

std::string quoted(const std::string& text)
{
	return "\"" + shortened(text) + "\"";
}

std::string quoted_list(const std::vector<std::string>& texts)
{
	std::string list;
	for (const std::string& text : texts)
		list += (list.empty() ? "" : ", ") + quoted(text);
	return list;
}

std::string one_line(const std::string& text)
{
	static const char kEscaped[] = "\a\b\t\n\v\f\r";
	static const char kLetters[] = "abtnvfr";
	std::string line;
	for (unsigned char c : text) {
		// strchr also finds the terminating zero, so a zero byte is kept away from it and becomes
		// \000 below.
		const char* known = c != 0 ? std::strchr(kEscaped, c) : nullptr;
		if (known != nullptr) {
			line += '\\';
			line += kLetters[known - kEscaped];
		} else if (c < 0x20 || c == 0x7F) {
			// Room for a backslash, three octal digits and the terminator: byte 0x1B becomes \033.
			char escape[5];
			std::snprintf(escape, sizeof(escape), "\\%03o", c);
			line += escape;
		} else {
			line += (char)c;
		}
	}
	return line;
}

bool equal_in_all_but_case(const std::string& a, const std::string& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
			return false;
	}
	return true;
}

}  // namespace host
