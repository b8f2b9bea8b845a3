/*
 * Runs an add-on in one of two ways, through addon-host on PNG files or by a direct call with a
 * live status bar, and fakes the processor count for a scope.
 */
#include "OneShotRun.h"

#include "TestCommon.h"

#include <PlatformTesting.h>
#include <PngFile.h>
#include <ProgressWindow.h>
#include <StatusBar.h>
#include <Window.h>

#include <gtest/gtest.h>

namespace test {

namespace {

const float kRaisedMaximum = 10000.0f;

}  // namespace

std::unique_ptr<BBitmap> run_on_png(const std::string& addOn, const BBitmap& layer,
	const BBitmap* mask)
{
	TempFolder folder;
	std::vector<std::string> arguments = {"run", addOn, folder.File("in.png"),
		folder.File("out.png"), "--no-progress"};
	imageio::write_png(folder.File("in.png"), layer);
	if (mask != nullptr) {
		imageio::write_png(folder.File("mask.png"), *mask);
		arguments.push_back("--selection");
		arguments.push_back(folder.File("mask.png"));
	}
	ProcessResult result = run_addon_host(arguments);
	// ASSERT_EQ cannot be used in a function that returns a value, so the failure is recorded here
	// and NULL returned by hand.
	EXPECT_EQ(result.status, 0) << result.err;
	if (result.status != 0)
		return nullptr;
	return imageio::read_png(folder.File("out.png"));
}

std::unique_ptr<BBitmap> make_mask(int32 width, int32 height,
	const std::function<bool(int32, int32)>& selected)
{
	return make_bitmap(width, height,
		[&selected](int32 x, int32 y) { return selected(x, y) ? 0xFFFFFFFFu : 0xFF000000u; });
}

float progress_sum(Manipulator& manipulator, BBitmap* layer, Selection* selection)
{
	host::ProgressWindow window("progress", nullptr);
	BStatusBar* bar = window.StatusBar();
	// The bar belongs to a window with its own thread, so the window is locked while the maximum
	// changes.
	bar->Window()->Lock();
	bar->SetMaxValue(kRaisedMaximum);
	bar->Window()->Unlock();
	manipulator.ManipulateBitmap(layer, selection, bar);
	window.Flush();
	return window.CurrentValue();
}

ProcessorCount::ProcessorCount(int32 count)
{
	platform_set_cpu_count(count);
}

ProcessorCount::~ProcessorCount()
{
	// Sets 0, not the count before, so an inner instance's end also ends an outer one's override.
	platform_set_cpu_count(0);
}

}  // namespace test
