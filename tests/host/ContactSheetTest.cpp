// The demo's contact sheet tool as a process: tiles are area averages of their images, with
// transparency composited rather than dropped, each captioned, and the index page lists every
// image with its caption and log, escaped.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>

namespace {

const uint32 kWhite = test::argb(255, 255, 255, 255);
const uint32 kBlack = test::argb(255, 0, 0, 0);
// The first tile's top-left corner on the sheet.
const int32 kTileOrigin = 8;

test::ProcessResult run_contact_sheet(const std::vector<std::string>& arguments)
{
	return test::run_program(CONTACT_SHEET_PROGRAM, arguments);
}

uint8 red_of(uint32 word)
{
	return (uint8)(word >> 16);
}

uint8 green_of(uint32 word)
{
	return (uint8)(word >> 8);
}

uint8 blue_of(uint32 word)
{
	return (uint8)word;
}

// The sheet of the one image `pattern` draws at `width` x `height`.
std::unique_ptr<BBitmap> sheet_of(int32 width, int32 height,
	const std::function<uint32(int32, int32)>& pattern)
{
	test::TempFolder folder;
	imageio::write_png(folder.File("in.png"), *test::make_bitmap(width, height, pattern));
	test::ProcessResult run = run_contact_sheet({folder.File("sheet.png"), folder.File("in.png")});
	EXPECT_EQ(run.status, 0) << run.err;
	return imageio::read_png(folder.File("sheet.png"));
}

struct CheckerboardCase {
	int32 width;  // of a checkerboard of single pixels, 2 : 3, scaled to a 300 x 200 tile
	uint8 low;
	uint8 high;
};

// A factor of 2 averages exactly two by two pixels: mid-gray. A factor of 1.5 cuts pixels at
// the footprint's edges, whose weights keep every target pixel between 4/9 and 5/9 white.
const CheckerboardCase kCheckerboards[] = {{600, 128, 128}, {450, 113, 142}};

TEST(ContactSheetTest, CheckerboardAveragesToGray)
{
	for (const CheckerboardCase& c : kCheckerboards) {
		std::unique_ptr<BBitmap> sheet = sheet_of(c.width, c.width * 2 / 3,
			[](int32 x, int32 y) { return (x + y) % 2 == 0 ? kWhite : kBlack; });
		for (int32 y = 0; y < 200; y++) {
			for (int32 x = 0; x < 300; x++) {
				uint32 word = test::word_at(*sheet, kTileOrigin + x, kTileOrigin + y);
				ASSERT_GE(red_of(word), c.low) << c.width << " at " << x << ", " << y;
				ASSERT_LE(red_of(word), c.high) << c.width << " at " << x << ", " << y;
				ASSERT_EQ(green_of(word), red_of(word));
				ASSERT_EQ(blue_of(word), red_of(word));
			}
		}
	}
}

TEST(ContactSheetTest, TransparentPixelsAddNoColour)
{
	// Columns of opaque white and of fully transparent red: the red must not tint the tile.
	std::unique_ptr<BBitmap> sheet = sheet_of(600, 400,
		[](int32 x, int32) { return x % 2 == 0 ? kWhite : test::argb(0, 255, 0, 0); });
	for (int32 x : {0, 7, 8, 150, 299}) {
		uint32 word = test::word_at(*sheet, kTileOrigin + x, kTileOrigin + 10);
		EXPECT_EQ(word >> 24, 255u);
		EXPECT_EQ(green_of(word), red_of(word)) << x;
		EXPECT_EQ(blue_of(word), red_of(word)) << x;
		EXPECT_GT(red_of(word), 150) << x;  // half white, half the light or dark gray behind
		EXPECT_LT(red_of(word), 255) << x;
	}
}

// The pixels of the caption's colour on the sheet, below the first tile of `tileHeight`.
int count_caption_pixels(const BBitmap& sheet, int32 tileHeight)
{
	const uint32 kCaptionColor = test::argb(255, 224, 224, 224);
	int count = 0;
	for (int32 y = kTileOrigin + tileHeight; y < test::height_of(sheet); y++) {
		for (int32 x = 0; x < test::width_of(sheet); x++)
			count += test::word_at(sheet, x, y) == kCaptionColor;
	}
	return count;
}

TEST(ContactSheetTest, EachTileHasItsCaptionOrItsNameWrittenUnderIt)
{
	test::TempFolder folder;
	imageio::write_png(folder.File("i.png"), *test::make_bitmap(30, 20, kBlack));
	// "I" is 2 + 7 + 2 pixels of the built-in font; "i.png" more than that.
	ASSERT_EQ(run_contact_sheet({folder.File("sheet.png"), "--caption", "I", folder.File("i.png")})
				  .status,
		0);
	EXPECT_EQ(count_caption_pixels(*imageio::read_png(folder.File("sheet.png")), 200), 11);
	ASSERT_EQ(run_contact_sheet({folder.File("named.png"), folder.File("i.png")}).status, 0);
	EXPECT_GT(count_caption_pixels(*imageio::read_png(folder.File("named.png")), 200), 11);
}

TEST(ContactSheetTest, IndexListsEveryImageEscaped)
{
	test::TempFolder folder;
	std::vector<std::string> names = {"a.png", "b&c.png", "d e.png"};
	for (const std::string& name : names)
		imageio::write_png(folder.File(name), *test::make_bitmap(3, 2, kWhite));
	test::write_file(folder.File("b&c.log"), "statistics\n");
	test::ProcessResult run = run_contact_sheet(
		{folder.File("sheet.png"), "--index", folder.File("index.html"), folder.File("a.png"),
			"--caption", "run x --set \"Mode=<b>&</b>\"", "--log", folder.File("b&c.log"),
			folder.File("b&c.png"), "--caption", "third", folder.File("d e.png")});
	ASSERT_EQ(run.status, 0) << run.err;
	std::string page = test::read_file(folder.File("index.html"));

	EXPECT_NE(page.find("<a href=\"sheet.png\">"), std::string::npos) << page;
	EXPECT_NE(page.find("<img src=\"a.png\" alt=\"a.png\">"), std::string::npos) << page;
	EXPECT_NE(page.find("<code>a.png</code>"), std::string::npos) << page;
	EXPECT_NE(page.find("<img src=\"b%26c.png\" alt=\"b&amp;c.png\">"), std::string::npos);
	EXPECT_NE(page.find("<code>run x --set &quot;Mode=&lt;b&gt;&amp;&lt;/b&gt;&quot;</code>"),
		std::string::npos)
		<< page;
	EXPECT_NE(page.find("<a href=\"b%26c.log\">log</a>"), std::string::npos) << page;
	EXPECT_NE(page.find("<img src=\"d%20e.png\""), std::string::npos) << page;
	EXPECT_NE(page.find("<code>third</code>"), std::string::npos) << page;
	EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
	EXPECT_EQ(page.find("\"Mode"), std::string::npos) << page;
	// One log link only: the other images have none.
	EXPECT_EQ(page.find(">log</a>"), page.rfind(">log</a>"));
}

TEST(ContactSheetTest, RefusesWrongUseAndUnreadableImages)
{
	test::TempFolder folder;
	EXPECT_EQ(run_contact_sheet({folder.File("sheet.png")}).status, 2);
	EXPECT_EQ(run_contact_sheet({folder.File("sheet.png"), "--caption"}).status, 2);
	EXPECT_EQ(run_contact_sheet({folder.File("sheet.png"), "--bogus", "x.png"}).status, 2);
	test::ProcessResult missing =
		run_contact_sheet({folder.File("sheet.png"), folder.File("none.png")});
	EXPECT_EQ(missing.status, 4);
	EXPECT_FALSE(test::file_exists(folder.File("sheet.png")));
}

}  // namespace
