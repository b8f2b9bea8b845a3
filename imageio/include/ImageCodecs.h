// JPEG, WebP and TIFF files in and out, through the same 32-bit layer as PNG: every image is
// read into a B_RGB32 bitmap whose bytes are blue, green, red, alpha (alpha 255 where the file
// has none), and written from one. Each codec is on the library made for its format.
#ifndef IMAGEIO_IMAGE_CODECS_H
#define IMAGEIO_IMAGE_CODECS_H

#include <Bitmap.h>
#include <ImageErrors.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

enum class ImageFormat { kUnknown, kPng, kJpeg, kWebp, kTiff };

// Bytes enough to tell every known format from its signature.
const size_t kSignatureBytes = 12;

// The format whose signature the first `count` bytes of a file carry, or kUnknown.
ImageFormat format_of_signature(const uint8* bytes, size_t count);
// The format that the extension of `path` names (".png", ".jpg", ".jpeg", ".webp", ".tif",
// ".tiff", case ignored), or kUnknown.
ImageFormat format_of_extension(const std::string& path);
// "PNG", "JPEG", "WebP", "TIFF".
const char* format_name(ImageFormat format);
// The extensions format_of_extension knows, for messages: ".png, .jpg, .jpeg, ...".
const char* known_extensions();

// An image as read: its pixels, the ICC colour profile it carries (empty when none), and one
// line for each damage the reader let through (the image is still whole in size).
struct DecodedImage {
	std::unique_ptr<BBitmap> bitmap;
	std::vector<uint8> iccProfile;
	std::vector<std::string> warnings;
};

// How an image is written. `quality` 1-100 is used by JPEG and by lossy WebP; WebP is lossless
// unless `lossy` is set. `iccProfile` is embedded where the format holds one.
struct EncodeOptions {
	int quality = 90;
	bool lossy = false;
	std::vector<uint8> iccProfile;
};

// Each reader reads the whole of `file` from its current position; `what` names the file in
// messages. Sizes are checked against the host's limit before pixels are allocated. Throws
// ImageError for a damaged, unsupported or oversized image.
//
// JPEG: gray, RGB and CMYK (Adobe's inverted form too), the EXIF orientation applied so that
// the picture stands upright.
DecodedImage read_jpeg(FILE* file, const std::string& what);
// WebP: lossy or lossless, with or without alpha; the first frame of an animation is refused.
DecodedImage read_webp(FILE* file, const std::string& what);
// TIFF: gray, gray + alpha, RGB, RGBA and palette with 8 or 16 bits a sample; anything else
// libtiff decodes (CMYK, YCbCr, tiles, other depths) through its RGBA reader. 16-bit samples are
// scaled to 8 bits with rounding, as PNG's are. The orientation tag is applied.
DecodedImage read_tiff(FILE* file, const std::string& what);

// Each writer writes `bitmap` (32-bit) to `file`; throws ImageError naming `what`.
//
// JPEG has no alpha: a bitmap with transparent pixels is composited over white, and
// `*composited` says so. A gray bitmap is written as gray.
void write_jpeg(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what, bool* composited);
// WebP holds at most 16383 pixels a side.
void write_webp(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
// TIFF: gray, RGB or RGBA as the pixels need, 8 bits a sample, deflate-compressed.
void write_tiff(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);

// Turns `bitmap` as a TIFF or EXIF orientation 1-8 asks (2 mirrored, 3 turned half round,
// 6 turned a quarter clockwise, ...), so that the picture stands upright; 1 or an unknown value
// returns it unchanged.
std::unique_ptr<BBitmap> apply_orientation(std::unique_ptr<BBitmap> bitmap, int orientation);

// The rest of `file`, for a format whose library reads from memory; throws ImageError when it
// is longer than `limit` bytes or cannot be read.
std::vector<uint8> read_whole_stream(FILE* file, size_t limit, const std::string& what);

// A 16-bit sample scaled to 8 bits with rounding: round(v * 255 / 65535), as PNG's reader
// scales it.
inline uint8 scale_16_to_8(uint32 v)
{
	return (uint8)((v + 128) / 257);
}

}  // namespace imageio

#endif
