/*
 * Prepares what the benchmarks run on: layers filled from a sample photograph, loaded add-ons, a
 * timed preview loop and ready-made Reducer settings. Both the preview loop and reducer_run go
 * through load_add_on and photograph, then reach the settings through the add-on's GUI
 * manipulator.
 */
#include "BenchSupport.h"

#include <ReducerManipulatorSettings.h>

#include <PngFile.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

// Folds a position of zero or more into 0 .. size - 1, running forwards and then backwards, so
// that repeats meet without a seam. With size 4, positions 0 to 7 give 0, 1, 2, 3, 3, 2, 1, 0.
int32 mirrored(int32 position, int32 size)
{
	int32 period = 2 * size;
	int32 p = position % period;
	return p < size ? p : period - 1 - p;
}

}  // namespace

std::unique_ptr<BBitmap> photograph(int32 side)
{
	std::unique_ptr<BBitmap> sample = imageio::read_png(SAMPLES_FOLDER "/coffee.png");
	int32 width = sample->Bounds().IntegerWidth() + 1;
	int32 height = sample->Bounds().IntegerHeight() + 1;
	auto image = std::make_unique<BBitmap>(BRect(0, 0, side - 1, side - 1), B_RGB32);
	const uint32* source = static_cast<const uint32*>(sample->Bits());
	uint32* target = static_cast<uint32*>(image->Bits());
	for (int32 y = 0; y < side; y++) {
		// Rows are addressed as exactly `width` words, which relies on four-byte pixels and rows
		// without padding.
		const uint32* row = source + (size_t)mirrored(y, height) * width;
		for (int32 x = 0; x < side; x++)
			target[(size_t)y * side + x] = row[mirrored(x, width)];
	}
	return image;
}

std::unique_ptr<host::AddOn> load_add_on(const std::string& name)
{
	std::string error;
	std::unique_ptr<host::AddOn> addOn =
		host::load_add_on(std::string(ADDON_FOLDER) + "/" + name + ".so", &error);
	// A benchmark cannot go on without its add-on, so a failed load prints the reason and ends the
	// process.
	if (addOn == nullptr) {
		std::fprintf(stderr, "%s\n", error.c_str());
		std::abort();
	}
	return addOn;
}

void measure_previews(benchmark::State& state, const std::string& name, int32 side,
	const std::function<void(ManipulatorSettings*)>& adjust)
{
	std::unique_ptr<host::AddOn> addOn = load_add_on(name);
	std::unique_ptr<BBitmap> layer = photograph(side);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	// The cast is unchecked: `name` must be an add-on whose manipulator is a WindowGUIManipulator.
	auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
	std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
	adjust(settings.get());
	gui->ChangeSettings(settings.get());
	BRegion updated;
	// Loading, building the layer and applying the settings stay outside the loop, so only the
	// previews are timed.
	for (auto _ : state) {
		gui->PreviewBitmap(nullptr, true, &updated);
		// Makes the compiler treat the pixels as read, so the preview's writes are not optimized
		// away.
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * layer->BitsLength());
}

// Text already buffered is flushed first so that it still reaches the real output. The redirection
// works on the descriptor, so it also covers output printed by add-ons in this process.
QuietStandardOutput::QuietStandardOutput()
{
	std::fflush(stdout);
	fSaved = dup(STDOUT_FILENO);
	int null = open("/dev/null", O_WRONLY);
	dup2(null, STDOUT_FILENO);
	close(null);
}

QuietStandardOutput::~QuietStandardOutput()
{
	// Flushes while the descriptor still leads to /dev/null; after the restore, the buffered text
	// would appear on the real output.
	std::fflush(stdout);
	dup2(fSaved, STDOUT_FILENO);
	close(fSaved);
}

ReducerRun reducer_run(int32 ditherMode, int32 paletteSize, int32 paletteMode)
{
	ReducerRun reducer;
	reducer.addOn = load_add_on("Reducer");
	// A layer of one pixel is enough to create the manipulator and obtain its settings.
	reducer.layer = photograph(1);
	reducer.manipulator = reducer.addOn->Instantiate(reducer.layer.get());
	// `gui` points to the same object as `manipulator` and does not own it, while `settings` owns
	// its record.
	reducer.gui = static_cast<WindowGUIManipulator*>(reducer.manipulator.get());
	reducer.settings.reset(reducer.gui->ReturnSettings());
	auto* fields = static_cast<ReducerManipulatorSettings*>(reducer.settings.get());
	fields->dither_mode = ditherMode;
	fields->palette_size = paletteSize;
	fields->palette_mode = paletteMode;
	return reducer;
}

ReducerRun fitted_reducer_run()
{
	const int32 kFloydSteinberg = 1;
	const int32 kFittedPalette = 1;
	return reducer_run(kFloydSteinberg, 256, kFittedPalette);
}

}  // namespace bench
