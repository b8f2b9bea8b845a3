// One pass over a bitmap's pixels for the writers' questions (gray? opaque?), in runs of words
// on several threads.
#include <PixelSurvey.h>

#include <PngDeflate.h>

#include <algorithm>
#include <atomic>

namespace imageio {

namespace {

// Words a job surveys: large enough that starting it costs little, small enough that the
// processors share an image of a few megapixels.
const int64 kJobWords = int64(1) << 18;
// Words between two looks at whether the answer is known already.
const int64 kStepWords = 4096;

// The survey of `count` words. The loop keeps two reductions that vectorise: the bits where
// blue differs from green or green from red, and the alpha bits that are not all set.
void survey_words(const uint32* words, int64 count, bool* gray, bool* opaque)
{
	uint32 spread = 0;
	uint32 alpha = 0xFF000000u;
	for (int64 i = 0; i < count; i++) {
		uint32 word = words[i];
		spread |= (word ^ (word >> 8)) & 0xFFFFu;
		alpha &= word;
	}
	*gray = spread == 0;
	*opaque = (alpha & 0xFF000000u) == 0xFF000000u;
}

}  // namespace

BitmapSurvey survey_bitmap(const BBitmap& bitmap)
{
	const uint32* words = static_cast<const uint32*>(bitmap.Bits());
	int64 count = bitmap.BitsLength() / 4;
	std::atomic<bool> gray(true);
	std::atomic<bool> opaque(true);
	size_t jobs = (size_t)((count + kJobWords - 1) / kJobWords);
	run_jobs(jobs, 0, [&](size_t job) {
		int64 begin = (int64)job * kJobWords;
		int64 end = std::min(count, begin + kJobWords);
		for (int64 at = begin; at < end && (gray || opaque); at += kStepWords) {
			bool stepGray = true, stepOpaque = true;
			survey_words(words + at, std::min(kStepWords, end - at), &stepGray, &stepOpaque);
			if (!stepGray)
				gray = false;
			if (!stepOpaque)
				opaque = false;
		}
	});
	BitmapSurvey survey;
	survey.gray = gray;
	survey.opaque = opaque;
	return survey;
}

}  // namespace imageio
