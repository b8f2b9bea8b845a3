#include <PngFile.h>

#include "PngDecoding.h"

#include <ImageCodecs.h>
#include <InputFile.h>
#include <OutputFile.h>
#include <PngEncoding.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imageio {

namespace {

const size_t kSignatureLength = 8;

// libpng reports errors through a callback that must not return; it keeps the message and
// jumps back to the setjmp of the call in progress. A failed write keeps its errno, so that the
// message can say what really went wrong.
struct ErrorState {
	std::string message;
	int systemError = 0;
};

void on_png_error(png_structp png, png_const_charp message)
{
	ErrorState* state = static_cast<ErrorState*>(png_get_error_ptr(png));
	state->message = message;
	png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

[[noreturn]] void fail_with_errno(png_structp png, int error, const char* what)
{
	static_cast<ErrorState*>(png_get_error_ptr(png))->systemError = error != 0 ? error : EIO;
	png_error(png, what);
}

class MemorySource : public PngByteSource {
public:
	MemorySource(const uint8* data, size_t size) : fData(data), fSize(size) {}
	size_t Read(uint8* target, size_t size) override
	{
		size_t count = std::min(size, fSize - fPosition);
		std::memcpy(target, fData + fPosition, count);
		fPosition += count;
		return count;
	}
	int Error() const override { return 0; }
	void Skip(size_t count) { fPosition += std::min(count, fSize - fPosition); }

private:
	const uint8* fData;
	size_t fSize;
	size_t fPosition = 0;
};

class FileSource : public PngByteSource {
public:
	explicit FileSource(FILE* file) : fFile(file) {}
	size_t Read(uint8* target, size_t size) override
	{
		size_t count = std::fread(target, 1, size, fFile);
		if (count < size && std::ferror(fFile))
			fError = errno != 0 ? errno : EIO;
		return count;
	}
	int Error() const override { return fError; }

private:
	FILE* fFile;
	int fError = 0;
};

void write_to_file(png_structp png, png_bytep data, png_size_t length)
{
	FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
	if (std::fwrite(data, 1, length, file) != length)
		fail_with_errno(png, errno, "write error");
}

void flush_file(png_structp png)
{
	if (std::fflush(static_cast<FILE*>(png_get_io_ptr(png))) != 0)
		fail_with_errno(png, errno, "write error");
}

class PngWriter {
public:
	PngWriter(ErrorState* state)
	{
		fPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, on_png_error, on_png_warning);
		if (fPng != nullptr)
			fInfo = png_create_info_struct(fPng);
	}
	~PngWriter() { png_destroy_write_struct(&fPng, fInfo != nullptr ? &fInfo : nullptr); }
	png_structp fPng = nullptr;
	png_infop fInfo = nullptr;
};

bool has_png_signature(const uint8* bytes, size_t size)
{
	return size >= kSignatureLength && png_sig_cmp(bytes, 0, kSignatureLength) == 0;
}

// Stores `profile` as the iCCP chunk to be written for `image`. libpng checks the profile
// against the image's colour type (an RGB profile does not fit a gray PNG), so the header is
// set first; a profile it refuses is left out rather than failing the write.
void attach_profile(png_structp png, png_infop info, const EncodedPng& image,
	const std::vector<uint8>& profile)
{
	if (profile.empty())
		return;
	if (setjmp(png_jmpbuf(png)) != 0)
		return;
	png_set_benign_errors(png, 1);
	png_set_IHDR(png, info, image.width, image.height, image.layout.bitDepth,
		image.layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
		PNG_FILTER_TYPE_DEFAULT);
	png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, profile.data(),
		(png_uint_32)profile.size());
}

// The chunks up to the image data, by libpng; true unless its error handler jumped back. The
// encoder is made by the caller, so that an error jump skips nothing this owns.
bool write_header(png_structp png, png_infop info, const EncodedPng& image,
	const std::vector<uint8>& profile)
{
	attach_profile(png, info, image, profile);
	if (setjmp(png_jmpbuf(png)) != 0)
		return false;
	write_png_header(png, info, image);
	return true;
}

// A failed write of the image data, by its errno.
struct WriteFailure {
	int systemError;
};

}  // namespace

std::unique_ptr<BBitmap> decode_png(const uint8* data, size_t size, const std::string& what)
{
	if (!has_png_signature(data, size))
		throw ImageError(what + ": not a PNG file");
	MemorySource source(data, size);
	source.Skip(kSignatureLength);
	return decode_png_stream(&source, what, nullptr, nullptr);
}

std::unique_ptr<BBitmap> read_png_stream(FILE* file, const std::string& what,
	std::vector<uint8>* iccProfile, std::vector<std::string>* warnings)
{
	uint8 signature[kSignatureLength];
	size_t count = std::fread(signature, 1, kSignatureLength, file);
	if (count < kSignatureLength && std::ferror(file))
		throw ImageError(read_failure(what, std::strerror(errno)));
	if (count == 0)
		throw ImageError(what + ": empty file, not a PNG");
	if (!has_png_signature(signature, count))
		throw ImageError(what + ": not a PNG file");
	FileSource source(file);
	return decode_png_stream(&source, what, iccProfile, warnings);
}

std::unique_ptr<BBitmap> read_png(const std::string& path)
{
	InputFile file(path);
	return read_png_stream(file.File(), path, nullptr, nullptr);
}

void write_png_stream(FILE* file, const BBitmap& bitmap, const std::vector<uint8>& iccProfile,
	const std::string& what)
{
	if (bytes_per_pixel(bitmap.ColorSpace()) != 4 || !bitmap.IsValid())
		throw ImageError("cannot write " + what + ": not a 32-bit bitmap");
	ErrorState state;
	PngWriter writer(&state);
	if (writer.fPng == nullptr || writer.fInfo == nullptr)
		throw ImageError("cannot write " + what + ": out of memory");
	png_set_write_fn(writer.fPng, file, write_to_file, flush_file);
	// Chosen before any jump target is set; the image data is written as it is compressed.
	PngImageEncoder encoder(bitmap);
	if (!write_header(writer.fPng, writer.fInfo, encoder.Image(), iccProfile)) {
		if (state.systemError != 0)
			throw ImageError("cannot write " + what + ": " + std::strerror(state.systemError));
		throw ImageError("cannot write " + what + ": " + state.message);
	}
	try {
		write_png_data(&encoder, [file](const uint8* data, size_t size) {
			if (std::fwrite(data, 1, size, file) != size)
				throw WriteFailure{errno != 0 ? errno : EIO};
		});
	} catch (const WriteFailure& failure) {
		throw ImageError("cannot write " + what + ": " + std::strerror(failure.systemError));
	}
}

DecodedImage read_png_page(FILE* file, const std::string& what, int)
{
	DecodedImage image;
	image.bitmap = read_png_stream(file, what, &image.iccProfile, &image.warnings);
	return image;
}

WriteReport write_png_image(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	write_png_stream(file, bitmap, options.iccProfile, what);
	return WriteReport();
}

void write_png(const std::string& path, const BBitmap& bitmap)
{
	OutputFile output(path);
	write_png_stream(output.File(), bitmap, std::vector<uint8>(), path);
	output.Commit();
}

}  // namespace imageio
