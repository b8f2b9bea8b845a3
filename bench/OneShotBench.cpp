// The one-shot add-ons over a whole layer, each through its factory as the host runs it, beside
// a plain memcpy of the same buffer: the ratio shows how close a pass runs to the memory limit.
#include "BenchSupport.h"

#include <Manipulator.h>
#include <PlatformTesting.h>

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

// The Contourer's frame copy: the layer one pixel larger on every side, its edges repeated.
void BM_FrameCopy(benchmark::State& state)
{
	int32 side = (int32)state.range(0);
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on("Contourer");
	std::unique_ptr<BBitmap> layer = bench::photograph(side);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	for (auto _ : state) {
		std::unique_ptr<BBitmap> framed(manipulator->DuplicateBitmap(layer.get(), -1, false));
		benchmark::DoNotOptimize(framed->Bits());
	}
	state.SetBytesProcessed(state.iterations() * layer->BitsLength());
}

// One ManipulateBitmap call a run on a fresh copy of the photograph, without selection or
// status bar; the copy is not timed.
void BM_OneShot(benchmark::State& state, const char* addOnName)
{
	int32 side = (int32)state.range(0);
	std::unique_ptr<host::AddOn> addOn = bench::load_add_on(addOnName);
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

// An add-on with get_system_info reporting one processor, to set beside its run on every
// allowed processor.
void BM_OneShotOneThread(benchmark::State& state, const char* addOnName)
{
	platform_set_cpu_count(1);
	BM_OneShot(state, addOnName);
	platform_set_cpu_count(0);
}

}  // namespace

#define ONE_SHOT_SIZES                                                                             \
	->Arg(bench::kOneMegapixelSide)                                                                \
		->Arg(bench::kSixteenMegapixelSide)                                                        \
		->Unit(benchmark::kMillisecond)

BENCHMARK(BM_Memcpy) ONE_SHOT_SIZES;
BENCHMARK(BM_FrameCopy) ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShot, Grayscale, "Grayscale") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShotOneThread, Grayscale, "Grayscale") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShot, Histostretcher, "Histostretcher") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShotOneThread, Histostretcher, "Histostretcher") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShot, Contourer, "Contourer") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShotOneThread, Contourer, "Contourer") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShot, Radialwarper, "Radialwarper") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShotOneThread, Radialwarper, "Radialwarper") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShot, Teq, "Teq") ONE_SHOT_SIZES;
BENCHMARK_CAPTURE(BM_OneShotOneThread, Teq, "Teq") ONE_SHOT_SIZES;
