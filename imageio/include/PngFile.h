// PNG files in and out. Any bit depth and colour type is read into a 32-bit bitmap with alpha
// (bytes blue, green, red, alpha); files are written in the smallest colour type that holds
// the pixels exactly (PngEncoding.h).
#ifndef IMAGEIO_PNG_FILE_H
#define IMAGEIO_PNG_FILE_H

#include <Bitmap.h>
#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

// Reads the PNG file at `path` into a new B_RGB32 bitmap whose fourth byte is alpha. Gray is
// copied into red, green and blue; palettes and tRNS are expanded; 16-bit samples are scaled
// to 8 bits with rounding; low-depth gray is scaled to 0-255; no gamma is applied; alpha is
// 255 where the file has none. The file is read as a stream (a FIFO will do), so memory is
// bounded by the image, not the file; chunks other than those that decide the pixels are
// skipped. Throws ImageError for a missing, damaged, oversized or endless file, a folder, a
// device, or when memory runs out.
std::unique_ptr<BBitmap> read_png(const std::string& path);

// Reads a PNG from `file`, from its signature on, as read_png reads a path; `what` names it in
// messages. The ICC profile of its iCCP chunk goes to `iccProfile` unless that is NULL. Damage
// that still leaves an image (a truncated file, a bad CRC in an ancillary chunk) is one line in
// `warnings` unless that is NULL, and the image is returned.
std::unique_ptr<BBitmap> read_png_stream(FILE* file, const std::string& what,
	std::vector<uint8>* iccProfile, std::vector<std::string>* warnings = nullptr);

// Writes `bitmap` as PNG to `file`, with `iccProfile` as its iCCP chunk when it is not empty
// (a profile libpng finds malformed is left out). Throws ImageError naming `what`.
void write_png_stream(FILE* file, const BBitmap& bitmap, const std::vector<uint8>& iccProfile,
	const std::string& what);

// Puts metadata into a whole PNG file held in memory and gives it back.
typedef std::function<std::vector<uint8>(const std::vector<uint8>&)> PngEmbedder;

// Writes `bitmap` as PNG to `file` as write_png_stream does, with `options`' profile and its
// metadata put in as embed_metadata puts it into a whole file, but without holding the file:
// the chunks before the image data are made first and given the metadata, then the image
// data is written as it is compressed. The report holds embed_metadata's notes.
WriteReport write_png_with_metadata(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);

// Decodes a PNG held in memory, as read_png does; `what` names it in error messages.
std::unique_ptr<BBitmap> decode_png(const uint8* data, size_t size, const std::string& what);

// Writes a 32-bit `bitmap` as a PNG that read_png reads back to the same words, in the smallest
// colour type that holds them, through an OutputFile: nothing is at `path` until the file is
// complete, a failure leaves any earlier file as it was, and an earlier regular file's
// permission bits are kept. Throws ImageError with the system's reason.
void write_png(const std::string& path, const BBitmap& bitmap);

}  // namespace imageio

#endif
