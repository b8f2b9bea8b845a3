// Encoding a 32-bit bitmap as PNG in the smallest colour type and bit depth that hold its
// pixels exactly: gray, gray with alpha, RGB, RGBA, or a palette with transparency.
#ifndef IMAGEIO_PNG_ENCODING_H
#define IMAGEIO_PNG_ENCODING_H

#include <Bitmap.h>

#include <PngDeflate.h>

#include <png.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace imageio {

// The Paeth filter's prediction of a byte from the bytes to its left, above and above left, as
// both the writer's filter and the reader's unfilter take it.
inline uint8 paeth_predictor(uint8 left, uint8 up, uint8 upLeft)
{
	int estimate = left + up - upLeft;
	int toLeft = std::abs(estimate - left);
	int toUp = std::abs(estimate - up);
	int toUpLeft = std::abs(estimate - upLeft);
	if (toLeft <= toUp && toLeft <= toUpLeft)
		return left;
	return toUp <= toUpLeft ? up : upLeft;
}

// How the pixels of a bitmap are stored: a PNG colour type (PNG_COLOR_TYPE_...) and bit depth,
// with the palette for PNG_COLOR_TYPE_PALETTE. Palette entries are bitmap words (bytes blue,
// green, red, alpha), those with alpha below 255 first, so that the tRNS chunk stays short.
// Gray or RGB with `colourKey` has a tRNS chunk that makes the colour of `key` (a bitmap word
// with alpha 0) transparent: every pixel of that colour, and only those, has alpha 0.
struct PngLayout {
	int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
	int bitDepth = 8;
	std::vector<uint32> palette;
	int transparentEntries = 0;
	bool colourKey = false;
	uint32 key = 0;
};

// PNG's row filters by their filter-type byte, kAdaptive: each row with whichever of None,
// Sub and Up gives the least sum of magnitudes as signed bytes, and kTryAll: the image
// compressed with each of the others and the smallest kept.
enum class PngFilter { kNone, kSub, kUp, kAverage, kPaeth, kAdaptive, kTryAll };

// The deflate level (1 fastest - 12 smallest), the row filter, and the threads that filter and
// compress (0: as many as this process may use, at most two, each band in work holding about
// a mebibyte). The file's bytes do not depend on the threads. Rows of more than a mebibyte are
// compressed by bands (PngDeflate.h).
struct PngCompression {
	int level = 6;
	PngFilter filter = PngFilter::kAdaptive;
	int threads = 0;
};

// The compression chosen for a layout by measurement on photographs and their results, and
// for an image of `width` x `height` pixels small enough to try every filter at the slowest
// level.
PngCompression default_png_compression(const PngLayout& layout, png_uint_32 width,
	png_uint_32 height);

// The image data of a PNG file: the rows in `layout`, filtered and compressed into the zlib
// stream of the IDAT chunks.
struct EncodedPng {
	PngLayout layout;
	// The level and filter used (for kTryAll, the filter that won).
	PngCompression compression;
	png_uint_32 width = 0;
	png_uint_32 height = 0;
	std::vector<uint8> compressed;
};

// Chooses the smallest layout that holds the pixels of a 32-bit `bitmap` exactly, in one pass
// over them: gray (r == g == b), opaque or with one fully transparent key level, as gray at 1,
// 2 or 4 bits when every level is one of that depth's, or as a palette of its levels where
// that has fewer bits a pixel and compresses smaller; otherwise up to 256 distinct words as a
// palette of the fewest bits; otherwise RGB when every pixel is opaque, gray or RGB with a
// colour key when the only transparent pixels are alpha 0 of one colour that no opaque pixel
// has, gray with alpha, or RGBA. Then compresses the rows with `compression`, or the default
// for the layout when null. Needs no libpng structure, so that nothing it owns is
// skipped by libpng's error jump; throws std::bad_alloc.
EncodedPng encode_png_image(const BBitmap& bitmap, const PngCompression* compression = nullptr);

// The encoder in two steps, so that the stream can be written out as it is made: the layout
// is chosen (as encode_png_image chooses it) when it is made, and its rows compressed by
// Compress. Where nothing needs comparing (one layout, one filter), the stream is not held.
class PngImageEncoder {
public:
	// Throws std::bad_alloc.
	explicit PngImageEncoder(const BBitmap& bitmap, const PngCompression* compression = nullptr);
	~PngImageEncoder();
	PngImageEncoder(const PngImageEncoder&) = delete;
	PngImageEncoder& operator=(const PngImageEncoder&) = delete;

	// The layout, compression and size; `compressed` holds the stream only where it was made
	// to compare layouts or filters.
	const EncodedPng& Image() const { return fImage; }
	// The zlib stream to `write` in order (PngDeflate.h); throws what `write` throws.
	void Compress(const DeflateOutput& write);

private:
	struct Plan;
	const BBitmap& fBitmap;
	EncodedPng fImage;
	std::unique_ptr<Plan> fPlan;
};

// Writes the chunks of `image` up to its image data through `png`, whose output is already
// set: the header, palette and transparency chunks, and any set before (a profile).
void write_png_header(png_structp png, png_infop info, const EncodedPng& image);

// Writes `image` as a complete PNG file through `png`, whose output is already set: the header,
// palette and transparency chunks by libpng, then the compressed data and the end chunk. libpng
// reports write errors through the structure's error handler.
void write_encoded_png(png_structp png, png_infop info, const EncodedPng& image);

// The rest of the file after write_png_header, to `output` as it is made: the image data
// chunks, as write_encoded_png splits them, and the end chunk. Throws what `output` throws.
void write_png_data(PngImageEncoder* encoder, const DeflateOutput& output);

}  // namespace imageio

#endif
