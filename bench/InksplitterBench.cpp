// The Inksplitter's separation of a 1 and 16 megapixel photograph into its magenta plate,
// drawn as previews through the loaded add-on.
#include "BenchSupport.h"

#include "../addons/Inksplitter/InksplitterManipulatorSettings.h"

#include <Manipulator.h>

#include <benchmark/benchmark.h>

namespace {

void BM_Inksplitter(benchmark::State& state)
{
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on("Inksplitter");
	std::unique_ptr<BBitmap> layer = bench::photograph((int32)state.range(0));
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
	// The record comes from the add-on, so that its own run-time type test accepts it.
	std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
	static_cast<InksplitterManipulatorSettings*>(settings.get())->plate = MAGENTA_PLATE;
	gui->ChangeSettings(settings.get());
	BRegion updated;
	for (auto _ : state) {
		gui->PreviewBitmap(nullptr, true, &updated);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * layer->BitsLength());
}

}  // namespace

BENCHMARK(BM_Inksplitter)
	->Arg(bench::kOneMegapixelSide)
	->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
