// An image's metadata (EXIF, IPTC, XMP, resolution, PNG text, gamma) read from its file and
// written into the output, through exiv2 where the format's metadata is EXIF, IPTC or XMP. What
// exiv2 cannot parse is dropped with a note, never a failure of the image.
#ifndef IMAGEIO_METADATA_H
#define IMAGEIO_METADATA_H

#include <ImageCodecs.h>

#include <string>
#include <vector>

namespace imageio {

// Keeps the bytes of an input that its metadata is read from while the format's reader reads
// the file: a JPEG up to its image data, a PNG's chunks but its image data, a WebP's metadata
// chunks, a TIFF whole (its tags can be anywhere). Bounded: past kMaxMetadataSourceBytes it
// stops keeping and the metadata is dropped with a note.
class MetadataRecorder {
public:
	explicit MetadataRecorder(ImageFormat format);

	// The next `count` bytes of the file.
	void Take(const uint8* bytes, size_t count);

	// The metadata of what was taken; a note for each part that could not be read goes to
	// `notes`, naming `what`.
	ImageMetadata Finish(const std::string& what, std::vector<std::string>* notes);

private:
	void _TakeJpeg();
	void _TakePng();
	void _TakeWebp();
	// Stops keeping: the metadata is dropped with a note.
	void Overflow();

	// Where in a segment or chunk the next bytes belong: the file's signature, a piece's
	// header, its body.
	enum State { kStart, kHeader, kBody };

	ImageFormat fFormat;
	State fState = kStart;
	std::vector<uint8> fKept;     // what the metadata is read from
	std::vector<uint8> fPending;  // the piece being taken
	size_t fNeed = 0;             // the bytes fPending must hold before the next step
	size_t fSkip = 0;             // bytes still to pass over (image data)
	bool fDone = false;
	bool fOverflow = false;
	std::vector<uint8> fWebpExif;
	std::string fWebpXmp;
};

// The most bytes of an input kept for its metadata.
const size_t kMaxMetadataSourceBytes = size_t(256) << 20;

// Whether write_image hands an encoded file of `format` to embed_metadata, as its codec row
// says (JPEG, PNG, WebP and TIFF); the HEIF, AVIF and JPEG XL writers embed theirs themselves.
bool embeds_after_encoding(ImageFormat format);

// `encoded`, a whole file of `format` (JPEG, PNG, WebP or TIFF) of a `width` x `height`
// picture, with `metadata` put in as far as the format holds it: EXIF (Orientation 1, no
// thumbnail, the size tags set to the picture's), IPTC, XMP, resolution, and for PNG its text,
// gAMA and sRGB chunks. Parts exiv2 cannot write are left out with a note naming `what`.
std::vector<uint8> embed_metadata(ImageFormat format, const std::vector<uint8>& encoded,
	const ImageMetadata& metadata, int32 width, int32 height, const std::string& what,
	std::vector<std::string>* notes);

// The EXIF block of `metadata` made ready for an output of `width` x `height` (as
// embed_metadata makes it), for the writers that embed their own; with `withResolution`, the
// resolution written into it (a block of its own where the input had no EXIF), for formats
// that hold it nowhere else. Empty when there is nothing to write or it cannot be parsed.
std::vector<uint8> exif_for_output(const ImageMetadata& metadata, int32 width, int32 height,
	bool withResolution);
// The XMP packet likewise.
std::string xmp_for_output(const ImageMetadata& metadata, int32 width, int32 height);

// Sets the resolution of `metadata` from its EXIF X/YResolution and ResolutionUnit when it has
// none yet.
void resolution_from_exif(ImageMetadata* metadata);

// The EXIF Orientation tag of `metadata` (1-8), or 1 when there is none.
int exif_orientation(const ImageMetadata& metadata);

// `exif` with the header some writers put before the TIFF structure ("Exif\0\0", or the
// 4-byte offset HEIF and JPEG XL boxes start with) taken off.
std::vector<uint8> bare_exif(const uint8* exif, size_t size);

}  // namespace imageio

#endif
