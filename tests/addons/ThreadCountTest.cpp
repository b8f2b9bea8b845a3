// Every add-on whose pass runs on several threads, through the loader: the same words on 1, 2,
// 3 and 8 processors, and on 8 when one of the thread starts fails. The add-ons are those built
// (the add-on folder, those of ADDON_HOST_ADDONS, and the skeletons), with a table of the
// settings each is run with; an add-on without a row is run with its defaults, and
// EveryBuiltAddOnHasARow names it.
#include "TestCommon.h"

#include <DedotterManipulatorSettings.h>
#include <InksplitterManipulatorSettings.h>
#include <ReducerManipulatorSettings.h>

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

// A palette of 256 fitted to the image, whose fit searches on threads, and Floyd-Steinberg.
void fitted_palette(ManipulatorSettings* settings)
{
	auto* fields = static_cast<ReducerManipulatorSettings*>(settings);
	fields->palette_mode = 1;
	fields->palette_size = 256;
	fields->dither_mode = 1;
}

// One run of the table: the add-on, a name for its settings, and what sets them (NULL for the
// defaults, and for the one-shot add-ons).
struct Row {
	const char* addOn;
	const char* variant;
	SetUpSettings setUp;
	bool threaded;  // false: the add-on runs on one thread, and no case is made for it
};

const Row kRows[] = {
	{"Grayscale", "", nullptr, true},
	{"Histostretcher", "", nullptr, true},
	{"Contourer", "", nullptr, true},
	{"Teq", "", nullptr, true},
	{"Radialwarper", "", nullptr, true},
	{"Dedotter", "Sliding", dedotter_settings<5, false>, true},
	{"Dedotter", "SlidingLargeBlock", dedotter_settings<70, false>, true},
	{"Dedotter", "Tiles", dedotter_settings<6, true>, true},
	{"Inksplitter", "", magenta_plate, true},
	{"Interference", "", nullptr, true},
	{"Reducer", "FittedPalette", fitted_palette, true},
	{"OneShotSkeleton", "", nullptr, true},
	{"InteractiveSkeleton", "", nullptr, false},
};

// A case: a row of a built add-on, with the add-on's path.
struct Case {
	std::string name;
	std::string path;
	SetUpSettings setUp;
};

void PrintTo(const Case& c, std::ostream* out)
{
	*out << c.name;
}

bool has_a_row(const std::string& addOn)
{
	for (const Row& row : kRows) {
		if (addOn == row.addOn)
			return true;
	}
	return false;
}

// The threaded rows of every built add-on, and its defaults for one without a row.
std::vector<Case> built_cases()
{
	std::vector<Case> cases;
	for (const test::BuiltAddOn& built : test::built_add_ons({SKELETON_ADDON_FOLDER})) {
		if (!has_a_row(built.file))
			cases.push_back({built.file + "Defaults", built.path, nullptr});
		for (const Row& row : kRows) {
			if (built.file == row.addOn && row.threaded)
				cases.push_back({built.file + row.variant, built.path, row.setUp});
		}
	}
	return cases;
}

// The words of the add-on's result on the scene with get_system_info reporting `processors`.
std::vector<uint32> result_on(const Case& c, int32 processors)
{
	std::string error;
	std::unique_ptr<host::AddOn> addOn = host::load_add_on(c.path, &error);
	EXPECT_NE(addOn, nullptr) << error;
	if (addOn == nullptr)
		return {};
	std::unique_ptr<BBitmap> layer = test::make_bitmap(kWidth, kHeight, scene);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	platform_set_cpu_count(processors);
	std::vector<uint32> words;
	auto* gui = dynamic_cast<WindowGUIManipulator*>(manipulator.get());
	if (gui == nullptr) {
		manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
		words = test::words_of(*layer);
	} else {
		std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
		if (c.setUp != nullptr)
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

TEST(ThreadCountTableTest, EveryBuiltAddOnHasARow)
{
	for (const test::BuiltAddOn& built : test::built_add_ons({SKELETON_ADDON_FOLDER})) {
		EXPECT_TRUE(has_a_row(built.file))
			<< built.file << " has no row in kRows of " << __FILE__ << ": it was run as "
			<< built.file << "Defaults; add the settings that reach its threads, or a row "
			<< "saying it runs on one thread";
	}
}

INSTANTIATE_TEST_SUITE_P(AddOns, ThreadCountTest, testing::ValuesIn(built_cases()),
	[](const testing::TestParamInfo<Case>& info) { return info.param.name; });
