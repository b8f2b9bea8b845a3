// Feeds arbitrary bytes to the PNG reader, colour profile and warnings included: it must decode
// them or throw ImageError, nothing else.
#include <PngFile.h>

#include <cstdio>

namespace {

volatile uint8 gSink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
	if (file == nullptr)
		return 0;
	try {
		std::vector<uint8> profile;
		std::vector<std::string> warnings;
		std::unique_ptr<BBitmap> image =
			imageio::read_png_stream(file, "input", &profile, &warnings);
		// Touch every byte so that a wrong size or row layout shows up under the sanitizer.
		uint8 sum = 0;
		const uint8* bits = static_cast<const uint8*>(image->Bits());
		for (int32 i = 0; i < image->BitsLength(); i++)
			sum += bits[i];
		for (uint8 byte : profile)
			sum += byte;
		gSink = sum + (uint8)warnings.size();
	} catch (const imageio::ImageError&) {
	}
	std::fclose(file);
	return 0;
}
