// The Inksplitter's separation of a 1 and 16 megapixel photograph into its magenta plate,
// drawn as previews through the loaded add-on.
#include "BenchSupport.h"

#include <InksplitterManipulatorSettings.h>

#include <benchmark/benchmark.h>

namespace {

void BM_Inksplitter(benchmark::State& state)
{
	bench::measure_previews(state, "Inksplitter", (int32)state.range(0),
		[](ManipulatorSettings* settings) {
			static_cast<InksplitterManipulatorSettings*>(settings)->plate = MAGENTA_PLATE;
		});
}

}  // namespace

BENCHMARK(BM_Inksplitter)
	->Arg(bench::kOneMegapixelSide)
	->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
