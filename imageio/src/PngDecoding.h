// Decoding a PNG stream into a 32-bit bitmap: the chunks parsed and checked here, the image
// data inflated a piece at a time as its chunks are read (PngInflate.h) into a few buffers of
// rows, which are unfiltered and converted into the bitmap, for a large image on a thread of
// their own while the next rows are inflated. Only the bitmap and those buffers are held.
#ifndef IMAGEIO_PNG_DECODING_H
#define IMAGEIO_PNG_DECODING_H

#include <Bitmap.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

// Where the bytes of a PNG come from, after its signature.
class PngByteSource {
public:
	virtual ~PngByteSource() = default;
	// Reads up to `size` bytes; fewer only at the end of the data or on an error.
	virtual size_t Read(uint8* target, size_t size) = 0;
	// The errno of a failed read, or 0.
	virtual int Error() const = 0;
};

// A failed read of the source, by its errno.
struct PngReadError {
	int systemError;
};

// Decodes the PNG that `source` gives after its signature into a B_RGB32 bitmap whose fourth
// byte is alpha, as read_png describes. Every chunk's CRC is checked: a bad one in a critical
// chunk refuses the file, in any other the chunk is ignored with a warning. The stream is read
// no further than the header's image allows (twice its raw data and 64 MiB of other chunks);
// chunks other than those that decide the pixels are skipped unstored. The colour profile of an
// iCCP chunk goes to `profile` unless that is NULL. Damage that still leaves an image (a file
// cut short in its image data, a stream that ends early or goes on too long, an ignored chunk)
// adds one line to `warnings` (unless NULL) and the image is returned, missing rows as zeros.
// Throws ImageError naming `what` for a damaged or oversized file, a failed read, or when memory
// runs out.
std::unique_ptr<BBitmap> decode_png_stream(PngByteSource* source, const std::string& what,
	std::vector<uint8>* profile, std::vector<std::string>* warnings);

}  // namespace imageio

#endif
