#include <PngEncoding.h>

#include <PixelSurvey.h>
#include <PngDeflate.h>
#include <RowSplitter.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace imageio {

namespace {

const uint32 kOpaque = 0xFF000000;
const int32 kMaxPaletteEntries = 256;
// Measured on a photograph's results at 16 megapixels (bench/PngWriteBench.cpp): level 1
// takes a third of the time of level 6 for 3-10 % more bytes, where the row filter alone
// changes the size by up to 75 %. Palettes (dithered Reducer results, whose users want small
// files) take level 2: 3 % fewer bytes for a third more time.
const int kDefaultLevel = 1;
const int kPaletteLevel = 2;
// Small images (icons, the test suite's) take the slowest level and every filter, the smallest
// result kept: at these sizes the fast settings lose up to a third of the bytes, and trying
// them all costs a few milliseconds.
const size_t kSmallImageBytes = 16 << 10;
const int kSmallImageLevel = 12;
// Bands filtered and compressed at once: each holds about a mebibyte (its filtered rows,
// libdeflate's compressor, its stream) beside the bitmap. Measured on the grayscale command
// at 16 megapixels (bench/compare-commands.sh): two keep the peak within 1.3 times the
// bitmap and take a quarter longer than fifteen; each one more adds about a mebibyte.
const int32 kBandsAtOnce = 2;
// The compressed stream is split into IDAT chunks of this size at most.
const size_t kIdatChunkBytes = 1 << 20;
const png_byte kIdat[] = "IDAT";
const png_byte kIend[] = "IEND";

// Bitmap words hold blue, green, red and alpha from the lowest byte up.
uint8 blue_of(uint32 word)
{
	return word & 0xFF;
}

uint8 green_of(uint32 word)
{
	return (word >> 8) & 0xFF;
}

uint8 red_of(uint32 word)
{
	return (word >> 16) & 0xFF;
}

uint8 alpha_of(uint32 word)
{
	return word >> 24;
}

// Nonzero where blue, green and red are not all equal.
uint32 colour_spread(uint32 word)
{
	return (word ^ (word >> 8)) & 0xFFFF;
}

bool is_opaque_gray(uint32 word)
{
	return word == (kOpaque | (word & 0xFF) * 0x010101u);
}

// The distinct words of an image while there are at most 256. Opaque gray words index a
// table by their level; the others go to open addressing in twice as many slots as entries,
// so that probes stay short.
class PaletteTable {
public:
	PaletteTable()
	{
		std::fill(std::begin(fIndex), std::end(fIndex), kEmpty);
		std::fill(std::begin(fGrayIndex), std::end(fGrayIndex), kEmpty);
	}

	// The entry index of `word`, added unless present; kFull when it would be entry 257.
	int32 Add(uint32 word)
	{
		int16* index = IndexOf(word);
		if (*index != kEmpty)
			return *index;
		if (fEntries.size() == kMaxPaletteEntries)
			return kFull;
		if (!is_opaque_gray(word))
			fKeys[index - fIndex] = word;
		*index = (int16)fEntries.size();
		fEntries.push_back(word);
		return *index;
	}

	static constexpr int32 kFull = -1;

	const std::vector<uint32>& Entries() const { return fEntries; }

private:
	static constexpr int32 kSlotBits = 9;
	static constexpr int32 kSlots = 1 << kSlotBits;
	static constexpr int16 kEmpty = -1;

	// The index cell of `word`: its entry's index, or kEmpty where it would go.
	int16* IndexOf(uint32 word)
	{
		if (is_opaque_gray(word))
			return &fGrayIndex[word & 0xFF];
		uint32 slot = (word * 2654435761u) >> (32 - kSlotBits);
		while (fIndex[slot] != kEmpty && fKeys[slot] != word)
			slot = (slot + 1) & (kSlots - 1);
		return &fIndex[slot];
	}

	uint32 fKeys[kSlots];
	int16 fIndex[kSlots];
	int16 fGrayIndex[256];
	std::vector<uint32> fEntries;
};

// What one pass over the pixels found. `keyable` holds while every pixel that is not opaque
// is fully transparent with one and the same colour, `key` (alpha 0), so that a colour key
// could stand for the alpha. While every row is gray, opaque or keyed, only the levels of its
// opaque pixels are noted; from the first other row on, the palette and each pixel's entry in
// `indices`, for the rows before it too.
struct PixelSurvey {
	bool gray = true;
	bool opaque = true;
	bool keyable = true;
	bool hasKey = false;
	uint32 key = 0;
	bool paletteFits = true;
	bool grayLevels[256] = {};
	PaletteTable palette;
	std::unique_ptr<uint8[]> indices;
	png_uint_32 indexedRows = 0;

	bool GrayLevelsSuffice() const { return gray && (opaque || keyable); }
};

const uint32* row_words(const BBitmap& bitmap, png_uint_32 y)
{
	return reinterpret_cast<const uint32*>(
		static_cast<const uint8*>(bitmap.Bits()) + (size_t)y * bitmap.BytesPerRow());
}

// Gray and opacity over a row, branch-free so that the compiler can vectorise it; true when
// every pixel of the row is opaque.
bool survey_channels(const uint32* words, png_uint_32 width, PixelSurvey* survey)
{
	uint32 spread = 0;
	uint32 alphas = kOpaque;
	for (png_uint_32 x = 0; x < width; x++) {
		spread |= colour_spread(words[x]);
		alphas &= words[x];
	}
	bool rowOpaque = (alphas & kOpaque) == kOpaque;
	survey->gray = survey->gray && spread == 0;
	survey->opaque = survey->opaque && rowOpaque;
	return rowOpaque;
}

// Checks that the row's pixels that are not opaque are all the one transparent key word.
void survey_key(const uint32* words, png_uint_32 width, PixelSurvey* survey)
{
	for (png_uint_32 x = 0; x < width; x++) {
		uint32 word = words[x];
		if (alpha_of(word) == 0xFF)
			continue;
		if (!survey->hasKey && alpha_of(word) == 0) {
			survey->hasKey = true;
			survey->key = word;
		}
		if (word != survey->key) {
			survey->keyable = false;
			return;
		}
	}
}

// The levels of the row's opaque pixels (a transparent pixel's level is the key's).
void survey_gray_levels(const uint32* words, png_uint_32 width, PixelSurvey* survey)
{
	for (png_uint_32 x = 0; x < width; x++)
		survey->grayLevels[blue_of(words[x])] |= alpha_of(words[x]) == 0xFF;
}

// Adds a row's words to the palette and notes their indices; runs of one word cost one
// comparison a pixel.
void survey_palette(const uint32* words, png_uint_32 width, PixelSurvey* survey, uint8* indices)
{
	uint32 previous = ~words[0];
	int32 index = 0;
	for (png_uint_32 x = 0; x < width; x++) {
		if (words[x] != previous) {
			previous = words[x];
			index = survey->palette.Add(previous);
			if (index == PaletteTable::kFull) {
				survey->paletteFits = false;
				survey->indices.reset();
				return;
			}
		}
		indices[x] = (uint8)index;
	}
}

// Each check stops as soon as it fails, and the pass as soon as every one has.
void survey_pixels(const BBitmap& bitmap, png_uint_32 width, png_uint_32 height,
	PixelSurvey* survey)
{
	// Left uninitialised: a photograph leaves the palette in its first rows, before most of
	// these pages are touched.
	survey->indices.reset(new uint8[(size_t)width * height]);
	// An opaque gray image keeps to its gray levels in every row and never needs the palette:
	// its levels come from one pass on every processor.
	if (opaque_gray_levels(bitmap, survey->grayLevels))
		return;
	for (png_uint_32 y = 0; y < height; y++) {
		const uint32* words = row_words(bitmap, y);
		bool rowOpaque = true;
		if (survey->gray || survey->opaque || survey->keyable)
			rowOpaque = survey_channels(words, width, survey);
		if (!rowOpaque && survey->keyable)
			survey_key(words, width, survey);
		if (survey->GrayLevelsSuffice()) {
			survey_gray_levels(words, width, survey);
			continue;
		}
		for (; survey->paletteFits && survey->indexedRows <= y; survey->indexedRows++) {
			png_uint_32 row = survey->indexedRows;
			survey_palette(row_words(bitmap, row), width, survey,
				survey->indices.get() + (size_t)width * row);
		}
		if (!survey->gray && !survey->opaque && !survey->keyable && !survey->paletteFits)
			return;
	}
}

// The fewest bits whose levels (multiples of 255 / (2^bits - 1)) include every gray level.
int gray_bit_depth(const bool* levels)
{
	struct Depth {
		int bits;
		int step;
	} depths[] = {{1, 255}, {2, 85}, {4, 17}};
	for (const Depth& depth : depths) {
		bool fits = true;
		for (int level = 0; level < 256; level++)
			fits = fits && (!levels[level] || level % depth.step == 0);
		if (fits)
			return depth.bits;
	}
	return 8;
}

int palette_bit_depth(size_t entries)
{
	if (entries <= 2)
		return 1;
	if (entries <= 4)
		return 2;
	if (entries <= 16)
		return 4;
	return 8;
}

// The palette in file order, entries with alpha below 255 first, each survey index's place
// in it in `order`.
std::vector<uint32> file_palette(const std::vector<uint32>& entries, uint8* order)
{
	std::vector<uint32> palette;
	for (int pass = 0; pass < 2; pass++) {
		bool opaque = pass == 1;
		for (size_t i = 0; i < entries.size(); i++) {
			if ((alpha_of(entries[i]) == 0xFF) == opaque) {
				order[i] = (uint8)palette.size();
				palette.push_back(entries[i]);
			}
		}
	}
	return palette;
}

// A layout the pixels fit, with what packing a row into it needs: the place in the file's
// palette of each survey index (`order`), or, for a palette made from gray levels, of each
// level (`order`) and of the key (entry 0).
struct Candidate {
	PngLayout layout;
	bool fromGrayLevels = false;
	uint8 order[kMaxPaletteEntries] = {};
};

// True when no opaque pixel has the key's colour, so that the key marks the transparent
// pixels alone.
bool key_is_unique(const BBitmap& bitmap, png_uint_32 width, png_uint_32 height, uint32 key)
{
	uint32 opaqueKey = key | kOpaque;
	for (png_uint_32 y = 0; y < height; y++) {
		const uint32* words = row_words(bitmap, y);
		bool found = false;
		for (png_uint_32 x = 0; x < width; x++)
			found |= words[x] == opaqueKey;
		if (found)
			return false;
	}
	return true;
}

void count_transparent_entries(PngLayout* layout)
{
	layout->transparentEntries = (int)std::count_if(layout->palette.begin(), layout->palette.end(),
		[](uint32 word) { return alpha_of(word) != 0xFF; });
}

// The layouts that hold an image of gray levels, opaque or with one transparent key: gray
// (with the key as tRNS) where the key's level is not also opaque, and a palette of the levels
// where it has fewer bits a pixel or gray cannot hold the image.
std::vector<Candidate> gray_candidates(const PixelSurvey& survey)
{
	std::vector<Candidate> candidates;
	uint8 keyLevel = blue_of(survey.key);
	bool keyFits = !survey.hasKey || !survey.grayLevels[keyLevel];
	int grayDepth = 16;
	if (keyFits) {
		Candidate gray;
		gray.layout.colorType = PNG_COLOR_TYPE_GRAY;
		bool levels[256];
		std::copy(std::begin(survey.grayLevels), std::end(survey.grayLevels), levels);
		if (survey.hasKey)
			levels[keyLevel] = true;
		gray.layout.bitDepth = grayDepth = gray_bit_depth(levels);
		gray.layout.colourKey = survey.hasKey;
		gray.layout.key = survey.key;
		candidates.push_back(gray);
	}
	Candidate palette;
	palette.fromGrayLevels = true;
	if (survey.hasKey)
		palette.layout.palette.push_back(survey.key);
	for (int level = 0; level < 256; level++) {
		if (!survey.grayLevels[level])
			continue;
		if (palette.layout.palette.size() == kMaxPaletteEntries)
			return candidates;
		palette.order[level] = (uint8)palette.layout.palette.size();
		palette.layout.palette.push_back(kOpaque | level * 0x010101u);
	}
	palette.layout.colorType = PNG_COLOR_TYPE_PALETTE;
	palette.layout.bitDepth = palette_bit_depth(palette.layout.palette.size());
	count_transparent_entries(&palette.layout);
	if (palette.layout.bitDepth < grayDepth)
		candidates.push_back(palette);
	return candidates;
}

// Every layout worth trying, smallest first by rule; empty when none but gray with alpha or
// RGBA holds the image.
std::vector<Candidate> candidates_of(const BBitmap& bitmap, png_uint_32 width, png_uint_32 height,
	const PixelSurvey& survey)
{
	if (survey.GrayLevelsSuffice()) {
		std::vector<Candidate> candidates = gray_candidates(survey);
		if (!candidates.empty())
			return candidates;
	}
	Candidate candidate;
	if (survey.paletteFits && !survey.palette.Entries().empty()) {
		candidate.layout.colorType = PNG_COLOR_TYPE_PALETTE;
		candidate.layout.palette = file_palette(survey.palette.Entries(), candidate.order);
		candidate.layout.bitDepth = palette_bit_depth(candidate.layout.palette.size());
		count_transparent_entries(&candidate.layout);
	} else if (survey.opaque) {
		candidate.layout.colorType = PNG_COLOR_TYPE_RGB;
	} else if (survey.keyable && key_is_unique(bitmap, width, height, survey.key)) {
		candidate.layout.colorType = survey.gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
		candidate.layout.colourKey = true;
		candidate.layout.key = survey.key;
	} else if (survey.gray) {
		candidate.layout.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
	}
	return {candidate};
}

int channels_of(int colorType)
{
	switch (colorType) {
		case PNG_COLOR_TYPE_GRAY:
		case PNG_COLOR_TYPE_PALETTE:
			return 1;
		case PNG_COLOR_TYPE_GRAY_ALPHA:
			return 2;
		case PNG_COLOR_TYPE_RGB:
			return 3;
		default:
			return 4;
	}
}

size_t row_bytes(const PngLayout& layout, png_uint_32 width)
{
	return ((size_t)width * channels_of(layout.colorType) * layout.bitDepth + 7) / 8;
}

// Packs samples of `bits` bits, sample(x) for each x, the first in the highest bits of a byte.
template <typename Sample>
void pack_samples(png_uint_32 width, int bits, uint8* target, Sample sample)
{
	if (bits == 8) {
		for (png_uint_32 x = 0; x < width; x++)
			target[x] = sample(x);
		return;
	}
	int perByte = 8 / bits;
	std::memset(target, 0, ((size_t)width * bits + 7) / 8);
	for (png_uint_32 x = 0; x < width; x++) {
		int shift = 8 - bits * (int)(x % perByte + 1);
		target[x / perByte] |= (uint8)(sample(x) << shift);
	}
}

// Converts one row of bitmap words into the samples of a candidate's layout; palette indices
// come from the survey or the gray levels, put in file order by the candidate's `order`.
class RowPacker {
public:
	RowPacker(const Candidate& candidate, const PixelSurvey& survey)
		: fLayout(candidate.layout),
		  fFromGrayLevels(candidate.fromGrayLevels),
		  fSurvey(survey),
		  fPaletteOrder(candidate.order)
	{
	}

	void Pack(const BBitmap& bitmap, png_uint_32 y, png_uint_32 width, uint8* target) const
	{
		const uint32* words = row_words(bitmap, y);
		switch (fLayout.colorType) {
			case PNG_COLOR_TYPE_GRAY: {
				if (fLayout.bitDepth == 8) {
					for (png_uint_32 x = 0; x < width; x++)
						target[x] = blue_of(words[x]);
					break;
				}
				int step = 255 / ((1 << fLayout.bitDepth) - 1);
				pack_samples(width, fLayout.bitDepth, target,
					[=](png_uint_32 x) { return (uint8)(blue_of(words[x]) / step); });
				break;
			}
			case PNG_COLOR_TYPE_PALETTE: {
				if (fFromGrayLevels) {
					// A transparent pixel is the key, entry 0.
					pack_samples(width, fLayout.bitDepth, target, [=](png_uint_32 x) {
						return alpha_of(words[x]) == 0 ? (uint8)0
													   : fPaletteOrder[blue_of(words[x])];
					});
					break;
				}
				const uint8* indices = fSurvey.indices.get() + (size_t)width * y;
				pack_samples(width, fLayout.bitDepth, target,
					[=](png_uint_32 x) { return fPaletteOrder[indices[x]]; });
				break;
			}
			case PNG_COLOR_TYPE_GRAY_ALPHA:
				for (png_uint_32 x = 0; x < width; x++) {
					target[2 * x] = blue_of(words[x]);
					target[2 * x + 1] = alpha_of(words[x]);
				}
				break;
			case PNG_COLOR_TYPE_RGB:
				for (png_uint_32 x = 0; x < width; x++) {
					target[3 * x] = red_of(words[x]);
					target[3 * x + 1] = green_of(words[x]);
					target[3 * x + 2] = blue_of(words[x]);
				}
				break;
			default:
				for (png_uint_32 x = 0; x < width; x++) {
					target[4 * x] = red_of(words[x]);
					target[4 * x + 1] = green_of(words[x]);
					target[4 * x + 2] = blue_of(words[x]);
					target[4 * x + 3] = alpha_of(words[x]);
				}
				break;
		}
	}

private:
	const PngLayout& fLayout;
	bool fFromGrayLevels;
	const PixelSurvey& fSurvey;
	const uint8* fPaletteOrder;
};

// The five PNG row filters, over bytes with `step` bytes between a sample and the one to its
// left. `above` is the previous unfiltered row (zeros for the first).
void filter_row(PngFilter filter, const uint8* row, const uint8* above, size_t length, size_t step,
	uint8* target)
{
	switch (filter) {
		case PngFilter::kNone:
			std::memcpy(target, row, length);
			break;
		case PngFilter::kSub:
			std::memcpy(target, row, std::min(step, length));
			for (size_t i = step; i < length; i++)
				target[i] = row[i] - row[i - step];
			break;
		case PngFilter::kUp:
			for (size_t i = 0; i < length; i++)
				target[i] = row[i] - above[i];
			break;
		case PngFilter::kAverage:
			for (size_t i = 0; i < length; i++)
				target[i] = row[i] - ((i >= step ? row[i - step] : 0) + above[i]) / 2;
			break;
		default:
			for (size_t i = 0; i < step && i < length; i++)
				target[i] = row[i] - above[i];
			for (size_t i = step; i < length; i++)
				target[i] = row[i] - paeth_predictor(row[i - step], above[i], above[i - step]);
			break;
	}
}

uint32 magnitude(uint8 filtered)
{
	return (uint32)std::abs((int)(int8)filtered);
}

// The sum of the filtered bytes' magnitudes as signed numbers, the usual estimate of how well
// a row compresses, for None, Sub or Up; computed without writing the filtered row.
uint64 filtered_cost(PngFilter filter, const uint8* row, const uint8* above, size_t length,
	size_t step)
{
	uint64 cost = 0;
	if (filter == PngFilter::kNone) {
		for (size_t i = 0; i < length; i++)
			cost += magnitude(row[i]);
	} else if (filter == PngFilter::kSub) {
		for (size_t i = 0; i < step && i < length; i++)
			cost += magnitude(row[i]);
		for (size_t i = step; i < length; i++)
			cost += magnitude(row[i] - row[i - step]);
	} else {
		for (size_t i = 0; i < length; i++)
			cost += magnitude(row[i] - above[i]);
	}
	return cost;
}

// The filters kAdaptive chooses from: Average and Paeth cost more time than they gain bytes.
const PngFilter kAdaptiveFilters[] = {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp};

// Writes the filter byte and the filtered row to `target`; kAdaptive takes whichever of its
// filters has the least cost.
void filter_into(PngFilter filter, const uint8* row, const uint8* above, size_t length, size_t step,
	uint8* target)
{
	if (filter == PngFilter::kAdaptive) {
		uint64 best = UINT64_MAX;
		for (PngFilter candidate : kAdaptiveFilters) {
			uint64 cost = filtered_cost(candidate, row, above, length, step);
			if (cost < best) {
				best = cost;
				filter = candidate;
			}
		}
	}
	target[0] = (uint8)filter;
	filter_row(filter, row, above, length, step, target + 1);
}

// zlib's own compressor at `level` (1-9): on the smallest inputs its choice of blocks is at
// times a few bytes shorter than libdeflate's.
std::vector<uint8> zlib_compress(const uint8* data, size_t size, int level)
{
	uLongf bound = compressBound(size);
	std::vector<uint8> compressed(bound);
	int status = compress2(compressed.data(), &bound, data, size, level);
	if (status == Z_MEM_ERROR)
		throw std::bad_alloc();
	compressed.resize(bound);
	return compressed;
}

png_color rgb_of(uint32 word)
{
	return png_color{red_of(word), green_of(word), blue_of(word)};
}

// The bytes of the chunks that differ between layouts: the data, the palette and tRNS.
size_t file_bytes(const EncodedPng& image)
{
	const size_t kChunkFrame = 12;
	size_t bytes = image.compressed.size();
	const PngLayout& layout = image.layout;
	if (layout.colorType == PNG_COLOR_TYPE_PALETTE)
		bytes += kChunkFrame + 3 * layout.palette.size();
	if (layout.transparentEntries > 0)
		bytes += kChunkFrame + layout.transparentEntries;
	if (layout.colourKey)
		bytes += kChunkFrame + (layout.colorType == PNG_COLOR_TYPE_GRAY ? 2 : 6);
	return bytes;
}

PngCompression compression_for(const PngLayout& layout, png_uint_32 width, png_uint_32 height,
	const PngCompression* compression)
{
	return compression != nullptr ? *compression : default_png_compression(layout, width, height);
}

// kTryAll's filters: each for the whole image.
const PngFilter kTriedFilters[] = {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp,
	PngFilter::kAverage, PngFilter::kPaeth, PngFilter::kAdaptive};

// Packs and filters rows [first, end) of `candidate` into `target`, (row bytes + 1) a row.
void filter_rows(const BBitmap& bitmap, png_uint_32 width, png_uint_32 first, png_uint_32 end,
	const RowPacker& packer, const PngLayout& layout, PngFilter filter, uint8* target)
{
	size_t length = row_bytes(layout, width);
	size_t step = std::max<size_t>(1, channels_of(layout.colorType) * layout.bitDepth / 8);
	std::vector<uint8> rows[2] = {std::vector<uint8>(length), std::vector<uint8>(length)};
	// The row above the first, or zeros above the image.
	if (first > 0)
		packer.Pack(bitmap, first - 1, width, rows[(first + 1) % 2].data());
	for (png_uint_32 y = first; y < end; y++) {
		std::vector<uint8>& row = rows[y % 2];
		const std::vector<uint8>& above = rows[(y + 1) % 2];
		packer.Pack(bitmap, y, width, row.data());
		filter_into(filter, row.data(), above.data(), length, step,
			target + (length + 1) * (y - first));
	}
}

// The rows of `candidate`, each packed, then filtered with `filter` into one buffer.
std::unique_ptr<uint8[]> filtered_rows(const BBitmap& bitmap, png_uint_32 width, png_uint_32 height,
	const Candidate& candidate, const PixelSurvey& survey, PngFilter filter, size_t* filteredSize)
{
	RowPacker packer(candidate, survey);
	*filteredSize = (row_bytes(candidate.layout, width) + 1) * height;
	std::unique_ptr<uint8[]> filtered(new uint8[*filteredSize]);
	filter_rows(bitmap, width, 0, height, packer, candidate.layout, filter, filtered.get());
	return filtered;
}

// The threads asked for, or by default as many as this process may use up to kBandsAtOnce.
int32 band_threads(const PngCompression& compression)
{
	if (compression.threads > 0)
		return compression.threads;
	return std::min(split_thread_count(0), kBandsAtOnce);
}

// The zlib stream of the rows of `candidate` filtered with `compression`'s filter, to `write`
// in order: by libdeflate in one piece, or, when they are more than a band, by bands of whole
// rows, each filtered and compressed on one of the threads, so that neither the filtered image
// nor its stream is ever held whole.
void compress_rows(const BBitmap& bitmap, png_uint_32 width, png_uint_32 height,
	const Candidate& candidate, const PixelSurvey& survey, const PngCompression& compression,
	const DeflateOutput& write)
{
	size_t rowBytes = row_bytes(candidate.layout, width) + 1;
	if (rowBytes * height <= kDeflateBandBytes) {
		size_t size = 0;
		std::unique_ptr<uint8[]> filtered =
			filtered_rows(bitmap, width, height, candidate, survey, compression.filter, &size);
		std::vector<uint8> stream =
			DeflateCompressor(compression.level).CompressZlib(filtered.get(), size);
		write(stream.data(), stream.size());
		return;
	}
	RowPacker packer(candidate, survey);
	png_uint_32 bandRows = (png_uint_32)std::max<size_t>(1, kDeflateBandBytes / rowBytes);
	size_t bands = (height + bandRows - 1) / bandRows;
	deflate_bands(
		bands, compression.level, band_threads(compression),
		[&](size_t band, std::vector<uint8>* data) {
			png_uint_32 first = (png_uint_32)band * bandRows;
			png_uint_32 end = std::min(height, first + bandRows);
			data->resize(rowBytes * (end - first));
			filter_rows(bitmap, width, first, end, packer, candidate.layout, compression.filter,
				data->data());
		},
		write);
}

void append_to(std::vector<uint8>* stream, const uint8* data, size_t size)
{
	stream->insert(stream->end(), data, data + size);
}

EncodedPng encode_rows(const BBitmap& bitmap, png_uint_32 width, png_uint_32 height,
	const Candidate& candidate, const PixelSurvey& survey, const PngCompression* compression)
{
	EncodedPng image;
	image.width = width;
	image.height = height;
	image.layout = candidate.layout;
	image.compression = compression_for(image.layout, width, height, compression);
	if (image.compression.filter != PngFilter::kTryAll) {
		compress_rows(bitmap, width, height, candidate, survey, image.compression,
			[&](const uint8* data, size_t size) { append_to(&image.compressed, data, size); });
		return image;
	}
	// Small images only: on one thread.
	DeflateCompressor compressor(image.compression.level);
	for (PngFilter filter : kTriedFilters) {
		size_t size = 0;
		std::unique_ptr<uint8[]> filtered =
			filtered_rows(bitmap, width, height, candidate, survey, filter, &size);
		for (bool zlib : {false, true}) {
			std::vector<uint8> compressed = zlib
				? zlib_compress(filtered.get(), size, std::min(image.compression.level, 9))
				: compressor.CompressZlib(filtered.get(), size);
			if (image.compressed.empty() || compressed.size() < image.compressed.size()) {
				image.compressed = std::move(compressed);
				image.compression.filter = filter;
			}
		}
	}
	return image;
}

}  // namespace

PngCompression default_png_compression(const PngLayout& layout, png_uint_32 width,
	png_uint_32 height)
{
	PngCompression compression;
	if ((row_bytes(layout, width) + 1) * height <= kSmallImageBytes) {
		compression.level = kSmallImageLevel;
		compression.filter = PngFilter::kTryAll;
		return compression;
	}
	// Indices and packed samples have no order that a filter could predict; a gray
	// photograph is predicted best by the row above, better than by Paeth; colour varies.
	compression.level = layout.colorType == PNG_COLOR_TYPE_PALETTE ? kPaletteLevel : kDefaultLevel;
	if (layout.colorType == PNG_COLOR_TYPE_PALETTE || layout.bitDepth < 8)
		compression.filter = PngFilter::kNone;
	else if (layout.colorType == PNG_COLOR_TYPE_GRAY)
		compression.filter = PngFilter::kUp;
	else
		compression.filter = PngFilter::kAdaptive;
	return compression;
}

// What the encoder keeps between choosing the layout and compressing its rows.
struct PngImageEncoder::Plan {
	PixelSurvey survey;
	Candidate candidate;
	// True when the rows are still to be compressed: one layout and one filter, so that
	// nothing needs comparing and the stream can be written as it is made.
	bool streamed = false;
};

PngImageEncoder::PngImageEncoder(const BBitmap& bitmap, const PngCompression* compression)
	: fBitmap(bitmap),
	  fPlan(new Plan)
{
	png_uint_32 width = bitmap.Bounds().IntegerWidth() + 1;
	png_uint_32 height = bitmap.Bounds().IntegerHeight() + 1;
	survey_pixels(bitmap, width, height, &fPlan->survey);
	std::vector<Candidate> candidates = candidates_of(bitmap, width, height, fPlan->survey);
	if (candidates.size() == 1) {
		fImage.width = width;
		fImage.height = height;
		fImage.layout = candidates[0].layout;
		fImage.compression = compression_for(fImage.layout, width, height, compression);
		if (fImage.compression.filter != PngFilter::kTryAll) {
			fPlan->candidate = candidates[0];
			fPlan->streamed = true;
			return;
		}
	}
	// Where a palette of gray levels has fewer bits a pixel than gray, either may be smaller:
	// both are compressed (images of a few levels compress fast) and the smaller file kept.
	EncodedPng best;
	for (const Candidate& candidate : candidates) {
		EncodedPng image =
			encode_rows(bitmap, width, height, candidate, fPlan->survey, compression);
		if (best.compressed.empty() || file_bytes(image) < file_bytes(best))
			best = std::move(image);
	}
	fImage = std::move(best);
}

PngImageEncoder::~PngImageEncoder() = default;

void PngImageEncoder::Compress(const DeflateOutput& write)
{
	if (!fPlan->streamed) {
		write(fImage.compressed.data(), fImage.compressed.size());
		return;
	}
	compress_rows(fBitmap, fImage.width, fImage.height, fPlan->candidate, fPlan->survey,
		fImage.compression, write);
}

EncodedPng encode_png_image(const BBitmap& bitmap, const PngCompression* compression)
{
	PngImageEncoder encoder(bitmap, compression);
	EncodedPng image = encoder.Image();
	if (image.compressed.empty())
		encoder.Compress(
			[&](const uint8* data, size_t size) { append_to(&image.compressed, data, size); });
	return image;
}

void write_png_header(png_structp png, png_infop info, const EncodedPng& image)
{
	// Plain arrays: libpng's error jump may leave this function at any call.
	const PngLayout& layout = image.layout;
	png_set_IHDR(png, info, image.width, image.height, layout.bitDepth, layout.colorType,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
		png_color colours[kMaxPaletteEntries];
		png_byte alphas[kMaxPaletteEntries];
		for (size_t i = 0; i < layout.palette.size(); i++) {
			colours[i] = rgb_of(layout.palette[i]);
			alphas[i] = alpha_of(layout.palette[i]);
		}
		png_set_PLTE(png, info, colours, (int)layout.palette.size());
		if (layout.transparentEntries > 0)
			png_set_tRNS(png, info, alphas, layout.transparentEntries, nullptr);
	}
	if (layout.colourKey) {
		png_color_16 key = {};
		key.red = red_of(layout.key);
		key.green = green_of(layout.key);
		key.blue = blue_of(layout.key);
		key.gray = (png_uint_16)(blue_of(layout.key) / (255 / ((1 << layout.bitDepth) - 1)));
		png_set_tRNS(png, info, nullptr, 1, &key);
	}
	png_write_info(png, info);
}

void write_encoded_png(png_structp png, png_infop info, const EncodedPng& image)
{
	write_png_header(png, info, image);
	size_t written = 0;
	while (written < image.compressed.size()) {
		size_t length = std::min(kIdatChunkBytes, image.compressed.size() - written);
		png_write_chunk(png, kIdat, image.compressed.data() + written, length);
		written += length;
	}
	png_write_chunk(png, kIend, nullptr, 0);
}

void write_png_data(PngImageEncoder* encoder, const DeflateOutput& output)
{
	std::vector<uint8> chunk;
	chunk.reserve(kIdatChunkBytes);
	auto flush = [&](const png_byte* type) {
		uint8 frame[8];
		uint32 length = (uint32)chunk.size();
		for (int i = 0; i < 4; i++) {
			frame[i] = (uint8)(length >> (24 - 8 * i));
			frame[4 + i] = type[i];
		}
		output(frame, sizeof(frame));
		output(chunk.data(), chunk.size());
		uint32 crc = libdeflate_crc32(libdeflate_crc32(0, type, 4), chunk.data(), chunk.size());
		for (int i = 0; i < 4; i++)
			frame[i] = (uint8)(crc >> (24 - 8 * i));
		output(frame, 4);
		chunk.clear();
	};
	encoder->Compress([&](const uint8* data, size_t size) {
		while (size > 0) {
			size_t piece = std::min(size, kIdatChunkBytes - chunk.size());
			chunk.insert(chunk.end(), data, data + piece);
			data += piece;
			size -= piece;
			if (chunk.size() == kIdatChunkBytes)
				flush(kIdat);
		}
	});
	if (!chunk.empty())
		flush(kIdat);
	flush(kIend);
}

}  // namespace imageio
