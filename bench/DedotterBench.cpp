// The Dedotter's pass in both modes at block sizes 2, 4 and 16 on a 1 megapixel photograph,
// drawn as previews. The sliding mode's running sums keep its cost flat in the block size.
#include "BenchSupport.h"

#include "../addons/Dedotter/DedotterManipulatorSettings.h"

#include <Manipulator.h>

#include <benchmark/benchmark.h>

namespace {

void BM_Dedotter(benchmark::State& state)
{
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on("Dedotter");
	std::unique_ptr<BBitmap> layer = bench::photograph(bench::kOneMegapixelSide);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
	// The record comes from the add-on, so that its own run-time type test accepts it.
	std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
	auto* fields = static_cast<DedotterManipulatorSettings*>(settings.get());
	fields->block_size = (int32)state.range(0);
	fields->reduce_resolution = state.range(1) != 0;
	gui->ChangeSettings(settings.get());
	BRegion updated;
	for (auto _ : state) {
		gui->PreviewBitmap(nullptr, true, &updated);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * layer->BitsLength());
}

}  // namespace

// Arguments: block size, then 0 for the sliding mode or 1 for tiles.
BENCHMARK(BM_Dedotter)->ArgsProduct({{2, 4, 16}, {0, 1}})->Unit(benchmark::kMillisecond);
