// Feeds arbitrary bytes to the metadata path: the bytes are taken as a JPEG, PNG, WebP or TIFF
// file as its reader reads it, in pieces of the sizes a reader asks for, their metadata read
// through exiv2, and written into a small encoded file of each format. Nothing may fail but by
// leaving metadata out with a note.
#include <ImageCodecs.h>
#include <ImageFile.h>
#include <Metadata.h>

#include <cstdio>
#include <cstring>

namespace {

const imageio::ImageFormat kFormats[] = {imageio::ImageFormat::kJpeg, imageio::ImageFormat::kPng,
	imageio::ImageFormat::kWebp, imageio::ImageFormat::kTiff};

// A 3 x 2 picture encoded in `format`, made once.
const std::vector<uint8>& encoded_picture(imageio::ImageFormat format)
{
	static std::vector<uint8> files[4];
	std::vector<uint8>& file = files[(int)format - (int)imageio::ImageFormat::kPng];
	if (file.empty()) {
		BBitmap bitmap(BRect(0, 0, 2, 1), B_RGB32);
		uint8* bits = static_cast<uint8*>(bitmap.Bits());
		for (int32 i = 0; i < bitmap.BitsLength(); i++)
			bits[i] = (uint8)(i * 37);
		char* buffer = nullptr;
		size_t size = 0;
		FILE* memory = open_memstream(&buffer, &size);
		imageio::write_image_stream(memory, format, bitmap, imageio::EncodeOptions(), "fuzz");
		std::fclose(memory);
		file.assign(buffer, buffer + size);
		std::free(buffer);
	}
	return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;
	// The file's own signature decides its format when it has one; else the first byte does.
	imageio::ImageFormat format = imageio::format_of_signature(data, size);
	if (format == imageio::ImageFormat::kUnknown || !imageio::embeds_after_encoding(format)) {
		format = kFormats[data[0] % 4];
		data++, size--;
	}
	imageio::MetadataRecorder recorder(format);
	for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 3 % 4099 + 1)
		recorder.Take(data + at, std::min(piece, size - at));
	std::vector<std::string> notes;
	imageio::ImageMetadata metadata = recorder.Finish("input", &notes);
	for (imageio::ImageFormat output : kFormats) {
		imageio::embed_metadata(output, encoded_picture(output), metadata, 3, 2, "output", &notes);
	}
	imageio::exif_for_output(metadata, 3, 2, false);
	imageio::exif_for_output(metadata, 3, 2, true);
	imageio::xmp_for_output(metadata, 3, 2);
	imageio::exif_orientation(metadata);
	return 0;
}
