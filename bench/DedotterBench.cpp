// The Dedotter's pass in both modes at block sizes 2, 4 and 16 on a 1 megapixel photograph,
// drawn as previews. The sliding mode's running sums keep its cost flat in the block size.
#include "BenchSupport.h"

#include <DedotterManipulatorSettings.h>

#include <benchmark/benchmark.h>

namespace {

void BM_Dedotter(benchmark::State& state)
{
	bench::measure_previews(state, "Dedotter", bench::kOneMegapixelSide,
		[&state](ManipulatorSettings* settings) {
			auto* fields = static_cast<DedotterManipulatorSettings*>(settings);
			fields->block_size = (int32)state.range(0);
			fields->reduce_resolution = state.range(1) != 0;
		});
}

}  // namespace

// Arguments: block size, then 0 for the sliding mode or 1 for tiles.
BENCHMARK(BM_Dedotter)->ArgsProduct({{2, 4, 16}, {0, 1}})->Unit(benchmark::kMillisecond);
