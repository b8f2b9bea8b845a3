/*
 * Reads and writes image files by picking a codec and wrapping it in the work common to all
 * formats. Reading takes a few signature bytes, finds the format, replays those bytes to the codec
 * through PrefixedStream, and then settles metadata and orientation. Writing goes from write_image
 * to write_with_metadata, which chooses how metadata gets into the file, and on to
 * write_in_format, which settles the color profile and runs the codec. Standard output passes
 * through ImageOutputStream, which keeps the process's other output away from the image bytes
 * while it lives.
 */
#include <ImageFile.h>

#include "ColorManagement.h"
#include "JpegHeaderStream.h"

#include <InputFile.h>
#include <Metadata.h>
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
	PrefixedStream(const uint8* prefix, size_t count, FILE* file, MetadataRecorder* recorder)
		: fPrefix(prefix, prefix + count),
		  fFile(file),
		  fRecorder(recorder)
	{
		cookie_io_functions_t functions = {};
		// Only reading is provided: the stream has no seek, so a codec has to take it from front
		// to back, and without a close function `file` is left alone.
		functions.read = &PrefixedStream::Read;
		fStream = fopencookie(this, "rb", functions);
		if (fStream == nullptr)
			throw ImageError("out of memory");
	}
	~PrefixedStream() { std::fclose(fStream); }
	// The stream holds this object's address as its cookie, so a copy would share the stream and
	// close it twice.
	PrefixedStream(const PrefixedStream&) = delete;
	PrefixedStream& operator=(const PrefixedStream&) = delete;

	FILE* Stream() const { return fStream; }

private:
	static ssize_t Read(void* cookie, char* target, size_t size)
	{
		PrefixedStream* self = static_cast<PrefixedStream*>(cookie);
		if (self->fPosition < self->fPrefix.size()) {
			// A short count is fine here, as only 0 means the end: asked for 4096 bytes with 16 of
			// the prefix left, this gives 16, and the next call goes on with the file.
			size_t count = std::min(size, self->fPrefix.size() - self->fPosition);
			std::memcpy(target, self->fPrefix.data() + self->fPosition, count);
			self->fPosition += count;
			self->fRecorder->Take(reinterpret_cast<const uint8*>(target), count);
			return (ssize_t)count;
		}
		size_t count = std::fread(target, 1, size, self->fFile);
		// Bytes that arrive before an error are handed on first; the error is reported by a call
		// that gets none.
		if (count == 0 && std::ferror(self->fFile))
			return -1;
		self->fRecorder->Take(reinterpret_cast<const uint8*>(target), count);
		return (ssize_t)count;
	}

	std::vector<uint8> fPrefix;
	size_t fPosition = 0;
	FILE* fFile;
	MetadataRecorder* fRecorder;  // sees every byte read
	FILE* fStream;
};

std::string display_name(const std::string& path)
{
	return path == kStandardStream ? "standard input" : path;
}

DecodedImage read_in_format(ImageFormat format, FILE* file, const std::string& what, int page)
{
	const Codec* codec = codec_of(format);
	if (codec == nullptr) {
		std::string names;
		for (size_t i = 0; i < codecs().size(); i++) {
			// Joins the names as in "A, B or C": nothing before the first, " or " before the last,
			// a comma before the others.
			names += i == 0 ? "" : i + 1 == codecs().size() ? " or " : ", ";
			names += codecs()[i].name;
		}
		throw ImageError(what + ": not a " + names + " file");
	}
	return codec->read(file, what, page);
}

// With `embedding`, a PNG gets the metadata of `options` (write_png_with_metadata).
WriteReport write_in_format(ImageFormat format, FILE* file, const BBitmap& bitmap,
	const EncodeOptions& options, const std::string& what, bool embedding = false)
{
	const Codec* codec = codec_of(format);
	if (codec == nullptr || codec->write == nullptr)
		throw ImageError("cannot write " + what + ": "
			+ (codec == nullptr ? "unknown format"
								: std::string(codec->name) + " files are only read"));
	// A copy, because the profile is replaced for this codec while the caller's options stay as
	// they are. The codec is asked first whether it will write this bitmap in gray, since the
	// profile depends on it; one without writes_gray counts as writing color.
	EncodeOptions written = options;
	bool gray = codec->writes_gray != nullptr && codec->writes_gray(bitmap);
	std::string profileNote;
	written.iccProfile = profile_for_output(options.iccProfile, gray, &profileNote);
	WriteReport report = embedding && format == ImageFormat::kPng
		? write_png_with_metadata(file, bitmap, written, what)
		: codec->write(file, bitmap, written, what);
	report.profileNote = profileNote;
	return report;
}

// As write_in_format, with the metadata of `options` put into the encoded file by exiv2
// before it goes to `file`.
WriteReport write_with_metadata(ImageFormat format, FILE* file, const BBitmap& bitmap,
	const EncodeOptions& options, const std::string& what)
{
	// For formats that do not embed afterwards, the codec still gets the metadata in `options` and
	// can write it itself, as encode_heif does.
	if (options.metadata.Empty() || !embeds_after_encoding(format))
		return write_in_format(format, file, bitmap, options, what);
	int32 width = bitmap.Bounds().IntegerWidth() + 1, height = bitmap.Bounds().IntegerHeight() + 1;
	if (format == ImageFormat::kJpeg) {
		// Only the header is held: the compressed data streams to the file.
		std::vector<std::string> notes;
		// The callback collects its notes apart, because the report they belong to does not exist
		// until write_in_format returns. They are merged after Finish.
		JpegHeaderStream stream(file, [&](const std::vector<uint8>& header) {
			return embed_metadata(format, header, options.metadata, width, height, what, &notes);
		});
		WriteReport report = write_in_format(format, stream.Stream(), bitmap, options, what);
		stream.Finish(what);
		report.notes.insert(report.notes.end(), notes.begin(), notes.end());
		return report;
	}
	// A PNG takes its metadata before its image data, which is then written as it is made.
	if (format == ImageFormat::kPng)
		return write_in_format(format, file, bitmap, options, what, true);
	char* buffer = nullptr;
	size_t size = 0;
	// The remaining formats are encoded into memory first, as embed_metadata wants the whole file.
	// `buffer` and `size` are only valid once the stream is flushed or closed, and the buffer is
	// ours to free after the close.
	FILE* memory = open_memstream(&buffer, &size);
	if (memory == nullptr)
		throw ImageError("cannot write " + what + ": out of memory");
	WriteReport report;
	try {
		report = write_in_format(format, memory, bitmap, options, what);
	} catch (...) {
		// Closing has to come before freeing, since the stream still uses the buffer until then.
		std::fclose(memory);
		std::free(buffer);
		throw;
	}
	bool flushed = std::fclose(memory) == 0;
	// After a failed close the size is not relied on: the copy is left empty and the error is
	// thrown once the buffer is freed.
	std::vector<uint8> encoded(buffer, buffer + (flushed ? size : 0));
	std::free(buffer);
	if (!flushed)
		throw ImageError("cannot write " + what + ": out of memory");
	std::vector<uint8> result =
		embed_metadata(format, encoded, options.metadata, width, height, what, &report.notes);
	if (std::fwrite(result.data(), 1, result.size(), file) != result.size())
		throw ImageError("cannot write " + what + ": " + std::string(std::strerror(errno)));
	return report;
}

}  // namespace

DecodedImage read_image(const std::string& path, int page)
{
	std::string what = display_name(path);
	InputFile file(path);
	uint8 signature[kSignatureBytes];
	size_t count = std::fread(signature, 1, sizeof(signature), file.File());
	// A short read alone is no error: a tiny file gives fewer bytes, and `count` tells the format
	// check how many are real.
	if (count < sizeof(signature) && std::ferror(file.File()))
		throw ImageError(read_failure(what, std::strerror(errno)));
	if (count == 0)
		throw ImageError(what + ": empty file, not an image");
	ImageFormat format = format_of_signature(signature, count);
	// Declared before the stream, which keeps a pointer to it, so that it is destroyed after the
	// stream.
	MetadataRecorder recorder(format);
	PrefixedStream stream(signature, count, file.File(), &recorder);
	try {
		// Throws when the format has no codec, so codec_of(format) can be dereferenced below.
		DecodedImage image = read_in_format(format, stream.Stream(), what, page);
		check_page(page, image.pageCount, image.pageKind, what);
		// What the codec found itself takes precedence; the recorder's findings from the raw bytes
		// are used only when it found nothing.
		if (image.metadata.Empty())
			image.metadata = recorder.Finish(what, &image.notes);
		else
			resolution_from_exif(&image.metadata);
		// A format whose reader knows nothing of EXIF is turned upright here, as its EXIF says.
		if (codec_of(format)->orientation == Orientation::kByHost)
			image.bitmap =
				apply_orientation(std::move(image.bitmap), exif_orientation(image.metadata));
		return image;
	} catch (const std::bad_alloc&) {
		throw ImageError(what + ": out of memory while reading the image");
	}
}

ImageFormat output_format(const std::string& path, ImageFormat format)
{
	if (format != ImageFormat::kUnknown)
		return format;
	// Standard output has no extension to go by. An explicit format has already won above.
	if (path == kStandardStream)
		return ImageFormat::kPng;
	return format_of_extension(path);
}

WriteReport write_image(const std::string& path, ImageFormat format, const BBitmap& bitmap,
	const EncodeOptions& options, Replace replace)
{
	if (path != kStandardStream) {
		OutputFile output(path, replace);
		WriteReport report = write_with_metadata(format, output.File(), bitmap, options, path);
		// Reached only when encoding succeeded; an exception leaves the output uncommitted.
		output.Commit();
		return report;
	}
	ImageOutputStream stream;
	return write_image_stream(stream.Stream(), format, bitmap, options);
}

WriteReport write_image_stream(FILE* stream, ImageFormat format, const BBitmap& bitmap,
	const EncodeOptions& options, const std::string& what)
{
	WriteReport report = write_with_metadata(format, stream, bitmap, options, what);
	// The last bytes may still sit in the stream's buffer, so a full disk can show up only here.
	if (std::fflush(stream) != 0)
		throw ImageError("cannot write " + what + ": " + std::string(std::strerror(errno)));
	return report;
}

bool can_write(ImageFormat format)
{
	const Codec* codec = codec_of(format);
	return codec != nullptr && codec->write != nullptr;
}

std::string page_note(const DecodedImage& image, const std::string& what)
{
	if (image.pageCount <= 1)
		return std::string();
	std::string kind = image.pageKind;
	// Drops the plural's last letter, so a kind has to end in a single "s": "images" gives
	// "image". With 3 images and page 0, which counts from zero, the note says "3 images; reading
	// image 1".
	std::string one = kind.substr(0, kind.size() - 1);
	return what + ": " + std::to_string(image.pageCount) + " " + kind + "; reading " + one + " "
		+ std::to_string(image.page + 1) + " (--page N picks another)";
}

ImageOutputStream::ImageOutputStream()
{
	if (isatty(STDOUT_FILENO))
		throw ImageError("cannot write standard output: it is a terminal, not an image file");
	// Text already buffered has to leave before the descriptor changes, or it would come out on
	// standard error.
	std::fflush(stdout);
	fSavedOutput = dup(STDOUT_FILENO);
	// From here on, whatever prints to standard output lands on standard error, and only fStream
	// reaches the real output.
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
	// The order matters: pending text goes out while descriptor 1 still means standard error, then
	// descriptor 1 is restored from the saved one, and only then is the saved one closed along
	// with fStream.
	std::fflush(stdout);
	std::fflush(fStream);
	dup2(fileno(fStream), STDOUT_FILENO);
	std::fclose(fStream);
}

}  // namespace imageio
