#include <PngFile.h>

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
// Bytes a file may hold besides its image data: every chunk before, between and after it. With
// the image data (at most twice its raw size) this bounds how long an endless stream is read.
const uint64 kMaxMetadataBytes = uint64(64) << 20;
// libpng's limits on one chunk's allocation and on the number of chunks it stores.
const png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(8) << 20;
const png_uint_32 kMaxStoredChunks = 128;

// libpng reports errors through a callback that must not return; it keeps the message and
// jumps back to the setjmp of the call in progress. A failed read or write keeps its errno,
// a failed allocation is noted, so that the message can say what really went wrong.
struct ErrorState {
	std::string message;
	int systemError = 0;
	bool outOfMemory = false;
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

png_voidp allocate(png_structp png, png_alloc_size_t size)
{
	png_voidp memory = std::malloc(size);
	if (memory == nullptr)
		static_cast<ErrorState*>(png_get_mem_ptr(png))->outOfMemory = true;
	return memory;
}

void release(png_structp, png_voidp memory)
{
	std::free(memory);
}

// Where the bytes of a PNG come from, after its signature.
class ByteSource {
public:
	virtual ~ByteSource() = default;
	// Reads up to `size` bytes; fewer only at the end of the data or on an error.
	virtual size_t Read(uint8* target, size_t size) = 0;
	// The errno of a failed read, or 0.
	virtual int Error() const = 0;
};

class MemorySource : public ByteSource {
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

class FileSource : public ByteSource {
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

// The source of a decode and the bytes it may still give.
struct ReadState {
	ByteSource* source;
	uint64 consumed;
	uint64 limit;
};

void read_from_source(png_structp png, png_bytep target, png_size_t length)
{
	ReadState* state = static_cast<ReadState*>(png_get_io_ptr(png));
	if (length > state->limit - state->consumed)
		png_error(png, "more data than an image of its size holds");
	size_t count = state->source->Read(target, length);
	state->consumed += count;
	if (count == length)
		return;
	if (state->source->Error() != 0)
		fail_with_errno(png, state->source->Error(), "read error");
	png_error(png, "file is truncated");
}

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

class PngReader {
public:
	PngReader(ErrorState* state)
	{
		fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, on_png_error, on_png_warning,
			state, allocate, release);
		if (fPng != nullptr)
			fInfo = png_create_info_struct(fPng);
	}
	~PngReader() { png_destroy_read_struct(&fPng, fInfo != nullptr ? &fInfo : nullptr, nullptr); }
	png_structp fPng = nullptr;
	png_infop fInfo = nullptr;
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

// Sets the transformations that turn any PNG into 8-bit B, G, R, A bytes.
void request_bgra_output(png_structp png, png_infop info)
{
	png_byte colorType = png_get_color_type(png, info);
	png_byte bitDepth = png_get_bit_depth(png, info);
	if (colorType == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	if (png_get_valid(png, info, PNG_INFO_tRNS))
		png_set_tRNS_to_alpha(png);
	if (bitDepth == 16)
		png_set_scale_16(png);
	if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(png);
	png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
	png_set_bgr(png);
	png_set_interlace_handling(png);
}

// Bounds what a stream may give and what libpng keeps of it. Only IHDR, PLTE, tRNS, IDAT and
// IEND decide the pixels, so every other chunk is skipped without being stored.
void limit_reading(png_structp png)
{
	png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
	png_set_chunk_malloc_max(png, kMaxChunkBytes);
	png_set_chunk_cache_max(png, kMaxStoredChunks);
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
	// The colour profile is kept too, to be written into the result.
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT,
		reinterpret_cast<png_const_bytep>("iCCP"), 1);
}

void take_profile(png_structp png, png_infop info, std::vector<uint8>* profile)
{
	png_charp name = nullptr;
	int compression = 0;
	png_bytep data = nullptr;
	png_uint_32 length = 0;
	if (profile != nullptr && png_get_iCCP(png, info, &name, &compression, &data, &length) != 0)
		profile->assign(data, data + length);
}

bool decode_into(png_structp png, png_infop info, ReadState* source, const std::string& what,
	std::unique_ptr<BBitmap>* result, std::vector<png_bytep>* rows, std::vector<uint8>* profile)
{
	if (setjmp(png_jmpbuf(png)) != 0)
		return false;
	png_set_read_fn(png, source, read_from_source);
	png_set_sig_bytes(png, kSignatureLength);
	limit_reading(png);
	// Sizes are checked here, before libpng or the host allocates any pixel memory.
	png_read_info(png, info);
	take_profile(png, info, profile);
	png_uint_32 width = png_get_image_width(png, info);
	png_uint_32 height = png_get_image_height(png, info);
	check_image_size(width, height, what);
	// The image data, with a filter byte a row, compresses to less than twice its size
	// (interlacing adds at most a few rows), and the rest of the file to kMaxMetadataBytes.
	uint64 rawBytes = (uint64)height * (png_get_rowbytes(png, info) + 1);
	source->limit = source->consumed + 2 * rawBytes + kMaxMetadataBytes;
	request_bgra_output(png, info);
	png_read_update_info(png, info);
	if (png_get_rowbytes(png, info) != (size_t)width * 4)
		png_error(png, "unexpected row layout");

	result->reset(new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32));
	uint8* bits = static_cast<uint8*>((*result)->Bits());
	int32 bytesPerRow = (*result)->BytesPerRow();
	rows->resize(height);
	for (png_uint_32 y = 0; y < height; y++)
		(*rows)[y] = bits + (size_t)y * bytesPerRow;
	png_read_image(png, rows->data());
	png_read_end(png, nullptr);
	return true;
}

// Decodes the PNG that `source` gives after its signature; its colour profile goes to
// `profile` unless that is NULL.
std::unique_ptr<BBitmap> decode_stream(ByteSource* source, const std::string& what,
	std::vector<uint8>* profile = nullptr)
{
	const std::string outOfMemory = what + ": out of memory while reading the image";
	ErrorState state;
	PngReader reader(&state);
	if (reader.fPng == nullptr || reader.fInfo == nullptr)
		throw ImageError(outOfMemory);
	ReadState readState{source, kSignatureLength, kSignatureLength + kMaxMetadataBytes};
	std::unique_ptr<BBitmap> bitmap;
	std::vector<png_bytep> rows;
	bool decoded = false;
	try {
		decoded = decode_into(reader.fPng, reader.fInfo, &readState, what, &bitmap, &rows, profile);
	} catch (const std::bad_alloc&) {
		throw ImageError(outOfMemory);
	}
	if (decoded)
		return bitmap;
	if (state.outOfMemory)
		throw ImageError(outOfMemory);
	if (state.systemError != 0)
		throw ImageError("cannot read " + what + ": " + std::strerror(state.systemError));
	throw ImageError(what + ": damaged PNG file (" + state.message + ")");
}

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

bool encode_into(png_structp png, png_infop info, const BBitmap& bitmap,
	const std::vector<uint8>& profile)
{
	// Compressed before the jump target is set, so that an error jump skips nothing it owns.
	EncodedPng image = encode_png_image(bitmap);
	attach_profile(png, info, image, profile);
	if (setjmp(png_jmpbuf(png)) != 0)
		return false;
	write_encoded_png(png, info, image);
	return true;
}

}  // namespace

std::unique_ptr<BBitmap> decode_png(const uint8* data, size_t size, const std::string& what)
{
	if (!has_png_signature(data, size))
		throw ImageError(what + ": not a PNG file");
	MemorySource source(data, size);
	source.Skip(kSignatureLength);
	return decode_stream(&source, what);
}

std::unique_ptr<BBitmap> read_png_stream(FILE* file, const std::string& what,
	std::vector<uint8>* iccProfile)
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
	return decode_stream(&source, what, iccProfile);
}

std::unique_ptr<BBitmap> read_png(const std::string& path)
{
	InputFile file(path);
	return read_png_stream(file.File(), path, nullptr);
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
	if (!encode_into(writer.fPng, writer.fInfo, bitmap, iccProfile)) {
		if (state.systemError != 0)
			throw ImageError("cannot write " + what + ": " + std::strerror(state.systemError));
		throw ImageError("cannot write " + what + ": " + state.message);
	}
}

void write_png(const std::string& path, const BBitmap& bitmap)
{
	OutputFile output(path);
	write_png_stream(output.File(), bitmap, std::vector<uint8>(), path);
	output.Commit();
}

}  // namespace imageio
