#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <cctype>
#include <cstring>

namespace imageio {

namespace {

bool starts_with(const uint8* bytes, size_t count, const char* signature, size_t length)
{
	return count >= length && std::memcmp(bytes, signature, length) == 0;
}

std::string lower_extension(const std::string& path)
{
	size_t slash = path.rfind('/');
	size_t dot = path.rfind('.');
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
		return std::string();
	std::string extension = path.substr(dot);
	for (char& c : extension)
		c = (char)std::tolower((unsigned char)c);
	return extension;
}

}  // namespace

ImageFormat format_of_signature(const uint8* bytes, size_t count)
{
	if (starts_with(bytes, count, "\x89PNG\r\n\x1a\n", 8))
		return ImageFormat::kPng;
	if (starts_with(bytes, count, "\xFF\xD8\xFF", 3))
		return ImageFormat::kJpeg;
	if (starts_with(bytes, count, "RIFF", 4) && count >= 12
		&& std::memcmp(bytes + 8, "WEBP", 4) == 0)
		return ImageFormat::kWebp;
	if (starts_with(bytes, count, "II*\0", 4) || starts_with(bytes, count, "MM\0*", 4)
		|| starts_with(bytes, count, "II+\0", 4) || starts_with(bytes, count, "MM\0+", 4))
		return ImageFormat::kTiff;
	if (starts_with(bytes, count, "GIF87a", 6) || starts_with(bytes, count, "GIF89a", 6))
		return ImageFormat::kGif;
	// An ISO media file whose major brand is one of HEIF's or AVIF's.
	if (count >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0) {
		static const char* const kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
			"mif1", "msf1"};
		for (const char* brand : kHeifBrands) {
			if (std::memcmp(bytes + 8, brand, 4) == 0)
				return ImageFormat::kHeif;
		}
		if (std::memcmp(bytes + 8, "avif", 4) == 0 || std::memcmp(bytes + 8, "avis", 4) == 0)
			return ImageFormat::kAvif;
	}
	// JPEG XL: a bare code stream, or the container's signature box.
	if (starts_with(bytes, count, "\xFF\x0A", 2)
		|| starts_with(bytes, count, "\0\0\0\x0CJXL \r\n\x87\n", 12))
		return ImageFormat::kJxl;
	return ImageFormat::kUnknown;
}

ImageFormat format_of_extension(const std::string& path)
{
	std::string extension = lower_extension(path);
	if (extension == ".png")
		return ImageFormat::kPng;
	if (extension == ".jpg" || extension == ".jpeg")
		return ImageFormat::kJpeg;
	if (extension == ".webp")
		return ImageFormat::kWebp;
	if (extension == ".tif" || extension == ".tiff")
		return ImageFormat::kTiff;
	if (extension == ".gif")
		return ImageFormat::kGif;
	if (extension == ".heic" || extension == ".heif")
		return ImageFormat::kHeif;
	if (extension == ".avif")
		return ImageFormat::kAvif;
	if (extension == ".jxl")
		return ImageFormat::kJxl;
	return ImageFormat::kUnknown;
}

const char* format_name(ImageFormat format)
{
	switch (format) {
		case ImageFormat::kPng:
			return "PNG";
		case ImageFormat::kJpeg:
			return "JPEG";
		case ImageFormat::kWebp:
			return "WebP";
		case ImageFormat::kTiff:
			return "TIFF";
		case ImageFormat::kGif:
			return "GIF";
		case ImageFormat::kHeif:
			return "HEIF";
		case ImageFormat::kAvif:
			return "AVIF";
		case ImageFormat::kJxl:
			return "JPEG XL";
		case ImageFormat::kUnknown:
			break;
	}
	return "unknown";
}

void check_image_size(int64 width, int64 height, const std::string& what)
{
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
		if (data.size() >= limit)
			throw ImageError(what + ": file is longer than any image the host accepts");
		size_t at = data.size();
		data.resize(at + chunk);
		got = std::fread(data.data() + at, 1, chunk, file);
		data.resize(at + got);
	} while (got == chunk);
	if (std::ferror(file))
		throw ImageError("cannot read " + what + ": read error");
	return data;
}

const char* known_extensions()
{
	return ".png, .jpg, .jpeg, .webp, .tif, .tiff, .gif (read only), .heic, .heif, .avif, .jxl";
}

void check_page(int page, int count, const char* kind, const std::string& what)
{
	if (page > count) {
		throw ImageError(what + ": --page " + std::to_string(page) + " asks for more than its "
			+ std::to_string(count) + " "
			+ (count == 1 ? std::string(kind, std::strlen(kind) - 1) : std::string(kind)));
	}
}

}  // namespace imageio
