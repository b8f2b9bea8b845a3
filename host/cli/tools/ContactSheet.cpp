// addon-contact-sheet OUTPUT [--index HTML] [[--caption TEXT] [--log FILE] IMAGE]...
//
// Puts the images side by side, each scaled to fit a tile of the same size, four to a row, into
// one PNG, each with its caption (or its file name) written under it. With --index it also writes an HTML page that shows every image at full size with
// its caption and a link to its log; --caption and --log describe the IMAGE that follows them.
#include "CaptionFont.h"

#include <HostErrors.h>
#include <PngFile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const int32 kTileWidth = 300;
const int32 kTileHeight = 300;
const int32 kColumns = 4;
const int32 kGap = 8;
const uint32 kBackground = 0xFF202020;
// Transparent pixels are composited over a checkerboard of these two grays.
const int32 kCheckerSquare = 8;
const double kCheckerLight = 204;
const double kCheckerDark = 153;
// Under each tile, its caption in up to kCaptionLines lines.
const size_t kCaptionLines = 3;
const int32 kCaptionLineHeight = host::kGlyphHeight + 3;
const int32 kCaptionHeight = (int32)kCaptionLines * kCaptionLineHeight + 4;
const uint32 kCaptionColor = 0xFFE0E0E0;

const char* const kUsage =
	"usage: addon-contact-sheet OUTPUT [--index HTML] [[--caption TEXT] [--log FILE] IMAGE]...\n";

struct Entry {
	std::string image;
	std::string caption;
	std::string log;
};

struct Arguments {
	std::string output;
	std::string index;
	std::vector<Entry> entries;
};

bool parse_arguments(int argc, char** argv, Arguments* arguments)
{
	if (argc < 3)
		return false;
	arguments->output = argv[1];
	Entry next;
	for (int i = 2; i < argc; i++) {
		std::string argument = argv[i];
		bool takesValue = argument == "--index" || argument == "--caption" || argument == "--log";
		if (takesValue && i + 1 >= argc)
			return false;
		if (argument == "--index")
			arguments->index = argv[++i];
		else if (argument == "--caption")
			next.caption = argv[++i];
		else if (argument == "--log")
			next.log = argv[++i];
		else if (argument.rfind("--", 0) == 0)
			return false;
		else {
			next.image = argument;
			arguments->entries.push_back(next);
			next = Entry();
		}
	}
	return !arguments->entries.empty() && next.caption.empty() && next.log.empty();
}

// The size of the tile that `image` is scaled to: as large as fits kTileWidth x kTileHeight,
// keeping its proportions, at least one pixel each way.
BRect tile_size(const BBitmap& image)
{
	int64 width = image.Bounds().IntegerWidth() + 1;
	int64 height = image.Bounds().IntegerHeight() + 1;
	int64 tileWidth = kTileWidth, tileHeight = height * kTileWidth / width;
	if (tileHeight > kTileHeight) {
		tileHeight = kTileHeight;
		tileWidth = width * kTileHeight / height;
	}
	return BRect(0, 0, std::max<int64>(tileWidth, 1) - 1, std::max<int64>(tileHeight, 1) - 1);
}

// The source pixels that one target pixel covers along one axis, each with the length of it
// that lies inside the target pixel's footprint.
struct Span {
	int32 first;
	std::vector<double> weights;
};

// For each of `target` pixels, the span of the `source` pixels it covers: target pixel i
// covers [i * source / target, (i + 1) * source / target), pixels cut by an edge weighted by
// the part inside.
std::vector<Span> footprints(int32 source, int32 target)
{
	std::vector<Span> spans(target);
	double scale = (double)source / target;
	for (int32 i = 0; i < target; i++) {
		double start = i * scale, end = (i + 1) * scale;
		int32 first = (int32)std::floor(start);
		int32 last = std::min(source - 1, (int32)std::ceil(end) - 1);
		spans[i].first = first;
		for (int32 s = first; s <= last; s++)
			spans[i].weights.push_back(std::min<double>(end, s + 1) - std::max<double>(start, s));
	}
	return spans;
}

uint8 channel(uint32 word, int shift)
{
	return (uint8)(word >> shift);
}

// Scales `image` into the rectangle of `sheet` at (left, top) of `size` by averaging the area
// each target pixel covers. Colours are averaged premultiplied by alpha, then composited over
// the checkerboard, so a transparent pixel adds nothing of its colour.
void draw_tile(const BBitmap& image, BBitmap& sheet, int32 left, int32 top, BRect size)
{
	int32 sourceWidth = image.Bounds().IntegerWidth() + 1;
	int32 sourceHeight = image.Bounds().IntegerHeight() + 1;
	int32 width = size.IntegerWidth() + 1, height = size.IntegerHeight() + 1;
	std::vector<Span> columns = footprints(sourceWidth, width);
	std::vector<Span> rows = footprints(sourceHeight, height);
	const uint32* source = static_cast<const uint32*>(image.Bits());
	int32 sourceStride = image.BytesPerRow() / 4;
	uint32* target = static_cast<uint32*>(sheet.Bits());
	int32 stride = sheet.BytesPerRow() / 4;
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			double area = 0, alpha = 0, sums[3] = {0, 0, 0};
			for (size_t j = 0; j < rows[y].weights.size(); j++) {
				const uint32* row = source + (size_t)(rows[y].first + j) * sourceStride;
				for (size_t i = 0; i < columns[x].weights.size(); i++) {
					uint32 word = row[columns[x].first + i];
					double weight = rows[y].weights[j] * columns[x].weights[i];
					double covered = weight * channel(word, 24) / 255.0;
					area += weight;
					alpha += covered;
					for (int c = 0; c < 3; c++)
						sums[c] += covered * channel(word, 16 - 8 * c);
				}
			}
			bool light = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0;
			double behind = (light ? kCheckerLight : kCheckerDark) * (area - alpha);
			uint32 word = 0xFF000000u;
			for (int c = 0; c < 3; c++)
				word |= (uint32)std::lround((sums[c] + behind) / area) << (16 - 8 * c);
			target[(size_t)(top + y) * stride + left + x] = word;
		}
	}
}

// The caption of `entry` under the tile whose top-left corner is (left, top).
void draw_caption(const Entry& entry, BBitmap& sheet, int32 left, int32 top)
{
	std::string text = entry.caption.empty()
		? std::filesystem::path(entry.image).filename().string()
		: entry.caption;
	std::vector<std::string> lines =
		host::caption_lines(text, (size_t)(kTileWidth / host::kGlyphAdvance), kCaptionLines);
	for (size_t i = 0; i < lines.size(); i++) {
		host::draw_text(sheet, left, top + (int32)i * kCaptionLineHeight, lines[i], kCaptionColor);
	}
}

void write_sheet(const std::string& path, const std::vector<Entry>& entries,
	const std::vector<std::unique_ptr<BBitmap>>& images)
{
	int32 tileHeight = 0;
	for (const std::unique_ptr<BBitmap>& image : images)
		tileHeight = std::max(tileHeight, tile_size(*image).IntegerHeight() + 1);
	int32 count = (int32)images.size();
	int32 columns = std::min(count, kColumns);
	int32 rows = (count + kColumns - 1) / kColumns;
	int32 cellHeight = tileHeight + kCaptionHeight;
	BBitmap sheet(BRect(0, 0, columns * (kTileWidth + kGap) + kGap - 1,
					  rows * (cellHeight + kGap) + kGap - 1),
		B_RGB32);
	uint32* bits = static_cast<uint32*>(sheet.Bits());
	std::fill(bits, bits + sheet.BitsLength() / 4, kBackground);
	for (int32 i = 0; i < count; i++) {
		int32 left = kGap + (i % kColumns) * (kTileWidth + kGap);
		int32 top = kGap + (i / kColumns) * (cellHeight + kGap);
		draw_tile(*images[i], sheet, left, top, tile_size(*images[i]));
		draw_caption(entries[i], sheet, left, top + tileHeight + kGap / 2);
	}
	imageio::write_png(path, sheet);
}

std::string html_escaped(const std::string& text)
{
	std::string escaped;
	for (char c : text) {
		switch (c) {
			case '&':
				escaped += "&amp;";
				break;
			case '<':
				escaped += "&lt;";
				break;
			case '>':
				escaped += "&gt;";
				break;
			case '"':
				escaped += "&quot;";
				break;
			case '\'':
				escaped += "&#39;";
				break;
			default:
				escaped += c;
		}
	}
	return escaped;
}

// `path` as a link from a page in `folder`: relative to it, each byte outside the unreserved
// characters and '/' percent-encoded, so that no name can end the attribute or start a query.
std::string link_to(const std::string& path, const std::filesystem::path& folder)
{
	std::string relative = std::filesystem::proximate(path, folder).generic_string();
	std::string link;
	for (unsigned char c : relative) {
		if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
			link += (char)c;
		} else {
			char encoded[4];
			std::snprintf(encoded, sizeof encoded, "%%%02X", c);
			link += encoded;
		}
	}
	return html_escaped(link);
}

const char* const kPageHead =
	"<!DOCTYPE html>\n"
	"<html lang=\"en\">\n"
	"<head>\n"
	"<meta charset=\"utf-8\">\n"
	"<title>Results</title>\n"
	"<style>\n"
	"body { background: #202020; color: #e0e0e0; font-family: sans-serif; margin: 2em; }\n"
	"figure { margin: 0 0 3em 0; }\n"
	"img { display: block; background: repeating-conic-gradient(#ccc 0 25%, #999 0 50%) 0 0 / "
	"16px 16px; }\n"
	"figcaption { margin-top: 0.5em; }\n"
	"code { white-space: pre-wrap; }\n"
	"a { color: #9cf; }\n"
	"</style>\n"
	"</head>\n"
	"<body>\n";

// An HTML page beside the sheet: every image at full size, its caption as code, a link to its
// log when it has one. Everything taken from the arguments is escaped.
void write_index(const Arguments& arguments)
{
	std::filesystem::path folder =
		std::filesystem::absolute(arguments.index).parent_path().lexically_normal();
	std::string page = kPageHead;
	page += "<h1>Results</h1>\n<p><a href=\"" + link_to(arguments.output, folder)
		+ "\">Contact sheet</a>: every image below, in this order.</p>\n";
	for (const Entry& entry : arguments.entries) {
		std::string name = std::filesystem::path(entry.image).filename().string();
		page += "<figure>\n<img src=\"" + link_to(entry.image, folder) + "\" alt=\""
			+ html_escaped(name) + "\">\n<figcaption><code>"
			+ html_escaped(entry.caption.empty() ? name : entry.caption) + "</code>";
		if (!entry.log.empty())
			page += " &mdash; <a href=\"" + link_to(entry.log, folder) + "\">log</a>";
		page += "</figcaption>\n</figure>\n";
	}
	page += "</body>\n</html>\n";

	std::string temporary = arguments.index + ".part";
	std::ofstream file(temporary, std::ios::binary);
	file << page;
	file.close();
	if (!file || std::rename(temporary.c_str(), arguments.index.c_str()) != 0) {
		std::remove(temporary.c_str());
		throw imageio::ImageError("cannot write " + arguments.index);
	}
}

}  // namespace

int main(int argc, char** argv)
{
	Arguments arguments;
	if (!parse_arguments(argc, argv, &arguments)) {
		std::fputs(kUsage, stderr);
		return host::kExitUsage;
	}
	try {
		std::vector<std::unique_ptr<BBitmap>> images;
		for (const Entry& entry : arguments.entries)
			images.push_back(imageio::read_png(entry.image));
		write_sheet(arguments.output, arguments.entries, images);
		if (!arguments.index.empty())
			write_index(arguments);
	} catch (const imageio::ImageError& error) {
		std::fprintf(stderr, "addon-contact-sheet: %s\n", error.what());
		return host::kExitImage;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "addon-contact-sheet: %s\n", error.what());
		return host::kExitFailure;
	}
	return host::kExitSuccess;
}
