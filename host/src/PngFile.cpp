/*
 * Reads PNG files into 32-bit bitmaps and writes such bitmaps back as PNG files, turning failures
 * into ImageError. Reading loads the whole file into memory, checks the signature and lets libpng
 * pull bytes from that buffer. Writing goes to a temporary file that replaces the target only once
 * it is complete, so a failed write leaves an existing target as it was. libpng's errors arrive as
 * long jumps, so the functions that call setjmp return false and their callers, which own the
 * buffers, throw with the message kept in ErrorState.
 */
#include <PngFile.h>

#include <PngEncoding.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

const size_t kSignatureLength = 8;

struct ReadSource {
	const uint8* data;
	size_t size;
	size_t position;
};

// libpng reports errors through a callback that must not return; it keeps the message and
// jumps back to the setjmp of the call in progress.
struct ErrorState {
	std::string message;
};

void on_png_error(png_structp png, png_const_charp message)
{
	// The message is copied before the jump, because libpng's text need not outlive this call.
	ErrorState* state = static_cast<ErrorState*>(png_get_error_ptr(png));
	state->message = message;
	png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep target, png_size_t length)
{
	ReadSource* source = static_cast<ReadSource*>(png_get_io_ptr(png));
	// Position never passes size, so the subtraction cannot wrap. png_error does not return, so
	// the copy below runs only when enough bytes remain.
	if (source->size - source->position < length)
		png_error(png, "file is truncated");
	std::memcpy(target, source->data + source->position, length);
	source->position += length;
}

class PngReader {
public:
	PngReader(ErrorState* state)
	{
		fPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, on_png_error, on_png_warning);
		if (fPng != nullptr)
			fInfo = png_create_info_struct(fPng);
	}
	// Also copes with a half-made reader: libpng ignores a null read struct, and the info struct
	// is passed on only if it was created.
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
	// Transparency given as a tRNS chunk, for a palette or a single colour, becomes a real alpha
	// channel here, so the filler below does not apply to it.
	if (png_get_valid(png, info, PNG_INFO_tRNS))
		png_set_tRNS_to_alpha(png);
	if (bitDepth == 16)
		png_set_scale_16(png);
	if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(png);
	// Adds an opaque alpha byte only to pixels that have no alpha, which brings every format to
	// four bytes.
	png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
	png_set_bgr(png);
	png_set_interlace_handling(png);
}

std::string describe_size(png_uint_32 width, png_uint_32 height)
{
	return std::to_string(width) + " x " + std::to_string(height);
}

// The bitmap and the row table belong to the caller because a jump back to setjmp runs no
// destructors; locals that own memory must not be alive across the libpng calls here. Returns
// false after a libpng error and throws when the image is too large.
bool decode_into(png_structp png, png_infop info, ReadSource* source, const std::string& what,
	std::unique_ptr<BBitmap>* result, std::vector<png_bytep>* rows)
{
	if (setjmp(png_jmpbuf(png)) != 0)
		return false;
	png_set_read_fn(png, source, read_from_memory);
	// Sizes are checked here, before libpng or the host allocates any pixel memory.
	png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
	png_read_info(png, info);
	png_uint_32 width = png_get_image_width(png, info);
	png_uint_32 height = png_get_image_height(png, info);
	// Sizes equal to the limits pass. The product is taken in 64 bits, since 65536 x 65536 would
	// wrap to 0 in 32.
	if (width > kMaxImageSide || height > kMaxImageSide
		|| (int64)width * (int64)height > kMaxImagePixels) {
		throw ImageError(what + ": image of " + describe_size(width, height)
			+ " pixels is beyond the limit of " + std::to_string(kMaxImageSide)
			+ " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels in all");
	}
	request_bgra_output(png, info);
	png_read_update_info(png, info);
	// The row pointers below assume four bytes a pixel; any other layout would make libpng write
	// past the rows.
	if (png_get_rowbytes(png, info) != (size_t)width * 4)
		png_error(png, "unexpected row layout");

	// BRect edges are inclusive: a width of 640 gives 0 to 639.
	result->reset(new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32));
	uint8* bits = static_cast<uint8*>((*result)->Bits());
	int32 bytesPerRow = (*result)->BytesPerRow();
	rows->resize(height);
	for (png_uint_32 y = 0; y < height; y++)
		(*rows)[y] = bits + (size_t)y * bytesPerRow;
	png_read_image(png, rows->data());
	// Reads on to the end chunk, so a file cut off after its pixels is still reported as damaged.
	png_read_end(png, nullptr);
	return true;
}

std::string errno_text()
{
	return std::strerror(errno);
}

std::string folder_of(const std::string& path)
{
	// "out.png" gives ".", "/out.png" gives "/" and "a/b.png" gives "a".
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

// A temporary file beside the target that is removed unless committed.
class TemporaryFile {
public:
	explicit TemporaryFile(const std::string& target) : fTarget(target)
	{
		// The same folder as the target keeps both on one file system, which rename needs to
		// replace the target in a single step.
		std::string pattern = folder_of(target) + "/.addon-host-XXXXXX";
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		int descriptor = mkstemp(name.data());
		if (descriptor < 0) {
			throw ImageError("cannot write " + target + ": " + errno_text());
		}
		fPath = name.data();
		fFile = fdopen(descriptor, "wb");
		if (fFile == nullptr) {
			// The destructor does not run when a constructor throws, so the descriptor and the
			// file are cleaned up by hand.
			close(descriptor);
			unlink(fPath.c_str());
			throw ImageError("cannot write " + target + ": " + errno_text());
		}
	}

	~TemporaryFile()
	{
		if (fFile != nullptr)
			std::fclose(fFile);
		if (!fCommitted)
			unlink(fPath.c_str());
	}

	FILE* File() const { return fFile; }

	// Closes the file and moves it over the target, with the usual permissions of a new file.
	void Commit()
	{
		// The flush comes first because fsync only covers what has already left the stdio buffer.
		bool failed = std::fflush(fFile) != 0 || fsync(fileno(fFile)) != 0;
		// fclose stands first so that it runs even after an earlier failure; the stream is gone
		// either way, and clearing fFile stops the destructor from closing it again.
		failed = std::fclose(fFile) != 0 || failed;
		fFile = nullptr;
		if (failed)
			throw ImageError("cannot write " + fTarget + ": " + errno_text());
		// The mask can only be read by setting it, so it is put back at once. mkstemp makes files
		// private to their owner; with a mask of 022 the result becomes 0644.
		mode_t mask = umask(0);
		umask(mask);
		chmod(fPath.c_str(), 0666 & ~mask);
		if (rename(fPath.c_str(), fTarget.c_str()) != 0)
			throw ImageError("cannot write " + fTarget + ": " + errno_text());
		// Set only after the rename, so an exception from any earlier step leaves the destructor
		// to delete the temporary file.
		fCommitted = true;
	}

private:
	std::string fTarget;
	std::string fPath;
	FILE* fFile = nullptr;
	bool fCommitted = false;
};

bool encode_into(png_structp png, png_infop info, FILE* file, const BBitmap& bitmap,
	std::vector<png_bytep>* /*rows*/)
{
	// Compressed before the jump target is set, so that an error jump skips nothing it owns.
	EncodedPng image = encode_png_image(bitmap);
	// A libpng error in the calls below lands here a second time with a nonzero value.
	if (setjmp(png_jmpbuf(png)) != 0)
		return false;
	png_init_io(png, file);
	write_encoded_png(png, info, image);
	return true;
}

}  // namespace

std::unique_ptr<BBitmap> decode_png(const uint8* data, size_t size, const std::string& what)
{
	// The length test comes first because png_sig_cmp reads all eight signature bytes.
	if (size < kSignatureLength || png_sig_cmp(data, 0, kSignatureLength) != 0)
		throw ImageError(what + ": not a PNG file");
	// Declared before the reader, which keeps a pointer to it, and so destroyed after it.
	ErrorState state;
	PngReader reader(&state);
	if (reader.fPng == nullptr || reader.fInfo == nullptr)
		throw ImageError(what + ": out of memory");
	ReadSource source{data, size, 0};
	std::unique_ptr<BBitmap> bitmap;
	std::vector<png_bytep> rows;
	if (!decode_into(reader.fPng, reader.fInfo, &source, what, &bitmap, &rows))
		throw ImageError(what + ": damaged PNG file (" + state.message + ")");
	return bitmap;
}

std::unique_ptr<BBitmap> read_png(const std::string& path)
{
	struct stat status;
	if (stat(path.c_str(), &status) != 0)
		throw ImageError("cannot read " + path + ": " + errno_text());
	// Opening a folder as a stream can succeed on POSIX systems, so it is ruled out by name here.
	if (S_ISDIR(status.st_mode))
		throw ImageError("cannot read " + path + ": it is a folder");
	std::ifstream file(path, std::ios::binary);
	if (!file)
		throw ImageError("cannot read " + path + ": " + errno_text());
	std::vector<uint8> data((std::istreambuf_iterator<char>(file)),
		std::istreambuf_iterator<char>());
	if (file.bad())
		throw ImageError("cannot read " + path);
	if (data.empty())
		throw ImageError(path + ": empty file, not a PNG");
	return decode_png(data.data(), data.size(), path);
}

void write_png(const std::string& path, const BBitmap& bitmap)
{
	if (bytes_per_pixel(bitmap.ColorSpace()) != 4 || !bitmap.IsValid())
		throw ImageError("cannot write " + path + ": not a 32-bit bitmap");
	// Any throw from here on unwinds through this object, which closes and removes the unfinished
	// file.
	TemporaryFile temporary(path);
	ErrorState state;
	PngWriter writer(&state);
	if (writer.fPng == nullptr || writer.fInfo == nullptr)
		throw ImageError("cannot write " + path + ": out of memory");
	std::vector<png_bytep> rows;
	if (!encode_into(writer.fPng, writer.fInfo, temporary.File(), bitmap, &rows))
		throw ImageError("cannot write " + path + ": " + state.message);
	temporary.Commit();
}

}  // namespace host
