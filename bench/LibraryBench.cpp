// The image-processing library's routines on 1 and 16 megapixel photographs: the Gaussian blur
// at radius 10 on the calling thread and on 1, 2, 4 and 8 workers, the contrast-limited
// equalization of the Teq add-on, and building the distance metric's tables.
#include "BenchSupport.h"

#include <ColorDistanceMetric.h>
#include <ImageProcessingLibrary.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const float kBlurRadius = 10.0f;

// Runs `pass` on a fresh copy of the photograph every iteration; the copy is not timed.
template <class Pass>
void time_pass(benchmark::State& state, Pass pass)
{
	std::unique_ptr<BBitmap> source = bench::photograph((int32)state.range(0));
	BBitmap layer(source.get());
	for (auto _ : state) {
		state.PauseTiming();
		std::memcpy(layer.Bits(), source->Bits(), source->BitsLength());
		state.ResumeTiming();
		pass(&layer);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * source->BitsLength());
}

void BM_GaussianBlur(benchmark::State& state)
{
	time_pass(state,
		[](BBitmap* layer) { ImageProcessingLibrary().gaussian_blur(layer, kBlurRadius); });
}

void BM_GaussianBlurThreaded(benchmark::State& state)
{
	int32 threads = (int32)state.range(1);
	time_pass(state, [threads](BBitmap* layer) {
		ImageProcessingLibrary().gaussian_blur(layer, kBlurRadius, threads);
	});
}

void BM_GrayscaleClteq(benchmark::State& state)
{
	time_pass(state,
		[](BBitmap* layer) { ImageProcessingLibrary().grayscale_clteq(layer, 16, 5); });
}

// The first instance builds both tables, the last frees them: one build per iteration.
void BM_DistanceTables(benchmark::State& state)
{
	for (auto _ : state) {
		ColorDistanceMetric metric;
		benchmark::DoNotOptimize(ColorDistanceMetric::sqrt_table);
	}
}

}  // namespace

BENCHMARK(BM_GaussianBlur)
	->Arg(bench::kOneMegapixelSide)
	->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianBlurThreaded)
	->ArgsProduct({{bench::kOneMegapixelSide, bench::kSixteenMegapixelSide}, {1, 2, 4, 8}})
	->Unit(benchmark::kMillisecond)
	->UseRealTime();
BENCHMARK(BM_GrayscaleClteq)
	->Arg(bench::kOneMegapixelSide)
	->Arg(bench::kSixteenMegapixelSide)
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistanceTables)->Unit(benchmark::kMicrosecond);
