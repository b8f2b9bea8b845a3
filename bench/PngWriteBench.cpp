// Writing results as PNG: the encoder (layout survey, filters, compression) on the results of
// Grayscale, Contourer, Teq and the Reducer (256 fitted colours, Floyd-Steinberg) for the
// bundled 600 x 400 sample and for it scaled up to 16 megapixels, reporting the bytes written;
// the same results under other levels and filters, which is how the defaults were chosen; on 1,
// 2, 4 and 8 threads; and the whole write_png with its sync to disk. Then reading: the 16 megapixel results' files
// decoded by our reader and, for comparison, by libpng row by row into the same bitmap.
#include "BenchSupport.h"

#include <Manipulator.h>
#include <PngEncoding.h>
#include <PngFile.h>

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

// The sample scaled up 8.16 times to 4896 x 3264 pixels.
const int32 kScaledWidth = 4896;
const int32 kScaledHeight = 3264;

uint32 blend_channels(uint32 a, uint32 b, float weight)
{
	uint32 word = 0;
	for (int32 shift = 0; shift < 32; shift += 8) {
		float low = (float)((a >> shift) & 0xFF);
		float high = (float)((b >> shift) & 0xFF);
		word |= (uint32)(low + (high - low) * weight + 0.5f) << shift;
	}
	return word;
}

// The bundled sample, or it scaled up bilinearly: a smooth photograph of many colours.
std::unique_ptr<BBitmap> scaled_sample(bool large)
{
	std::unique_ptr<BBitmap> sample = imageio::read_png(SAMPLES_FOLDER "/coffee.png");
	if (!large)
		return sample;
	int32 width = sample->Bounds().IntegerWidth() + 1;
	int32 height = sample->Bounds().IntegerHeight() + 1;
	auto image =
		std::make_unique<BBitmap>(BRect(0, 0, kScaledWidth - 1, kScaledHeight - 1), B_RGB32);
	const uint32* source = static_cast<const uint32*>(sample->Bits());
	uint32* target = static_cast<uint32*>(image->Bits());
	for (int32 y = 0; y < kScaledHeight; y++) {
		float sy = std::max(0.0f, (y + 0.5f) * height / kScaledHeight - 0.5f);
		int32 y0 = std::min((int32)sy, height - 1);
		int32 y1 = std::min(y0 + 1, height - 1);
		for (int32 x = 0; x < kScaledWidth; x++) {
			float sx = std::max(0.0f, (x + 0.5f) * width / kScaledWidth - 0.5f);
			int32 x0 = std::min((int32)sx, width - 1);
			int32 x1 = std::min(x0 + 1, width - 1);
			uint32 top = blend_channels(source[y0 * width + x0], source[y0 * width + x1], sx - x0);
			uint32 bottom =
				blend_channels(source[y1 * width + x0], source[y1 * width + x1], sx - x0);
			target[(size_t)y * kScaledWidth + x] = blend_channels(top, bottom, sy - y0);
		}
	}
	return image;
}

std::unique_ptr<BBitmap> one_shot_result(const std::string& addOnName, const BBitmap& photograph)
{
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on(addOnName);
	auto layer = std::make_unique<BBitmap>(&photograph);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
	return layer;
}

// 256 colours fitted to the image, Floyd-Steinberg dithering.
std::unique_ptr<BBitmap> reducer_result(const BBitmap& photograph)
{
	bench::ReducerRun reducer = bench::fitted_reducer_run();
	bench::QuietStandardOutput quiet;
	auto input = std::make_unique<BBitmap>(&photograph);
	BBitmap* result =
		reducer.gui->ManipulateBitmap(reducer.settings.get(), input.get(), nullptr, nullptr);
	// The result is either the input, reduced in place, or a new bitmap.
	if (result == input.get())
		return input;
	return std::unique_ptr<BBitmap>(result);
}

// Each result is made once and kept for every benchmark that asks for it.
const BBitmap& result_of(const std::string& name, bool large)
{
	static std::map<std::pair<std::string, bool>, std::unique_ptr<BBitmap>> results;
	std::unique_ptr<BBitmap>& slot = results[{name, large}];
	if (slot == nullptr) {
		std::unique_ptr<BBitmap> photograph = scaled_sample(large);
		slot = name == "Reducer" ? reducer_result(*photograph) : one_shot_result(name, *photograph);
	}
	return *slot;
}

void report(benchmark::State& state, const BBitmap& bitmap, const imageio::EncodedPng& image)
{
	state.counters["bytes"] = (double)image.compressed.size();
	state.counters["colorType"] = image.layout.colorType;
	state.counters["bitDepth"] = image.layout.bitDepth;
	state.SetBytesProcessed(state.iterations() * bitmap.BitsLength());
}

// Argument: 1 for the 16 megapixel result, 0 for the sample's.
void BM_EncodePng(benchmark::State& state, const char* name)
{
	const BBitmap& bitmap = result_of(name, state.range(0) != 0);
	imageio::EncodedPng image;
	for (auto _ : state) {
		image = imageio::encode_png_image(bitmap);
		benchmark::DoNotOptimize(image.compressed.data());
	}
	report(state, bitmap, image);
}

// Arguments: deflate level and filter (PngFilter's order), on the 16 megapixel result.
void BM_EncodePngWith(benchmark::State& state, const char* name)
{
	const BBitmap& bitmap = result_of(name, true);
	imageio::PngCompression compression;
	compression.level = (int)state.range(0);
	compression.filter = (imageio::PngFilter)state.range(1);
	imageio::EncodedPng image;
	for (auto _ : state) {
		image = imageio::encode_png_image(bitmap, &compression);
		benchmark::DoNotOptimize(image.compressed.data());
	}
	report(state, bitmap, image);
}

// Arguments: threads, on the 16 megapixel result with the default level and filter; the bytes
// are the same for every count.
void BM_EncodePngThreads(benchmark::State& state, const char* name)
{
	const BBitmap& bitmap = result_of(name, true);
	imageio::EncodedPng probe = imageio::encode_png_image(bitmap);
	imageio::PngCompression compression = probe.compression;
	compression.threads = (int)state.range(0);
	imageio::EncodedPng image;
	for (auto _ : state) {
		image = imageio::encode_png_image(bitmap, &compression);
		benchmark::DoNotOptimize(image.compressed.data());
	}
	report(state, bitmap, image);
}

// The whole write of the 16 megapixel result: encoding, the file, its sync and rename.
void BM_WritePng(benchmark::State& state, const char* name)
{
	const BBitmap& bitmap = result_of(name, true);
	std::string path = (std::filesystem::temp_directory_path()
		/ ("png-write-bench-" + std::to_string(getpid()) + ".png"))
						   .string();
	for (auto _ : state)
		imageio::write_png(path, bitmap);
	state.counters["bytes"] = (double)std::filesystem::file_size(path);
	std::remove(path.c_str());
}

// The PNG file of the 16 megapixel result, made once.
const std::vector<uint8>& file_of(const std::string& name)
{
	static std::map<std::string, std::vector<uint8>> files;
	std::vector<uint8>& file = files[name];
	if (file.empty()) {
		std::string path = (std::filesystem::temp_directory_path()
			/ ("png-read-bench-" + std::to_string(getpid()) + ".png"))
							   .string();
		imageio::write_png(path, result_of(name, true));
		FILE* stream = std::fopen(path.c_str(), "rb");
		file.resize(std::filesystem::file_size(path));
		if (std::fread(file.data(), 1, file.size(), stream) != file.size())
			std::abort();
		std::fclose(stream);
		std::remove(path.c_str());
	}
	return file;
}

void BM_DecodePng(benchmark::State& state, const char* name)
{
	const std::vector<uint8>& file = file_of(name);
	for (auto _ : state) {
		std::unique_ptr<BBitmap> bitmap = imageio::decode_png(file.data(), file.size(), name);
		benchmark::DoNotOptimize(bitmap->Bits());
	}
	state.counters["bytes"] = (double)file.size();
}

struct MemoryReader {
	const uint8* data;
	size_t size;
	size_t position;
};

void read_memory(png_structp png, png_bytep target, png_size_t length)
{
	MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
	if (length > reader->size - reader->position)
		png_error(png, "truncated");
	std::memcpy(target, reader->data + reader->position, length);
	reader->position += length;
}

// libpng with zlib's inflate, expanding every layout to blue, green, red, alpha.
void BM_DecodePngWithLibpng(benchmark::State& state, const char* name)
{
	const std::vector<uint8>& file = file_of(name);
	for (auto _ : state) {
		MemoryReader reader{file.data(), file.size(), 0};
		png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		png_set_read_fn(png, &reader, read_memory);
		png_read_info(png, info);
		png_byte colorType = png_get_color_type(png, info);
		if (colorType == PNG_COLOR_TYPE_PALETTE)
			png_set_palette_to_rgb(png);
		if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
			png_set_expand_gray_1_2_4_to_8(png);
		if (png_get_valid(png, info, PNG_INFO_tRNS))
			png_set_tRNS_to_alpha(png);
		if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
			png_set_gray_to_rgb(png);
		png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
		png_set_bgr(png);
		png_read_update_info(png, info);
		png_uint_32 width = png_get_image_width(png, info);
		png_uint_32 height = png_get_image_height(png, info);
		auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
		for (png_uint_32 y = 0; y < height; y++) {
			png_read_row(png,
				static_cast<png_bytep>(bitmap->Bits()) + (size_t)y * bitmap->BytesPerRow(),
				nullptr);
		}
		png_read_end(png, nullptr);
		png_destroy_read_struct(&png, &info, nullptr);
		benchmark::DoNotOptimize(bitmap->Bits());
	}
	state.counters["bytes"] = (double)file.size();
}

}  // namespace

#define EACH_RESULT(bench, ...)                                                                    \
	BENCHMARK_CAPTURE(bench, Grayscale, "Grayscale") __VA_ARGS__;                                  \
	BENCHMARK_CAPTURE(bench, Contourer, "Contourer") __VA_ARGS__;                                  \
	BENCHMARK_CAPTURE(bench, Teq, "Teq") __VA_ARGS__;                                              \
	BENCHMARK_CAPTURE(bench, Reducer, "Reducer") __VA_ARGS__

EACH_RESULT(BM_EncodePng, ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond));
EACH_RESULT(BM_EncodePngWith,
				->ArgsProduct({{1, 2, 3, 6}, {0, 1, 2, 4, 5}})
				->Iterations(1)
				->Unit(benchmark::kMillisecond));
EACH_RESULT(BM_EncodePngThreads,
				->Arg(1)
				->Arg(2)
				->Arg(4)
				->Arg(8)
				->UseRealTime()
				->Unit(benchmark::kMillisecond));
EACH_RESULT(BM_WritePng, ->Unit(benchmark::kMillisecond));
EACH_RESULT(BM_DecodePng, ->Unit(benchmark::kMillisecond));
EACH_RESULT(BM_DecodePngWithLibpng, ->Unit(benchmark::kMillisecond));
