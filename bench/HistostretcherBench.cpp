// The Histostretcher add-on over a whole layer, on 1 and 16 megapixel photographs.
#include "BenchSupport.h"

#include <Manipulator.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Times one in-place pass of the add-on per iteration, each on pixels restored from an untouched
// photograph.
void BM_Histostretcher(benchmark::State& state)
{
	int32 side = (int32)state.range(0);
	// Declared before the manipulator, so destroyed after it: the manipulator's code lives in the
	// add-on.
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on("Histostretcher");
	std::unique_ptr<BBitmap> source = bench::photograph(side);
	BBitmap layer(source.get());
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
	for (auto _ : state) {
		state.PauseTiming();
		// Otherwise the second pass would start from the first one's output.
		std::memcpy(layer.Bits(), source->Bits(), source->BitsLength());
		state.ResumeTiming();
		manipulator->ManipulateBitmap(&layer, nullptr, nullptr);
		benchmark::ClobberMemory();
	}
	// One layer's bytes per pass; the untimed copy is not counted.
	state.SetBytesProcessed(state.iterations() * source->BitsLength());
}

}  // namespace

BENCHMARK(BM_Histostretcher)->Arg(bench::kOneMegapixelSide)->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
