// Images and add-ons for the benchmarks.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <AddOnLoader.h>
#include <Bitmap.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace bench {

// Side lengths of the 1 and 16 megapixel images.
const int32 kOneMegapixelSide = 1024;
const int32 kSixteenMegapixelSide = 4096;

// A side x side photograph: the bundled sample repeated, mirrored at every copy's edge so
// that no seams appear.
std::unique_ptr<BBitmap> photograph(int32 side);

// The add-on <name>.so of the build; aborts when it does not load.
std::unique_ptr<host::AddOn> load_add_on(const std::string& name);

// Times PreviewBitmap of the interactive add-on `name` on a side x side photograph, with
// settings that `adjust` sets on a record of the add-on's own type (it comes from the add-on,
// so that the add-on's run-time type test accepts it).
void measure_previews(benchmark::State& state, const std::string& name, int32 side,
	const std::function<void(ManipulatorSettings*)>& adjust);

// The Reducer made for a 1 x 1 layer (so that no preview of it can stand for the result) and a
// settings record of its own (so that its run-time type test accepts it);
// `gui->ManipulateBitmap(settings.get(), bitmap, ...)` runs it on any bitmap.
struct ReducerRun {
	std::unique_ptr<host::AddOn> addOn;  // first made, last gone
	std::unique_ptr<BBitmap> layer;
	std::unique_ptr<Manipulator> manipulator;
	std::unique_ptr<ManipulatorSettings> settings;
	WindowGUIManipulator* gui = nullptr;
};
ReducerRun reducer_run(int32 ditherMode, int32 paletteSize, int32 paletteMode);
// A palette of 256 colours fitted to the image, and Floyd-Steinberg.
ReducerRun fitted_reducer_run();

// Sends standard output (the diagnostic lines of some add-ons) to /dev/null while it lives.
class QuietStandardOutput {
public:
	QuietStandardOutput();
	~QuietStandardOutput();
	QuietStandardOutput(const QuietStandardOutput&) = delete;
	QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
	int fSaved;
};

}  // namespace bench

#endif
