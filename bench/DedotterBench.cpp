// The Dedotter's pass in both modes at block sizes 2, 4, 16 and 32 on a 1 and a 16 megapixel
// photograph, drawn as previews. Up to 16 pixels a side a window adds its column sums one by
// one, so the cost grows a little with the block size; beyond that the window slides.
#include "BenchSupport.h"

#include <DedotterManipulatorSettings.h>

#include <benchmark/benchmark.h>

namespace {

void BM_Dedotter(benchmark::State& state)
{
	bench::measure_previews(state, "Dedotter", (int32)state.range(2),
		[&state](ManipulatorSettings* settings) {
			auto* fields = static_cast<DedotterManipulatorSettings*>(settings);
			fields->block_size = (int32)state.range(0);
			fields->reduce_resolution = state.range(1) != 0;
		});
}

}  // namespace

// Arguments: block size, 0 for the sliding mode or 1 for tiles, the photograph's side.
BENCHMARK(BM_Dedotter)
	->ArgsProduct(
		{{2, 4, 16, 32}, {0, 1}, {bench::kOneMegapixelSide, bench::kSixteenMegapixelSide}})
	->Unit(benchmark::kMillisecond);
