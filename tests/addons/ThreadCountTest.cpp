// Every add-on whose pass runs on several threads, through the loader: the same words on 1, 2,
// 3 and 8 processors, and on 8 when one of the thread starts fails.
#include "TestCommon.h"

#include <DedotterManipulatorSettings.h>
#include <InksplitterManipulatorSettings.h>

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

// Sets an interactive add-on's settings record before the run.
typedef void (*SetUpSettings)(ManipulatorSettings* settings);

template <int32 BlockSize, bool ReduceResolution>
void dedotter_settings(ManipulatorSettings* settings)
{
	auto* fields = static_cast<DedotterManipulatorSettings*>(settings);
	fields->block_size = BlockSize;
	fields->reduce_resolution = ReduceResolution;
}

void magenta_plate(ManipulatorSettings* settings)
{
	static_cast<InksplitterManipulatorSettings*>(settings)->plate = MAGENTA_PLATE;
}

void default_settings(ManipulatorSettings*) {}

struct Case {
	const char* name;
	const char* addOn;
	SetUpSettings setUp;  // NULL for the one-shot add-ons
};

const Case kCases[] = {
	{"Grayscale", "Grayscale", nullptr},
	{"Histostretcher", "Histostretcher", nullptr},
	{"Contourer", "Contourer", nullptr},
	{"Teq", "Teq", nullptr},
	{"Radialwarper", "Radialwarper", nullptr},
	{"DedotterSliding", "Dedotter", dedotter_settings<5, false>},
	{"DedotterSlidingLargeBlock", "Dedotter", dedotter_settings<70, false>},
	{"DedotterTiles", "Dedotter", dedotter_settings<6, true>},
	{"Inksplitter", "Inksplitter", magenta_plate},
	{"Interference", "Interference", default_settings},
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
	if (c.setUp == nullptr) {
		manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
		words = test::words_of(*layer);
	} else {
		auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
		std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
		c.setUp(settings.get());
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
