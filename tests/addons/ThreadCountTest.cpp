// Every add-on whose pass runs on several threads, through the loader: the same words on 1, 2,
// 3 and 8 processors, and on 8 when one of the thread starts fails.
#include "TestCommon.h"

#include <DedotterManipulatorSettings.h>

#include <Manipulator.h>
#include <PlatformTesting.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Sizes with many bands of rows and a last band of another height.
const int32 kWidth = 301;
const int32 kHeight = 263;

// Red spans 40 .. 189 but for the last pixel's 10, so that the Histostretcher's ranges of
// runs of words differ and must be joined.
uint32 scene(int32 x, int32 y)
{
	uint32 r = x == kWidth - 1 && y == kHeight - 1 ? 10 : 40 + (uint32)(x * 7 + y * 3) % 150;
	uint32 g = (uint32)((x * y) >> 3) & 0xFF;
	uint32 b = (uint32)((x - 2 * y) * 5) & 0xFF;
	return test::argb(255, r, g, b);
}

struct Case {
	const char* name;
	const char* addOn;
	int32 blockSize;  // for the Dedotter: its settings; 0 for the one-shot add-ons
	bool reduceResolution;
};

const Case kCases[] = {
	{"Grayscale", "Grayscale", 0, false},
	{"Histostretcher", "Histostretcher", 0, false},
	{"Contourer", "Contourer", 0, false},
	{"Teq", "Teq", 0, false},
	{"Radialwarper", "Radialwarper", 0, false},
	{"DedotterSliding", "Dedotter", 5, false},
	{"DedotterSlidingLargeBlock", "Dedotter", 70, false},
	{"DedotterTiles", "Dedotter", 6, true},
};

// The words of the add-on's result on the scene with get_system_info reporting `processors`.
std::vector<uint32> result_on(const Case& c, int32 processors)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on(c.addOn);
	if (addOn == nullptr)
		return {};
	std::unique_ptr<BBitmap> layer = test::make_bitmap(kWidth, kHeight, scene);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	platform_set_cpu_count(processors);
	std::vector<uint32> words;
	if (c.blockSize == 0) {
		manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
		words = test::words_of(*layer);
	} else {
		auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
		std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
		auto* fields = static_cast<DedotterManipulatorSettings*>(settings.get());
		fields->block_size = c.blockSize;
		fields->reduce_resolution = c.reduceResolution;
		// Into a bitmap of its own, as the host runs it; the result is a new bitmap.
		std::unique_ptr<BBitmap> other = test::make_bitmap(kWidth, kHeight, scene);
		std::unique_ptr<BBitmap> result(
			gui->ManipulateBitmap(settings.get(), other.get(), nullptr, nullptr));
		if (result.get() == other.get())
			result.release();  // the add-on's choice; still its words
		words = test::words_of(*other);
		if (result != nullptr)
			words = test::words_of(*result);
	}
	platform_set_cpu_count(0);
	return words;
}

class ThreadCountTest : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ThreadCountTest, EveryProcessorCountGivesTheSameWords)
{
	const Case& c = GetParam();
	std::vector<uint32> expected = result_on(c, 1);
	ASSERT_EQ(expected.size(), (size_t)kWidth * kHeight);
	for (int32 processors : {2, 3, 8})
		EXPECT_EQ(result_on(c, processors), expected) << processors << " processors";
	platform_fail_thread_start(3);
	std::vector<uint32> failing = result_on(c, 8);
	platform_fail_thread_start(0);
	EXPECT_EQ(failing, expected) << "8 processors, the third thread start failing";
}

INSTANTIATE_TEST_SUITE_P(AddOns, ThreadCountTest, testing::ValuesIn(kCases),
	[](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
