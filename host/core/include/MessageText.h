// Text taken from the command line or from an add-on, made fit for a one-line error message.
#ifndef HOST_MESSAGE_TEXT_H
#define HOST_MESSAGE_TEXT_H

#include <string>
#include <vector>

namespace host {

// The most characters of one label, value or name that a message shows.
const size_t kMaxShownCharacters = 80;

// `text` as a message shows it: its first kMaxShownCharacters characters followed by "…" when
// it is longer (a UTF-8 sequence counts as one character and is never split).
std::string shortened(const std::string& text);

// `text`, shortened, between double quotes.
std::string quoted(const std::string& text);

// Each text quoted, separated by ", ".
std::string quoted_list(const std::vector<std::string>& texts);

// `text` with every control character written as an escape, as `ls -b` writes them (\n, \t,
// \r, \a, \b, \v, \f, else three octal digits: \033), so that a message stays on one line
// whatever file name or label it holds. Other bytes, a backslash too, stay as they are.
std::string one_line(const std::string& text);

// True when `a` and `b` are equal in all but the case of ASCII letters.
bool equal_in_all_but_case(const std::string& a, const std::string& b);

}  // namespace host

#endif
