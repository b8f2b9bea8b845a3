#include <PngFile.h>

#include "PngDecoding.h"

#include <ImageCodecs.h>
#include <InputFile.h>
#include <Metadata.h>
#include <OutputFile.h>
#include <PngEncoding.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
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
// jumps back to the setjmp of the call in progress. libpng writes into memory only: the file's
// writes and their errno are this file's own.
struct ErrorState {
	std::string message;
};

void on_png_error(png_structp png, png_const_charp message)
{
	ErrorState* state = static_cast<ErrorState*>(png_get_error_ptr(png));
	state->message = message;
	png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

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

namespace {

// The chunks before the image data, as libpng writes them, into memory.
void write_to_memory(png_structp png, png_bytep data, png_size_t length)
{
	std::vector<uint8>* head = static_cast<std::vector<uint8>*>(png_get_io_ptr(png));
	try {
		head->insert(head->end(), data, data + length);
	} catch (const std::bad_alloc&) {
		png_error(png, "out of memory");
	}
}

void flush_memory(png_structp) {}

// The file's bytes before its image data: the signature, the header, palette and
// transparency chunks, and the profile.
std::vector<uint8> png_head(const PngImageEncoder& encoder, const std::vector<uint8>& iccProfile,
	const std::string& what)
{
	std::vector<uint8> head;
	ErrorState state;
	PngWriter writer(&state);
	if (writer.fPng == nullptr || writer.fInfo == nullptr)
		throw ImageError("cannot write " + what + ": out of memory");
	png_set_write_fn(writer.fPng, &head, write_to_memory, flush_memory);
	if (!write_header(writer.fPng, writer.fInfo, encoder.Image(), iccProfile))
		throw ImageError("cannot write " + what + ": " + state.message);
	return head;
}

void write_bytes(FILE* file, const uint8* data, size_t size)
{
	if (size > 0 && std::fwrite(data, 1, size, file) != size)
		throw WriteFailure{errno != 0 ? errno : EIO};
}

// What a PNG whose image data is left out ends with: an empty data chunk and the end chunk.
std::vector<uint8> empty_png_tail()
{
	std::vector<uint8> tail;
	for (const char* type : {"IDAT", "IEND"}) {
		const uint8* name = reinterpret_cast<const uint8*>(type);
		uint32 crc = (uint32)crc32(0, name, 4);
		for (int i = 0; i < 4; i++)
			tail.push_back(0);
		tail.insert(tail.end(), name, name + 4);
		for (int i = 0; i < 4; i++)
			tail.push_back((uint8)(crc >> (24 - 8 * i)));
	}
	return tail;
}

// Writes the PNG of `bitmap` to `file`, the image data as it is compressed. `embed`, unless
// NULL, puts metadata into a whole file: it is given the chunks before the image data with
// an empty data chunk and the end chunk after them, and where what it gives back still ends
// with those, the rest is the file's start. Otherwise (it added chunks after the image data)
// the whole file is made in memory and given to it.
void write_png_file(FILE* file, const BBitmap& bitmap, const std::vector<uint8>& iccProfile,
	const std::string& what, const PngEmbedder* embed)
{
	if (bytes_per_pixel(bitmap.ColorSpace()) != 4 || !bitmap.IsValid())
		throw ImageError("cannot write " + what + ": not a 32-bit bitmap");
	// Chosen before any jump target is set; the image data is written as it is compressed.
	PngImageEncoder encoder(bitmap);
	std::vector<uint8> head = png_head(encoder, iccProfile, what);
	try {
		if (embed != nullptr) {
			const std::vector<uint8> tail = empty_png_tail();
			std::vector<uint8> stub = head;
			stub.insert(stub.end(), tail.begin(), tail.end());
			std::vector<uint8> embedded = (*embed)(stub);
			if (embedded.size() < tail.size()
				|| !std::equal(tail.begin(), tail.end(), embedded.end() - tail.size())) {
				std::vector<uint8> whole = head;
				write_png_data(&encoder, [&](const uint8* data, size_t size) {
					whole.insert(whole.end(), data, data + size);
				});
				embedded = (*embed)(whole);
				write_bytes(file, embedded.data(), embedded.size());
				return;
			}
			embedded.resize(embedded.size() - tail.size());
			head = std::move(embedded);
		}
		write_bytes(file, head.data(), head.size());
		write_png_data(&encoder,
			[file](const uint8* data, size_t size) { write_bytes(file, data, size); });
	} catch (const WriteFailure& failure) {
		throw ImageError("cannot write " + what + ": " + std::strerror(failure.systemError));
	}
}

}  // namespace

void write_png_stream(FILE* file, const BBitmap& bitmap, const std::vector<uint8>& iccProfile,
	const std::string& what)
{
	write_png_file(file, bitmap, iccProfile, what, nullptr);
}

WriteReport write_png_with_metadata(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	WriteReport report;
	int32 width = bitmap.Bounds().IntegerWidth() + 1;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	PngEmbedder embed = [&](const std::vector<uint8>& png) {
		return embed_metadata(ImageFormat::kPng, png, options.metadata, width, height, what,
			&report.notes);
	};
	write_png_file(file, bitmap, options.iccProfile, what, &embed);
	return report;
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
