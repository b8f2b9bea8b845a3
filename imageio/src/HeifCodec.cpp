// HEIF and AVIF files in and out, through libheif: any top-level image of a file, upright as
// its rotation and mirroring say, with its profile, EXIF and XMP; AVIF (and HEIF where an HEVC
// encoder is installed) written lossy.
#include "HeifBoxReader.h"
#include "LibraryMessages.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <Metadata.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace imageio {

namespace {

// A HEIF file is read as far as its boxes go; one longer than the largest image could need is
// refused before it fills memory.
const size_t kMaxHeifFileBytes = (size_t)kMaxImagePixels * 4 + (size_t(1) << 20);
// The largest metadata block kept.
const size_t kMaxHeifMetadataBytes = size_t(16) << 20;

// Owners of libheif's objects.
struct ContextDeleter {
	void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
	void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
	void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
	void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct OptionsDeleter {
	void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// libheif loads its codec plug-ins once.
void set_up_libheif()
{
	static const bool done = [] {
		heif_init(nullptr);
		return true;
	}();
	(void)done;
}

ImageError damaged_heif(const std::string& what, const heif_error& error)
{
	std::string message = error.message != nullptr ? error.message : "unknown error";
	while (!message.empty() && std::isspace((unsigned char)message.back()))
		message.pop_back();
	return ImageError(what + ": damaged HEIF file (" + message + ")");
}

// The metadata blocks of `type` ("Exif", or "mime" of `contentType`) of an image, the first.
std::vector<uint8> metadata_block(heif_image_handle* handle, const char* type,
	const char* contentType)
{
	int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
	if (count <= 0)
		return {};
	std::vector<heif_item_id> ids((size_t)count);
	count = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
	for (int i = 0; i < count; i++) {
		const char* content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
		if (contentType != nullptr
			&& (content == nullptr || std::strcmp(content, contentType) != 0))
			continue;
		size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
		if (size == 0 || size > kMaxHeifMetadataBytes)
			continue;
		std::vector<uint8> data(size);
		if (heif_image_handle_get_metadata(handle, ids[i], data.data()).code == heif_error_Ok)
			return data;
	}
	return {};
}

// RGBA rows of 8-bit samples into a 32-bit bitmap of their size.
void copy_pixels(const uint8* rows, int stride, BBitmap* bitmap)
{
	int32 width = bitmap->Bounds().IntegerWidth() + 1;
	int32 height = bitmap->Bounds().IntegerHeight() + 1;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	for (int32 y = 0; y < height; y++) {
		const uint8* source = rows + (size_t)y * stride;
		uint8* target = bits + (size_t)y * bitmap->BytesPerRow();
		for (int32 x = 0; x < width; x++, source += 4, target += 4)
			target[0] = source[2], target[1] = source[1], target[2] = source[0],
			target[3] = source[3];
	}
}

// A sample of `maximum` as its largest value to 8 bits, rounded: round(v * 255 / maximum).
// The maximum is odd, so no value falls half-way.
uint8 rounded_sample(uint32 value, uint32 maximum)
{
	return (uint8)((std::min(value, maximum) * 255 + maximum / 2) / maximum);
}

// RGBA rows of little-endian 16-bit words holding `bitsPerSample`-bit samples into a 32-bit
// bitmap of their size.
void copy_deep_pixels(const uint8* rows, int stride, int bitsPerSample, BBitmap* bitmap)
{
	int32 width = bitmap->Bounds().IntegerWidth() + 1;
	int32 height = bitmap->Bounds().IntegerHeight() + 1;
	uint32 maximum = (uint32(1) << std::min(bitsPerSample, 16)) - 1;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	for (int32 y = 0; y < height; y++) {
		const uint8* source = rows + (size_t)y * stride;
		uint8* target = bits + (size_t)y * bitmap->BytesPerRow();
		for (int32 x = 0; x < width; x++, source += 8, target += 4) {
			for (int channel = 0; channel < 4; channel++) {
				uint32 value = source[2 * channel] | (uint32)source[2 * channel + 1] << 8;
				// RGBA to the bitmap's BGRA.
				target[channel == 3 ? 3 : 2 - channel] = rounded_sample(value, maximum);
			}
		}
	}
}

struct heif_error write_bytes(heif_context*, const void* data, size_t size, void* target)
{
	FILE* file = static_cast<FILE*>(target);
	heif_error result = {heif_error_Ok, heif_suberror_Unspecified, "ok"};
	if (std::fwrite(data, 1, size, file) != size)
		result = {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
			"write failed"};
	return result;
}

}  // namespace

DecodedImage read_heif(FILE* file, const std::string& what, int page)
{
	set_up_libheif();
	// What the AV1 or HEVC decoder prints ("Error parsing OBU data") becomes a warning.
	LibraryMessages messages;
	// Declared before the context, which reads through it until it is freed.
	HeifBoxReader reader(file, kMaxHeifFileBytes);
	Context context(heif_context_alloc());
	if (context == nullptr)
		throw ImageError(what + ": out of memory");
	heif_context_set_maximum_image_size_limit(context.get(), (int)kMaxImageSide);
	heif_error error =
		heif_context_read_from_reader(context.get(), HeifBoxReader::Reader(), &reader, nullptr);
	reader.CheckFailure(what);
	if (error.code != heif_error_Ok)
		throw damaged_heif(what, error);
	int count = heif_context_get_number_of_top_level_images(context.get());
	if (count <= 0)
		throw ImageError(what + ": HEIF file without an image");
	check_page(page, count, "images", what);
	std::vector<heif_item_id> ids((size_t)count);
	heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
	int index = page - 1;
	if (page == 0) {
		// Without --page, the image the file names as its primary one.
		heif_item_id primary = 0;
		heif_context_get_primary_image_ID(context.get(), &primary);
		index = 0;
		for (int i = 0; i < count; i++) {
			if (ids[i] == primary)
				index = i;
		}
	}
	heif_image_handle* rawHandle = nullptr;
	error = heif_context_get_image_handle(context.get(), ids[index], &rawHandle);
	if (error.code != heif_error_Ok)
		throw damaged_heif(what, error);
	Handle handle(rawHandle);
	check_image_size(heif_image_handle_get_width(handle.get()),
		heif_image_handle_get_height(handle.get()), what);
	check_image_size(heif_image_handle_get_ispe_width(handle.get()),
		heif_image_handle_get_ispe_height(handle.get()), what);
	// A grid image is decoded at the size its grid declares, which can be far beyond the size
	// the image says it has: libheif is held to that size, with room for the coded size's
	// padding to whole blocks and a grid's last row and column of tiles.
	int side = std::max({heif_image_handle_get_width(handle.get()),
		heif_image_handle_get_height(handle.get()), heif_image_handle_get_ispe_width(handle.get()),
		heif_image_handle_get_ispe_height(handle.get())});
	heif_context_set_maximum_image_size_limit(context.get(),
		(int)std::min<int64>(kMaxImageSide, side + std::max(side, 1024)));

	// Samples of more than 8 bits are decoded as they are and rounded here, as 16-bit ones
	// are: libheif's own reduction to 8 bits drops the low bits.
	int bitsPerSample = heif_image_handle_get_luma_bits_per_pixel(handle.get());
	bool deep = bitsPerSample > 8;
	std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
	options->convert_hdr_to_8bit = deep ? 0 : 1;
	heif_image* rawImage = nullptr;
	error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
		deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA, options.get());
	reader.CheckFailure(what);
	if (error.code != heif_error_Ok)
		throw damaged_heif(what, error);
	Image decoded(rawImage);
	int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
	int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
	int stride = 0;
	const uint8* rows =
		heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
	if (rows == nullptr || width <= 0 || height <= 0)
		throw ImageError(what + ": damaged HEIF file (no pixels)");
	check_image_size(width, height, what);

	DecodedImage image;
	image.pageKind = "images";
	image.pageCount = count;
	image.page = index;
	image.bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
	if (deep) {
		int range = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
		copy_deep_pixels(rows, stride, range > 8 ? range : bitsPerSample, image.bitmap.get());
	} else {
		copy_pixels(rows, stride, image.bitmap.get());
	}
	heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
	if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
		size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
		image.iccProfile.resize(size);
		if (size == 0
			|| heif_image_handle_get_raw_color_profile(handle.get(), image.iccProfile.data()).code
				!= heif_error_Ok)
			image.iccProfile.clear();
	}
	std::vector<uint8> exif = metadata_block(handle.get(), "Exif", nullptr);
	image.metadata.exif = bare_exif(exif.data(), exif.size());
	std::vector<uint8> xmp = metadata_block(handle.get(), "mime", "application/rdf+xml");
	image.metadata.xmp.assign(xmp.begin(), xmp.end());
	std::string said = messages.Finish();
	if (!said.empty())
		image.warnings.push_back("the image decoder says: " + said);
	return image;
}

namespace {

// HEIF (`heif` true, HEVC) or AVIF (AV1).
void encode_heif(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what, bool heif)
{
	int32 width = bitmap.Bounds().IntegerWidth() + 1;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	set_up_libheif();
	Context context(heif_context_alloc());
	if (context == nullptr)
		throw ImageError("cannot write " + what + ": out of memory");
	heif_encoder* rawEncoder = nullptr;
	heif_error error = heif_context_get_encoder_for_format(context.get(),
		heif ? heif_compression_HEVC : heif_compression_AV1, &rawEncoder);
	if (error.code != heif_error_Ok || rawEncoder == nullptr) {
		throw ImageError("cannot write " + what + ": this system's libheif has no "
			+ (heif ? "HEVC" : "AV1") + " encoder; write " + (heif ? ".avif" : ".png")
			+ " instead");
	}
	std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
	heif_encoder_set_lossy_quality(encoder.get(), options.quality);

	bool alpha = has_transparency(bitmap);
	heif_image* rawImage = nullptr;
	error = heif_image_create(width, height, heif_colorspace_RGB,
		alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage);
	if (error.code != heif_error_Ok)
		throw ImageError("cannot write " + what + ": " + error.message);
	Image image(rawImage);
	error = heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8);
	if (error.code != heif_error_Ok)
		throw ImageError("cannot write " + what + ": " + error.message);
	int stride = 0;
	uint8* rows = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	int channels = alpha ? 4 : 3;
	for (int32 y = 0; y < height; y++) {
		const uint8* source = bits + (size_t)y * bitmap.BytesPerRow();
		uint8* target = rows + (size_t)y * stride;
		for (int32 x = 0; x < width; x++, source += 4, target += channels) {
			target[0] = source[2], target[1] = source[1], target[2] = source[0];
			if (alpha)
				target[3] = source[3];
		}
	}
	if (!options.iccProfile.empty())
		heif_image_set_raw_color_profile(image.get(), "prof", options.iccProfile.data(),
			options.iccProfile.size());
	heif_image_handle* rawHandle = nullptr;
	error =
		heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle);
	if (error.code != heif_error_Ok)
		throw ImageError("cannot write " + what + ": " + error.message);
	Handle handle(rawHandle);
	std::vector<uint8> exif = exif_for_output(options.metadata, width, height, true);
	if (!exif.empty())
		heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), (int)exif.size());
	std::string xmp = xmp_for_output(options.metadata, width, height);
	if (!xmp.empty())
		heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(), (int)xmp.size());
	heif_writer writer = {};
	writer.writer_api_version = 1;
	writer.write = write_bytes;
	error = heif_context_write(context.get(), &writer, file);
	if (error.code != heif_error_Ok)
		throw ImageError("cannot write " + what + ": " + std::strerror(errno));
}

}  // namespace

WriteReport write_heif(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	encode_heif(file, bitmap, options, what, true);
	return WriteReport();
}

WriteReport write_avif(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	encode_heif(file, bitmap, options, what, false);
	return WriteReport();
}

}  // namespace imageio
