// The Inksplitter's folded plate arithmetic against the colour converter's, for every colour.
#include <PlateSeparation.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

const size_t kColours = (size_t)1 << 24;
const int32 kPlates[] = {0, 1, 2, 3, 7, -1};

// Every colour once, with an alpha that varies from word to word.
std::vector<uint32> every_colour()
{
	std::vector<uint32> words(kColours);
	for (size_t i = 0; i < kColours; i++)
		words[i] = (uint32)i | (uint32)((i * 167u + (i >> 16)) & 0xFF) << 24;
	return words;
}

TEST(PlateSeparation, FoldedFormGivesTheConvertersBitsForEveryColour)
{
	const std::vector<uint32> source = every_colour();
	std::vector<uint32> folded(kColours), converted(kColours);
	for (int32 plate : kPlates) {
		separate_plate(source.data(), folded.data(), kColours, plate);
		separate_plate_through_converter(source.data(), converted.data(), kColours, plate);
		size_t differing = 0;
		for (size_t i = 0; i < kColours; i++) {
			if (folded[i] != converted[i] || plate_word(source[i], plate) != converted[i])
				differing++;
		}
		EXPECT_EQ(differing, 0u) << "plate " << plate;
	}
}

TEST(PlateSeparation, ShortAndUnevenRunsAndInPlace)
{
	std::vector<uint32> source = every_colour();
	source.resize(37);
	for (size_t count : {0, 1, 3, 4, 5, 37}) {
		for (int32 plate : kPlates) {
			std::vector<uint32> expected(source.size(), 0xDEADBEEF);
			std::vector<uint32> inPlace = source;
			separate_plate_through_converter(source.data(), expected.data(), count, plate);
			for (size_t i = count; i < source.size(); i++)
				expected[i] = source[i];  // words beyond the count stay as they were
			separate_plate(inPlace.data(), inPlace.data(), count, plate);
			EXPECT_EQ(inPlace, expected) << count << " words, plate " << plate;
		}
	}
}

}  // namespace
