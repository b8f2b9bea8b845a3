// The colour converter's three forms of one colour, from each of its three inputs.
#include <ColorConverter.h>

#include <RandomNumberGenerator.h>

#include <gtest/gtest.h>

#include <ostream>

// Beside the types, where GoogleTest looks for them.
void PrintTo(const cmyk_color& c, std::ostream* out)
{
	*out << "cmyk(" << (int)c.cyan << ", " << (int)c.magenta << ", " << (int)c.yellow << ", "
		 << (int)c.black << ", alpha " << (int)c.alpha << ")";
}

void PrintTo(const rgb_color& c, std::ostream* out)
{
	*out << "rgb(" << (int)c.red << ", " << (int)c.green << ", " << (int)c.blue << ", alpha "
		 << (int)c.alpha << ")";
}

namespace {

struct ConversionCase {
	rgb_color rgb;
	cmyk_color cmyk;
};

// Colours and their inks; the formulas are exact inverses on each.
const ConversionCase kConversions[] = {
	{{255, 255, 255, 255}, {0, 0, 0, 0, 255}},      // white: no ink
	{{0, 0, 0, 255}, {0, 0, 0, 255, 255}},          // black: black ink alone
	{{255, 0, 0, 255}, {0, 255, 255, 0, 255}},      // pure red
	{{10, 200, 100, 255}, {190, 0, 100, 55, 255}},  // black 255 - 200, inks above it
	{{128, 64, 32, 7}, {0, 64, 96, 127, 7}},        // alpha travels with the inks
};

TEST(ColorConverter, RgbGivesInksAndWord)
{
	ColorConverter converter;
	for (const ConversionCase& c : kConversions) {
		rgb_color given = c.rgb;
		converter.SetColor(given);
		EXPECT_EQ(converter.rgb, c.rgb);
		EXPECT_EQ(converter.cmyk, c.cmyk);
		EXPECT_EQ(converter.packed,
			(uint32)c.rgb.alpha << 24 | (uint32)c.rgb.red << 16 | (uint32)c.rgb.green << 8
				| c.rgb.blue);
	}
}

TEST(ColorConverter, InksGiveTheColourBack)
{
	ColorConverter converter;
	for (const ConversionCase& c : kConversions) {
		cmyk_color given = c.cmyk;
		converter.SetColor(given);
		EXPECT_EQ(converter.cmyk, c.cmyk) << "the record as it was given";
		EXPECT_EQ(converter.rgb, c.rgb);
	}
}

TEST(ColorConverter, WordGivesItsChannelsAndKeepsTheWord)
{
	ColorConverter converter;
	converter.SetColor((uint32)0x80FF0000);
	EXPECT_EQ(converter.rgb, (rgb_color{255, 0, 0, 128}));
	EXPECT_EQ(converter.cmyk, (cmyk_color{0, 255, 255, 0, 128}));
	EXPECT_EQ(converter.packed, 0x80FF0000u);

	converter.SetColor((uint32)0x010A3C64);
	EXPECT_EQ(converter.rgb, (rgb_color{10, 60, 100, 1}));
	EXPECT_EQ(converter.cmyk, (cmyk_color{90, 40, 0, 155, 1}));
}

TEST(ColorConverter, InkRecordIsSummedInPlace)
{
	ColorConverter converter;
	cmyk_color grey = {0, 0, 0, 200, 255};
	converter.SetColor(grey);
	EXPECT_EQ(converter.rgb, (rgb_color{55, 55, 55, 255}));
	EXPECT_EQ(converter.packed, 0xFF373737u);
	EXPECT_EQ(converter.cmyk, (cmyk_color{0, 0, 0, 200, 255}));
	// The caller's record now holds ink plus black; black and alpha stay.
	EXPECT_EQ(grey, (cmyk_color{200, 200, 200, 200, 255}));

	cmyk_color tinted = {10, 0, 30, 100, 9};
	converter.SetColor(tinted);
	EXPECT_EQ(tinted, (cmyk_color{110, 100, 130, 100, 9}));
	EXPECT_EQ(converter.rgb, (rgb_color{145, 155, 125, 9}));
}

TEST(ColorConverter, InkSumsBeyond255Wrap)
{
	ColorConverter converter;
	cmyk_color heavy = {200, 0, 155, 100, 255};
	converter.SetColor(heavy);
	// 200 + 100 = 300 wraps to 44: red 255 - 44; 155 + 100 = 255 gives blue 0.
	EXPECT_EQ(heavy, (cmyk_color{44, 100, 255, 100, 255}));
	EXPECT_EQ(converter.rgb, (rgb_color{211, 155, 0, 255}));
	EXPECT_EQ(converter.packed, 0xFFD39B00u);
}

TEST(ColorConverter, GeneratorIsTheHostsWithTheConvertersSeed)
{
	ColorConverter converter;
	ASSERT_NE(converter.random_generator, nullptr);
	RandomNumberGenerator expected(1235179, 1025);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(converter.random_generator->FloatSample(), expected.FloatSample());
		EXPECT_EQ(converter.random_generator->IntegerSample(), expected.IntegerSample());
	}
}

}  // namespace
