// TIFF files in and out through libtiff: every strip and tile layout read with libtiff's own
// strip and tile calls into the 32-bit layer; gray, RGB or RGBA written.
#include "ColorManagement.h"
#include "TiffPages.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <tiffio.h>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstring>

namespace imageio {

namespace {

// A TIFF file is read whole (libtiff seeks in it); anything longer than the largest image
// could need, 16-bit RGBA uncompressed, is refused before it fills memory.
const size_t kMaxTiffFileBytes = (size_t)kMaxImagePixels * 8 + (size_t(1) << 20);
// The most samples a pixel may have: colours, alpha and a few extra channels.
const uint16_t kMaxSamples = 16;
// Distinct libtiff warnings kept for one file.
const size_t kMaxWarnings = 4;

// What libtiff said about one file, through the handlers of its own handle: never a global
// or thread-local record, so that reading and writing on any thread leaves nothing behind.
// Its last error, and its warnings about damage (a private tag that it does not know is not
// damage, and is left out).
struct Diagnostics {
	std::string lastError;
	std::vector<std::string> warnings;
};

int on_tiff_error(TIFF*, void* data, const char*, const char* format, va_list arguments)
{
	char message[256];
	std::vsnprintf(message, sizeof(message), format, arguments);
	static_cast<Diagnostics*>(data)->lastError = message;
	return 1;
}

int on_tiff_warning(TIFF*, void* data, const char*, const char* format, va_list arguments)
{
	char message[256];
	std::vsnprintf(message, sizeof(message), format, arguments);
	Diagnostics* diagnostics = static_cast<Diagnostics*>(data);
	std::string text = message;
	if (text.find("nknown field with tag") != std::string::npos
		|| diagnostics->warnings.size() >= kMaxWarnings)
		return 1;
	for (const std::string& earlier : diagnostics->warnings) {
		if (earlier == text)
			return 1;
	}
	diagnostics->warnings.push_back(text);
	return 1;
}

// Options for opening one file: libtiff's own allocations bounded as the file is (a damaged
// header can ask for gigabytes of strip buffer), its messages into `diagnostics`. Null when
// libtiff cannot allocate them.
TIFFOpenOptions* open_options(Diagnostics* diagnostics)
{
	TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
	if (options == nullptr)
		return nullptr;
	TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)kMaxTiffFileBytes);
	TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, diagnostics);
	TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, diagnostics);
	return options;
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
	OpenTiff(MemoryFile* file, const char* mode, Diagnostics* diagnostics, const std::string& what)
		: fDiagnostics(diagnostics)
	{
		TIFFOpenOptions* options = open_options(diagnostics);
		if (options == nullptr)
			return;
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
		return fDiagnostics->lastError.empty();
	}

private:
	Diagnostics* fDiagnostics;
	TIFF* fTiff = nullptr;
};

ImageError damaged_kind(const std::string& what, const std::string& reason)
{
	return ImageError(
		what + ": damaged TIFF file" + (reason.empty() ? std::string() : " (" + reason + ")"));
}

// The input stream as a file libtiff seeks in: bytes are read from the stream only as far as
// libtiff asks for them, and never past `limit`. Until the first directory is read the limit
// is what the largest image could need (a writer may put the directory after the data); then
// what the declared image could need. libtiff is C: its callbacks fail by their return value,
// and the reason is kept here.
class StreamFile {
public:
	StreamFile(FILE* file, uint64_t limit) : fFile(file), fLimit(limit) {}

	uint64_t Size() const { return fSize; }
	bool Overlong() const { return fOverlong; }
	bool ReadFailed() const { return fReadFailed; }
	// Lowers or raises the limit; bytes already read beyond it make the file overlong.
	void SetLimit(uint64_t limit)
	{
		fLimit = limit;
		if (fSize > fLimit)
			fOverlong = true;
	}

	// Reads the stream on until `end` bytes are held, the stream ends or the limit is passed.
	void Fill(uint64_t end)
	{
		// A read that would pass the limit is refused before any of it is read: a directory
		// said to lie gigabytes into an endless stream is not waited for.
		if (end > fLimit) {
			fOverlong = true;
			return;
		}
		while (fSize < end && !fEnded && !fReadFailed) {
			if (fSize >= fLimit) {
				fOverlong = true;
				return;
			}
			size_t in = (size_t)(fSize % kBlockBytes);
			if (in == 0)
				fBlocks.emplace_back(new uint8_t[kBlockBytes]);
			size_t wanted = (size_t)std::min<uint64_t>(kBlockBytes - in, fLimit - fSize);
			size_t got = std::fread(fBlocks.back().get() + in, 1, wanted, fFile);
			fSize += got;
			if (got < wanted) {
				fEnded = true;
				fReadFailed = std::ferror(fFile) != 0;
			}
		}
	}

	// The whole stream up to the limit; one byte more makes it overlong.
	uint64_t WholeSize()
	{
		Fill(fLimit);
		if (!fEnded && !fReadFailed) {
			uint8_t probe;
			if (std::fread(&probe, 1, 1, fFile) == 1)
				fOverlong = true;
			else
				fEnded = true;
		}
		return fSize;
	}

	size_t Read(uint8_t* target, size_t size)
	{
		Fill(fPosition + size);
		size_t count = fPosition >= fSize ? 0 : (size_t)std::min<uint64_t>(size, fSize - fPosition);
		for (size_t done = 0; done < count;) {
			uint64_t at = fPosition + done;
			size_t in = (size_t)(at % kBlockBytes);
			size_t step = std::min(count - done, kBlockBytes - in);
			std::memcpy(target + done, fBlocks[(size_t)(at / kBlockBytes)].get() + in, step);
			done += step;
		}
		fPosition += count;
		return count;
	}

	bool Seek(uint64_t position)
	{
		fPosition = position;
		return true;
	}
	uint64_t Position() const { return fPosition; }

private:
	static const size_t kBlockBytes = size_t(1) << 20;

	FILE* fFile;
	uint64_t fLimit;
	std::vector<std::unique_ptr<uint8_t[]>> fBlocks;
	uint64_t fSize = 0;
	uint64_t fPosition = 0;
	bool fEnded = false;
	bool fReadFailed = false;
	bool fOverlong = false;
};

tsize_t stream_read(thandle_t handle, tdata_t target, tsize_t size)
{
	return (tsize_t) static_cast<StreamFile*>(handle)->Read(static_cast<uint8_t*>(target),
		(size_t)size);
}

tsize_t stream_write(thandle_t, tdata_t, tsize_t)
{
	return -1;
}

toff_t stream_seek(thandle_t handle, toff_t offset, int whence)
{
	StreamFile* file = static_cast<StreamFile*>(handle);
	uint64_t base = whence == SEEK_CUR ? file->Position()
		: whence == SEEK_END           ? file->WholeSize()
									   : 0;
	file->Seek(base + offset);
	return file->Position();
}

toff_t stream_size(thandle_t handle)
{
	return static_cast<StreamFile*>(handle)->WholeSize();
}

class ReadTiff {
public:
	ReadTiff(StreamFile* file, Diagnostics* diagnostics, const std::string& what)
	{
		TIFFOpenOptions* options = open_options(diagnostics);
		if (options == nullptr)
			throw std::bad_alloc();
		// "m": no memory mapping, which libtiff would otherwise try through no_map, and
		// whose checks refuse some valid tiled planar files.
		fTiff = TIFFClientOpenExt(what.c_str(), "rm", file, stream_read, stream_write, stream_seek,
			memory_close, stream_size, no_map, no_unmap, options);
		TIFFOpenOptionsFree(options);
	}
	~ReadTiff()
	{
		if (fTiff != nullptr)
			TIFFClose(fTiff);
	}
	ReadTiff(const ReadTiff&) = delete;
	ReadTiff& operator=(const ReadTiff&) = delete;

	TIFF* Get() const { return fTiff; }

private:
	TIFF* fTiff = nullptr;
};

// What the reader needs to know of a TIFF image.
struct Layout {
	uint32_t width = 0, height = 0;
	uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
	uint16_t sampleFormat = SAMPLEFORMAT_UINT;
	uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
	uint16_t colorSamples = 1;   // gray 1, RGB 3, CMYK 4, palette 1
	int alphaSample = -1;        // the sample that is alpha, or -1
	bool premultiplied = false;  // alpha is associated: colours are multiplied by it
	bool tiled = false;
	// YCbCr without JPEG: data units of h x v luma samples followed by one Cb and one Cr.
	bool ycbcr = false;
	uint16_t subsampleH = 1, subsampleV = 1;
	uint32_t blockWidth = 0, blockHeight = 0;  // a tile, or the image's width and a strip's rows
};

std::string sample_kind(const Layout& layout)
{
	const char* kind = layout.sampleFormat == SAMPLEFORMAT_INT ? "signed integer"
		: layout.sampleFormat == SAMPLEFORMAT_IEEEFP           ? "floating-point"
		: layout.sampleFormat == SAMPLEFORMAT_UINT             ? "unsigned integer"
															   : "complex or undefined";
	return std::to_string(layout.bitsPerSample) + "-bit " + kind + " samples";
}

ImageError unreadable(const std::string& what, const std::string& kind)
{
	return ImageError(what + ": TIFF of a kind that cannot be read (" + kind + ")");
}

Layout layout_of(TIFF* tiff, const std::string& what)
{
	Layout layout;
	TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
	TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
	if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
		layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
	uint16_t compression = COMPRESSION_NONE;
	TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
	if (!TIFFIsCODECConfigured(compression))
		throw unreadable(what, "compression " + std::to_string(compression));
	if (layout.samplesPerPixel > kMaxSamples) {
		throw unreadable(what, std::to_string(layout.samplesPerPixel) + " samples a pixel");
	}
	if (layout.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
		// libtiff's JPEG codec turns YCbCr into RGB itself.
		TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
		layout.photometric = PHOTOMETRIC_RGB;
	} else if (layout.photometric == PHOTOMETRIC_YCBCR) {
		TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &layout.subsampleH,
			&layout.subsampleV);
		auto power = [](uint16_t n) { return n == 1 || n == 2 || n == 4; };
		if (layout.bitsPerSample != 8 || layout.samplesPerPixel != 3
			|| layout.planar != PLANARCONFIG_CONTIG || layout.sampleFormat != SAMPLEFORMAT_UINT
			|| !power(layout.subsampleH) || !power(layout.subsampleV))
			throw unreadable(what, "YCbCr other than 8-bit samples in one plane");
		layout.ycbcr = true;
	}
	switch (layout.photometric) {
		case PHOTOMETRIC_MINISBLACK:
		case PHOTOMETRIC_MINISWHITE:
		case PHOTOMETRIC_PALETTE:
			layout.colorSamples = 1;
			break;
		case PHOTOMETRIC_RGB:
		case PHOTOMETRIC_YCBCR:
			layout.colorSamples = 3;
			break;
		case PHOTOMETRIC_SEPARATED: {
			uint16_t inks = INKSET_CMYK;
			TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
			if (inks != INKSET_CMYK || layout.samplesPerPixel < 4)
				throw unreadable(what, "separated inks other than CMYK");
			layout.colorSamples = 4;
			break;
		}
		default:
			throw unreadable(what,
				"photometric interpretation " + std::to_string(layout.photometric));
	}
	if (layout.samplesPerPixel < layout.colorSamples)
		throw damaged_kind(what, "fewer samples than its colours need");
	uint16_t extraCount = 0;
	uint16_t* extraKinds = nullptr;
	if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0) {
		for (uint16_t i = 0; i < extraCount; i++) {
			if (extraKinds[i] == EXTRASAMPLE_ASSOCALPHA
				|| extraKinds[i] == EXTRASAMPLE_UNASSALPHA) {
				layout.alphaSample = layout.samplesPerPixel - extraCount + i;
				layout.premultiplied = extraKinds[i] == EXTRASAMPLE_ASSOCALPHA;
				break;
			}
		}
		if (layout.alphaSample < layout.colorSamples)
			layout.alphaSample = -1;
	} else if (layout.samplesPerPixel > layout.colorSamples) {
		// No word on the extra sample: taken as alpha, as stored.
		layout.alphaSample = layout.colorSamples;
	}
	bool depth = false;
	switch (layout.sampleFormat) {
		case SAMPLEFORMAT_UINT:
		case SAMPLEFORMAT_INT:
			depth = (layout.bitsPerSample >= 1 && layout.bitsPerSample <= 16)
				|| layout.bitsPerSample == 32;
			break;
		case SAMPLEFORMAT_IEEEFP:
			depth = layout.bitsPerSample == 16 || layout.bitsPerSample == 32
				|| layout.bitsPerSample == 64;
			break;
	}
	if (!depth
		|| (layout.photometric == PHOTOMETRIC_PALETTE
			&& (layout.sampleFormat != SAMPLEFORMAT_UINT || layout.bitsPerSample > 16)))
		throw unreadable(what, sample_kind(layout));
	layout.tiled = TIFFIsTiled(tiff) != 0;
	if (layout.tiled) {
		TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.blockWidth);
		TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.blockHeight);
	} else {
		layout.blockWidth = layout.width;
		TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.blockHeight);
		layout.blockHeight = std::min(layout.blockHeight, layout.height);
	}
	if (layout.blockWidth == 0 || layout.blockHeight == 0)
		throw damaged_kind(what, "tiles or strips of no size");
	return layout;
}

// A 16-bit IEEE float as a float.
float half_to_float(uint16_t half)
{
	uint32_t sign = (uint32_t)(half >> 15) << 31;
	int32_t exponent = (half >> 10) & 0x1F;
	uint32_t mantissa = half & 0x3FF;
	uint32_t bits;
	if (exponent == 0x1F) {
		bits = sign | 0x7F800000u | (mantissa << 13);
	} else if (exponent != 0) {
		bits = sign | ((uint32_t)(exponent + 112) << 23) | (mantissa << 13);
	} else if (mantissa == 0) {
		bits = sign;
	} else {
		// Subnormal: shift the mantissa up until its leading one is implicit.
		exponent = 113;
		while ((mantissa & 0x400) == 0)
			mantissa <<= 1, exponent--;
		bits = sign | ((uint32_t)exponent << 23) | ((mantissa & 0x3FF) << 13);
	}
	float value;
	std::memcpy(&value, &bits, sizeof(value));
	return value;
}

uint8_t float_to_8(double value)
{
	// 0-1 is black to white; outside it clamped, NaN as 0.
	if (!(value > 0))
		return 0;
	if (value >= 1)
		return 255;
	return (uint8_t)(value * 255 + 0.5);
}

// Reads the samples of one decoded strip or tile as 8-bit values. Rows start on a byte;
// samples of fewer than 8 bits are packed from the high bit down; wider ones are in the
// machine's byte order (libtiff swaps them). Signed integers are shifted so that the most
// negative is 0 and the most positive the largest; floats are 0-1.
class SampleReader {
public:
	SampleReader(const Layout& layout, const uint8_t* data, size_t rowBytes, uint32_t perPixel)
		: fBits(layout.bitsPerSample),
		  fFormat(layout.sampleFormat),
		  fData(data),
		  fRowBytes(rowBytes),
		  fPerPixel(perPixel),
		  fMax(fBits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << fBits) - 1)
	{
	}

	// The stored value of sample `sample` of pixel (x, y) of the block, unscaled.
	uint32_t Raw(uint32_t x, uint32_t y, uint32_t sample) const
	{
		const uint8_t* row = fData + (size_t)y * fRowBytes;
		size_t index = (size_t)x * fPerPixel + sample;
		switch (fBits) {
			case 8:
				return row[index];
			case 16: {
				uint16_t value;
				std::memcpy(&value, row + 2 * index, 2);
				return value;
			}
			case 32: {
				uint32_t value;
				std::memcpy(&value, row + 4 * index, 4);
				return value;
			}
		}
		size_t bit = index * fBits;
		uint32_t value = 0;
		for (uint32_t i = 0; i < fBits; i++, bit++)
			value = (value << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
		return value;
	}

	uint8_t Scaled(uint32_t x, uint32_t y, uint32_t sample) const
	{
		if (fFormat == SAMPLEFORMAT_IEEEFP) {
			const uint8_t* row = fData + (size_t)y * fRowBytes;
			size_t index = (size_t)x * fPerPixel + sample;
			if (fBits == 64) {
				double value;
				std::memcpy(&value, row + 8 * index, 8);
				return float_to_8(value);
			}
			if (fBits == 32) {
				float value;
				std::memcpy(&value, row + 4 * index, 4);
				return float_to_8(value);
			}
			return float_to_8(half_to_float((uint16_t)Raw(x, y, sample)));
		}
		uint32_t value = Raw(x, y, sample);
		if (fFormat == SAMPLEFORMAT_INT)
			value = (value + (fMax / 2 + 1)) & fMax;
		switch (fBits) {
			case 8:
				return (uint8_t)value;
			case 16:
				return scale_16_to_8(value);
			case 1:
				return value != 0 ? 255 : 0;
		}
		return (uint8_t)(((uint64_t)value * 255 + fMax / 2) / fMax);
	}

private:
	uint32_t fBits;
	uint16_t fFormat;
	const uint8_t* fData;
	size_t fRowBytes;
	uint32_t fPerPixel;
	uint32_t fMax;
};

// Undoes associated alpha: the colour a pixel had before it was multiplied by its alpha.
uint8_t unpremultiplied(uint32_t value, uint32_t alpha)
{
	if (alpha == 0 || alpha == 255)
		return (uint8_t)value;
	return (uint8_t)std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha);
}

// Reads every strip or tile of the image, each sample plane apart when the file is planar,
// with libtiff's own calls, into the stored (not yet turned) bitmap.
class BlockReader {
public:
	BlockReader(TIFF* tiff, const Layout& layout, const std::vector<uint8>& profile,
		Diagnostics* diagnostics, const std::string& what)
		: fTiff(tiff),
		  fLayout(layout),
		  fDiagnostics(diagnostics),
		  fWhat(what),
		  fPlanes(layout.planar == PLANARCONFIG_SEPARATE ? layout.samplesPerPixel : 1),
		  fPerPixel(layout.planar == PLANARCONFIG_SEPARATE ? 1 : layout.samplesPerPixel)
	{
		fRowBytes = ((uint64_t)layout.blockWidth * fPerPixel * layout.bitsPerSample + 7) / 8;
		uint64_t blockBytes = fRowBytes * layout.blockHeight;
		if (layout.ycbcr) {
			fUnitsAcross = (layout.blockWidth + layout.subsampleH - 1) / layout.subsampleH;
			fUnitBytes = (uint32_t)layout.subsampleH * layout.subsampleV + 2;
			blockBytes = (uint64_t)fUnitsAcross * fUnitBytes
				* ((layout.blockHeight + layout.subsampleV - 1) / layout.subsampleV);
			SetUpYcbcr();
		}
		uint64_t libtiffBytes = layout.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
		// A block is at most the image, rounded up to whole tiles.
		uint64_t image = ((uint64_t)layout.width + layout.blockWidth)
			* ((uint64_t)layout.height + layout.blockHeight) * layout.samplesPerPixel
			* layout.bitsPerSample / 8;
		if (libtiffBytes < blockBytes || blockBytes > image + (uint64_t(1) << 20))
			throw damaged_kind(what, "strips or tiles that do not fit the image");
		for (uint32_t plane = 0; plane < fPlanes; plane++)
			fBlocks.emplace_back(libtiffBytes);
		if (layout.photometric == PHOTOMETRIC_PALETTE
			&& !TIFFGetField(tiff, TIFFTAG_COLORMAP, &fPalette[0], &fPalette[1], &fPalette[2]))
			throw damaged_kind(what, "a palette image without its colour map");
		if (layout.colorSamples == 4)
			fCmyk = std::make_unique<CmykConverter>(profile, false);
	}

	void Read(BBitmap* bitmap)
	{
		uint32_t across = (fLayout.width + fLayout.blockWidth - 1) / fLayout.blockWidth;
		uint32_t down = (fLayout.height + fLayout.blockHeight - 1) / fLayout.blockHeight;
		std::vector<uint8_t> cmyk(fCmyk ? (size_t)fLayout.blockWidth * 4 : 0);
		std::vector<uint8_t> converted(fCmyk ? (size_t)fLayout.blockWidth * 4 : 0);
		for (uint32_t by = 0; by < down; by++) {
			for (uint32_t bx = 0; bx < across; bx++) {
				uint32_t x0 = bx * fLayout.blockWidth, y0 = by * fLayout.blockHeight;
				bool whole = true;
				for (uint32_t plane = 0; plane < fPlanes; plane++)
					whole = ReadBlock(x0, y0, plane) && whole;
				uint32_t width = std::min(fLayout.blockWidth, fLayout.width - x0);
				uint32_t height = std::min(fLayout.blockHeight, fLayout.height - y0);
				for (uint32_t y = 0; y < height; y++) {
					uint8_t* target = static_cast<uint8_t*>(bitmap->Bits())
						+ (size_t)(y0 + y) * bitmap->BytesPerRow() + (size_t)x0 * 4;
					if (!whole)
						std::fill_n(reinterpret_cast<uint32_t*>(target), width, 0xFF000000u);
					else if (fLayout.ycbcr)
						ConvertYcbcrRow(y, width, target);
					else if (!ConvertPlainRow(y, width, target))
						ConvertRow(y, width, target, cmyk.data(), converted.data());
				}
			}
		}
		fBlocksTotal = (uint64_t)across * down * fPlanes;
	}

	// Whether no strip or tile could be read at all: then there is no picture to speak of.
	bool NothingRead() const { return fFailedBlocks == fBlocksTotal; }
	const std::string& FirstFailure() const { return fFirstFailure; }

	// One line for a damaged file, or empty.
	std::string Damage() const
	{
		if (fFailedBlocks == 0)
			return std::string();
		return "damaged TIFF data: " + std::to_string(fFailedBlocks) + " of "
			+ std::to_string(fBlocksTotal) + (fLayout.tiled ? " tiles" : " strips")
			+ " cannot be read whole (" + fFirstFailure + "); what is missing is left black";
	}

private:
	// False when the block cannot be read whole.
	bool ReadBlock(uint32_t x0, uint32_t y0, uint32_t plane)
	{
		std::vector<uint8_t>& block = fBlocks[plane];
		tmsize_t got;
		if (fLayout.tiled) {
			uint32_t tile = TIFFComputeTile(fTiff, x0, y0, 0, (uint16_t)plane);
			got = TIFFReadEncodedTile(fTiff, tile, block.data(), (tmsize_t)block.size());
		} else {
			uint32_t strip = TIFFComputeStrip(fTiff, y0, (uint16_t)plane);
			got = TIFFReadEncodedStrip(fTiff, strip, block.data(), (tmsize_t)block.size());
		}
		if (got < 0) {
			if (fFailedBlocks++ == 0)
				fFirstFailure = fDiagnostics->lastError;
			fDiagnostics->lastError.clear();
			return false;
		}
		return true;
	}

	// libtiff's YCbCr to RGB converter, with the file's coefficients and reference black and
	// white; its tables follow the structure in the same allocation, as libtiff makes it.
	void SetUpYcbcr()
	{
		size_t bytes = sizeof(TIFFYCbCrToRGB) + sizeof(long) + 4 * 256 * sizeof(TIFFRGBValue)
			+ 2 * 256 * sizeof(int) + 3 * 256 * sizeof(int32_t);
		fYcbcrMemory.assign(bytes / sizeof(uint64_t) + 1, 0);
		float* luma = nullptr;
		float* reference = nullptr;
		if (!TIFFGetFieldDefaulted(fTiff, TIFFTAG_YCBCRCOEFFICIENTS, &luma)
			|| !TIFFGetFieldDefaulted(fTiff, TIFFTAG_REFERENCEBLACKWHITE, &reference)
			|| TIFFYCbCrToRGBInit(Ycbcr(), luma, reference) < 0)
			throw damaged_kind(fWhat, "YCbCr conversion that cannot be set up");
	}

	TIFFYCbCrToRGB* Ycbcr() { return reinterpret_cast<TIFFYCbCrToRGB*>(fYcbcrMemory.data()); }

	// One row of a block of data units, each chroma pair given to the pixels of its unit.
	void ConvertYcbcrRow(uint32_t y, uint32_t width, uint8_t* bgra)
	{
		uint32_t h = fLayout.subsampleH, v = fLayout.subsampleV;
		const uint8_t* units = fBlocks[0].data() + (size_t)(y / v) * fUnitsAcross * fUnitBytes;
		for (uint32_t x = 0; x < width; x++, bgra += 4) {
			const uint8_t* unit = units + (size_t)(x / h) * fUnitBytes;
			uint32_t red, green, blue;
			TIFFYCbCrtoRGB(Ycbcr(), unit[(y % v) * h + x % h], unit[h * v], unit[h * v + 1], &red,
				&green, &blue);
			bgra[0] = (uint8_t)blue, bgra[1] = (uint8_t)green, bgra[2] = (uint8_t)red;
			bgra[3] = 255;
		}
	}

	// The usual kinds, 8-bit gray or RGB with or without unassociated alpha in one plane, by
	// a plain copy; false for any other, which ConvertRow reads.
	bool ConvertPlainRow(uint32_t y, uint32_t width, uint8_t* bgra) const
	{
		if (fPlanes != 1 || fLayout.bitsPerSample != 8 || fLayout.sampleFormat != SAMPLEFORMAT_UINT
			|| fLayout.premultiplied)
			return false;
		const uint8_t* row = fBlocks[0].data() + (size_t)y * fRowBytes;
		uint32_t step = fPerPixel;
		int alpha = fLayout.alphaSample;
		if (fLayout.photometric == PHOTOMETRIC_RGB) {
			for (uint32_t x = 0; x < width; x++, row += step, bgra += 4) {
				bgra[0] = row[2], bgra[1] = row[1], bgra[2] = row[0];
				bgra[3] = alpha >= 0 ? row[alpha] : 255;
			}
			return true;
		}
		if (fLayout.photometric == PHOTOMETRIC_MINISBLACK) {
			for (uint32_t x = 0; x < width; x++, row += step, bgra += 4) {
				bgra[0] = bgra[1] = bgra[2] = row[0];
				bgra[3] = alpha >= 0 ? row[alpha] : 255;
			}
			return true;
		}
		return false;
	}

	uint8_t Sample(uint32_t x, uint32_t y, uint32_t sample) const
	{
		if (fPlanes == 1)
			return SampleReader(fLayout, fBlocks[0].data(), fRowBytes, fPerPixel)
				.Scaled(x, y, sample);
		return SampleReader(fLayout, fBlocks[sample].data(), fRowBytes, 1).Scaled(x, y, 0);
	}

	uint32_t RawIndex(uint32_t x, uint32_t y) const
	{
		return SampleReader(fLayout, fBlocks[0].data(), fRowBytes, fPerPixel).Raw(x, y, 0);
	}

	void ConvertRow(uint32_t y, uint32_t width, uint8_t* bgra, uint8_t* cmyk, uint8_t* converted)
	{
		for (uint32_t x = 0; x < width; x++, bgra += 4) {
			uint8_t red, green, blue;
			uint8_t alpha = fLayout.alphaSample >= 0 ? Sample(x, y, fLayout.alphaSample) : 255;
			switch (fLayout.photometric) {
				case PHOTOMETRIC_PALETTE: {
					// Entries beyond the map (a damaged index) are black.
					uint32_t index = RawIndex(x, y);
					bool inside = index < (uint32_t(1) << fLayout.bitsPerSample);
					red = inside ? (uint8_t)(fPalette[0][index] >> 8) : 0;
					green = inside ? (uint8_t)(fPalette[1][index] >> 8) : 0;
					blue = inside ? (uint8_t)(fPalette[2][index] >> 8) : 0;
					break;
				}
				case PHOTOMETRIC_RGB:
					red = Sample(x, y, 0), green = Sample(x, y, 1), blue = Sample(x, y, 2);
					break;
				case PHOTOMETRIC_SEPARATED:
					for (uint32_t c = 0; c < 4; c++)
						cmyk[4 * x + c] = Sample(x, y, c);
					red = green = blue = 0;
					break;
				default: {
					uint8_t gray = Sample(x, y, 0);
					if (fLayout.photometric == PHOTOMETRIC_MINISWHITE)
						gray = (uint8_t)(255 - gray);
					red = green = blue = gray;
					break;
				}
			}
			bgra[0] = blue, bgra[1] = green, bgra[2] = red, bgra[3] = alpha;
		}
		bgra -= (size_t)width * 4;
		if (fCmyk) {
			fCmyk->Convert(cmyk, converted, width);
			for (uint32_t x = 0; x < width; x++)
				std::memcpy(bgra + 4 * x, converted + 4 * x, 3);
		}
		if (fLayout.premultiplied) {
			for (uint32_t x = 0; x < width; x++, bgra += 4) {
				for (int c = 0; c < 3; c++)
					bgra[c] = unpremultiplied(bgra[c], bgra[3]);
			}
		}
	}

	TIFF* fTiff;
	const Layout& fLayout;
	Diagnostics* fDiagnostics;
	std::string fWhat;
	uint32_t fPlanes;
	uint32_t fPerPixel;
	uint64_t fRowBytes = 0;
	uint32_t fUnitsAcross = 0;
	uint32_t fUnitBytes = 0;
	std::vector<uint64_t> fYcbcrMemory;
	std::vector<std::vector<uint8_t>> fBlocks;
	const uint16_t* fPalette[3] = {nullptr, nullptr, nullptr};
	std::unique_ptr<CmykConverter> fCmyk;
	uint64_t fFailedBlocks = 0;
	uint64_t fBlocksTotal = 0;
	std::string fFirstFailure;
};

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
	Diagnostics diagnostics;
	StreamFile stream(file, kMaxTiffFileBytes);
	auto refusal = [&]() {
		if (stream.Overlong())
			return ImageError(what
				+ ": damaged TIFF file (more data than an image of its size "
				  "holds)");
		if (stream.ReadFailed())
			return ImageError("cannot read " + what + ": read error");
		return damaged_kind(what, diagnostics.lastError);
	};
	ReadTiff tiff(&stream, &diagnostics, what);
	if (tiff.Get() == nullptr)
		throw refusal();
	std::string chainWarning;
	int pageCount = choose_tiff_page(tiff.Get(), page, what, &chainWarning);
	Layout layout = layout_of(tiff.Get(), what);
	if (layout.width == 0 || layout.height == 0)
		throw damaged_kind(what, "an image of no pixels");
	check_image_size(layout.width, layout.height, what);
	// From here on the stream is read no further than the declared image could need: twice
	// its raw samples, and the allowance for everything else.
	uint64_t rawBytes =
		(uint64_t)layout.width * layout.height * layout.samplesPerPixel * layout.bitsPerSample / 8;
	stream.SetLimit(std::max<uint64_t>(stream.Size(), 2 * rawBytes + kStreamSlackBytes));
	if (stream.Size() > 2 * rawBytes + kStreamSlackBytes)
		throw refusal();
	DecodedImage image;
	image.pageCount = pageCount;
	image.page = page > 0 ? page - 1 : 0;
	uint32_t profileSize = 0;
	const uint8_t* profile = nullptr;
	if (TIFFGetField(tiff.Get(), TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile != nullptr)
		image.iccProfile.assign(profile, profile + profileSize);
	auto bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, layout.width - 1, layout.height - 1), B_RGB32);
	BlockReader reader(tiff.Get(), layout, image.iccProfile, &diagnostics, what);
	reader.Read(bitmap.get());
	if (stream.Overlong() || stream.ReadFailed())
		throw refusal();
	if (reader.NothingRead())
		throw damaged_kind(what, reader.FirstFailure());
	// Converted through its profile (or by the formula), CMYK is sRGB now.
	if (layout.colorSamples == 4)
		image.iccProfile.clear();
	std::string damage = reader.Damage();
	if (!damage.empty())
		image.warnings.push_back(damage);
	if (!chainWarning.empty())
		image.warnings.push_back(chainWarning);
	for (const std::string& warning : diagnostics.warnings)
		image.warnings.push_back("TIFF warning: " + warning);
	image.bitmap = apply_orientation(std::move(bitmap), layout.orientation);
	return image;
}

WriteReport write_tiff(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	int32_t width = bitmap.Bounds().IntegerWidth() + 1;
	int32_t height = bitmap.Bounds().IntegerHeight() + 1;
	uint16_t count = samples_needed(bitmap);
	MemoryFile memory;
	// The writer's warnings say nothing a user could act on; its errors are the message.
	Diagnostics diagnostics;
	OpenTiff tiff(&memory, "w", &diagnostics, what);
	if (tiff.Get() == nullptr)
		throw ImageError("cannot write " + what + ": " + diagnostics.lastError);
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
			throw ImageError("cannot write " + what + ": " + diagnostics.lastError);
	}
	if (!tiff.Close())
		throw ImageError("cannot write " + what + ": " + diagnostics.lastError);
	if (std::fwrite(memory.data.data(), 1, memory.data.size(), file) != memory.data.size())
		throw ImageError("cannot write " + what + ": " + std::strerror(errno));
	return WriteReport();
}

}  // namespace imageio
