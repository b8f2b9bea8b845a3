// The host's one-line descriptions of the add-ons it ships.
#include <AddOnSummary.h>

#include <map>

namespace host {

namespace {

// The table is a static inside the function, so it is built on the first call and is ready even
// when another file's static initializer asks for it.
const std::map<std::string, std::string>& summaries()
{
	static const std::map<std::string, std::string> kSummaries = {
		{"Contourer", "edge detection, on one worker thread per allowed processor"},
		{"Dedotter", "removes dither patterns by block means (sliding or tiles)"},
		{"Grayscale", "converts the layer, or the selection, to gray"},
		{"Histostretcher", "stretches each colour channel to the full range"},
		{"Inksplitter", "shows one CMYK plate of the layer"},
		{"Interference", "paints two interfering circular waves; clicks place their centres"},
		{"Radialwarper", "unrolls the layer around its centre into polar coordinates"},
		{"Reducer",
			"reduces to 2-256 colours from the screen palette or a fitted one, four dithering "
			"modes"},
		{"Teq", "contrast-limited equalization in 16 x 16 tiles, in gray"},
	};
	return kSummaries;
}

}  // namespace

std::string known_add_on_summary(const std::string& fileName)
{
	auto found = summaries().find(fileName);
	// An empty string stands for an unknown name, and add_on_summary relies on that to fall back
	// on the help text.
	return found == summaries().end() ? std::string() : found->second;
}

std::vector<std::pair<std::string, std::string>> known_add_on_summaries()
{
	// The pairs come out sorted by name, because the map orders them, not in the order the table
	// is written.
	return {summaries().begin(), summaries().end()};
}

std::string add_on_summary(const AddOn& addOn)
{
	// The lookup is exact, case included: "teq" does not find "Teq" and gets the add-on's own help
	// text.
	std::string known = known_add_on_summary(addOn.FileName());
	return known.empty() ? addOn.HelpText() : known;
}

}  // namespace host
