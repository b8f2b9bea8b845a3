// The Gaussian blur: rows filtered into a turned copy, then the copy's rows (the image's
// columns) filtered back into the image, on the calling thread or on worker threads.
#include <ImageProcessingLibrary.h>

#include <GaussianKernel.h>

#include "ImageGeometry.h"

#include <OS.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// One pass splits its rows over at most this many threads.
const int32 kMostThreads = 8;
const char* const kFilterThreadName = "filter_1d_thread";

ImageGeometry blur_geometry(const BBitmap* bitmap)
{
	return image_geometry(bitmap, [](float extent) { return (int64)std::ceil((double)extent); });
}

// The image turned by a quarter turn: `height` words a row, `width` rows. Its words live in a
// buffer that each calling thread keeps for its next blur: a fresh buffer for a 16-megapixel
// image is 64 MiB, above the C library's mapping threshold, so every call would fault in and
// zero new pages. The first pass writes every word before the second reads it, so the words
// left from the last blur are never seen.
class TurnedImage {
public:
	explicit TurnedImage(const ImageGeometry& image) : fRowLength(image.height)
	{
		size_t words = (size_t)image.width * (size_t)image.height;
		Scratch& scratch = thread_scratch();
		if (scratch.size < words) {
			scratch.words.reset();  // the old buffer goes before the new one is made
			scratch.size = 0;
			scratch.words.reset(new uint32[words]);
			scratch.size = words;
		}
		fBits = reinterpret_cast<int32*>(scratch.words.get());
	}

	int32* Bits() const { return fBits; }
	int32 RowLength() const { return fRowLength; }

private:
	struct Scratch {
		std::unique_ptr<uint32[]> words;
		size_t size = 0;
	};

	static Scratch& thread_scratch()
	{
		static thread_local Scratch scratch;
		return scratch;
	}

	int32* fBits;
	int32 fRowLength;
};

// The worker threads of one pass. They use the caller's kernel and pixels, so they are waited
// for on every way out of the pass, also when a later band's record cannot be allocated.
class PassThreads {
public:
	PassThreads() = default;
	~PassThreads() { WaitForAll(); }
	PassThreads(const PassThreads&) = delete;
	PassThreads& operator=(const PassThreads&) = delete;

	void Add(thread_id thread) { fThreads[fCount++] = thread; }

	void WaitForAll()
	{
		for (int32 i = 0; i < fCount; i++) {
			status_t exitValue;
			wait_for_thread(fThreads[i], &exitValue);
		}
		fCount = 0;
	}

private:
	thread_id fThreads[kMostThreads];
	int32 fCount = 0;
};

// Runs one pass over `rows` rows of `source` (each `rowLength` words apart, `columns` columns)
// in up to `threads` bands, each on a worker thread started with `entry`. A band whose thread
// cannot be spawned runs on the calling thread. Returns when every band is done.
void run_pass(thread_func entry, int32* source, int32 rowLength, int32 rows, int32 columns,
	int32* target, int32 targetRowLength, int32* kernel, int32 radius, int32 threads)
{
	// Rows per band, computed in floating point as from the bounds.
	int32 bandRows = (int32)((float)(rows - 1) / threads + 1);
	int32 lastRow = rows - 1;
	PassThreads started;
	for (int32 band = 0; band < threads; band++) {
		int64 firstRow = (int64)band * bandRows;
		if (firstRow > lastRow)
			break;  // an empty band: no thread
		int32 first = (int32)firstRow;
		int32 last = std::min(first + bandRows - 1, lastRow);
		FilterThreadParameters* parameters =
			new FilterThreadParameters{source + (int64)first * rowLength, rowLength, target,
				targetRowLength, 0, columns - 1, first, last, kernel, radius};
		thread_id thread = spawn_thread(entry, kFilterThreadName, B_NORMAL_PRIORITY, parameters);
		if (thread < 0) {
			entry(parameters);  // deletes the record
			continue;
		}
		resume_thread(thread);
		started.Add(thread);
	}
	started.WaitForAll();
}

}  // namespace

int32 ImageProcessingLibrary::gaussian_blur(BBitmap* bitmap, float radius)
{
	ImageGeometry image = blur_geometry(bitmap);
	if (!(radius > 0) || !image.IsUsable())
		return 0;
	GaussianKernel kernel = make_gaussian_kernel(radius);
	TurnedImage turned(image);
	int32* bits = reinterpret_cast<int32*>(image.bits);
	// Rows into the turned image's columns, then its rows back into the image's columns.
	filter_1d_and_rotate_clockwise(bits, image.width, turned.Bits(), turned.RowLength(), 0,
		image.width - 1, 0, image.height - 1, kernel.FixedCentre(), kernel.radius);
	filter_1d_and_rotate_counterclockwise(turned.Bits(), turned.RowLength(), bits, image.width, 0,
		image.height - 1, 0, image.width - 1, kernel.FixedCentre(), kernel.radius);
	return 0;
}

int32 ImageProcessingLibrary::gaussian_blur(BBitmap* bitmap, float radius, int32 thread_count)
{
	ImageGeometry image = blur_geometry(bitmap);
	if (!(radius > 0) || !image.IsUsable() || thread_count < 1)
		return 0;
	int32 threads = std::min(thread_count, kMostThreads);
	GaussianKernel kernel = make_gaussian_kernel(radius);
	TurnedImage turned(image);
	int32* bits = reinterpret_cast<int32*>(image.bits);
	run_pass(start_filter_1d_thread_clockwise, bits, image.width, image.height, image.width,
		turned.Bits(), turned.RowLength(), kernel.FixedCentre(), kernel.radius, threads);
	run_pass(start_filter_1d_thread_counterclockwise, turned.Bits(), turned.RowLength(),
		image.width, image.height, bits, image.width, kernel.FixedCentre(), kernel.radius, threads);
	return 0;
}
