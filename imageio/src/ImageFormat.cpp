// The table of codecs, and what is known of a format from it: its signature, name and
// extensions. Also the checks and the bounded stream read that every reader shares.
#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <PixelSurvey.h>

#include <cctype>
#include <cstring>

namespace imageio {

namespace {

// The count is tested first, so memcmp never reads past the end of a short file's bytes. The
// length is passed in because strlen would stop at the NULs some signatures hold.
bool starts_with(const uint8* bytes, size_t count, const char* signature, size_t length)
{
	return count >= length && std::memcmp(bytes, signature, length) == 0;
}

std::string lower_extension(const std::string& path)
{
	size_t slash = path.rfind('/');
	size_t dot = path.rfind('.');
	// A dot before the last slash belongs to a directory: in "a.b/photo" the dot is at 1 and the
	// slash at 3, so the path has no extension.
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
		return std::string();
	std::string extension = path.substr(dot);
	// The cast matters: tolower on a negative char, such as a UTF-8 byte where char is signed, is
	// undefined behaviour.
	for (char& c : extension)
		c = (char)std::tolower((unsigned char)c);
	return extension;
}

bool is_png(const uint8* bytes, size_t count)
{
	return starts_with(bytes, count, "\x89PNG\r\n\x1a\n", 8);
}

bool is_jpeg(const uint8* bytes, size_t count)
{
	return starts_with(bytes, count, "\xFF\xD8\xFF", 3);
}

bool is_webp(const uint8* bytes, size_t count)
{
	// Bytes 4 to 7 hold the RIFF size, which is not checked; the form type follows at 8, hence the
	// 12 bytes needed.
	return starts_with(bytes, count, "RIFF", 4) && count >= 12
		&& std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

bool is_tiff(const uint8* bytes, size_t count)
{
	// Each pair is little-endian, then big-endian: classic TIFF with version 42 ('*'), then
	// BigTIFF with 43 ('+').
	return starts_with(bytes, count, "II*\0", 4) || starts_with(bytes, count, "MM\0*", 4)
		|| starts_with(bytes, count, "II+\0", 4) || starts_with(bytes, count, "MM\0+", 4);
}

bool is_gif(const uint8* bytes, size_t count)
{
	return starts_with(bytes, count, "GIF87a", 6) || starts_with(bytes, count, "GIF89a", 6);
}

// An ISO media file whose major brand is one of `brands`.
bool has_brand(const uint8* bytes, size_t count, const char* const* brands, size_t brandCount)
{
	// The box size in bytes 0 to 3 is ignored. Its type is at 4 and the major brand at 8 to 11, so
	// fewer than 12 bytes cannot match.
	if (count < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0)
		return false;
	for (size_t i = 0; i < brandCount; i++) {
		if (std::memcmp(bytes + 8, brands[i], 4) == 0)
			return true;
	}
	return false;
}

bool is_heif(const uint8* bytes, size_t count)
{
	// Compatible brands are not looked at, so an AVIF file whose major brand is mif1 is reported
	// as HEIF. It still reaches the same reader, as both rows of the table use read_heif.
	static const char* const kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
		"mif1", "msf1"};
	return has_brand(bytes, count, kHeifBrands, sizeof(kHeifBrands) / sizeof(kHeifBrands[0]));
}

bool is_avif(const uint8* bytes, size_t count)
{
	static const char* const kAvifBrands[] = {"avif", "avis"};
	return has_brand(bytes, count, kAvifBrands, sizeof(kAvifBrands) / sizeof(kAvifBrands[0]));
}

// JPEG XL: a bare code stream, or the container's signature box.
bool is_jxl(const uint8* bytes, size_t count)
{
	return starts_with(bytes, count, "\xFF\x0A", 2)
		|| starts_with(bytes, count, "\0\0\0\x0CJXL \r\n\x87\n", 12);
}

bool png_writes_gray(const BBitmap& bitmap)
{
	// Gray with alpha may become a palette, which is RGB: only opaque gray is sure to be gray.
	return is_gray_bitmap(bitmap, true);
}

bool writes_gray_when_gray(const BBitmap& bitmap)
{
	return is_gray_bitmap(bitmap, false);
}

// The loops over these lists stop at the nullptr, so each list must end in one. Entries are lower
// case with their dot, to equal what lower_extension returns, and the first is the one
// usual_written_extensions gives.
const char* const kPngExtensions[] = {".png", nullptr};
const char* const kJpegExtensions[] = {".jpg", ".jpeg", nullptr};
const char* const kWebpExtensions[] = {".webp", nullptr};
const char* const kTiffExtensions[] = {".tif", ".tiff", nullptr};
const char* const kGifExtensions[] = {".gif", nullptr};
const char* const kHeifExtensions[] = {".heic", ".heif", nullptr};
const char* const kAvifExtensions[] = {".avif", nullptr};
const char* const kJxlExtensions[] = {".jxl", nullptr};

}  // namespace

const std::vector<Codec>& codecs()
{
	using M = MetadataEmbedding;
	// Built once, on the first call, and constant from then on, so the pointers codec_of returns
	// stay valid. Row order is also the order of the extension lists below. A null writer marks a
	// format that is only read, as GIF is.
	static const std::vector<Codec> table = {
		{ImageFormat::kPng, "PNG", kPngExtensions, is_png, read_png_page, write_png_image,
			png_writes_gray, Orientation::kByHost, M::kAfterEncoding},
		{ImageFormat::kJpeg, "JPEG", kJpegExtensions, is_jpeg, read_jpeg_page, write_jpeg,
			writes_gray_when_gray, Orientation::kByReader, M::kAfterEncoding},
		{ImageFormat::kWebp, "WebP", kWebpExtensions, is_webp, read_webp_page, write_webp, nullptr,
			Orientation::kByHost, M::kAfterEncoding},
		{ImageFormat::kTiff, "TIFF", kTiffExtensions, is_tiff, read_tiff_page, write_tiff,
			writes_gray_when_gray, Orientation::kByReader, M::kAfterEncoding},
		{ImageFormat::kGif, "GIF", kGifExtensions, is_gif, read_gif, nullptr, nullptr,
			Orientation::kByReader, M::kNone},
		{ImageFormat::kHeif, "HEIF", kHeifExtensions, is_heif, read_heif, write_heif, nullptr,
			Orientation::kByReader, M::kByWriter},
		{ImageFormat::kAvif, "AVIF", kAvifExtensions, is_avif, read_heif, write_avif, nullptr,
			Orientation::kByReader, M::kByWriter},
		{ImageFormat::kJxl, "JPEG XL", kJxlExtensions, is_jxl, read_jxl, write_jxl, nullptr,
			Orientation::kByReader, M::kByWriter},
	};
	return table;
}

const Codec* codec_of(ImageFormat format)
{
	for (const Codec& codec : codecs()) {
		if (codec.format == format)
			return &codec;
	}
	return nullptr;
}

// The first row that matches wins. No test looks beyond the first 12 bytes, so 12 are enough for
// every format here; with fewer, a known format may come back as kUnknown.
ImageFormat format_of_signature(const uint8* bytes, size_t count)
{
	for (const Codec& codec : codecs()) {
		if (codec.matches(bytes, count))
			return codec.format;
	}
	return ImageFormat::kUnknown;
}

ImageFormat format_of_extension(const std::string& path)
{
	std::string extension = lower_extension(path);
	for (const Codec& codec : codecs()) {
		for (const char* const* known = codec.extensions; *known != nullptr; known++) {
			if (extension == *known)
				return codec.format;
		}
	}
	return ImageFormat::kUnknown;
}

const char* format_name(ImageFormat format)
{
	const Codec* codec = codec_of(format);
	return codec != nullptr ? codec->name : "unknown";
}

std::vector<std::string> written_extensions()
{
	std::vector<std::string> list;
	for (const Codec& codec : codecs()) {
		if (codec.write == nullptr)
			continue;
		for (const char* const* known = codec.extensions; *known != nullptr; known++)
			list.push_back(*known);
	}
	return list;
}

// One extension for each format that can be written, the first of its list: TIFF gives "tif" and
// GIF, having no writer, gives nothing.
std::vector<std::string> usual_written_extensions()
{
	std::vector<std::string> list;
	for (const Codec& codec : codecs()) {
		if (codec.write != nullptr)
			list.push_back(codec.extensions[0] + 1);  // without its dot
	}
	return list;
}

std::string known_extensions()
{
	std::string list;
	for (const std::string& extension : written_extensions())
		list += (list.empty() ? "" : ", ") + extension;
	return list;
}

bool has_transparency(const BBitmap& bitmap)
{
	return !survey_bitmap(bitmap).opaque;
}

bool is_gray_bitmap(const BBitmap& bitmap, bool opaque)
{
	BitmapSurvey survey = survey_bitmap(bitmap);
	// `opaque` is a demand, not a description: a gray bitmap with some transparency fails when it
	// is true and passes when it is false.
	return survey.gray && (survey.opaque || !opaque);
}

void check_image_size(int64 width, int64 height, const std::string& what)
{
	// The sides are tested before the product, so width and height are multiplied only once both
	// are within the side limit.
	if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
		throw ImageError(what + ": image of " + std::to_string(width) + " x "
			+ std::to_string(height) + " pixels is beyond the limit of "
			+ std::to_string(kMaxImageSide) + " pixels a side and "
			+ std::to_string(kMaxImagePixels) + " pixels in all");
	}
}

std::vector<uint8> read_whole_stream(FILE* file, size_t limit, const std::string& what)
{
	const size_t chunk = size_t(1) << 16;
	std::vector<uint8> data;
	size_t got = 0;
	do {
		// Tested before each chunk is read, so an endless stream is stopped and the data stays
		// below the limit plus one chunk of 64 KiB.
		if (data.size() >= limit)
			throw ImageError(what + ": file is longer than any image the host accepts");
		size_t at = data.size();
		data.resize(at + chunk);
		got = std::fread(data.data() + at, 1, chunk, file);
		// Drops the unread tail of the chunk. A short read ends the loop, for end of file and
		// error alike, and ferror then tells them apart.
		data.resize(at + got);
	} while (got == chunk);
	if (std::ferror(file))
		throw ImageError("cannot read " + what + ": read error");
	return data;
}

void check_page(int page, int count, const char* kind, const std::string& what)
{
	// `kind` is a plural ending in one letter to drop: with a count of 1, "pages" becomes "page".
	// Only pages above the count are refused here.
	if (page > count) {
		throw ImageError(what + ": --page " + std::to_string(page) + " asks for more than its "
			+ std::to_string(count) + " "
			+ (count == 1 ? std::string(kind, std::strlen(kind) - 1) : std::string(kind)));
	}
}

}  // namespace imageio
