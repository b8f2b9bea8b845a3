// The Reducer's four mappers on 1 and 16 megapixel photographs at 16 and 256 colours of the
// screen palette, each as a whole run into a new bitmap; and the palette fit at 16 and 256
// colours on the 1 megapixel photograph. The diagnostic lines go to /dev/null while timed.
#include "BenchSupport.h"

#include "../addons/Reducer/ReducerManipulatorSettings.h"
#include "../addons/Reducer/palette_generator.h"

#include <Manipulator.h>

#include <benchmark/benchmark.h>

#include <set>

namespace {

int64_t distinct_colors(const BBitmap& bitmap)
{
	std::set<uint32> colors;
	const uint32* words = static_cast<const uint32*>(bitmap.Bits());
	for (int32 i = 0; i < bitmap.BitsLength() / 4; i++)
		colors.insert(words[i] & 0x00FFFFFF);
	return (int64_t)colors.size();
}

// Arguments: dither mode, palette size, side of the photograph.
void BM_ReducerMapper(benchmark::State& state)
{
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on("Reducer");
	std::unique_ptr<BBitmap> photograph = bench::photograph((int32)state.range(2));
	std::unique_ptr<BBitmap> layer = bench::photograph(1);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
	// The record comes from the add-on, so that its own run-time type test accepts it.
	std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
	auto* fields = static_cast<ReducerManipulatorSettings*>(settings.get());
	fields->dither_mode = (int32)state.range(0);
	fields->palette_size = (int32)state.range(1);
	fields->palette_mode = 0;
	bench::QuietStandardOutput quiet;
	for (auto _ : state) {
		std::unique_ptr<BBitmap> result(
			gui->ManipulateBitmap(settings.get(), photograph.get(), nullptr, nullptr));
		benchmark::DoNotOptimize(result->Bits());
	}
	state.SetBytesProcessed(state.iterations() * photograph->BitsLength());
}

// Arguments: palette size. The 1 megapixel photograph has the number of distinct colours
// that the "distinct" counter reports (94 478 for the bundled sample).
void BM_GlaPalette(benchmark::State& state)
{
	std::unique_ptr<BBitmap> photograph = bench::photograph(bench::kOneMegapixelSide);
	state.counters["distinct"] = (double)distinct_colors(*photograph);
	bench::QuietStandardOutput quiet;
	for (auto _ : state) {
		std::unique_ptr<rgb_color[]> palette(gla_palette(photograph.get(), (int)state.range(0)));
		benchmark::DoNotOptimize(palette.get());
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
BENCHMARK(BM_GlaPalette)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
