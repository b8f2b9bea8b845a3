// The Dedotter: block means in both modes, to the bit, through the loader and through
// addon-host on PNG files; its acceptance and preview bookkeeping; its configuration view.
#include "TestCommon.h"

#include <AntiDither.h>
#include <DedotterManipulatorSettings.h>

#include <LooperTasks.h>
#include <PngFile.h>

#include <CheckBox.h>
#include <NumberControl.h>
#include <Window.h>

#include <gtest/gtest.h>

namespace {

using test::argb;
using test::make_bitmap;
using test::words_of;

const uint32 kBlack = argb(255, 0, 0, 0);
const uint32 kWhite = argb(255, 255, 255, 255);

// A pixel of red `r` and blue `b`, opaque.
constexpr uint32 rb(uint32 r, uint32 b)
{
	return argb(255, r, 0, b);
}

struct MeanCase {
	const char* name;
	int32 width;
	int32 height;
	std::vector<uint32> source;
	int32 blockSize;
	bool reduceResolution;
	std::vector<uint32> expected;
};

void PrintTo(const MeanCase& meanCase, std::ostream* out)
{
	*out << meanCase.name;
}

const MeanCase kMeanCases[] = {
	// N = 1 copies, every alpha becoming 255, in either mode.
	{"OneCopiesSliding", 3, 1, {argb(0, 1, 2, 3), argb(0x80, 4, 5, 6), argb(255, 7, 8, 9)}, 1,
		false, {argb(255, 1, 2, 3), argb(255, 4, 5, 6), argb(255, 7, 8, 9)}},
	{"OneCopiesTiles", 3, 1, {argb(0, 1, 2, 3), argb(0x80, 4, 5, 6), argb(255, 7, 8, 9)}, 1, true,
		{argb(255, 1, 2, 3), argb(255, 4, 5, 6), argb(255, 7, 8, 9)}},
	// Sizes below 1 count as 1.
	{"ZeroCountsAsOne", 2, 1, {argb(0, 1, 2, 3), argb(9, 4, 5, 6)}, 0, false,
		{argb(255, 1, 2, 3), argb(255, 4, 5, 6)}},
	{"NegativeCountsAsOneInTiles", 2, 1, {argb(0, 1, 2, 3), argb(9, 4, 5, 6)}, -3, true,
		{argb(255, 1, 2, 3), argb(255, 4, 5, 6)}},
	// Four tiles: 2 x 2, 1 x 2, 2 x 1 and 1 x 1; each channel's mean truncates on its own.
	{"ThreeByThreeTiles", 3, 3,
		{rb(255, 0), rb(251, 4), rb(246, 9), rb(247, 8), rb(243, 12), rb(235, 20), rb(254, 1),
			rb(252, 3), rb(248, 7)},
		2, true,
		{rb(249, 6), rb(249, 6), rb(240, 14), rb(249, 6), rb(249, 6), rb(240, 14), rb(253, 2),
			rb(253, 2), rb(248, 7)}},
	// N beyond the image: one mean in tiles; the rest of the image from each pixel sliding.
	{"LargeBlockTiles", 2, 2, {rb(0, 1), rb(0, 2), rb(0, 3), rb(0, 5)}, 10, true,
		{rb(0, 2), rb(0, 2), rb(0, 2), rb(0, 2)}},
	{"LargeBlockSliding", 2, 2, {rb(0, 1), rb(0, 2), rb(0, 3), rb(0, 5)}, 10, false,
		{rb(0, 2), rb(0, 3), rb(0, 4), rb(0, 5)}},
	{"MeansTruncate", 2, 1, {rb(0, 0), rb(0, 1)}, 2, false, {rb(0, 0), rb(0, 1)}},
	// The defaults on a checkerboard: 127.5 truncates; the corner keeps its own colour.
	{"DefaultsOnCheckerboard", 2, 2, {kBlack, kWhite, kWhite, kBlack}, 4, false,
		{argb(255, 127, 127, 127), argb(255, 127, 127, 127), argb(255, 127, 127, 127), kBlack}},
};

// Sets both fields of a record that the add-on made, so that its own type test accepts it.
void set_fields(ManipulatorSettings* settings, int32 blockSize, bool reduceResolution)
{
	auto* fields = static_cast<DedotterManipulatorSettings*>(settings);
	fields->block_size = blockSize;
	fields->reduce_resolution = reduceResolution;
}

DedotterManipulatorSettings fields_of(ManipulatorSettings* settings)
{
	return *static_cast<DedotterManipulatorSettings*>(settings);
}

class DedotterMeans : public testing::TestWithParam<MeanCase> {};

TEST_P(DedotterMeans, ThroughTheLoader)
{
	const MeanCase& meanCase = GetParam();
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Dedotter");
	std::unique_ptr<BBitmap> layer = make_bitmap(meanCase.width, meanCase.height, meanCase.source);
	auto manipulator = addOn->Instantiate(layer.get());
	auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
	std::unique_ptr<ManipulatorSettings> settings(gui->ReturnSettings());
	set_fields(settings.get(), meanCase.blockSize, meanCase.reduceResolution);

	// Into a new bitmap, the source left alone; then as a preview into the layer.
	std::unique_ptr<BBitmap> other = make_bitmap(meanCase.width, meanCase.height, meanCase.source);
	std::unique_ptr<BBitmap> result(
		gui->ManipulateBitmap(settings.get(), other.get(), nullptr, nullptr));
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(words_of(*result), meanCase.expected);
	EXPECT_EQ(words_of(*other), meanCase.source);

	gui->ChangeSettings(settings.get());
	BRegion updated;
	EXPECT_EQ(gui->PreviewBitmap(nullptr, true, &updated), 1);
	EXPECT_EQ(updated.Frame(), layer->Bounds());
	EXPECT_EQ(words_of(*layer), meanCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DedotterMeans, testing::ValuesIn(kMeanCases),
	[](const testing::TestParamInfo<MeanCase>& info) { return info.param.name; });

// The cases a user can give: the number field takes no negative sizes.
std::vector<MeanCase> typed_cases()
{
	std::vector<MeanCase> cases;
	for (const MeanCase& meanCase : kMeanCases) {
		if (meanCase.blockSize >= 0)
			cases.push_back(meanCase);
	}
	return cases;
}

class DedotterTypedMeans : public testing::TestWithParam<MeanCase> {};

TEST_P(DedotterTypedMeans, ThroughAddOnHostOnPngFiles)
{
	const MeanCase& meanCase = GetParam();
	test::TempFolder folder;
	imageio::write_png(folder.File("in.png"),
		*make_bitmap(meanCase.width, meanCase.height, meanCase.source));
	std::vector<std::string> arguments = {"run", "dedotter", folder.File("in.png"),
		folder.File("out.png")};
	if (meanCase.blockSize != 4)
		arguments.insert(arguments.end(),
			{"--set", "Block Size=" + std::to_string(meanCase.blockSize)});
	if (meanCase.reduceResolution)
		arguments.insert(arguments.end(), {"--set", "reduce_resolution=on"});

	test::ProcessResult run = test::run_addon_host(arguments);
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(words_of(*imageio::read_png(folder.File("out.png"))), meanCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DedotterTypedMeans, testing::ValuesIn(typed_cases()),
	[](const testing::TestParamInfo<MeanCase>& info) { return info.param.name; });

// Deterministic varied words, with the alpha byte varied too.
uint32 hashed_word(int32 x, int32 y)
{
	uint32 h = (uint32)x * 73856093u ^ (uint32)y * 19349663u;
	h ^= h >> 13;
	h *= 0x5bd1e995u;
	return h ^ (h >> 15);
}

TEST(AntiDitherTest, RunningSumsGiveTheBitsOfThePlainForm)
{
	// The last size is wide enough for squares beyond 4096, which take 64-bit sums.
	const int32 sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {5, 4}, {13, 9}, {17, 17}, {64, 64},
		{4100, 2}};
	const int32 blockSizes[] = {-1, 0, 1, 2, 3, 4, 5, 16, 100, 5000};
	// Rows wider than the image: the pass must follow the stride.
	const int32 padding = 3;
	for (const auto& size : sizes) {
		int32 width = size[0], height = size[1], stride = width + padding;
		std::vector<uint32> source((size_t)stride * height);
		for (int32 y = 0; y < height; y++) {
			for (int32 x = 0; x < stride; x++)
				source[(size_t)y * stride + x] = hashed_word(x, y);
		}
		for (int32 n : blockSizes) {
			std::vector<uint32> fast(source.size(), 0), plain(source.size(), 0);
			ConstPixelPlane in = {source.data(), stride};
			anti_dither_sliding(in, {fast.data(), stride}, width - 1, height - 1, n);
			anti_dither_sliding_plain(in, {plain.data(), stride}, width - 1, height - 1, n);
			EXPECT_EQ(fast, plain) << width << " x " << height << ", N = " << n;
		}
	}
}

class DedotterTest : public testing::Test {
protected:
	void SetUp() override
	{
		addOn = test::load_built_add_on("Dedotter");
		ASSERT_NE(addOn, nullptr);
		layer = make_bitmap(6, 5, hashed_word);
		original = words_of(*layer);
		manipulator.reset(
			static_cast<WindowGUIManipulator*>(addOn->Instantiate(layer.get()).release()));
	}
	void TearDown() override
	{
		manipulator.reset();
		addOn.reset();
	}

	// The pass with `settings` on a fresh copy of the original layer.
	std::vector<uint32> Expected(ManipulatorSettings* settings)
	{
		std::unique_ptr<BBitmap> other = make_bitmap(6, 5, hashed_word);
		std::unique_ptr<BBitmap> result(
			manipulator->ManipulateBitmap(settings, other.get(), nullptr, nullptr));
		return words_of(*result);
	}

	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<BBitmap> layer;
	std::vector<uint32> original;
	std::unique_ptr<WindowGUIManipulator> manipulator;
};

TEST_F(DedotterTest, AcceptingAtOnceDrawsTheResult)
{
	// No preview was drawn: accepting the defaults must not return the layer unprocessed.
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	std::vector<uint32> expected = Expected(settings.get());
	ASSERT_NE(expected, original);
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), layer.get(), nullptr, nullptr),
		layer.get());
	EXPECT_EQ(words_of(*layer), expected);

	// After Reset the layer shows no preview again, so accepting draws once more.
	manipulator->Reset(nullptr);
	EXPECT_EQ(words_of(*layer), original);
	manipulator->ManipulateBitmap(settings.get(), layer.get(), nullptr, nullptr);
	EXPECT_EQ(words_of(*layer), expected);
}

TEST_F(DedotterTest, AcceptanceComparesWithTheLastPreview)
{
	std::unique_ptr<ManipulatorSettings> drawn(manipulator->ReturnSettings());
	set_fields(drawn.get(), 2, true);
	manipulator->ChangeSettings(drawn.get());
	BRegion updated;
	manipulator->PreviewBitmap(nullptr, true, &updated);
	EXPECT_EQ(words_of(*layer), Expected(drawn.get()));

	// Other settings than the preview's are drawn from the untouched copy.
	std::unique_ptr<ManipulatorSettings> other(manipulator->ReturnSettings());
	set_fields(other.get(), 3, false);
	EXPECT_EQ(manipulator->ManipulateBitmap(other.get(), layer.get(), nullptr, nullptr),
		layer.get());
	EXPECT_EQ(words_of(*layer), Expected(other.get()));
	std::unique_ptr<ManipulatorSettings> now(manipulator->ReturnSettings());
	EXPECT_EQ(fields_of(now.get()), fields_of(other.get()));
}

TEST_F(DedotterTest, SelectionIsNotConsulted)
{
	std::unique_ptr<Selection> half =
		test::make_selection(6, 5, [](int32 x, int32) { return x < 3; });
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	BRegion updated;
	manipulator->PreviewBitmap(half.get(), false, &updated);
	EXPECT_EQ(words_of(*layer), Expected(settings.get()));
	EXPECT_EQ(updated.Frame(), layer->Bounds());
}

TEST_F(DedotterTest, ViewShowsTheManipulatorsSettingsOnceAttached)
{
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	set_fields(settings.get(), 8, true);
	manipulator->ChangeSettings(settings.get());
	BLooper* host = new BLooper("host");
	host->Run();
	BView* view = manipulator->MakeConfigurationView(BMessenger(host));
	auto* number = dynamic_cast<Tessaline::Interface::NumberControl*>(view->FindView("Block Size"));
	auto* box = dynamic_cast<BCheckBox*>(view->FindView("reduce_resolution"));
	ASSERT_NE(number, nullptr);
	ASSERT_NE(box, nullptr);
	EXPECT_STREQ(number->Label(), "Block Size");
	EXPECT_STREQ(box->Label(), "Reduce Resolution");
	// Until attached the controls show their initial state.
	EXPECT_STREQ(number->Text(), "0");
	EXPECT_EQ(box->Value(), 0);
	// Laid out from the text metric: the box under the field, the view as wide as the box.
	EXPECT_EQ(box->Frame().top, number->Frame().Height() + 4);
	EXPECT_FLOAT_EQ(view->Bounds().Width(), box->Bounds().Width() + 8);

	BWindow* window = new BWindow(view->Frame(), "configuration", B_TITLED_WINDOW, 0);
	window->AddChild(view);
	window->Show();
	window->Lock();
	EXPECT_EQ(number->Value(), 8);
	EXPECT_STREQ(number->Text(), "8");
	EXPECT_EQ(box->Value(), 1);
	view->RemoveSelf();
	window->Quit();
	host->Lock();
	host->Quit();
}

TEST(DedotterHostTest, SetStoresTheValueAndDescribeListsTheControls)
{
	test::TempFolder folder;
	imageio::write_png(folder.File("in.png"), *make_bitmap(6, 5, hashed_word));
	test::ProcessResult run = test::run_addon_host({"run", "dedotter", folder.File("in.png"),
		folder.File("out.png"), "--set", "Block Size=6"});
	ASSERT_EQ(run.status, 0) << run.err;
	std::vector<uint32> expected(30);
	std::vector<uint32> source = words_of(*make_bitmap(6, 5, hashed_word));
	anti_dither_sliding_plain({source.data(), 6}, {expected.data(), 6}, 5, 4, 6);
	EXPECT_EQ(words_of(*imageio::read_png(folder.File("out.png"))), expected);

	test::ProcessResult describe = test::run_addon_host({"describe", "dedotter"});
	ASSERT_EQ(describe.status, 0) << describe.err;
	EXPECT_NE(describe.out.find("control:     \"Block Size\" (number field) takes whole "
								"numbers 0 to 99999; shows 4\n"),
		std::string::npos)
		<< describe.out;
	EXPECT_NE(describe.out.find("control:     \"Reduce Resolution\" (check box) takes on or "
								"off; shows off\n"),
		std::string::npos)
		<< describe.out;
}

}  // namespace
