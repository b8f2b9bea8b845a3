// The Interference pattern over a whole 1 and 16 megapixel layer with the centres where a
// fresh manipulator puts them, in the add-on's form (squares taken once per column and row, each
// wave once per distinct pair of squares into a table the two waves share, no root or sine
// where a wave is dead) and in the plain form (four pow calls and two sines a pixel). The
// add-on's MakeInterference is the first around its stop watch.
#include "BenchSupport.h"

#include <InterferencePattern.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

typedef void (*PatternPass)(PatternPlane, const PatternArea&, const Selection*,
	const InterferenceManipulatorSettings&);

void run_pattern(benchmark::State& state, PatternPass pass)
{
	int32 side = (int32)state.range(0);
	std::vector<uint32> words((size_t)side * side, 0xFF000000);
	InterferenceManipulatorSettings settings;
	float middle = (side - 1) * 0.5f;
	settings.center_1 = BPoint(middle, middle - 50);
	settings.center_2 = BPoint(middle, middle + 50);
	PatternArea area = {0, 0, side - 1, side - 1};
	for (auto _ : state) {
		pass({words.data(), side}, area, nullptr, settings);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * (int64)words.size());
}

void BM_Interference(benchmark::State& state)
{
	run_pattern(state, paint_interference);
}

void BM_InterferencePlain(benchmark::State& state)
{
	run_pattern(state, paint_interference_plain);
}

}  // namespace

BENCHMARK(BM_Interference)
	->Arg(bench::kOneMegapixelSide)
	->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterferencePlain)
	->Arg(bench::kOneMegapixelSide)
	->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
