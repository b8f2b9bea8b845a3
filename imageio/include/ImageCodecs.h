// Image files of every format in and out, through one 32-bit layer: every image is read into a
// B_RGB32 bitmap whose bytes are blue, green, red, alpha (alpha 255 where the file has none),
// and written from one. Each codec is on the library made for its format, and each format is
// one row of the codec table: its signature, extensions, reader, writer, who turns its
// pictures upright and how its metadata is embedded.
#ifndef IMAGEIO_IMAGE_CODECS_H
#define IMAGEIO_IMAGE_CODECS_H

#include <Bitmap.h>
#include <ImageErrors.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

enum class ImageFormat { kUnknown, kPng, kJpeg, kWebp, kTiff, kGif, kHeif, kAvif, kJxl };

// Bytes enough to tell every known format from its signature.
const size_t kSignatureBytes = 12;

// The format whose signature the first `count` bytes of a file carry, or kUnknown.
ImageFormat format_of_signature(const uint8* bytes, size_t count);
// The format that the extension of `path` names (any extension of a row of the codec table:
// ".png", ".jpg", ".jpeg", ".webp", ".tif", ".tiff", ".gif", ".heic", ".heif", ".avif",
// ".jxl"; case ignored), or kUnknown.
ImageFormat format_of_extension(const std::string& path);
// "PNG", "JPEG", "WebP", "TIFF", "GIF", "HEIF", "AVIF", "JPEG XL"; "unknown" for kUnknown.
const char* format_name(ImageFormat format);
// The extensions format_of_extension knows that name a format written, for messages:
// ".png, .jpg, .jpeg, ...".
std::string known_extensions();
// Those extensions one by one, in the table's order (".png", ".jpg", ".jpeg", ".webp", ...),
// for the command line's help, completion and suggestions.
std::vector<std::string> written_extensions();
// The usual extension of each format written, without its dot ("png", "jpg", "webp", ...).
std::vector<std::string> usual_written_extensions();

// A PNG chunk kept as it was read: its four-letter type and its data.
struct PngChunk {
	std::string type;
	std::vector<uint8> data;
};

// What a file says about its picture besides the pixels and the colour profile, kept so that
// it can be written into the output (Metadata.h reads and writes it).
struct ImageMetadata {
	std::vector<uint8> exif;  // EXIF as a TIFF structure, from its byte-order mark on
	std::vector<uint8> iptc;  // IPTC-IIM datasets
	std::string xmp;          // the XMP packet
	double xDpi = 0;          // resolution in dots per inch; 0 when the file gives none
	double yDpi = 0;
	// PNG's tEXt, zTXt and iTXt chunks, then its gAMA and sRGB chunks, as they were.
	std::vector<PngChunk> pngChunks;

	bool Empty() const
	{
		return exif.empty() && iptc.empty() && xmp.empty() && xDpi <= 0 && yDpi <= 0
			&& pngChunks.empty();
	}
};

// An image as read: its pixels, the ICC colour profile it carries (empty when none) and its
// metadata. A file of many pages (TIFF pages, GIF and WebP frames, HEIF images) says how many
// it has and which was read (0-based). `warnings` are the decoder's words about damage it read
// past (a truncated file, a bad checksum), one line each without the file's name; `notes` are
// lines for the user about what was read (metadata that could not be parsed and was dropped).
// The caller reports both; a reader never prints.
struct DecodedImage {
	std::unique_ptr<BBitmap> bitmap;
	std::vector<uint8> iccProfile;
	ImageMetadata metadata;
	int pageCount = 1;
	int page = 0;
	const char* pageKind = "pages";
	std::vector<std::string> warnings;
	std::vector<std::string> notes;
};

// How an image is written. `quality` 1-100 is used by JPEG, AVIF and by lossy WebP and JPEG
// XL; WebP and JPEG XL are lossless unless `lossy` is set. `iccProfile` is embedded where the
// format holds one, `metadata` where the format holds it (an empty one writes none).
struct EncodeOptions {
	int quality = 90;
	bool lossy = false;
	std::vector<uint8> iccProfile;
	ImageMetadata metadata;
};

// How a write went: a JPEG of a bitmap with transparent pixels is composited over white.
// `profileNote` is one line for standard error when the input's profile was not written as it
// came (it did not describe the output's pixels), else empty.
struct WriteReport {
	bool composited = false;
	std::string profileNote;
	std::vector<std::string> notes;  // lines for the user (metadata that could not be written)
};

// Who turns a format's pictures upright.
enum class Orientation {
	// Its reader: through apply_orientation as the file's own field says (a JPEG's EXIF
	// marker, a TIFF's tag), or its library as it decodes (HEIF's rotation and mirroring,
	// JPEG XL's); a GIF has none.
	kByReader,
	// read_image, through apply_orientation, as the EXIF read with the metadata says (PNG's
	// eXIf chunk, WebP's EXIF chunk), for a reader that knows nothing of EXIF.
	kByHost,
};

// How metadata goes into a file of a format.
enum class MetadataEmbedding {
	kNone,           // a format only read
	kAfterEncoding,  // write_image has exiv2 put it into the encoded file
	kByWriter,       // the writer puts it in itself (exif_for_output, xmp_for_output)
};

// Reads the whole image from `file` (from its signature on); `what` names it in messages;
// `page` (1-based, 0 the first or primary) picks a page of a file of many. A format of one
// page ignores it (read_image refuses a page beyond the file's).
using ImageReader = DecodedImage (*)(FILE* file, const std::string& what, int page);
// Writes `bitmap` to `file` with `options`; `what` names it in messages.
using ImageWriter = WriteReport (*)(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);

// One format: how its files are known, named, read and written. A new format is one row of
// the table that codecs() returns.
struct Codec {
	ImageFormat format;
	const char* name;  // "PNG", "JPEG", ...
	// Lower-case extensions with the dot, the usual one first; null-terminated.
	const char* const* extensions;
	// Whether the first `count` bytes of a file are this format's signature.
	bool (*matches)(const uint8* bytes, size_t count);
	ImageReader read;
	// Null for a format that is only read.
	ImageWriter write;
	// Whether `bitmap` is written as gray samples, so that its profile must be a gray one;
	// null for a format that always writes RGB.
	bool (*writes_gray)(const BBitmap& bitmap);
	Orientation orientation;
	MetadataEmbedding metadata;
};

// Every known format, in the order they are tried and listed.
const std::vector<Codec>& codecs();
// The row of `format`, or null for kUnknown.
const Codec* codec_of(ImageFormat format);

// Each reader reads `file` from its current position, no further than its image needs (and
// never more than twice its raw samples and kStreamSlackBytes); `what` names the file in
// messages. Sizes are checked against the host's limit before pixels are allocated. Throws
// ImageError for a damaged, unsupported, oversized or endless image; damage the decoder reads
// past is a line in DecodedImage::warnings. CMYK is converted to sRGB (through LittleCMS) and
// then carries no profile.
//
// Each has the shape of ImageReader; a format of one page takes `page` and ignores it. The
// two-argument forms read the first page.
//
// PNG: as read_png_stream (PngFile.h) reads it, with its profile and warnings; its EXIF
// orientation is the host's to apply.
DecodedImage read_png_page(FILE* file, const std::string& what, int page);
// JPEG: gray, RGB and CMYK (always taken as Adobe's inverted form), the EXIF orientation
// applied so that the picture stands upright; more than 500 scans are refused.
DecodedImage read_jpeg_page(FILE* file, const std::string& what, int page);
DecodedImage read_jpeg(FILE* file, const std::string& what);
// WebP: lossy or lossless, with or without alpha, read as far as its RIFF size; of an
// animation, frame `page` (1-based; 0 the first) as it shows. Its EXIF orientation is the
// host's to apply.
DecodedImage read_webp_page(FILE* file, const std::string& what, int page);
DecodedImage read_webp(FILE* file, const std::string& what);
// TIFF, page `page` (1-based; 0 the first): strips or tiles, one plane or one a sample, gray,
// RGB, palette, CMYK and YCbCr (JPEG-compressed, or 8-bit subsampled data units), unsigned or
// signed integer samples of 1-16 or 32 bits, float samples of 16, 32 or 64 bits (0-1, clamped),
// with alpha associated (divided out) or unassociated (kept). 16-bit samples are scaled to 8
// bits with rounding, as PNG's are; palette entries v as v >> 8. The orientation tag is
// applied. Other kinds are refused with a message naming the kind.
DecodedImage read_tiff_page(FILE* file, const std::string& what, int page);
DecodedImage read_tiff(FILE* file, const std::string& what);
// GIF: frame `page` (1-based; 0 the first) as the animation shows it, the frames before it
// drawn and disposed of in turn; transparent where no frame has drawn.
DecodedImage read_gif(FILE* file, const std::string& what, int page = 0);
// HEIF and AVIF: top-level image `page` (1-based; 0 the primary image), its rotation and
// mirroring applied by libheif, with its EXIF and XMP.
DecodedImage read_heif(FILE* file, const std::string& what, int page = 0);
// JPEG XL: frame `page` (1-based; 0 the first) as the animation shows it, its orientation
// applied by libjxl, with its EXIF and XMP boxes; every frame is read through, so that damage
// in a later one is found. What libjxl prints meanwhile becomes the damage's reason or a
// warning.
DecodedImage read_jxl(FILE* file, const std::string& what, int page = 0);
// The frames of an animated WebP held in `data`: frame `page` (1-based; 0 the first) as the
// animation shows it.
DecodedImage read_animated_webp(const std::vector<uint8>& data, const std::string& what, int page);

// Each writer writes `bitmap` (32-bit) to `file` and says how it went; throws ImageError
// naming `what`.
//
// PNG: as write_png_stream (PngFile.h) writes it, with the profile.
WriteReport write_png_image(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
// JPEG has no alpha: a bitmap with transparent pixels is composited over white, and
// WriteReport::composited says so. A gray bitmap is written as gray.
WriteReport write_jpeg(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
// As write_jpeg, `*composited` (unless NULL) saying whether pixels were composited.
void write_jpeg(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what, bool* composited);
// WebP holds at most 16383 pixels a side.
WriteReport write_webp(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
// TIFF: gray, RGB or RGBA as the pixels need, 8 bits a sample, deflate-compressed.
WriteReport write_tiff(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
// HEIF with HEVC, and AVIF, lossy at `options.quality`, with the profile, EXIF and XMP; throw
// ImageError when this system's libheif has no encoder for them.
WriteReport write_heif(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
WriteReport write_avif(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);
// JPEG XL, lossless unless `options.lossy`, with the profile, EXIF and XMP as boxes.
WriteReport write_jxl(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what);

// Throws ImageError naming `what` when `page` (1-based) is beyond `count` pages of `kind`
// ("pages", "frames", "images").
void check_page(int page, int count, const char* kind, const std::string& what);

// Turns `bitmap` as a TIFF or EXIF orientation 1-8 asks (2 mirrored, 3 turned half round,
// 6 turned a quarter clockwise, ...), so that the picture stands upright; 1 or an unknown value
// returns it unchanged.
std::unique_ptr<BBitmap> apply_orientation(std::unique_ptr<BBitmap> bitmap, int orientation);

// The orientation 1-8 that raw EXIF data gives (IFD0's Orientation tag), or 1 when it has
// none or cannot be read. `data` is the EXIF block as JPEG's APP1 holds it ("Exif\0\0" and
// the TIFF header) or as PNG's eXIf and WebP's EXIF chunks hold it (the TIFF header first).
int exif_orientation(const uint8* data, size_t size);

// Bytes a file may hold besides its image data (markers, chunks, metadata). With what its
// declared image could need, this bounds how far a reader reads a stream.
const uint64 kStreamSlackBytes = uint64(64) << 20;

// The rest of `file`, for a format whose library reads from memory; throws ImageError when it
// is longer than `limit` bytes or cannot be read.
std::vector<uint8> read_whole_stream(FILE* file, size_t limit, const std::string& what);

// Whether some pixel of a 32-bit `bitmap` has alpha below 255.
bool has_transparency(const BBitmap& bitmap);
// Whether every pixel of a 32-bit `bitmap` has red == green == blue; with `opaque` also
// alpha 255.
bool is_gray_bitmap(const BBitmap& bitmap, bool opaque);

// A 16-bit sample scaled to 8 bits with rounding: round(v * 255 / 65535), as PNG's reader
// scales it.
inline uint8 scale_16_to_8(uint32 v)
{
	return (uint8)((v + 128) / 257);
}

}  // namespace imageio

#endif
