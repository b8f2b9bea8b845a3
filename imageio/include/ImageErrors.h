// The failure every image reader and writer reports, and the size limit they all check.
#ifndef IMAGEIO_IMAGE_ERRORS_H
#define IMAGEIO_IMAGE_ERRORS_H

#include <SupportDefs.h>

#include <stdexcept>
#include <string>

namespace imageio {

// A file that cannot be read or written; the message says which and why.
class ImageError : public std::runtime_error {
public:
	explicit ImageError(const std::string& message) : std::runtime_error(message) {}
};

// Largest side and pixel count of an image accepted; checked before any pixel memory is
// allocated.
const int64 kMaxImageSide = 32767;
const int64 kMaxImagePixels = int64(1) << 28;

// Throws ImageError naming `what` when an image of `width` x `height` is beyond the size
// limit; called before any pixel memory is allocated.
void check_image_size(int64 width, int64 height, const std::string& what);

}  // namespace imageio

#endif
