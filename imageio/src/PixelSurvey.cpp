// One pass over a bitmap's pixels for the writers' questions (gray? opaque? which levels?), in
// runs of words on several threads.
#include <PixelSurvey.h>

#include <RowSplitter.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace imageio {

namespace {

// Words a job surveys: large enough that starting it costs little, small enough that the
// processors share an image of a few megapixels.
const int64 kJobWords = int64(1) << 18;
// Words between two looks at whether the answer is known already.
const int64 kStepWords = 4096;
const int kLevels = 256;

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

// Marks the blue level of each of `count` words in `levels`.
void note_levels(const uint32* words, int64 count, bool* levels)
{
	for (int64 i = 0; i < count; i++)
		levels[words[i] & 0xFF] = true;
}

// Calls `step(words, count)` for the bitmap's words in steps of kStepWords, in jobs of
// kJobWords on every processor, while `going()` holds; `done()` once after each job's steps.
void walk_words(const BBitmap& bitmap, const std::function<bool()>& going,
	const std::function<void(const uint32*, int64, bool*)>& step,
	const std::function<void(const bool*)>& done)
{
	const uint32* words = static_cast<const uint32*>(bitmap.Bits());
	int64 count = bitmap.BitsLength() / 4;
	size_t jobs = (size_t)((count + kJobWords - 1) / kJobWords);
	run_split_bands((int32)jobs, 0, [&](int32 job) {
		int64 begin = (int64)job * kJobWords;
		int64 end = std::min(count, begin + kJobWords);
		bool jobLevels[kLevels] = {};
		for (int64 at = begin; at < end && going(); at += kStepWords)
			step(words + at, std::min(kStepWords, end - at), jobLevels);
		done(jobLevels);
	});
}

}  // namespace

BitmapSurvey survey_bitmap(const BBitmap& bitmap)
{
	std::atomic<bool> gray(true);
	std::atomic<bool> opaque(true);
	walk_words(
		bitmap, [&]() { return gray || opaque; },
		[&](const uint32* words, int64 count, bool*) {
			bool stepGray = true, stepOpaque = true;
			survey_words(words, count, &stepGray, &stepOpaque);
			if (!stepGray)
				gray = false;
			if (!stepOpaque)
				opaque = false;
		},
		[](const bool*) {});
	BitmapSurvey survey;
	survey.gray = gray;
	survey.opaque = opaque;
	return survey;
}

bool opaque_gray_levels(const BBitmap& bitmap, bool levels[256])
{
	std::atomic<bool> opaqueGray(true);
	std::mutex levelsLock;
	std::fill(levels, levels + kLevels, false);
	walk_words(
		bitmap, [&]() { return opaqueGray.load(); },
		[&](const uint32* words, int64 count, bool* jobLevels) {
			bool gray = true, opaque = true;
			survey_words(words, count, &gray, &opaque);
			if (gray && opaque)
				note_levels(words, count, jobLevels);
			else
				opaqueGray = false;
		},
		[&](const bool* jobLevels) {
			std::lock_guard<std::mutex> guard(levelsLock);
			for (int level = 0; level < kLevels; level++)
				levels[level] = levels[level] || jobLevels[level];
		});
	if (!opaqueGray)
		std::fill(levels, levels + kLevels, false);
	return opaqueGray;
}

}  // namespace imageio
