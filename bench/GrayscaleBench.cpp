// Grayscale over a whole layer beside a plain memcpy of the same buffer: the ratio of the two
// shows how close the conversion runs to the memory limit.
#include "BenchSupport.h"

#include <Manipulator.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_Memcpy(benchmark::State& state)
{
	int32 side = (int32)state.range(0);
	std::unique_ptr<BBitmap> source = bench::photograph(side);
	BBitmap target(source.get());
	for (auto _ : state) {
		std::memcpy(target.Bits(), source->Bits(), source->BitsLength());
		benchmark::DoNotOptimize(target.Bits());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * source->BitsLength());
}

void BM_Grayscale(benchmark::State& state)
{
	int32 side = (int32)state.range(0);
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on("Grayscale");
	std::unique_ptr<BBitmap> source = bench::photograph(side);
	BBitmap layer(source.get());
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
	for (auto _ : state) {
		state.PauseTiming();
		std::memcpy(layer.Bits(), source->Bits(), source->BitsLength());
		state.ResumeTiming();
		manipulator->ManipulateBitmap(&layer, nullptr, nullptr);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * source->BitsLength());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(bench::kOneMegapixelSide)->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grayscale)->Arg(bench::kOneMegapixelSide)->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
