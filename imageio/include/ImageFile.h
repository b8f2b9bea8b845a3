// Image files of every known format in and out: the input's format is known from its first
// bytes, the output's from its extension (or from the format asked for). "-" is standard input
// as INPUT and standard output as OUTPUT.
#ifndef IMAGEIO_IMAGE_FILE_H
#define IMAGEIO_IMAGE_FILE_H

#include <ImageCodecs.h>
#include <OutputFile.h>

#include <string>
#include <vector>

namespace imageio {

// Reads the image at `path` (or standard input for "-") into a 32-bit bitmap, with its colour
// profile and metadata; `page` (1-based; 0 the first) picks a page or frame of a file of many.
// Throws ImageError for a file that cannot be read, of an unknown format, damaged, beyond the
// size limit, or without the page asked for.
DecodedImage read_image(const std::string& path, int page = 0);

// The format `path` is written in: `format` when it is not kUnknown, else the one its extension
// names; PNG for standard output; kUnknown when the extension names no known format.
ImageFormat output_format(const std::string& path, ImageFormat format);

// Whether images can be written in `format` (GIF is read only).
bool can_write(ImageFormat format);

// The line that says a file has more pages than the one read ("photo.tif: 3 pages; reading
// page 1 (--page N picks another)"), or "" for a file of one page.
std::string page_note(const DecodedImage& image, const std::string& what);

// Writes `bitmap` in `format` to `path` (standard output for "-"). A file appears only when
// complete, as OutputFile makes it; with Replace::kNever it never takes the place of a file
// that has that name, even one made while it was written (TargetExists). Throws ImageError
// naming the file and the reason.
WriteReport write_image(const std::string& path, ImageFormat format, const BBitmap& bitmap,
	const EncodeOptions& options, Replace replace = Replace::kAllowed);

// As write_image, to an open stream (a pipe, standard output); `what` names it in messages.
WriteReport write_image_stream(FILE* stream, ImageFormat format, const BBitmap& bitmap,
	const EncodeOptions& options, const std::string& what = "standard output");

// Standard output kept for the image alone while it lives: what else the program prints to
// standard output (an add-on's statistics) goes to standard error meanwhile. Refuses a
// terminal as standard output.
class ImageOutputStream {
public:
	ImageOutputStream();
	// Puts standard output back.
	~ImageOutputStream();
	ImageOutputStream(const ImageOutputStream&) = delete;
	ImageOutputStream& operator=(const ImageOutputStream&) = delete;

	FILE* Stream() const { return fStream; }

private:
	int fSavedOutput = -1;
	FILE* fStream = nullptr;
};

}  // namespace imageio

#endif
