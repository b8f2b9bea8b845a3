// Helpers for the tests of one-shot add-ons: a run of the command on PNG files, the sum of the
// progress a run reports, and a fixed processor count.
#ifndef TESTS_ADDONS_ONE_SHOT_RUN_H
#define TESTS_ADDONS_ONE_SHOT_RUN_H

#include <Bitmap.h>
#include <Manipulator.h>

#include <functional>
#include <memory>
#include <string>

namespace test {

// Writes `layer` (and `mask`, when given, as the --selection image) as PNG files into a
// temporary folder, runs `addon-host run ADDON` on them and returns the output read back.
// Fails the test and returns NULL when the run does not succeed.
std::unique_ptr<BBitmap> run_on_png(const std::string& addOn, const BBitmap& layer,
	const BBitmap* mask = nullptr);

// A mask image for run_on_png: white where `selected(x, y)`, black elsewhere.
std::unique_ptr<BBitmap> make_mask(int32 width, int32 height,
	const std::function<bool(int32, int32)>& selected);

// Runs `manipulator` on `layer` with the status bar of a running window and returns the sum of
// the deltas that reached the bar. The bar's maximum is raised far above 100 so that a total
// above 100 shows as it is.
float progress_sum(Manipulator& manipulator, BBitmap* layer, Selection* selection);

// Makes get_system_info report `count` processors while it lives.
class ProcessorCount {
public:
	explicit ProcessorCount(int32 count);
	~ProcessorCount();
	ProcessorCount(const ProcessorCount&) = delete;
	ProcessorCount& operator=(const ProcessorCount&) = delete;
};

}  // namespace test

#endif
