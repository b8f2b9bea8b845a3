#include "Radialwarper.h"

#include "PolarMapping.h"
#include "StreamedCopy.h"

#include <AddOnExports.h>
#include <BandThreads.h>
#include <PixelWalk.h>
#include <Progress.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "LogPolar Mapper";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Maps image to it's polar coordinate representation.";
int32 add_on_type = GEOMETRIC_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new Radialwarper(bitmap);
}

namespace {

// Progress is reported after every twentieth row of the copy-back, row 0 included.
const int32 kRowsPerReport = 20;
const double kWholeRun = 100.0;
// A band of the copy-back is a run of whole blocks of twenty rows, at least this many words,
// so that a narrow layer is not cut into bands too short to be worth handing out.
const int64 kSmallestBandWords = 1 << 16;

// Copies the work bitmap's pixels over the layer where the selection includes them, in bands
// of whole rows on `threads`. A report of `step` belongs to each block of twenty rows (it
// stands for the row at the block's top); the calling thread posts the reports in row order
// as soon as their block and every block above it are copied, between bands and after the
// pass, so the bar sees the same steps in the same order as from a copy on one thread. A
// report that does not reach the bar is dropped.
void copy_back(const uint32* work, uint32* layer, int32 width, int32 height,
	const Selection* selection, BStatusBar* status_bar, BandThreads& threads)
{
	const float step = (float)(kWholeRun / height * kRowsPerReport);  // single precision
	const bool limited = selection_limits_pixels(selection);
	const int32 blocks = (height + kRowsPerReport - 1) / kRowsPerReport;
	const int64 blockWords = std::max<int64>(1, (int64)width * kRowsPerReport);
	const int32 blocksPerBand =
		(int32)std::clamp<int64>(kSmallestBandWords / blockWords, 1, std::max(1, blocks));
	const int32 bands = (blocks + blocksPerBand - 1) / blocksPerBand;

	const bool streamed = (int64)width * height * (int64)sizeof(uint32) > kStreamedBytes;
	std::vector<std::atomic<bool>> copied(bands);  // all false
	int32 reported = 0;                            // bands whose reports are posted
	const thread_id caller = find_thread(NULL);
	auto post_copied_bands = [&]() {
		for (; reported < bands && copied[reported].load(std::memory_order_acquire); reported++) {
			int32 firstBlock = reported * blocksPerBand;
			int32 endBlock = std::min(blocks, firstBlock + blocksPerBand);
			for (int32 block = firstBlock; block < endBlock; block++)
				update_progress_if_free(status_bar, step);
		}
	};
	threads.Run(bands, [&](int32 band) {
		int32 top = band * blocksPerBand * kRowsPerReport;
		int32 bottom = std::min(height, top + blocksPerBand * kRowsPerReport);
		// Without a selection a band is one run of whole rows.
		const int64 first = (int64)top * width;
		const int64 words = (int64)(bottom - top) * width;
		if (!limited && streamed)
			copy_words_streamed(layer + first, work + first, words);
		else if (!limited)
			std::memcpy(layer + first, work + first, (size_t)words * sizeof(uint32));
		else
			for (int32 i = top; i < bottom; i++) {
				const uint32* from = work + (int64)i * width;
				uint32* to = layer + (int64)i * width;
				for_each_selected_column(selection, i, 0, width - 1,
					[&](int32 j) { to[j] = from[j]; });
			}
		copied[band].store(true, std::memory_order_release);
		if (find_thread(NULL) == caller)
			post_copied_bands();
	});
	post_copied_bands();
}

}  // namespace

Radialwarper::Radialwarper(BBitmap*) {}

Radialwarper::~Radialwarper() {}

BBitmap* Radialwarper::ManipulateBitmap(BBitmap* bitmap, Selection* selection,
	BStatusBar* status_bar)
{
	if (bitmap == NULL)
		return NULL;
	BRect bounds = bitmap->Bounds();
	int32 width = (int32)(bounds.right - bounds.left + 1);
	int32 height = (int32)(bounds.bottom - bounds.top + 1);
	uint32* layer = static_cast<uint32*>(bitmap->Bits());

	// The mapping pass writes every word of the work bitmap.
	BBitmap work(bounds, B_RGBA32, B_UNINITIALIZED_BITS);
	uint32* workWords = static_cast<uint32*>(work.Bits());
	// One set of threads for both passes.
	BandThreads threads(polar_map_threads(height), "radialwarper_thread");
	polar_map(layer, width, height, workWords, threads);
	copy_back(workWords, layer, width, height, selection, status_bar, threads);
	return bitmap;
}

const char* Radialwarper::ReturnName()
{
	return "LogPolar Mapper";
}
