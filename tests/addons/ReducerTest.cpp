// The Reducer: its mappers and palette fit called directly, the manipulator through the
// loader, its view in a window, and a run of addon-host on PNG files.
#include "TestCommon.h"

#include <ReducerManipulatorSettings.h>
#include <color_mapper.h>
#include <palette_generator.h>

#include <ColorDistanceMetric.h>
#include <LooperTasks.h>
#include <PngFile.h>

#include <Looper.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <RandomNumberGenerator.h>
#include <Screen.h>
#include <StringView.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {

using test::argb;
using test::make_bitmap;
using test::words_of;

constexpr uint32 gray(uint32 v)
{
	return argb(255, v, v, v);
}

std::vector<rgb_color> palette_of(const std::vector<uint32>& words)
{
	std::vector<rgb_color> palette;
	for (uint32 w : words) {
		rgb_color c;
		palette.push_back(c.set_to((w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF, 255));
	}
	return palette;
}

// The index bytes of a map, row by row.
std::vector<uint8> indices_of(BBitmap* map)
{
	std::unique_ptr<BBitmap> owned(map);
	EXPECT_EQ(map->ColorSpace(), B_CMAP8);
	int32 width = map->Bounds().IntegerWidth() + 1;
	int32 height = map->Bounds().IntegerHeight() + 1;
	std::vector<uint8> indices;
	const uint8* bits = static_cast<const uint8*>(map->Bits());
	for (int32 y = 0; y < height; y++)
		indices.insert(indices.end(), bits + y * map->BytesPerRow(),
			bits + y * map->BytesPerRow() + width);
	return indices;
}

using Mapper = BBitmap* (*)(BBitmap*, const rgb_color*, int);

BBitmap* two_candidates(BBitmap* source, const rgb_color* palette, int size)
{
	return n_candidate_color_mapper(source, palette, size, 2);
}

struct NamedMapper {
	const char* name;
	Mapper map;
};

const NamedMapper kMappers[] = {{"nearest", nearest_color_mapper},
	{"floyd-steinberg", floyd_steinberg_edd_color_mapper},
	{"preserve solids", preserve_solids_fs_color_mapper}, {"n-candidate", two_candidates}};

std::vector<uint8> map_with(Mapper mapper, BBitmap* source, const std::vector<rgb_color>& p)
{
	testing::internal::CaptureStdout();  // the N-candidate mapper reports its cells
	std::vector<uint8> indices = indices_of(mapper(source, p.data(), (int)p.size()));
	testing::internal::GetCapturedStdout();
	return indices;
}

TEST(ColorMapperTest, OneColorImageTakesItsPaletteIndexEverywhere)
{
	std::vector<rgb_color> palette = palette_of({gray(0), argb(255, 40, 80, 120), gray(255)});
	std::unique_ptr<BBitmap> image = make_bitmap(5, 4, argb(255, 40, 80, 120));
	for (const NamedMapper& mapper : kMappers)
		EXPECT_EQ(map_with(mapper.map, image.get(), palette), std::vector<uint8>(20, 1))
			<< mapper.name;
}

TEST(ColorMapperTest, FirstColorOfACellDecidesTheWholeCell)
{
	// Both colours are in the palette exactly, but share the cell of the top five bits.
	std::vector<rgb_color> palette = palette_of({gray(7), gray(0)});
	std::unique_ptr<BBitmap> image =
		make_bitmap(3, 1, std::vector<uint32>{gray(0), gray(7), gray(0)});
	for (const NamedMapper& mapper : kMappers) {
		if (std::string(mapper.name) == "n-candidate")
			continue;  // dithers by chance between the two
		EXPECT_EQ(map_with(mapper.map, image.get(), palette), (std::vector<uint8>{1, 1, 1}))
			<< mapper.name;
	}
	std::unique_ptr<BBitmap> reversed = make_bitmap(2, 1, std::vector<uint32>{gray(7), gray(0)});
	EXPECT_EQ(map_with(nearest_color_mapper, reversed.get(), palette), (std::vector<uint8>{0, 0}));
}

TEST(ColorMapperTest, NearestSearchTakesTheLowestOfEquallyNearEntries)
{
	// 100 lies halfway between 90 and 110; entries 1 and 3 repeat 90.
	std::vector<rgb_color> palette = palette_of({gray(110), gray(90), gray(0), gray(90)});
	std::unique_ptr<BBitmap> image = make_bitmap(1, 1, gray(100));
	EXPECT_EQ(map_with(nearest_color_mapper, image.get(), palette), std::vector<uint8>{0});
	std::unique_ptr<BBitmap> dark = make_bitmap(1, 1, gray(88));
	EXPECT_EQ(map_with(nearest_color_mapper, dark.get(), palette), std::vector<uint8>{1});
}

TEST(ColorMapperTest, CandidateListPutsTheHighestOfEquallyNearEntriesFirst)
{
	std::vector<rgb_color> palette = palette_of({gray(90), gray(110), gray(0)});
	std::unique_ptr<BBitmap> image = make_bitmap(4, 3, gray(100));
	// One candidate: always the first of the list, the higher of the two equal entries.
	testing::internal::CaptureStdout();
	EXPECT_EQ(indices_of(n_candidate_color_mapper(image.get(), palette.data(), 3, 1)),
		std::vector<uint8>(12, 1));
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"color:\t100\t100\t100\n\tcandidate:\t110\t110\t110\n");
}

TEST(ColorMapperTest, FloydSteinbergSpreadsItsErrorWithItsWeights)
{
	// Worked by hand: 100 maps to black, carrying -44 (floor of -43.75) to the right, so 144
	// becomes white; the row below takes the 1/16, 5/16 and 3/16 shares.
	std::vector<rgb_color> palette = palette_of({gray(0), gray(255)});
	std::unique_ptr<BBitmap> image = make_bitmap(3, 2, gray(100));
	EXPECT_EQ(map_with(floyd_steinberg_edd_color_mapper, image.get(), palette),
		(std::vector<uint8>{0, 1, 0, 0, 0, 1}));
}

TEST(ColorMapperTest, OnePixelWideImageIsNotDithered)
{
	std::vector<rgb_color> palette = palette_of({gray(0), gray(255), argb(255, 255, 0, 0)});
	std::unique_ptr<BBitmap> column =
		make_bitmap(1, 9, [](int32, int32 y) { return argb(255, 30 * y, 100, 255 - 28 * y); });
	std::vector<uint8> nearest = map_with(nearest_color_mapper, column.get(), palette);
	EXPECT_EQ(map_with(floyd_steinberg_edd_color_mapper, column.get(), palette), nearest);
	EXPECT_EQ(map_with(preserve_solids_fs_color_mapper, column.get(), palette), nearest);
}

TEST(ColorMapperTest, PreserveSolidsDithersOnlyBesideAnEdge)
{
	// Two flat grays that the palette does not hold, meeting between columns 3 and 4.
	std::vector<rgb_color> palette = palette_of({gray(0), gray(255)});
	const int32 width = 8, height = 6;
	std::unique_ptr<BBitmap> image =
		make_bitmap(width, height, [](int32 x, int32) { return x < 4 ? gray(100) : gray(160); });
	std::vector<uint8> solids = map_with(preserve_solids_fs_color_mapper, image.get(), palette);
	std::vector<uint8> nearest = map_with(nearest_color_mapper, image.get(), palette);
	std::vector<uint8> dithered = map_with(floyd_steinberg_edd_color_mapper, image.get(), palette);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			if (x != 3 && x != 4) {
				EXPECT_EQ(solids[(size_t)(y * width + x)], nearest[(size_t)(y * width + x)])
					<< x << ", " << y;
			}
		}
	}
	// Plain Floyd-Steinberg dithers the flat areas too; the edge columns are dithered.
	EXPECT_NE(dithered, nearest);
	bool edgeDithered = false;
	for (int32 y = 0; y < height; y++)
		edgeDithered |= solids[(size_t)(y * width + 3)] != nearest[(size_t)(y * width + 3)]
			|| solids[(size_t)(y * width + 4)] != nearest[(size_t)(y * width + 4)];
	EXPECT_TRUE(edgeDithered);
}

TEST(ColorMapperTest, SolidsAreFoundByLuminanceWithEdgesRepeated)
{
	// 0.3 x 11 red and 0.11 x 30 blue: two colours of one luminance side by side are flat.
	std::unique_ptr<BBitmap> pair = make_bitmap(4, 3,
		[](int32 x, int32) { return x % 2 == 0 ? argb(255, 11, 0, 0) : argb(255, 0, 0, 30); });
	BitmapAnalyzer pairAnalyzer(pair.get(), false);
	ASSERT_EQ(pairAnalyzer.luminance(0, 0), pairAnalyzer.luminance(1, 0));
	EXPECT_TRUE(pairAnalyzer.is_solid(1, 1));
	EXPECT_TRUE(pairAnalyzer.is_solid(0, 0));

	// A step between columns 1 and 2: the border pixel repeats itself beyond the edge.
	std::unique_ptr<BBitmap> step =
		make_bitmap(4, 3, [](int32 x, int32) { return x >= 2 ? gray(11) : gray(10); });
	BitmapAnalyzer stepAnalyzer(step.get(), false);
	EXPECT_TRUE(stepAnalyzer.is_solid(0, 0));
	EXPECT_FALSE(stepAnalyzer.is_solid(1, 0));
	EXPECT_FALSE(stepAnalyzer.is_solid(2, 2));
	EXPECT_TRUE(stepAnalyzer.is_solid(3, 1));
	// A change only in the centre pixel itself is not seen.
	std::unique_ptr<BBitmap> dot =
		make_bitmap(3, 3, [](int32 x, int32 y) { return x == 1 && y == 1 ? gray(200) : gray(10); });
	EXPECT_TRUE(BitmapAnalyzer(dot.get(), false).is_solid(1, 1));
}

TEST(ColorMapperTest, KeptRowsGiveTheSobelTestOfEachPixel)
{
	// Flat patches and steps, read in walk order and then backwards through the kept rows;
	// the test's own Sobel over the plain luminances says what each pixel is.
	const int32 width = 7, height = 6;
	std::unique_ptr<BBitmap> image = make_bitmap(width, height,
		[](int32 x, int32 y) { return gray((uint32)((x / 3) * 40 + (y / 2) * 7)); });
	BitmapAnalyzer plain(image.get(), false);
	auto lum = [&](int32 x, int32 y) {
		return (double)plain.luminance(std::min(std::max(x, 0), width - 1),
			std::min(std::max(y, 0), height - 1));
	};
	auto expected = [&](int32 x, int32 y) {
		double gx = (lum(x - 1, y - 1) + 2 * lum(x - 1, y) + lum(x - 1, y + 1))
			- (lum(x + 1, y - 1) + 2 * lum(x + 1, y) + lum(x + 1, y + 1));
		double gy = (lum(x - 1, y - 1) + 2 * lum(x, y - 1) + lum(x + 1, y - 1))
			- (lum(x - 1, y + 1) + 2 * lum(x, y + 1) + lum(x + 1, y + 1));
		return gx == 0 && gy == 0;
	};
	BitmapAnalyzer analyzer(image.get(), false);
	int solids = 0;
	for (int32 pass = 0; pass < 2; pass++) {
		for (int32 i = 0; i < width * height; i++) {
			int32 at = pass == 0 ? i : width * height - 1 - i;
			int32 x = at % width, y = at / width;
			EXPECT_EQ(analyzer.is_solid(x, y), expected(x, y)) << x << ", " << y;
			solids += expected(x, y);
		}
	}
	EXPECT_GT(solids, 0);
	EXPECT_LT(solids, 2 * width * height);
}

TEST(ColorMapperTest, NCandidateDrawsOneSampleForEveryPixel)
{
	// Two cells, each halfway between two palette grays, so both candidates are accepted
	// with weight 1/2 each; pixel i must use sample i, whether or not its cell is new.
	std::vector<rgb_color> palette = palette_of({gray(40), gray(60), gray(200), gray(220)});
	const int32 count = 40;
	std::unique_ptr<BBitmap> image =
		make_bitmap(count, 1, [](int32 x, int32) { return x % 3 == 1 ? gray(210) : gray(50); });
	RandomNumberGenerator generator(10111071, 10000);
	std::vector<uint8> expected;
	for (int32 x = 0; x < count; x++) {
		float r = generator.FloatSample();
		bool first = r <= 0.5f;  // candidate 0 is the higher index of each pair
		expected.push_back(x % 3 == 1 ? (first ? 3 : 2) : (first ? 1 : 0));
	}
	testing::internal::CaptureStdout();
	EXPECT_EQ(indices_of(n_candidate_color_mapper(image.get(), palette.data(), 4, 2)), expected);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"color:\t50\t50\t50\n\tcandidate:\t60\t60\t60\n\tcandidate:\t40\t40\t40\n"
		"color:\t210\t210\t210\n\tcandidate:\t220\t220\t220\n\tcandidate:\t200\t200\t200\n");
}

TEST(ColorMapperTest, NCandidateLeavesOutFarCandidatesAndMissingOnes)
{
	// 101 is 1 from entry 0 and 99 from entry 1: the second is too far to be used.
	std::unique_ptr<BBitmap> image = make_bitmap(6, 2, gray(101));
	std::vector<rgb_color> palette = palette_of({gray(100), gray(200)});
	testing::internal::CaptureStdout();
	EXPECT_EQ(indices_of(n_candidate_color_mapper(image.get(), palette.data(), 2, 2)),
		std::vector<uint8>(12, 0));
	// A palette of one entry: the second candidate is missing and not accepted.
	EXPECT_EQ(indices_of(n_candidate_color_mapper(image.get(), palette.data(), 1, 2)),
		std::vector<uint8>(12, 0));
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"color:\t101\t101\t101\n\tcandidate:\t100\t100\t100\n"
		"color:\t101\t101\t101\n\tcandidate:\t100\t100\t100\n");
}

TEST(PaletteGeneratorTest, OneColorImageFitsAtOnce)
{
	std::unique_ptr<BBitmap> image = make_bitmap(7, 5, argb(0x20, 12, 34, 56));
	testing::internal::CaptureStdout();
	std::unique_ptr<rgb_color[]> palette(gla_palette(image.get(), 4));
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"Number of lists is 1, average length 1.000000\nStill improving\n"
		"Number of iterations 1\n");
	for (int i = 0; i < 4; i++) {
		rgb_color expected;
		EXPECT_EQ(palette[i], expected.set_to(12, 34, 56, 255)) << i;
	}
}

TEST(PaletteGeneratorTest, FitsTwoClustersAndCountsDistinctColorsOnce)
{
	// Three colours near black, one near white, in distinct buckets. The many pixels of 8
	// must not pull the dark mean: each distinct colour counts once, (0 + 1 + 8) / 3 = 3.
	std::vector<uint32> words(40, gray(8));
	words[0] = gray(0);
	words[1] = gray(1);
	words[2] = gray(250);
	std::unique_ptr<BBitmap> image = make_bitmap(8, 5, words);
	testing::internal::CaptureStdout();
	std::unique_ptr<rgb_color[]> palette(gla_palette(image.get(), 2));
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out.substr(0, out.find('\n')), "Number of lists is 4, average length 1.000000");
	EXPECT_EQ(std::set<int>({palette[0].red, palette[1].red}), std::set<int>({3, 250}));
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(palette[i].alpha, 255);
		EXPECT_EQ(palette[i].red, palette[i].green);
		EXPECT_EQ(palette[i].red, palette[i].blue);
	}
}

TEST(PaletteGeneratorTest, SquaredSumsOrderDistancesAsTheirFloatRoots)
{
	// The searches compare integer sums of squares; this is sound because the metric's
	// float roots of all sums that occur are strictly increasing.
	ColorDistanceMetric metric;
	for (int32 i = 0; i < 3 * 255 * 255; i++)
		ASSERT_LT(ColorDistanceMetric::sqrt_table[i], ColorDistanceMetric::sqrt_table[i + 1]) << i;
}

// ---- The manipulator through the loader.

// A window that records the busy label's state after each 'Rest' and 'Refn' it dispatches,
// and the thread that dispatched it.
class RecordingWindow : public BWindow {
public:
	RecordingWindow() : BWindow(BRect(0, 0, 300, 200), "reducer", B_TITLED_WINDOW, 0) {}

	void DispatchMessage(BMessage* message, BHandler* handler) override
	{
		BWindow::DispatchMessage(message, handler);
		if (message->what != 'Rest' && message->what != 'Refn')
			return;
		BView* busy = FindView("busy");
		std::lock_guard<std::mutex> guard(mutex);
		events.push_back(
			{message->what, busy != NULL && !busy->IsHidden(), find_thread(NULL) == Thread()});
	}

	struct Event {
		uint32 what;
		bool busyShown;
		bool onWindowThread;
		bool operator==(const Event& o) const
		{
			return what == o.what && busyShown == o.busyShown && onWindowThread == o.onWindowThread;
		}
	};

	std::vector<Event> Events()
	{
		std::lock_guard<std::mutex> guard(mutex);
		return events;
	}

private:
	std::mutex mutex;
	std::vector<Event> events;
};

class ReducerTest : public testing::Test {
protected:
	void SetUp() override
	{
		addOn = test::load_built_add_on("Reducer");
		ASSERT_NE(addOn, nullptr);
		layer = Layer();
		original = words_of(*layer);
		manipulator.reset(
			static_cast<WindowGUIManipulator*>(addOn->Instantiate(layer.get()).release()));
	}
	void TearDown() override
	{
		if (window != nullptr) {
			window->Lock();
			view->RemoveSelf();
			window->RemoveHandler(&tasks);
			window->Quit();
		}
		if (host != nullptr) {
			host->Lock();
			host->Quit();
		}
		manipulator.reset();
		addOn.reset();
	}

	// 12 x 10 pixels of smooth colour ramps with varied alpha.
	static std::unique_ptr<BBitmap> Layer()
	{
		return make_bitmap(12, 10, [](int32 x, int32 y) {
			return argb((x * 40 + y * 7) & 0xFF, 20 * x, 25 * y, 200 - 9 * x - 5 * y);
		});
	}

	// A record of the add-on's own type with the given fields.
	std::unique_ptr<ManipulatorSettings> Settings(int32 ditherMode, int32 paletteSize,
		int32 paletteMode)
	{
		std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
		auto* fields = static_cast<ReducerManipulatorSettings*>(settings.get());
		fields->dither_mode = ditherMode;
		fields->palette_size = paletteSize;
		fields->palette_mode = paletteMode;
		return settings;
	}

	// The result of `settings` on a fresh copy of the layer, through a new bitmap.
	std::vector<uint32> Result(ManipulatorSettings* settings)
	{
		std::unique_ptr<BBitmap> other = Layer();
		testing::internal::CaptureStdout();
		std::unique_ptr<BBitmap> result(
			manipulator->ManipulateBitmap(settings, other.get(), nullptr, nullptr));
		testing::internal::GetCapturedStdout();
		EXPECT_NE(result, nullptr);
		EXPECT_EQ(words_of(*other), original);
		return result != nullptr ? words_of(*result) : std::vector<uint32>();
	}

	int32 Preview(BRegion* region)
	{
		testing::internal::CaptureStdout();
		int32 status = manipulator->PreviewBitmap(nullptr, true, region);
		testing::internal::GetCapturedStdout();
		return status;
	}

	// Puts the configuration view in a recording window.
	void ShowView()
	{
		host = new BLooper("host");
		host->Run();
		view = manipulator->MakeConfigurationView(BMessenger(host));
		window = new RecordingWindow();
		window->AddChild(view);
		window->AddHandler(&tasks);
		window->Show();
	}

	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<BBitmap> layer;
	std::vector<uint32> original;
	std::unique_ptr<WindowGUIManipulator> manipulator;
	BLooper* host = nullptr;
	BView* view = nullptr;
	RecordingWindow* window = nullptr;
	host::LooperTasks tasks;
};

TEST_F(ReducerTest, PreviewRedrawsOnlyWhenTheSettingsChanged)
{
	ShowView();
	BRegion region;
	// The first preview draws even with the default settings.
	EXPECT_EQ(Preview(&region), 1);
	EXPECT_EQ(region.Frame(), layer->Bounds());
	std::unique_ptr<ManipulatorSettings> defaults(manipulator->ReturnSettings());
	EXPECT_EQ(words_of(*layer), Result(defaults.get()));
	// The same settings again: nothing is drawn or posted.
	static_cast<uint32*>(layer->Bits())[0] = 0x12345678;
	std::vector<uint32> marked = words_of(*layer);
	BRegion untouched;
	EXPECT_EQ(Preview(&untouched), 0);
	EXPECT_EQ(words_of(*layer), marked);
	EXPECT_TRUE(untouched.Frame() != layer->Bounds());

	std::unique_ptr<ManipulatorSettings> smaller = Settings(0, 16, 0);
	manipulator->ChangeSettings(smaller.get());
	BRegion changed;
	EXPECT_EQ(Preview(&changed), 1);
	EXPECT_EQ(changed.Frame(), layer->Bounds());
	EXPECT_EQ(words_of(*layer), Result(smaller.get()));

	tasks.Run([] {});  // every notice posted so far has been dispatched
	using Event = RecordingWindow::Event;
	// Shown on 'Rest', hidden on 'Refn', each handled on the window's own thread.
	std::vector<Event> pair = {{'Rest', true, true}, {'Refn', false, true}};
	std::vector<Event> expected = pair;
	expected.insert(expected.end(), pair.begin(), pair.end());
	EXPECT_EQ(window->Events(), expected);
}

TEST_F(ReducerTest, FirstChoiceOfFloydSteinbergIsDrawnAndAccepted)
{
	// Dither mode 1 is the value that marks "nothing drawn yet" at construction: picking it
	// first must still draw, and accepting must give its result.
	std::unique_ptr<ManipulatorSettings> steinberg = Settings(1, 256, 0);
	std::vector<uint32> expected = Result(steinberg.get());
	ASSERT_NE(expected, original);
	manipulator->ChangeSettings(steinberg.get());
	BRegion region;
	EXPECT_EQ(Preview(&region), 1);
	EXPECT_EQ(words_of(*layer), expected);

	std::unique_ptr<WindowGUIManipulator> fresh(
		static_cast<WindowGUIManipulator*>(addOn->Instantiate(layer.get()).release()));
	std::unique_ptr<BBitmap> untouched = Layer();
	fresh->SetPreviewBitmap(untouched.get());
	EXPECT_EQ(fresh->ManipulateBitmap(steinberg.get(), untouched.get(), nullptr, nullptr),
		untouched.get());
	EXPECT_EQ(words_of(*untouched), expected);
}

TEST_F(ReducerTest, ResetKeepsThePreviewedSettingsAndAcceptingRedraws)
{
	BRegion region;
	Preview(&region);
	std::vector<uint32> reduced = words_of(*layer);
	ASSERT_NE(reduced, original);
	manipulator->Reset(nullptr);
	EXPECT_EQ(words_of(*layer), original);
	EXPECT_EQ(Preview(&region), 0);
	EXPECT_EQ(words_of(*layer), original);
	// Accepting the restored preview bitmap with the same settings reduces it again.
	std::unique_ptr<ManipulatorSettings> same(manipulator->ReturnSettings());
	testing::internal::CaptureStdout();
	EXPECT_EQ(manipulator->ManipulateBitmap(same.get(), layer.get(), nullptr, nullptr),
		layer.get());
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(words_of(*layer), reduced);
	// Now drawn: accepting again keeps it, and an unchanged preview still draws nothing.
	EXPECT_EQ(manipulator->ManipulateBitmap(same.get(), layer.get(), nullptr, nullptr),
		layer.get());
	EXPECT_EQ(words_of(*layer), reduced);
	EXPECT_EQ(Preview(&region), 0);
}

TEST_F(ReducerTest, AcceptingOnThePreviewRedrawsForOtherSettings)
{
	BRegion region;
	Preview(&region);
	std::unique_ptr<ManipulatorSettings> other = Settings(1, 8, 0);
	testing::internal::CaptureStdout();
	EXPECT_EQ(manipulator->ManipulateBitmap(other.get(), layer.get(), nullptr, nullptr),
		layer.get());
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(words_of(*layer), Result(other.get()));
}

TEST_F(ReducerTest, ScreenPaletteOfSixteenUsesItsFirstSixteenColors)
{
	BScreen screen(B_MAIN_SCREEN_ID);
	const rgb_color* list = screen.ColorMap()->color_list;
	std::set<uint32> allowed;
	for (int i = 0; i < 16; i++)
		allowed.insert(argb(0, list[i].red, list[i].green, list[i].blue));
	for (int32 mode : {0, 1, 3, 4}) {
		std::unique_ptr<ManipulatorSettings> settings = Settings(mode, 16, 0);
		std::set<uint32> used;
		for (uint32 word : Result(settings.get()))
			used.insert(word & 0x00FFFFFF);
		EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), used.begin(), used.end()))
			<< "dither mode " << mode;
		EXPECT_GT(used.size(), 1u);
	}
}

TEST_F(ReducerTest, EveryModeKeepsTheSourceAlphaAndWritesPaletteColors)
{
	std::unique_ptr<BBitmap> source = Layer();
	testing::internal::CaptureStdout();
	std::unique_ptr<rgb_color[]> fitted(gla_palette(source.get(), 8));
	testing::internal::GetCapturedStdout();
	std::set<uint32> fittedColors;
	for (int i = 0; i < 8; i++)
		fittedColors.insert(argb(0, fitted[i].red, fitted[i].green, fitted[i].blue));
	for (int32 mode : {0, 1, 3, 4}) {
		std::unique_ptr<ManipulatorSettings> settings = Settings(mode, 8, 1);
		std::vector<uint32> result = Result(settings.get());
		ASSERT_EQ(result.size(), original.size());
		for (size_t i = 0; i < result.size(); i++) {
			EXPECT_EQ(result[i] & 0xFF000000u, original[i] & 0xFF000000u) << i;
			EXPECT_EQ(fittedColors.count(result[i] & 0x00FFFFFF), 1u) << i;
		}
	}
}

TEST_F(ReducerTest, UnknownDitherModesDitherLikeFloydSteinberg)
{
	std::unique_ptr<ManipulatorSettings> floyd = Settings(1, 16, 1);
	std::vector<uint32> expected = Result(floyd.get());
	for (int32 mode : {2, 5, -1}) {
		std::unique_ptr<ManipulatorSettings> settings = Settings(mode, 16, 1);
		EXPECT_EQ(Result(settings.get()), expected) << mode;
	}
	std::unique_ptr<ManipulatorSettings> nearest = Settings(0, 16, 1);
	EXPECT_NE(Result(nearest.get()), expected);
}

TEST_F(ReducerTest, OutOfRangeSettingsAreTakenAsTheNearestValidOnes)
{
	struct Case {
		int32 paletteSize;
		int32 paletteMode;
		int32 takenSize;
		int32 takenMode;
	};
	// Sizes beyond 256 would read past the screen's map and overflow the index bytes; sizes
	// below 1 would leave the search without a result; unknown modes take the screen's map.
	const Case cases[] = {{1000, 0, 256, 0}, {257, 1, 256, 1}, {0, 0, 1, 0}, {-7, 1, 1, 1},
		{16, 2, 16, 0}, {16, -1, 16, 0}};
	for (const Case& c : cases) {
		for (int32 mode : {0, 1, 3, 4}) {
			std::unique_ptr<ManipulatorSettings> given =
				Settings(mode, c.paletteSize, c.paletteMode);
			std::unique_ptr<ManipulatorSettings> taken = Settings(mode, c.takenSize, c.takenMode);
			EXPECT_EQ(Result(given.get()), Result(taken.get()))
				<< c.paletteSize << " / " << c.paletteMode << " in mode " << mode;
		}
	}
	// A palette of one colour: everything becomes black (the screen's first entry).
	std::unique_ptr<ManipulatorSettings> one = Settings(1, 0, 0);
	for (uint32 word : Result(one.get()))
		EXPECT_EQ(word & 0x00FFFFFF, 0u);
}

// ---- The view.

BMenuField* field_of(BView* view, const char* name)
{
	return dynamic_cast<BMenuField*>(view->FindView(name));
}

TEST_F(ReducerTest, ViewStartsWithTheDefaultsAndTheLabelHidden)
{
	ShowView();
	tasks.Run([&] {
		EXPECT_STREQ(field_of(view, "dither_mode_menu_field")->MenuItem()->Label(), "No Dithering");
		EXPECT_STREQ(field_of(view, "palette_size_menu_field")->MenuItem()->Label(), "256");
		EXPECT_STREQ(field_of(view, "palette_mode_menu_field")->MenuItem()->Label(),
			"Beos Palette");
		auto* busy = dynamic_cast<BStringView*>(view->FindView("busy"));
		ASSERT_NE(busy, nullptr);
		EXPECT_TRUE(busy->IsHidden());
		EXPECT_STREQ(busy->Text(), "Reducing in progress");
		// One width and one divider for the three fields.
		BMenuField* dither = field_of(view, "dither_mode_menu_field");
		BMenuField* mode = field_of(view, "palette_mode_menu_field");
		EXPECT_EQ(dither->Frame().Width(), mode->Frame().Width());
		EXPECT_EQ(dither->Divider(), mode->Divider());
		EXPECT_GT(mode->Frame().top, dither->Frame().bottom);
	});
}

// The host's end of the messenger: counts notices.
class NoticeCounter : public BLooper {
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what == HS_MANIPULATOR_FINISHED) {
			std::lock_guard<std::mutex> guard(mutex);
			count++;
		}
	}
	int Count()
	{
		std::lock_guard<std::mutex> guard(mutex);
		return count;
	}

private:
	std::mutex mutex;
	int count = 0;
};

TEST_F(ReducerTest, MenuChoicesSetTheirValuesAndSendOneNoticeEach)
{
	NoticeCounter* counter = new NoticeCounter;
	host::LooperTasks counterTasks;
	counter->AddHandler(&counterTasks);
	counter->Run();
	view = manipulator->MakeConfigurationView(BMessenger(counter));
	window = new RecordingWindow();
	window->AddChild(view);
	window->AddHandler(&tasks);
	window->Show();

	struct Choice {
		const char* field;
		const char* label;
		int32 ditherMode;
		int32 paletteSize;
		int32 paletteMode;
	};
	const Choice choices[] = {
		{"dither_mode_menu_field", "Preserve solids FS", 4, 256, 0},
		{"dither_mode_menu_field", "N-Candidate", 3, 256, 0},
		{"palette_size_menu_field", "32", 3, 32, 0},
		{"palette_mode_menu_field", "GLA Palette", 3, 32, 1},
		{"dither_mode_menu_field", "Floyd-Steinberg EDD", 1, 32, 1},
		{"palette_size_menu_field", "2", 1, 2, 1},
	};
	int notices = 0;
	for (const Choice& choice : choices) {
		tasks.Run([&] { field_of(view, choice.field)->Menu()->FindItem(choice.label)->Invoke(); });
		tasks.Run([] {});
		counterTasks.Run([] {});
		EXPECT_EQ(counter->Count(), ++notices) << choice.label;
		std::unique_ptr<ManipulatorSettings> now(manipulator->ReturnSettings());
		auto* fields = static_cast<ReducerManipulatorSettings*>(now.get());
		EXPECT_EQ(fields->dither_mode, choice.ditherMode) << choice.label;
		EXPECT_EQ(fields->palette_size, choice.paletteSize) << choice.label;
		EXPECT_EQ(fields->palette_mode, choice.paletteMode) << choice.label;
		tasks.Run(
			[&] { EXPECT_STREQ(field_of(view, choice.field)->MenuItem()->Label(), choice.label); });
	}

	// A size message without its field changes nothing and sends nothing.
	window->PostMessage('Plsc', view);
	tasks.Run([] {});
	counterTasks.Run([] {});
	EXPECT_EQ(counter->Count(), notices);
	std::unique_ptr<ManipulatorSettings> now(manipulator->ReturnSettings());
	EXPECT_EQ(static_cast<ReducerManipulatorSettings*>(now.get())->palette_size, 2);

	counter->Lock();
	counter->RemoveHandler(&counterTasks);
	counter->Quit();
}

TEST(ReducerHostTest, RunOnPngFilesGivesTheResultOfTheSettings)
{
	test::TempFolder folder;
	std::unique_ptr<BBitmap> source = make_bitmap(9, 6,
		[](int32 x, int32 y) { return argb(255 - 3 * x, 28 * x, 40 * y, 90 + 10 * x - 7 * y); });
	imageio::write_png(folder.File("in.png"), *source);
	test::ProcessResult run = test::run_addon_host({"run", "reducer", folder.File("in.png"),
		folder.File("out.png"), "--set", "Dither Mode=Floyd-Steinberg EDD", "--set",
		"Palette Size=16", "--set", "Palette Mode=GLA Palette", "--verbose"});
	ASSERT_EQ(run.status, 0) << run.err;
	// Only the last change previews with a fitted palette; accepting reuses that preview.
	size_t fits = 0;
	for (size_t at = run.err.find("Reducer: Number of iterations"); at != std::string::npos;
		 at = run.err.find("Reducer: Number of iterations", at + 1))
		fits++;
	EXPECT_EQ(fits, 1u) << run.err;

	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Reducer");
	std::unique_ptr<Manipulator> made = addOn->Instantiate(source.get());
	auto* manipulator = static_cast<WindowGUIManipulator*>(made.get());
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	auto* fields = static_cast<ReducerManipulatorSettings*>(settings.get());
	fields->dither_mode = 1;
	fields->palette_size = 16;
	fields->palette_mode = 1;
	testing::internal::CaptureStdout();
	std::unique_ptr<BBitmap> expected(manipulator->ManipulateBitmap(settings.get(),
		make_bitmap(9, 6, words_of(*source)).get(), nullptr, nullptr));
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(words_of(*imageio::read_png(folder.File("out.png"))), words_of(*expected));
}

}  // namespace
