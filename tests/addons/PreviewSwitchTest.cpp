// A new preview bitmap shows no drawn result yet: the add-ons that accept a drawn preview as
// it is must draw the new one on acceptance, not return it untouched.
#include "TestCommon.h"

#include <gtest/gtest.h>

namespace {

using test::make_bitmap;
using test::words_of;

std::unique_ptr<BBitmap> layer_with(uint32 seed)
{
	return make_bitmap(9, 7, [seed](int32 x, int32 y) {
		return test::argb((x * 37 + y * 11 + seed) & 0xFF, (x * 53 + seed) & 0xFF,
			(y * 71 + x * x) & 0xFF, (x * y * 29 + 7) & 0xFF);
	});
}

class PreviewSwitchTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PreviewSwitchTest, AcceptingOnANewPreviewBitmapDrawsIt)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on(GetParam());
	ASSERT_NE(addOn, nullptr);
	std::unique_ptr<BBitmap> first = layer_with(0);
	std::unique_ptr<BBitmap> second = layer_with(90);
	std::unique_ptr<BBitmap> pristine = layer_with(90);
	std::unique_ptr<Manipulator> made = addOn->Instantiate(first.get());
	GUIManipulator* manipulator = dynamic_cast<GUIManipulator*>(made.get());
	ASSERT_NE(manipulator, nullptr);
	Selection selection(first->Bounds());
	BRegion updated;
	ASSERT_EQ(manipulator->PreviewBitmap(&selection, true, &updated), 1);

	manipulator->SetPreviewBitmap(second.get());
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	std::unique_ptr<BBitmap> expected(
		manipulator->ManipulateBitmap(settings.get(), pristine.get(), &selection, nullptr));
	ASSERT_NE(expected, nullptr);
	ASSERT_NE(words_of(*expected), words_of(*pristine));  // the pass changes this layer
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), second.get(), &selection, nullptr),
		second.get());
	EXPECT_EQ(words_of(*second), words_of(*expected));
}

INSTANTIATE_TEST_SUITE_P(AddOnsThatKeepTheirDrawnPreview, PreviewSwitchTest,
	::testing::Values("Dedotter", "Inksplitter", "Reducer"));

}  // namespace
