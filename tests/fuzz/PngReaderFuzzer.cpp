// Feeds arbitrary bytes to the PNG reader: it must decode them or throw ImageError, nothing
// else.
#include <PngFile.h>

namespace {

volatile uint8 gSink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	try {
		std::unique_ptr<BBitmap> image = imageio::decode_png(data, size, "input");
		// Touch every byte so that a wrong size or row layout shows up under the sanitizer.
		uint8 sum = 0;
		const uint8* bits = static_cast<const uint8*>(image->Bits());
		for (int32 i = 0; i < image->BitsLength(); i++)
			sum += bits[i];
		gSink = sum;
	} catch (const imageio::ImageError&) {
	}
	return 0;
}
