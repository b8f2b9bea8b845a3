#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include <csetjmp>
#include <cstring>

namespace imageio {

namespace {

const int kExifMarker = JPEG_APP0 + 1;
const int kIccMarker = JPEG_APP0 + 2;
const unsigned kMaxMarkerLength = 0xFFFF;

// libjpeg reports errors through a callback that must not return: it keeps the message and
// jumps back to the setjmp of the call in progress.
struct ErrorManager {
	jpeg_error_mgr base;
	std::jmp_buf jump;
	char message[JMSG_LENGTH_MAX];
};

void on_jpeg_error(j_common_ptr info)
{
	ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
	errors->base.format_message(info, errors->message);
	std::longjmp(errors->jump, 1);
}

void on_jpeg_message(j_common_ptr, int) {}

void set_up_errors(ErrorManager* errors)
{
	jpeg_std_error(&errors->base);
	errors->base.error_exit = on_jpeg_error;
	errors->base.emit_message = on_jpeg_message;
	errors->message[0] = '\0';
}

class Decompressor {
public:
	Decompressor() { std::memset(&fInfo, 0, sizeof(fInfo)); }
	~Decompressor()
	{
		if (fMade)
			jpeg_destroy_decompress(&fInfo);
	}
	Decompressor(const Decompressor&) = delete;
	Decompressor& operator=(const Decompressor&) = delete;

	jpeg_decompress_struct* Make(ErrorManager* errors)
	{
		fInfo.err = &errors->base;
		jpeg_create_decompress(&fInfo);
		fMade = true;
		return &fInfo;
	}

private:
	jpeg_decompress_struct fInfo;
	bool fMade = false;
};

class Compressor {
public:
	Compressor() { std::memset(&fInfo, 0, sizeof(fInfo)); }
	~Compressor()
	{
		if (fMade)
			jpeg_destroy_compress(&fInfo);
	}
	Compressor(const Compressor&) = delete;
	Compressor& operator=(const Compressor&) = delete;

	jpeg_compress_struct* Make(ErrorManager* errors)
	{
		fInfo.err = &errors->base;
		jpeg_create_compress(&fInfo);
		fMade = true;
		return &fInfo;
	}

private:
	jpeg_compress_struct fInfo;
	bool fMade = false;
};

// The EXIF orientation of the first APP1 marker that holds EXIF data, or 1.
int exif_orientation(jpeg_decompress_struct* info)
{
	for (jpeg_saved_marker_ptr marker = info->marker_list; marker != NULL; marker = marker->next) {
		if (marker->marker != kExifMarker || marker->data_length < 6
			|| std::memcmp(marker->data, "Exif\0\0", 6) != 0)
			continue;
		ExifData* data = exif_data_new_from_data(marker->data, marker->data_length);
		if (data == NULL)
			return 1;
		int orientation = 1;
		if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION)) {
			if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
				orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
		}
		exif_data_unref(data);
		return orientation;
	}
	return 1;
}

std::vector<uint8> icc_profile(jpeg_decompress_struct* info)
{
	JOCTET* data = NULL;
	unsigned int length = 0;
	std::vector<uint8> profile;
	if (jpeg_read_icc_profile(info, &data, &length) && data != NULL) {
		profile.assign(data, data + length);
		std::free(data);
	}
	return profile;
}

// One row of CMYK samples into blue, green, red, alpha. Adobe's files store the inks inverted
// (255 is no ink), which is how libjpeg hands them over when the Adobe marker is present.
void cmyk_row_to_bgra(const uint8* cmyk, uint8* bgra, JDIMENSION width, bool inverted)
{
	for (JDIMENSION x = 0; x < width; x++, cmyk += 4, bgra += 4) {
		uint32 c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
		if (!inverted)
			c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
		bgra[0] = (uint8)((y * k + 127) / 255);
		bgra[1] = (uint8)((m * k + 127) / 255);
		bgra[2] = (uint8)((c * k + 127) / 255);
		bgra[3] = 255;
	}
}

// Decodes into `*bitmap`; false after a libjpeg error. Kept apart from read_jpeg so that no
// object with a destructor lives across the setjmp.
bool decode(jpeg_decompress_struct* info, ErrorManager* errors, FILE* file, const std::string& what,
	std::unique_ptr<BBitmap>* bitmap, int* orientation, std::vector<uint8>* profile,
	std::vector<uint8>* cmykRow)
{
	if (setjmp(errors->jump) != 0)
		return false;
	jpeg_stdio_src(info, file);
	jpeg_save_markers(info, kExifMarker, kMaxMarkerLength);
	jpeg_save_markers(info, kIccMarker, kMaxMarkerLength);
	jpeg_read_header(info, TRUE);
	check_image_size(info->image_width, info->image_height, what);
	bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
	info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
	jpeg_start_decompress(info);

	JDIMENSION width = info->output_width, height = info->output_height;
	bitmap->reset(new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32));
	uint8* bits = static_cast<uint8*>((*bitmap)->Bits());
	if (cmyk)
		cmykRow->resize((size_t)width * 4);
	while (info->output_scanline < height) {
		uint8* row = bits + (size_t)info->output_scanline * (*bitmap)->BytesPerRow();
		JSAMPROW target = cmyk ? cmykRow->data() : row;
		jpeg_read_scanlines(info, &target, 1);
		if (cmyk)
			cmyk_row_to_bgra(cmykRow->data(), row, width, info->saw_Adobe_marker);
	}
	*orientation = exif_orientation(info);
	*profile = icc_profile(info);
	jpeg_finish_decompress(info);
	return true;
}

bool is_gray(const BBitmap& bitmap)
{
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	for (int32 i = 0; i < bitmap.BitsLength(); i += 4) {
		if (bits[i] != bits[i + 1] || bits[i] != bits[i + 2])
			return false;
	}
	return true;
}

bool has_transparency(const BBitmap& bitmap)
{
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	for (int32 i = 3; i < bitmap.BitsLength(); i += 4) {
		if (bits[i] != 255)
			return true;
	}
	return false;
}

// A channel composited over white with its alpha, rounded.
uint8 over_white(uint32 value, uint32 alpha)
{
	return (uint8)((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// One row as the encoder takes it: gray samples or blue, green, red, alpha, composited over
// white when `flatten` is set.
void encoder_row(const uint8* source, uint8* target, int32 width, bool gray, bool flatten)
{
	for (int32 x = 0; x < width; x++, source += 4) {
		uint32 alpha = flatten ? source[3] : 255;
		if (gray) {
			target[x] = flatten ? over_white(source[0], alpha) : source[0];
		} else {
			for (int32 c = 0; c < 3; c++)
				target[4 * x + c] = flatten ? over_white(source[c], alpha) : source[c];
			target[4 * x + 3] = 255;
		}
	}
}

bool encode(jpeg_compress_struct* info, ErrorManager* errors, FILE* file, const BBitmap& bitmap,
	const EncodeOptions& options, bool gray, bool flatten, std::vector<uint8>* row)
{
	if (setjmp(errors->jump) != 0)
		return false;
	int32 width = bitmap.Bounds().IntegerWidth() + 1;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	jpeg_stdio_dest(info, file);
	info->image_width = width;
	info->image_height = height;
	info->input_components = gray ? 1 : 4;
	info->in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGRA;
	jpeg_set_defaults(info);
	jpeg_set_quality(info, options.quality, TRUE);
	jpeg_start_compress(info, TRUE);
	if (!options.iccProfile.empty()) {
		jpeg_write_icc_profile(info, options.iccProfile.data(),
			(unsigned int)options.iccProfile.size());
	}
	row->resize((size_t)width * 4);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	while (info->next_scanline < (JDIMENSION)height) {
		encoder_row(bits + (size_t)info->next_scanline * bitmap.BytesPerRow(), row->data(), width,
			gray, flatten);
		JSAMPROW rows[1] = {row->data()};
		jpeg_write_scanlines(info, rows, 1);
	}
	jpeg_finish_compress(info);
	return true;
}

}  // namespace

DecodedImage read_jpeg(FILE* file, const std::string& what)
{
	ErrorManager errors;
	set_up_errors(&errors);
	Decompressor decompressor;
	jpeg_decompress_struct* info = decompressor.Make(&errors);
	DecodedImage image;
	int orientation = 1;
	std::vector<uint8> cmykRow;
	if (!decode(info, &errors, file, what, &image.bitmap, &orientation, &image.iccProfile,
			&cmykRow))
		throw ImageError(what + ": damaged JPEG file (" + errors.message + ")");
	image.bitmap = apply_orientation(std::move(image.bitmap), orientation);
	return image;
}

void write_jpeg(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what, bool* composited)
{
	bool flatten = has_transparency(bitmap);
	if (composited != nullptr)
		*composited = flatten;
	bool gray = is_gray(bitmap);
	ErrorManager errors;
	set_up_errors(&errors);
	Compressor compressor;
	jpeg_compress_struct* info = compressor.Make(&errors);
	std::vector<uint8> row;
	if (!encode(info, &errors, file, bitmap, options, gray, flatten, &row))
		throw ImageError("cannot write " + what + ": " + errors.message);
}

}  // namespace imageio
