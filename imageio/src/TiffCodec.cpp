#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <TiffPages.h>

#include <tiffio.h>

#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstring>

namespace imageio {

namespace {

// A TIFF file is read whole (libtiff seeks in it); anything longer than the largest image
// could need, 16-bit RGBA uncompressed, is refused before it fills memory.
const size_t kMaxTiffFileBytes = (size_t)kMaxImagePixels * 8 + (size_t(1) << 20);

// libtiff reports through global handlers; the last error of this thread is kept for the
// message, warnings are dropped.
thread_local std::string tLastError;

void on_tiff_error(const char*, const char* format, va_list arguments)
{
	char message[256];
	std::vsnprintf(message, sizeof(message), format, arguments);
	tLastError = message;
}

void on_tiff_warning(const char*, const char*, va_list) {}

void quiet_libtiff()
{
	TIFFSetErrorHandler(on_tiff_error);
	TIFFSetWarningHandler(on_tiff_warning);
	tLastError.clear();
}

// A TIFF file in memory that libtiff reads, or writes and seeks in.
struct MemoryFile {
	std::vector<uint8_t> data;
	toff_t position = 0;
};

tsize_t memory_read(thandle_t handle, tdata_t target, tsize_t size)
{
	MemoryFile* file = static_cast<MemoryFile*>(handle);
	if (file->position >= file->data.size())
		return 0;
	size_t count = std::min((size_t)size, (size_t)(file->data.size() - file->position));
	std::memcpy(target, file->data.data() + file->position, count);
	file->position += count;
	return (tsize_t)count;
}

tsize_t memory_write(thandle_t handle, tdata_t source, tsize_t size)
{
	MemoryFile* file = static_cast<MemoryFile*>(handle);
	size_t end = (size_t)file->position + (size_t)size;
	if (end > file->data.size())
		file->data.resize(end);
	std::memcpy(file->data.data() + file->position, source, (size_t)size);
	file->position = end;
	return size;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence)
{
	MemoryFile* file = static_cast<MemoryFile*>(handle);
	int64_t base = whence == SEEK_CUR ? (int64_t)file->position
		: whence == SEEK_END          ? (int64_t)file->data.size()
									  : 0;
	int64_t target = base + (int64_t)offset;
	if (target < 0)
		return (toff_t)-1;
	file->position = (toff_t)target;
	return file->position;
}

int memory_close(thandle_t)
{
	return 0;
}

toff_t memory_size(thandle_t handle)
{
	return static_cast<MemoryFile*>(handle)->data.size();
}

int no_map(thandle_t, tdata_t*, toff_t*)
{
	return 0;
}

void no_unmap(thandle_t, tdata_t, toff_t) {}

class OpenTiff {
public:
	// libtiff's own allocations are bounded as the file is: a damaged header can ask for
	// gigabytes of strip buffer.
	OpenTiff(MemoryFile* file, const char* mode, const std::string& what)
	{
		TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
		if (options == nullptr)
			return;
		TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)kMaxTiffFileBytes);
		fTiff = TIFFClientOpenExt(what.c_str(), mode, file, memory_read, memory_write, memory_seek,
			memory_close, memory_size, no_map, no_unmap, options);
		TIFFOpenOptionsFree(options);
	}
	~OpenTiff()
	{
		if (fTiff != nullptr)
			TIFFClose(fTiff);
	}
	OpenTiff(const OpenTiff&) = delete;
	OpenTiff& operator=(const OpenTiff&) = delete;

	TIFF* Get() const { return fTiff; }
	// Closes the file, which flushes what a writer still holds; false on failure.
	bool Close()
	{
		TIFF* tiff = fTiff;
		fTiff = nullptr;
		TIFFClose(tiff);
		return tLastError.empty();
	}

private:
	TIFF* fTiff = nullptr;
};

ImageError damaged(const std::string& what)
{
	return ImageError(what + ": damaged TIFF file"
		+ (tLastError.empty() ? std::string() : " (" + tLastError + ")"));
}

// What the fast path needs to know of a TIFF image.
struct Layout {
	uint32_t width = 0, height = 0;
	uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
	uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
	bool premultiplied = false;  // the extra sample is associated alpha
};

Layout layout_of(TIFF* tiff)
{
	Layout layout;
	TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
	TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
	if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
		layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
	uint16_t extraCount = 0;
	uint16_t* extraKinds = nullptr;
	if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0)
		layout.premultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
	return layout;
}

// Whether the image is one that the scanline path reads sample by sample: strips of
// interleaved 8- or 16-bit gray, gray + alpha, RGB, RGBA or 8-bit palette samples.
bool reads_by_scanline(TIFF* tiff, const Layout& layout)
{
	if (TIFFIsTiled(tiff) || layout.planar != PLANARCONFIG_CONTIG)
		return false;
	bool depth = layout.bitsPerSample == 8 || layout.bitsPerSample == 16;
	switch (layout.photometric) {
		case PHOTOMETRIC_MINISBLACK:
		case PHOTOMETRIC_MINISWHITE:
			return depth && layout.samplesPerPixel <= 2;
		case PHOTOMETRIC_RGB:
			return depth && (layout.samplesPerPixel == 3 || layout.samplesPerPixel == 4);
		case PHOTOMETRIC_PALETTE:
			return layout.bitsPerSample == 8 && layout.samplesPerPixel == 1;
	}
	return false;
}

// Undoes associated alpha: the colour a pixel had before it was multiplied by its alpha.
uint8_t unpremultiplied(uint32_t value, uint32_t alpha)
{
	if (alpha == 0 || alpha == 255)
		return (uint8_t)value;
	return (uint8_t)std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha);
}

// One decoded row into blue, green, red, alpha.
void row_to_bgra(const uint8_t* samples, uint8_t* bgra, const Layout& layout,
	const uint16_t* palette[3])
{
	bool wide = layout.bitsPerSample == 16;
	auto sample = [&](uint32_t index) -> uint8_t {
		return wide ? scale_16_to_8(reinterpret_cast<const uint16_t*>(samples)[index])
					: samples[index];
	};
	uint32_t count = layout.samplesPerPixel;
	for (uint32_t x = 0; x < layout.width; x++, bgra += 4) {
		uint32_t first = x * count;
		uint8_t red, green, blue, alpha = 255;
		if (layout.photometric == PHOTOMETRIC_PALETTE) {
			uint8_t index = samples[x];
			red = scale_16_to_8(palette[0][index]);
			green = scale_16_to_8(palette[1][index]);
			blue = scale_16_to_8(palette[2][index]);
		} else if (layout.photometric == PHOTOMETRIC_RGB) {
			red = sample(first), green = sample(first + 1), blue = sample(first + 2);
			if (count == 4)
				alpha = sample(first + 3);
		} else {
			uint8_t gray = sample(first);
			if (layout.photometric == PHOTOMETRIC_MINISWHITE)
				gray = (uint8_t)(255 - gray);
			red = green = blue = gray;
			if (count == 2)
				alpha = sample(first + 1);
		}
		if (layout.premultiplied) {
			red = unpremultiplied(red, alpha);
			green = unpremultiplied(green, alpha);
			blue = unpremultiplied(blue, alpha);
		}
		bgra[0] = blue, bgra[1] = green, bgra[2] = red, bgra[3] = alpha;
	}
}

std::unique_ptr<BBitmap> read_by_scanline(TIFF* tiff, const Layout& layout, const std::string& what)
{
	const uint16_t* palette[3] = {nullptr, nullptr, nullptr};
	if (layout.photometric == PHOTOMETRIC_PALETTE
		&& !TIFFGetField(tiff, TIFFTAG_COLORMAP, &palette[0], &palette[1], &palette[2]))
		throw damaged(what);
	auto bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, layout.width - 1, layout.height - 1), B_RGB32);
	std::vector<uint8_t> samples(TIFFScanlineSize(tiff));
	size_t needed = (size_t)layout.width * layout.samplesPerPixel * (layout.bitsPerSample / 8);
	if (samples.size() < needed)
		throw damaged(what);
	uint8_t* bits = static_cast<uint8_t*>(bitmap->Bits());
	for (uint32_t y = 0; y < layout.height; y++) {
		if (TIFFReadScanline(tiff, samples.data(), y, 0) < 0)
			throw damaged(what);
		row_to_bgra(samples.data(), bits + (size_t)y * bitmap->BytesPerRow(), layout, palette);
	}
	return apply_orientation(std::move(bitmap), layout.orientation);
}

// Any other image, through libtiff's RGBA reader, which also applies the orientation. It
// gives associated alpha, which is undone.
std::unique_ptr<BBitmap> read_by_rgba(TIFF* tiff, const Layout& layout, const std::string& what)
{
	char message[1024];
	if (!TIFFRGBAImageOK(tiff, message))
		throw ImageError(what + ": TIFF of a kind that cannot be read (" + message + ")");
	std::vector<uint32_t> raster((size_t)layout.width * layout.height);
	if (!TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, raster.data(),
			ORIENTATION_TOPLEFT, 0))
		throw damaged(what);
	auto bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, layout.width - 1, layout.height - 1), B_RGB32);
	uint8_t* bgra = static_cast<uint8_t*>(bitmap->Bits());
	for (uint32_t pixel : raster) {
		uint32_t alpha = TIFFGetA(pixel);
		bgra[0] = unpremultiplied(TIFFGetB(pixel), alpha);
		bgra[1] = unpremultiplied(TIFFGetG(pixel), alpha);
		bgra[2] = unpremultiplied(TIFFGetR(pixel), alpha);
		bgra[3] = (uint8_t)alpha;
		bgra += 4;
	}
	return bitmap;
}

// How many samples a pixel needs to be written exactly: 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA.
uint16_t samples_needed(const BBitmap& bitmap)
{
	bool gray = true, opaque = true;
	const uint8_t* bits = static_cast<const uint8_t*>(bitmap.Bits());
	for (int32_t i = 0; i < bitmap.BitsLength() && (gray || opaque); i += 4) {
		gray = gray && bits[i] == bits[i + 1] && bits[i] == bits[i + 2];
		opaque = opaque && bits[i + 3] == 255;
	}
	return (uint16_t)((gray ? 1 : 3) + (opaque ? 0 : 1));
}

void row_from_bgra(const uint8_t* bgra, uint8_t* samples, int32_t width, uint16_t count)
{
	for (int32_t x = 0; x < width; x++, bgra += 4) {
		switch (count) {
			case 1:
				*samples++ = bgra[0];
				break;
			case 2:
				*samples++ = bgra[0], *samples++ = bgra[3];
				break;
			default:
				*samples++ = bgra[2], *samples++ = bgra[1], *samples++ = bgra[0];
				if (count == 4)
					*samples++ = bgra[3];
				break;
		}
	}
}

}  // namespace

DecodedImage read_tiff(FILE* file, const std::string& what)
{
	return read_tiff_page(file, what, 0);
}

DecodedImage read_tiff_page(FILE* file, const std::string& what, int page)
{
	quiet_libtiff();
	MemoryFile memory;
	memory.data = read_whole_stream(file, kMaxTiffFileBytes, what);
	OpenTiff tiff(&memory, "rm", what);
	if (tiff.Get() == nullptr)
		throw damaged(what);
	int pageCount = choose_tiff_page(tiff.Get(), page, what);
	Layout layout = layout_of(tiff.Get());
	if (layout.width == 0 || layout.height == 0)
		throw damaged(what);
	check_image_size(layout.width, layout.height, what);
	DecodedImage image;
	image.pageCount = pageCount;
	image.page = page > 0 ? page - 1 : 0;
	image.bitmap = reads_by_scanline(tiff.Get(), layout)
		? read_by_scanline(tiff.Get(), layout, what)
		: read_by_rgba(tiff.Get(), layout, what);
	uint32_t profileSize = 0;
	const uint8_t* profile = nullptr;
	if (TIFFGetField(tiff.Get(), TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile != nullptr)
		image.iccProfile.assign(profile, profile + profileSize);
	return image;
}

void write_tiff(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	quiet_libtiff();
	int32_t width = bitmap.Bounds().IntegerWidth() + 1;
	int32_t height = bitmap.Bounds().IntegerHeight() + 1;
	uint16_t count = samples_needed(bitmap);
	MemoryFile memory;
	OpenTiff tiff(&memory, "w", what);
	if (tiff.Get() == nullptr)
		throw ImageError("cannot write " + what + ": " + tLastError);
	TIFF* t = tiff.Get();
	TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
	TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)height);
	TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
	TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, count);
	TIFFSetField(t, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG);
	TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
		(uint16_t)(count <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
	if (count == 2 || count == 4) {
		uint16_t kind = EXTRASAMPLE_UNASSALPHA;
		TIFFSetField(t, TIFFTAG_EXTRASAMPLES, (uint16_t)1, &kind);
	}
	TIFFSetField(t, TIFFTAG_COMPRESSION, (uint16_t)COMPRESSION_ADOBE_DEFLATE);
	TIFFSetField(t, TIFFTAG_PREDICTOR, (uint16_t)PREDICTOR_HORIZONTAL);
	TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
	if (options.metadata.xDpi > 0 && options.metadata.yDpi > 0) {
		TIFFSetField(t, TIFFTAG_XRESOLUTION, (float)options.metadata.xDpi);
		TIFFSetField(t, TIFFTAG_YRESOLUTION, (float)options.metadata.yDpi);
		TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, (uint16_t)RESUNIT_INCH);
	}
	if (!options.iccProfile.empty()) {
		TIFFSetField(t, TIFFTAG_ICCPROFILE, (uint32_t)options.iccProfile.size(),
			options.iccProfile.data());
	}
	std::vector<uint8_t> samples((size_t)width * count);
	const uint8_t* bits = static_cast<const uint8_t*>(bitmap.Bits());
	for (int32_t y = 0; y < height; y++) {
		row_from_bgra(bits + (size_t)y * bitmap.BytesPerRow(), samples.data(), width, count);
		if (TIFFWriteScanline(t, samples.data(), y, 0) < 0)
			throw ImageError("cannot write " + what + ": " + tLastError);
	}
	if (!tiff.Close())
		throw ImageError("cannot write " + what + ": " + tLastError);
	if (std::fwrite(memory.data.data(), 1, memory.data.size(), file) != memory.data.size())
		throw ImageError("cannot write " + what + ": " + std::strerror(errno));
}

}  // namespace imageio
