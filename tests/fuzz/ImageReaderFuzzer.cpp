// Feeds arbitrary bytes to one of the JPEG, WebP, TIFF, GIF, HEIF and JPEG XL readers, chosen
// when the target is built (IMAGE_READER): it must decode them or throw ImageError, nothing
// else. The multi-page readers are asked for their second page, which makes them read the first
// and pass over it.
#include <ImageCodecs.h>
#include <PngFile.h>

#include <cstdio>

namespace {

volatile uint8 gSink;

imageio::DecodedImage read_input(FILE* file)
{
#if IMAGE_READER == 1
	return imageio::read_jpeg(file, "input");
#elif IMAGE_READER == 2
	return imageio::read_webp_page(file, "input", 2);
#elif IMAGE_READER == 3
	return imageio::read_tiff(file, "input");
#elif IMAGE_READER == 4
	return imageio::read_gif(file, "input", 2);
#elif IMAGE_READER == 5
	return imageio::read_heif(file, "input", 0);
#else
	return imageio::read_jxl(file, "input");
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
	if (file == nullptr)
		return 0;
	try {
		imageio::DecodedImage image = read_input(file);
		// Touch every byte so that a wrong size or row layout shows up under the sanitizer.
		uint8 sum = 0;
		const uint8* bits = static_cast<const uint8*>(image.bitmap->Bits());
		for (int32 i = 0; i < image.bitmap->BitsLength(); i++)
			sum += bits[i];
		gSink = sum;
	} catch (const imageio::ImageError&) {
	}
	std::fclose(file);
	return 0;
}
