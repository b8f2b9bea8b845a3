// PNG files in and out. Any bit depth and colour type is read into a 32-bit bitmap with alpha
// (bytes blue, green, red, alpha); files are written in the smallest colour type that holds
// the pixels exactly (PngEncoding.h).
#ifndef HOST_PNG_FILE_H
#define HOST_PNG_FILE_H

#include <Bitmap.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace host {

// A file that cannot be read or written; the message says which and why.
class ImageError : public std::runtime_error {
public:
	explicit ImageError(const std::string& message) : std::runtime_error(message) {}
};

// Largest side and pixel count of an image the host accepts; checked before any pixel memory
// is allocated.
const int64 kMaxImageSide = 32767;
const int64 kMaxImagePixels = int64(1) << 28;

// Reads the PNG file at `path` into a new B_RGB32 bitmap whose fourth byte is alpha. Gray is
// copied into red, green and blue; palettes and tRNS are expanded; 16-bit samples are scaled
// to 8 bits with rounding; low-depth gray is scaled to 0-255; no gamma is applied; alpha is
// 255 where the file has none. Throws ImageError for a missing, damaged or oversized file.
std::unique_ptr<BBitmap> read_png(const std::string& path);

// Decodes a PNG held in memory, as read_png does; `what` names it in error messages.
std::unique_ptr<BBitmap> decode_png(const uint8* data, size_t size, const std::string& what);

// Writes a 32-bit `bitmap` as a PNG that read_png reads back to the same words. The file is
// written beside `path` under a temporary name and renamed over `path` only when complete, so
// a failure leaves any earlier file as it was.
void write_png(const std::string& path, const BBitmap& bitmap);

}  // namespace host

#endif
