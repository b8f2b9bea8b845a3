// The Reducer's four mappers on 1 and 16 megapixel photographs at 16 and 256 colours of the
// screen palette, each as a whole run into a new bitmap; the palette fit at 16 and 256 colours
// on the 1 megapixel photograph and on a 16 megapixel one with millions of distinct colours;
// and a whole run with the fitted palette and Floyd-Steinberg on the latter. The diagnostic
// lines go to /dev/null while timed.
#include "BenchSupport.h"

#include <palette_generator.h>

#include <Manipulator.h>
#include <PngFile.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t distinct_colors(const BBitmap& bitmap)
{
	std::vector<bool> seen(1 << 24);
	int64_t count = 0;
	const uint32* words = static_cast<const uint32*>(bitmap.Bits());
	for (int32 i = 0; i < bitmap.BitsLength() / 4; i++) {
		uint32 rgb = words[i] & 0x00FFFFFF;
		count += !seen[rgb];
		seen[rgb] = true;
	}
	return count;
}

// A side x side image with as many distinct colours as a large photograph (1.5 million at
// 4096 x 4096): the square sample photograph enlarged with bilinear weights in 1/256ths, so
// that neighbouring pixels blend into colours the sample does not have, and a little noise
// added. Fixed arithmetic: the same image on every machine.
std::unique_ptr<BBitmap> many_colored_photograph(int32 side)
{
	std::unique_ptr<BBitmap> sample = imageio::read_png(SAMPLES_FOLDER "/astronaut.png");
	const int32 last = sample->Bounds().IntegerWidth();  // a square sample
	const uint32* source = static_cast<const uint32*>(sample->Bits());
	auto image = std::make_unique<BBitmap>(BRect(0, 0, side - 1, side - 1), B_RGB32);
	uint32* target = static_cast<uint32*>(image->Bits());
	auto at = [&](int32 x, int32 y) {
		return source[(size_t)std::min(y, last) * (last + 1) + std::min(x, last)];
	};
	for (int32 y = 0; y < side; y++) {
		int32 sy = (int32)((int64_t)y * 256 * last / (side - 1));
		for (int32 x = 0; x < side; x++) {
			int32 sx = (int32)((int64_t)x * 256 * last / (side - 1));
			int32 fx = sx & 255, fy = sy & 255;
			uint32 p00 = at(sx >> 8, sy >> 8), p10 = at((sx >> 8) + 1, sy >> 8);
			uint32 p01 = at(sx >> 8, (sy >> 8) + 1), p11 = at((sx >> 8) + 1, (sy >> 8) + 1);
			uint32 word = 0xFF000000;
			for (int shift = 0; shift < 24; shift += 8) {
				int32 top =
					(int32)((p00 >> shift) & 255) * (256 - fx) + (int32)((p10 >> shift) & 255) * fx;
				int32 bottom =
					(int32)((p01 >> shift) & 255) * (256 - fx) + (int32)((p11 >> shift) & 255) * fx;
				int32 value = (top * (256 - fy) + bottom * fy + 32768) >> 16;
				// Sensor-like noise of -10 .. 10, from a hash of the position and channel.
				uint32 hash = ((uint32)(y * side + x) * 3 + (uint32)shift) * 2654435761u;
				value += (int32)((hash >> 24) % 21) - 10;
				word |= (uint32)std::clamp(value, 0, 255) << shift;
			}
			target[(size_t)y * side + x] = word;
		}
	}
	return image;
}

// Arguments: dither mode, palette size, side of the photograph.
void BM_ReducerMapper(benchmark::State& state)
{
	const int32 kScreenPalette = 0;
	bench::ReducerRun reducer =
		bench::reducer_run((int32)state.range(0), (int32)state.range(1), kScreenPalette);
	std::unique_ptr<BBitmap> photograph = bench::photograph((int32)state.range(2));
	bench::QuietStandardOutput quiet;
	for (auto _ : state) {
		std::unique_ptr<BBitmap> result(reducer.gui->ManipulateBitmap(reducer.settings.get(),
			photograph.get(), nullptr, nullptr));
		benchmark::DoNotOptimize(result->Bits());
	}
	state.SetBytesProcessed(state.iterations() * photograph->BitsLength());
}

// Arguments: palette size, side of the photograph. The "distinct" counter reports the number
// of distinct colours: 94 478 for the 1 megapixel photograph of the bundled sample.
void BM_GlaPalette(benchmark::State& state)
{
	int32 side = (int32)state.range(1);
	std::unique_ptr<BBitmap> photograph =
		side == bench::kOneMegapixelSide ? bench::photograph(side) : many_colored_photograph(side);
	state.counters["distinct"] = (double)distinct_colors(*photograph);
	bench::QuietStandardOutput quiet;
	for (auto _ : state) {
		std::unique_ptr<rgb_color[]> palette(gla_palette(photograph.get(), (int)state.range(0)));
		benchmark::DoNotOptimize(palette.get());
	}
}

// A whole run with the palette fitted to the 16 megapixel photograph of many colours, 256
// colours, Floyd-Steinberg.
void BM_ReducerFittedRun(benchmark::State& state)
{
	bench::ReducerRun reducer = bench::fitted_reducer_run();
	std::unique_ptr<BBitmap> photograph = many_colored_photograph(bench::kSixteenMegapixelSide);
	bench::QuietStandardOutput quiet;
	for (auto _ : state) {
		std::unique_ptr<BBitmap> result(reducer.gui->ManipulateBitmap(reducer.settings.get(),
			photograph.get(), nullptr, nullptr));
		benchmark::DoNotOptimize(result->Bits());
	}
}

}  // namespace

// Dither modes: 0 nearest, 1 Floyd-Steinberg, 4 preserve solids, 3 N-candidate.
BENCHMARK(BM_ReducerMapper)
	->ArgsProduct({{0, 1, 4, 3}, {16, 256}, {bench::kOneMegapixelSide}})
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReducerMapper)
	->ArgsProduct({{0, 1, 4, 3}, {16, 256}, {bench::kSixteenMegapixelSide}})
	->Iterations(1)
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlaPalette)
	->ArgsProduct({{16, 256}, {bench::kOneMegapixelSide, bench::kSixteenMegapixelSide}})
	->Iterations(1)
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReducerFittedRun)->Iterations(1)->Unit(benchmark::kMillisecond);
