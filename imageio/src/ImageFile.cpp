#include <ImageFile.h>

#include <InputFile.h>
#include <OutputFile.h>
#include <PngFile.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace imageio {

namespace {

// A stream that gives `prefix` first and then the rest of `file`: the bytes read to tell the
// format are handed back to the format's reader, which wants the file from its start (a FIFO
// cannot be rewound). Closing it leaves `file` open.
class PrefixedStream {
public:
	PrefixedStream(const uint8* prefix, size_t count, FILE* file)
		: fPrefix(prefix, prefix + count),
		  fFile(file)
	{
		cookie_io_functions_t functions = {};
		functions.read = &PrefixedStream::Read;
		fStream = fopencookie(this, "rb", functions);
		if (fStream == nullptr)
			throw ImageError("out of memory");
	}
	~PrefixedStream() { std::fclose(fStream); }
	PrefixedStream(const PrefixedStream&) = delete;
	PrefixedStream& operator=(const PrefixedStream&) = delete;

	FILE* Stream() const { return fStream; }

private:
	static ssize_t Read(void* cookie, char* target, size_t size)
	{
		PrefixedStream* self = static_cast<PrefixedStream*>(cookie);
		if (self->fPosition < self->fPrefix.size()) {
			size_t count = std::min(size, self->fPrefix.size() - self->fPosition);
			std::memcpy(target, self->fPrefix.data() + self->fPosition, count);
			self->fPosition += count;
			return (ssize_t)count;
		}
		size_t count = std::fread(target, 1, size, self->fFile);
		if (count == 0 && std::ferror(self->fFile))
			return -1;
		return (ssize_t)count;
	}

	std::vector<uint8> fPrefix;
	size_t fPosition = 0;
	FILE* fFile;
	FILE* fStream;
};

std::string display_name(const std::string& path)
{
	return path == kStandardStream ? "standard input" : path;
}

DecodedImage read_in_format(ImageFormat format, FILE* file, const std::string& what)
{
	switch (format) {
		case ImageFormat::kPng: {
			DecodedImage image;
			image.bitmap = read_png_stream(file, what, &image.iccProfile, &image.warnings);
			return image;
		}
		case ImageFormat::kJpeg:
			return read_jpeg(file, what);
		case ImageFormat::kWebp:
			return read_webp(file, what);
		case ImageFormat::kTiff:
			return read_tiff(file, what);
		case ImageFormat::kUnknown:
			break;
	}
	throw ImageError(what + ": not a PNG, JPEG, WebP or TIFF file");
}

WriteReport write_in_format(ImageFormat format, FILE* file, const BBitmap& bitmap,
	const EncodeOptions& options, const std::string& what)
{
	WriteReport report;
	switch (format) {
		case ImageFormat::kPng:
			write_png_stream(file, bitmap, options.iccProfile, what);
			break;
		case ImageFormat::kJpeg:
			write_jpeg(file, bitmap, options, what, &report.composited);
			break;
		case ImageFormat::kWebp:
			write_webp(file, bitmap, options, what);
			break;
		case ImageFormat::kTiff:
			write_tiff(file, bitmap, options, what);
			break;
		case ImageFormat::kUnknown:
			throw ImageError("cannot write " + what + ": unknown format");
	}
	return report;
}

}  // namespace

DecodedImage read_image(const std::string& path)
{
	std::string what = display_name(path);
	InputFile file(path);
	uint8 signature[kSignatureBytes];
	size_t count = std::fread(signature, 1, sizeof(signature), file.File());
	if (count < sizeof(signature) && std::ferror(file.File()))
		throw ImageError(read_failure(what, std::strerror(errno)));
	if (count == 0)
		throw ImageError(what + ": empty file, not an image");
	ImageFormat format = format_of_signature(signature, count);
	PrefixedStream stream(signature, count, file.File());
	try {
		return read_in_format(format, stream.Stream(), what);
	} catch (const std::bad_alloc&) {
		throw ImageError(what + ": out of memory while reading the image");
	}
}

ImageFormat output_format(const std::string& path, ImageFormat format)
{
	if (format != ImageFormat::kUnknown)
		return format;
	if (path == kStandardStream)
		return ImageFormat::kPng;
	return format_of_extension(path);
}

WriteReport write_image(const std::string& path, ImageFormat format, const BBitmap& bitmap,
	const EncodeOptions& options)
{
	if (path != kStandardStream) {
		OutputFile output(path);
		WriteReport report = write_in_format(format, output.File(), bitmap, options, path);
		output.Commit();
		return report;
	}
	ImageOutputStream stream;
	return write_image_stream(stream.Stream(), format, bitmap, options);
}

WriteReport write_image_stream(FILE* stream, ImageFormat format, const BBitmap& bitmap,
	const EncodeOptions& options, const std::string& what)
{
	WriteReport report = write_in_format(format, stream, bitmap, options, what);
	if (std::fflush(stream) != 0)
		throw ImageError("cannot write " + what + ": " + std::string(std::strerror(errno)));
	return report;
}

ImageOutputStream::ImageOutputStream()
{
	if (isatty(STDOUT_FILENO))
		throw ImageError("cannot write standard output: it is a terminal, not an image file");
	std::fflush(stdout);
	fSavedOutput = dup(STDOUT_FILENO);
	if (fSavedOutput < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
		throw ImageError("cannot write standard output: " + std::string(std::strerror(errno)));
	fStream = fdopen(fSavedOutput, "wb");
	if (fStream == nullptr) {
		close(fSavedOutput);
		throw ImageError("cannot write standard output: " + std::string(std::strerror(errno)));
	}
}

ImageOutputStream::~ImageOutputStream()
{
	std::fflush(stdout);
	std::fflush(fStream);
	dup2(fileno(fStream), STDOUT_FILENO);
	std::fclose(fStream);
}

}  // namespace imageio
