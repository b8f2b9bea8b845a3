// JPEG XL files in and out, through libjxl: read as a stream, any frame of an animation as it
// is shown (the first without --page) and its orientation applied, with its profile and EXIF
// and XMP boxes; written lossless unless asked for the lossy form, with the same.
#include "LibraryMessages.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <Metadata.h>

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace imageio {

namespace {

// Past this many bytes a JPEG XL stream is refused: more than the largest image could need.
const size_t kMaxJxlFileBytes = (size_t)kMaxImagePixels * 4 + (size_t(1) << 20);
// The largest EXIF or XMP box kept.
const size_t kMaxJxlBoxBytes = size_t(16) << 20;
const size_t kJxlReadChunk = size_t(1) << 16;
// Past this many frames an animation is refused, as a GIF is.
const int kMaxJxlFrames = 100000;

struct DecoderDeleter {
	void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter {
	void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};

// Damage found while decoding: the line says why, in libjxl's words where it printed some.
struct JxlDamage {
	const char* why;
};

JxlDamage damaged_jxl(const std::string&, const char* why)
{
	return JxlDamage{why};
}

// The EXIF or XMP box being taken, grown as the decoder asks.
struct Box {
	std::vector<uint8>* target = nullptr;  // null: a box not kept
	size_t filled = 0;
};

void finish_box(JxlDecoder* decoder, Box* box)
{
	if (box->target == nullptr)
		return;
	size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
	box->target->resize(box->target->size() - unused);
	box->target = nullptr;
}

// The file's own ICC profile, or none where it has the structured sRGB that a file without
// one means anyway.
std::vector<uint8> own_profile(JxlDecoder* decoder)
{
	JxlColorEncoding encoding;
	bool srgb = JxlDecoderGetColorAsEncodedProfile(decoder, nullptr,
					JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoding)
			== JXL_DEC_SUCCESS
		&& encoding.color_space == JXL_COLOR_SPACE_RGB
		&& encoding.white_point == JXL_WHITE_POINT_D65 && encoding.primaries == JXL_PRIMARIES_SRGB
		&& encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
	size_t size = 0;
	std::vector<uint8> profile;
	if (!srgb
		&& JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size)
			== JXL_DEC_SUCCESS
		&& size > 0 && size <= kMaxJxlBoxBytes) {
		profile.resize(size);
		if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
				profile.data(), size)
			!= JXL_DEC_SUCCESS)
			profile.clear();
	}
	return profile;
}

// A bitmap of the picture's size once libjxl has turned it upright.
std::unique_ptr<BBitmap> upright_bitmap(JxlDecoder* decoder, const std::string& what)
{
	JxlBasicInfo info;
	if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
		throw damaged_jxl(what, "no header");
	bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
	uint32 width = turned ? info.ysize : info.xsize;
	uint32 height = turned ? info.xsize : info.ysize;
	return std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
}

// The distance libjxl's own tools give a quality of 1-100.
float distance_of_quality(int quality)
{
	if (quality >= 100)
		return 0.0f;
	if (quality >= 30)
		return (float)(0.1 + (100 - quality) * 0.09);
	return (float)(6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

}  // namespace

// The picture of frame `target` (0-based) of `file`, every frame counted.
DecodedImage decode_jxl(FILE* file, const std::string& what, int target)
{
	std::unique_ptr<JxlDecoder, DecoderDeleter> owned(JxlDecoderCreate(nullptr));
	JxlDecoder* decoder = owned.get();
	if (decoder == nullptr)
		throw ImageError(what + ": out of memory");
	if (JxlDecoderSubscribeEvents(decoder,
			JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE
				| JXL_DEC_BOX)
			!= JXL_DEC_SUCCESS
		|| JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS
		|| JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
		throw ImageError(what + ": the JPEG XL decoder cannot be set up");
	JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
	DecodedImage image;
	std::vector<uint8> input;
	size_t taken = 0;
	bool ended = false, shown = false;
	int frames = 0;  // the frames shown so far, the current one with them
	std::unique_ptr<BBitmap> scratch;
	Box box;
	std::vector<uint8> exif, xmp;
	for (;;) {
		JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
		if (status == JXL_DEC_ERROR)
			throw damaged_jxl(what, "the decoder refuses it");
		if (status == JXL_DEC_NEED_MORE_INPUT) {
			if (ended)
				throw damaged_jxl(what, "it ends too soon");
			size_t unused = JxlDecoderReleaseInput(decoder);
			input.erase(input.begin(), input.end() - (std::ptrdiff_t)unused);
			size_t at = input.size();
			input.resize(at + kJxlReadChunk);
			size_t got = std::fread(input.data() + at, 1, kJxlReadChunk, file);
			input.resize(at + got);
			taken += got;
			if (std::ferror(file))
				throw ImageError("cannot read " + what + ": read error");
			if (taken > kMaxJxlFileBytes)
				throw ImageError(what + ": file is longer than any image the host accepts");
			ended = got == 0;
			// Before the last frame is complete, the end of the file is damage; told of the
			// end, libjxl would also print its own message.
			if (ended && !shown)
				throw damaged_jxl(what, "it ends too soon");
			JxlDecoderSetInput(decoder, input.data(), input.size());
			if (ended)
				JxlDecoderCloseInput(decoder);
			continue;
		}
		if (status == JXL_DEC_BASIC_INFO) {
			JxlBasicInfo info;
			if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
				throw damaged_jxl(what, "no header");
			check_image_size(info.xsize, info.ysize, what);
		} else if (status == JXL_DEC_COLOR_ENCODING) {
			image.iccProfile = own_profile(decoder);
		} else if (status == JXL_DEC_FRAME) {
			if (++frames > kMaxJxlFrames)
				throw ImageError(
					what + ": JPEG XL of more than " + std::to_string(kMaxJxlFrames) + " frames");
			shown = false;
		} else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
			// Every frame up to the one asked for is drawn into the picture, as the animation
			// shows them; those after it into a scratch bitmap, only so that damage in them is
			// found (libjxl passing over a frame need not read it).
			std::unique_ptr<BBitmap>& canvas = frames - 1 > target ? scratch : image.bitmap;
			if (canvas == nullptr)
				canvas = upright_bitmap(decoder, what);
			size_t size = 0;
			format.align = (size_t)canvas->BytesPerRow();
			if (JxlDecoderImageOutBufferSize(decoder, &format, &size) != JXL_DEC_SUCCESS
				|| size > (size_t)canvas->BitsLength()
				|| JxlDecoderSetImageOutBuffer(decoder, &format, canvas->Bits(), size)
					!= JXL_DEC_SUCCESS)
				throw damaged_jxl(what, "its image does not fit its size");
		} else if (status == JXL_DEC_FULL_IMAGE) {
			shown = true;
		} else if (status == JXL_DEC_BOX) {
			finish_box(decoder, &box);
			JxlBoxType type;
			if (JxlDecoderGetBoxType(decoder, type, JXL_TRUE) != JXL_DEC_SUCCESS)
				continue;
			std::vector<uint8>* target = std::memcmp(type, "Exif", 4) == 0 ? &exif
				: std::memcmp(type, "xml ", 4) == 0                        ? &xmp
																		   : nullptr;
			if (target != nullptr && target->empty()) {
				target->resize(kJxlReadChunk);
				box.target = target;
				JxlDecoderSetBoxBuffer(decoder, target->data(), target->size());
			}
		} else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
			std::vector<uint8>* target = box.target;
			size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
			size_t used = target->size() - unused;
			if (target->size() * 2 > kMaxJxlBoxBytes) {
				target->clear();
				box.target = nullptr;
				continue;
			}
			target->resize(target->size() * 2);
			JxlDecoderSetBoxBuffer(decoder, target->data() + used, target->size() - used);
		} else if (status == JXL_DEC_SUCCESS) {
			break;
		}
	}
	finish_box(decoder, &box);
	if (!shown || image.bitmap == nullptr)
		throw damaged_jxl(what, "no image");
	image.pageKind = "frames";
	image.pageCount = frames;
	image.page = target;
	// libjxl gives red, green, blue, alpha; the bitmap holds blue, green, red, alpha.
	uint8* bits = static_cast<uint8*>(image.bitmap->Bits());
	for (int32 i = 0; i < image.bitmap->BitsLength(); i += 4)
		std::swap(bits[i], bits[i + 2]);
	image.metadata.exif = bare_exif(exif.data(), exif.size());
	image.metadata.xmp.assign(xmp.begin(), xmp.end());
	return image;
}

DecodedImage read_jxl(FILE* file, const std::string& what, int page)
{
	// libjxl's lines name its sources ("./lib/jxl/dec_group.cc:772: ...").
	LibraryMessages messages("/jxl/");
	DecodedImage image;
	try {
		image = decode_jxl(file, what, page > 0 ? page - 1 : 0);
	} catch (const JxlDamage& damage) {
		std::string said = messages.Finish();
		throw ImageError(
			what + ": damaged JPEG XL file (" + (said.empty() ? damage.why : said) + ")");
	}
	std::string said = messages.Finish();
	if (!said.empty())
		image.warnings.push_back("the JPEG XL decoder says: " + said);
	check_page(page, image.pageCount, image.pageKind, what);
	return image;
}

WriteReport write_jxl(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	int32 width = bitmap.Bounds().IntegerWidth() + 1;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	std::unique_ptr<JxlEncoder, EncoderDeleter> owned(JxlEncoderCreate(nullptr));
	JxlEncoder* encoder = owned.get();
	if (encoder == nullptr)
		throw ImageError("cannot write " + what + ": out of memory");
	std::vector<uint8> exif = exif_for_output(options.metadata, width, height, true);
	std::string xmp = xmp_for_output(options.metadata, width, height);
	bool boxes = !exif.empty() || !xmp.empty();
	bool alpha = has_transparency(bitmap);
	bool lossless = !options.lossy;
	auto failed = [&what](const char* step) {
		return ImageError("cannot write " + what + ": the JPEG XL encoder failed (" + step + ")");
	};
	if (boxes && JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS)
		throw failed("boxes");
	JxlBasicInfo info;
	JxlEncoderInitBasicInfo(&info);
	info.xsize = (uint32_t)width;
	info.ysize = (uint32_t)height;
	info.bits_per_sample = 8;
	info.num_color_channels = 3;
	info.alpha_bits = alpha ? 8 : 0;
	info.num_extra_channels = alpha ? 1 : 0;
	info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
	if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS)
		throw failed("header");
	if (!options.iccProfile.empty()) {
		if (JxlEncoderSetICCProfile(encoder, options.iccProfile.data(), options.iccProfile.size())
			!= JXL_ENC_SUCCESS)
			throw failed("profile");
	} else {
		JxlColorEncoding encoding;
		JxlColorEncodingSetToSRGB(&encoding, JXL_FALSE);
		if (JxlEncoderSetColorEncoding(encoder, &encoding) != JXL_ENC_SUCCESS)
			throw failed("colour");
	}
	if (!exif.empty()) {
		// The box starts with the offset of the TIFF header within it.
		std::vector<uint8> box(4, 0);
		box.insert(box.end(), exif.begin(), exif.end());
		if (JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
			throw failed("EXIF");
	}
	if (!xmp.empty()
		&& JxlEncoderAddBox(encoder, "xml ", reinterpret_cast<const uint8*>(xmp.data()), xmp.size(),
			   JXL_FALSE)
			!= JXL_ENC_SUCCESS)
		throw failed("XMP");
	if (boxes)
		JxlEncoderCloseBoxes(encoder);
	JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
	if (lossless) {
		if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS)
			throw failed("lossless");
	} else if (JxlEncoderSetFrameDistance(settings, distance_of_quality(options.quality))
		!= JXL_ENC_SUCCESS) {
		throw failed("quality");
	}
	int channels = alpha ? 4 : 3;
	std::vector<uint8> pixels((size_t)width * height * channels);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	uint8* target = pixels.data();
	for (int32 y = 0; y < height; y++) {
		const uint8* source = bits + (size_t)y * bitmap.BytesPerRow();
		for (int32 x = 0; x < width; x++, source += 4, target += channels) {
			target[0] = source[2], target[1] = source[1], target[2] = source[0];
			if (alpha)
				target[3] = source[3];
		}
	}
	JxlPixelFormat format = {(uint32_t)channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
	if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
		throw failed("image");
	JxlEncoderCloseInput(encoder);
	std::vector<uint8> output(size_t(1) << 16);
	size_t written = 0;
	for (;;) {
		uint8* next = output.data() + written;
		size_t available = output.size() - written;
		JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
		written = (size_t)(next - output.data());
		if (status == JXL_ENC_SUCCESS)
			break;
		if (status != JXL_ENC_NEED_MORE_OUTPUT)
			throw failed("output");
		output.resize(output.size() * 2);
	}
	if (std::fwrite(output.data(), 1, written, file) != written)
		throw ImageError("cannot write " + what + ": " + std::strerror(errno));
	return WriteReport();
}

}  // namespace imageio
