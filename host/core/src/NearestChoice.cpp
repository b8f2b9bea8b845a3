#include <NearestChoice.h>

#include <MessageText.h>

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// Names longer than this are no slip of the hand; they are not compared.
const size_t kLongestCompared = 200;

}  // namespace

size_t edit_distance(const std::string& a, const std::string& b)
{
	auto same = [&](size_t i, size_t j) {
		return std::tolower((unsigned char)a[i]) == std::tolower((unsigned char)b[j]);
	};
	// Three rows of the table of distances between the prefixes of a and b: two before the
	// current one, for the swaps.
	size_t width = b.size() + 1;
	std::vector<size_t> older(width), previous(width), current(width);
	for (size_t j = 0; j < width; j++)
		previous[j] = j;
	for (size_t i = 1; i <= a.size(); i++) {
		current[0] = i;
		for (size_t j = 1; j < width; j++) {
			size_t cost = same(i - 1, j - 1) ? 0 : 1;
			current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
			if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1))
				current[j] = std::min(current[j], older[j - 2] + 1);
		}
		std::swap(older, previous);
		std::swap(previous, current);
	}
	return previous[b.size()];
}

std::string nearest_choice(const std::string& given, const std::vector<std::string>& choices)
{
	if (given.empty() || given.size() > kLongestCompared)
		return "";
	std::string best;
	size_t bestDistance = 0;
	for (const std::string& choice : choices) {
		if (choice == given)
			return "";
		if (choice.size() > kLongestCompared)
			continue;
		size_t distance = edit_distance(given, choice);
		size_t allowed = std::max<size_t>(1, std::max(given.size(), choice.size()) / 3);
		if (distance <= allowed && (best.empty() || distance < bestDistance)) {
			best = choice;
			bestDistance = distance;
		}
	}
	return best;
}

std::string did_you_mean(const std::string& given, const std::vector<std::string>& choices,
	bool quote)
{
	std::string nearest = nearest_choice(given, choices);
	if (nearest.empty())
		return "";
	return "; did you mean " + (quote ? host::quoted(nearest) : shortened(nearest)) + "?";
}

}  // namespace host
