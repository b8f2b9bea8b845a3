// The Interference add-on: the wave pattern to the bit, through the loader and through
// addon-host on PNG files; the per-column squares against the plain form; centres, clicks,
// rough previews, selections and its views.
#include "TestCommon.h"

#include <InterferenceManipulatorSettings.h>
#include <InterferencePattern.h>

#include <PngFile.h>

#include <InterfaceDefs.h>
#include <View.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using test::argb;
using test::make_bitmap;
using test::word_at;
using test::words_of;

const uint32 kMiddleGray = 0xFF7F7F7F;

// The fields of a record that the add-on made (its own type test accepts only those).
InterferenceManipulatorSettings& fields_of(ManipulatorSettings* settings)
{
	return *static_cast<InterferenceManipulatorSettings*>(settings);
}

InterferenceManipulatorSettings waves(BPoint center_1, BPoint center_2, float wavelength_1 = 30,
	float wavelength_2 = 30)
{
	InterferenceManipulatorSettings settings;
	settings.center_1 = center_1;
	settings.center_2 = center_2;
	settings.wavelength_1 = wavelength_1;
	settings.wavelength_2 = wavelength_2;
	return settings;
}

// The plain form over the whole of `bitmap`, or where `selection` includes a pixel.
void paint_plain(BBitmap* bitmap, const InterferenceManipulatorSettings& settings,
	const Selection* selection = nullptr)
{
	PatternArea area = {0, 0, test::width_of(*bitmap) - 1, test::height_of(*bitmap) - 1};
	paint_interference_plain({static_cast<uint32*>(bitmap->Bits()), test::width_of(*bitmap)}, area,
		selection, settings);
}

// A layer of see-through colours, so that every painted pixel shows.
std::unique_ptr<BBitmap> varied_layer(int32 width, int32 height)
{
	return make_bitmap(width, height, [](int32 x, int32 y) {
		return argb((x * 7 + y) & 0x7F, (x * 31) & 0xFF, (y * 17) & 0xFF, (x ^ y) & 0xFF);
	});
}

class InterferenceTest : public testing::Test {
protected:
	void SetUp() override
	{
		addOn = test::load_built_add_on("Interference");
		ASSERT_NE(addOn, nullptr);
	}
	void TearDown() override
	{
		manipulator.reset();  // before the add-on is unloaded
		addOn.reset();
	}

	WindowGUIManipulator* Make(BBitmap* layer)
	{
		manipulator.reset(static_cast<WindowGUIManipulator*>(addOn->Instantiate(layer).release()));
		return manipulator.get();
	}

	// The manipulator's current settings.
	InterferenceManipulatorSettings Current()
	{
		std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
		return fields_of(settings.get());
	}

	// Makes the manipulator's settings `wanted`, through a record of its own type.
	void Change(const InterferenceManipulatorSettings& wanted)
	{
		std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
		fields_of(settings.get()) = wanted;
		manipulator->ChangeSettings(settings.get());
	}

	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<WindowGUIManipulator> manipulator;
};

TEST_F(InterferenceTest, FreshManipulatorPlacesTheCentresAboutTheMiddle)
{
	std::unique_ptr<BBitmap> layer = make_bitmap(400, 300);
	Make(layer.get());
	InterferenceManipulatorSettings fresh = Current();
	EXPECT_EQ(fresh.center_1, BPoint(199.5f, 99.5f));
	EXPECT_EQ(fresh.center_2, BPoint(199.5f, 199.5f));
	EXPECT_EQ(fresh.wavelength_1, 30.0f);
	EXPECT_EQ(fresh.wavelength_2, 30.0f);

	// Centres once placed stay where they are on another bitmap.
	std::unique_ptr<BBitmap> other = make_bitmap(40, 20);
	manipulator->SetPreviewBitmap(other.get());
	EXPECT_EQ(Current(), fresh);
}

struct PixelCase {
	const char* name;
	InterferenceManipulatorSettings settings;
	int32 x;
	uint32 expected;
};

void PrintTo(const PixelCase& pixelCase, std::ostream* out)
{
	*out << pixelCase.name;
}

// Pixels of a 24 x 2 layer. With a centre at (0.5, 0) and wavelength 30, pixel (8, 0) lies a
// quarter wave out (d = 7.5, sin = 1, w = 492.5 / 500 = 0.985f): v = trunc(127 + 62.5475);
// pixel (23, 0) three quarters (d = 22.5, sin = -1, w = -0.955f): v = trunc(66.3575).
const BPoint kFar(-1000, -1000);
const PixelCase kPixelCases[] = {
	{"BeyondBothWavesIsMiddleGray", waves(kFar, BPoint(2000, 0)), 5, kMiddleGray},
	{"OnACentreTheWaveIsZero", waves(BPoint(3, 0), kFar), 3, kMiddleGray},
	{"QuarterWaveCrest", waves(BPoint(0.5f, 0), kFar), 8, 0xFFBDBDBD},
	{"ThreeQuarterWaveTrough", waves(BPoint(0.5f, 0), kFar), 23, 0xFF424242},
	// Two crests together: trunc(127 + 127 * 1.97 * 0.5) = 252.
	{"TwoCrestsAdd", waves(BPoint(0.5f, 0), BPoint(0.5f, 0)), 8, 0xFFFCFCFC},
	{"CrestAndTroughCancel", waves(BPoint(0.5f, 0), BPoint(0.5f, 0), 30, -30), 8, kMiddleGray},
	// A wavelength of 0 gives no finite wave number: that wave is flat.
	{"ZeroWavelengthIsFlat", waves(BPoint(0.5f, 0), kFar, 0, 30), 8, kMiddleGray},
};

class InterferencePixels : public InterferenceTest,
						   public testing::WithParamInterface<PixelCase> {};

TEST_P(InterferencePixels, ThroughTheLoader)
{
	const PixelCase& pixelCase = GetParam();
	std::unique_ptr<BBitmap> layer = varied_layer(24, 2);
	Make(layer.get());
	std::unique_ptr<BBitmap> other = varied_layer(24, 2);
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	fields_of(settings.get()) = pixelCase.settings;
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), other.get(), nullptr, nullptr),
		other.get());
	EXPECT_EQ(word_at(*other, pixelCase.x, 0), pixelCase.expected);
	// Every pixel is painted opaque gray.
	for (uint32 word : words_of(*other)) {
		EXPECT_EQ(word >> 24, 0xFFu);
		EXPECT_EQ(word & 0xFF, (word >> 8) & 0xFF);
		EXPECT_EQ(word & 0xFF, (word >> 16) & 0xFF);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, InterferencePixels, testing::ValuesIn(kPixelCases),
	[](const testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

TEST(InterferencePattern, ColumnAndRowSquaresGiveTheBitsOfThePlainForm)
{
	// Centres off the pixel grid, so that the squares are not exact; negative, tiny and zero
	// wavelengths; centres outside the area.
	const InterferenceManipulatorSettings cases[] = {
		waves(BPoint(13.37f, -2.1f), BPoint(40.9f, 33.3f)),
		waves(BPoint(0.1f, 0.2f), BPoint(71.7f, 5.55f), 7.3f, -12.5f),
		waves(BPoint(-300.25f, 20), BPoint(30, 700.125f), 0.001f, 123456.0f),
		waves(BPoint(35, 20), BPoint(35.0001f, 20), 0, 2.5f),
		// Distances across the dead distance, where the pass stops taking roots.
		waves(BPoint(-480.5f, 0), BPoint(20, -470.3f), 30, 7),
		// Centres on a pixel and halfway between two, where mirrored pixels share their
		// squares; one above the other with one wavelength, where the waves share their table
		// (also across the dead distance), and with two.
		waves(BPoint(36, 10), BPoint(36, 30)),
		waves(BPoint(36.5f, 20.5f), BPoint(36.5f, 25.5f), 30, 7),
		waves(BPoint(20, -480), BPoint(20, 520), 11, 11),
	};
	const int32 width = 73, height = 41, stride = 80;
	std::unique_ptr<Selection> mask = test::make_selection(width, height,
		[](int32 x, int32 y) { return (x * 3 + y * 5) % 7 != 0; });
	const PatternArea areas[] = {{0, 0, width - 1, height - 1}, {5, 3, 60, 38}, {9, 9, 9, 9}};
	const Selection* selections[] = {nullptr, mask.get()};
	for (const InterferenceManipulatorSettings& settings : cases) {
		for (const PatternArea& area : areas) {
			for (const Selection* selection : selections) {
				std::vector<uint32> fast((size_t)stride * height, 0x01020304);
				std::vector<uint32> plain = fast;
				paint_interference({fast.data(), stride}, area, selection, settings);
				paint_interference_plain({plain.data(), stride}, area, selection, settings);
				EXPECT_EQ(fast, plain)
					<< "centre 1 at " << settings.center_1.x << ", " << settings.center_1.y
					<< "; area from " << area.left << ", " << area.top;
			}
		}
	}
}

TEST(InterferencePattern, AreaIsTheRectangleCutToTheBitmap)
{
	PatternArea area;
	ASSERT_TRUE(pattern_area(BRect(2.7f, 1.5f, 5.9f, 3.0f), 10, 10, &area));
	// From trunc(left) while x <= right: 2 ... 5; rows 1 ... 3.
	EXPECT_EQ(area.left, 2);
	EXPECT_EQ(area.right, 5);
	EXPECT_EQ(area.top, 1);
	EXPECT_EQ(area.bottom, 3);
	ASSERT_TRUE(pattern_area(BRect(-5, -5, 50, 50), 10, 8, &area));
	EXPECT_EQ(area.left, 0);
	EXPECT_EQ(area.top, 0);
	EXPECT_EQ(area.right, 9);
	EXPECT_EQ(area.bottom, 7);
	EXPECT_FALSE(pattern_area(BRect(12, 0, 20, 5), 10, 8, &area));
	EXPECT_FALSE(pattern_area(BRect(4, 3, 2, 5), 10, 8, &area));
}

TEST_F(InterferenceTest, MaskLimitsThePaintToSelectedPixelsOfTheBoundingRectangle)
{
	const int32 width = 30, height = 20;
	std::unique_ptr<BBitmap> layer = varied_layer(width, height);
	std::vector<uint32> original = words_of(*layer);
	// Two separate blobs: the rectangle around them holds unselected pixels too.
	auto selected = [](int32 x, int32 y) {
		return (x >= 4 && x < 9 && y >= 3 && y < 7) || (x >= 20 && x < 26 && y >= 12 && y < 17);
	};
	std::unique_ptr<Selection> selection = test::make_selection(width, height, selected);
	Make(layer.get());
	BRegion updated;
	EXPECT_EQ(manipulator->PreviewBitmap(selection.get(), true, &updated), 1);
	EXPECT_EQ(updated.Frame(), BRect(4, 3, 25, 16));

	std::unique_ptr<BBitmap> whole = varied_layer(width, height);
	paint_plain(whole.get(), Current());
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			uint32 expected = selected(x, y) ? word_at(*whole, x, y) : original[y * width + x];
			ASSERT_EQ(word_at(*layer, x, y), expected) << x << ", " << y;
		}
	}
}

TEST_F(InterferenceTest, NullSelectionPaintsTheWholeLayer)
{
	std::unique_ptr<BBitmap> layer = varied_layer(12, 9);
	Make(layer.get());
	std::unique_ptr<BBitmap> expected = varied_layer(12, 9);
	paint_plain(expected.get(), Current());

	BRegion updated;
	EXPECT_EQ(manipulator->PreviewBitmap(nullptr, true, &updated), 1);
	EXPECT_EQ(updated.Frame(), layer->Bounds());
	EXPECT_EQ(words_of(*layer), words_of(*expected));

	std::unique_ptr<BBitmap> other = varied_layer(12, 9);
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), other.get(), nullptr, nullptr),
		other.get());
	EXPECT_EQ(words_of(*other), words_of(*expected));
}

TEST_F(InterferenceTest, RoughPreviewsAreSkippedFromTwoHundredThousandPixels)
{
	struct RoughCase {
		int32 width;
		int32 height;
		bool fullQuality;
		int32 expected;
	};
	const RoughCase cases[] = {
		{500, 500, false, -1},
		{500, 400, false, -1},  // 200000 exactly
		{499, 400, false, 1},
		{400, 400, false, 1},
		{500, 500, true, 1},
	};
	for (const RoughCase& c : cases) {
		std::unique_ptr<BBitmap> layer = make_bitmap(c.width, c.height, 0x00123456);
		Make(layer.get());
		Selection selection(layer->Bounds());
		BRegion updated;
		EXPECT_EQ(manipulator->PreviewBitmap(&selection, c.fullQuality, &updated), c.expected)
			<< c.width << " x " << c.height;
		// A skipped preview paints nothing.
		EXPECT_EQ(word_at(*layer, 0, 0) == 0x00123456, c.expected == -1);
	}

	// Once a small layer was set, rough previews stay on for a large one.
	std::unique_ptr<BBitmap> small = make_bitmap(10, 10);
	std::unique_ptr<BBitmap> large = make_bitmap(500, 500);
	Make(small.get());
	manipulator->SetPreviewBitmap(large.get());
	Selection selection(large->Bounds());
	BRegion updated;
	EXPECT_EQ(manipulator->PreviewBitmap(&selection, false, &updated), 1);
}

TEST_F(InterferenceTest, PrimaryButtonMovesTheFirstCentreAnyOtherTheSecond)
{
	std::unique_ptr<BBitmap> layer = make_bitmap(40, 30);
	Make(layer.get());
	InterferenceManipulatorSettings before = Current();
	manipulator->MouseDown(BPoint(5, 6), B_SECONDARY_MOUSE_BUTTON, nullptr, true);
	EXPECT_EQ(Current().center_1, before.center_1);
	EXPECT_EQ(Current().center_2, BPoint(5, 6));
	manipulator->MouseDown(BPoint(7.25f, 8), B_PRIMARY_MOUSE_BUTTON, nullptr, false);
	EXPECT_EQ(Current().center_1, BPoint(7.25f, 8));
	EXPECT_EQ(Current().center_2, BPoint(5, 6));
	manipulator->MouseDown(BPoint(1, 2), B_TERTIARY_MOUSE_BUTTON, nullptr, true);
	EXPECT_EQ(Current().center_1, BPoint(7.25f, 8));
	EXPECT_EQ(Current().center_2, BPoint(1, 2));
	EXPECT_EQ(Current().wavelength_1, 30.0f);
}

TEST_F(InterferenceTest, EveryViewIsKeptAndTakenAwayWithTheManipulator)
{
	std::unique_ptr<BBitmap> layer = make_bitmap(4, 4);
	Make(layer.get());
	BView parent(BRect(0, 0, 100, 100), "host_panel", B_FOLLOW_NONE, 0);
	BView* first = manipulator->MakeConfigurationView(BMessenger());
	BView* second = manipulator->MakeConfigurationView(BMessenger());
	ASSERT_NE(first, nullptr);
	EXPECT_NE(first, second);
	EXPECT_EQ(first->CountChildren(), 0);  // no controls
	parent.AddChild(first);
	parent.AddChild(second);
	// Both views leave the panel and are freed (the sanitizers see any leak or double free).
	manipulator.reset();
	EXPECT_EQ(parent.CountChildren(), 0);
}

// Lines that the generator's stop watch printed: the prefix, a number, the suffix.
size_t stop_watch_lines(const std::string& out)
{
	// As --verbose shows them, led by the add-on's name.
	const std::string prefix = "Interference: StopWatch \"Making an interference\": ";
	const std::string suffix = " usecs.";
	size_t lines = 0;
	std::istringstream stream(out);
	for (std::string line; std::getline(stream, line);) {
		if (line.size() <= prefix.size() + suffix.size() || line.rfind(prefix, 0) != 0
			|| line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
			continue;
		std::string number =
			line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
		if (number.find_first_not_of("0123456789") == std::string::npos)
			lines++;
	}
	return lines;
}

TEST(InterferenceHostTest, ClicksPlaceTheCentres)
{
	test::TempFolder folder;
	imageio::write_png(folder.File("in.png"), *varied_layer(400, 300));
	test::ProcessResult run =
		test::run_addon_host({"run", "interference", folder.File("in.png"), folder.File("out.png"),
			"--click", "120,80", "--click", "300.5,200,secondary", "--verbose"});
	ASSERT_EQ(run.status, 0) << run.err;
	// A preview after each click, then the result.
	EXPECT_EQ(stop_watch_lines(run.err), 3u) << run.err;
	std::unique_ptr<BBitmap> expected = varied_layer(400, 300);
	paint_plain(expected.get(), waves(BPoint(120, 80), BPoint(300.5f, 200)));
	EXPECT_EQ(words_of(*imageio::read_png(folder.File("out.png"))), words_of(*expected));
}

TEST(InterferenceHostTest, RoughPreviewsOfALargeLayerAreSkippedButTheResultIsPainted)
{
	test::TempFolder folder;
	std::unique_ptr<BBitmap> layer = varied_layer(500, 400);
	imageio::write_png(folder.File("in.png"), *layer);
	std::unique_ptr<BBitmap> expected = varied_layer(500, 400);
	paint_plain(expected.get(), waves(BPoint(10, 20), BPoint(249.5f, 249.5f)));

	test::ProcessResult run = test::run_addon_host({"run", "interference", folder.File("in.png"),
		folder.File("out.png"), "--rough", "--click", "10,20", "--verbose"});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(stop_watch_lines(run.err), 1u) << run.err;
	EXPECT_EQ(words_of(*imageio::read_png(folder.File("out.png"))), words_of(*expected));

	// The preview itself stays unpainted.
	run = test::run_addon_host({"run", "interference", folder.File("in.png"),
		folder.File("preview.png"), "--rough", "--preview", "--click", "10,20"});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(stop_watch_lines(run.out), 0u) << run.out;
	EXPECT_EQ(words_of(*imageio::read_png(folder.File("preview.png"))), words_of(*layer));
}

}  // namespace
