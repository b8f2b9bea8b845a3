// The choice a mistyped name most likely meant, for "did you mean" in messages.
#ifndef HOST_NEAREST_CHOICE_H
#define HOST_NEAREST_CHOICE_H

#include <string>
#include <vector>

namespace host {

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbours that make `a` into `b`, letter case ignored (ASCII).
size_t edit_distance(const std::string& a, const std::string& b);

// The choice nearest to `given` by edit_distance, the first of equals, when it is near enough
// to be a slip: at most a third of the longer name's characters apart (and at least one is
// always allowed). Empty when no choice is, or when `given` is itself one of them.
std::string nearest_choice(const std::string& given, const std::vector<std::string>& choices);

// "; did you mean CHOICE?" for the nearest choice (quoted by `quote` when it is true), or ""
// when none is near.
std::string did_you_mean(const std::string& given, const std::vector<std::string>& choices,
	bool quote = false);

}  // namespace host

#endif
