#include <Bitmap.h>
#include <BitmapMemory.h>
#include <PlatformTesting.h>
#include <Window.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)                            \
	|| __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define BITMAP_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BITMAP_UNDER_SANITIZER 1
#endif

namespace {

#if defined(BITMAP_UNDER_SANITIZER)
const bool kUnderSanitizer = true;
#else
const bool kUnderSanitizer = false;
#endif

// Test hook: 0, or which large allocation from now fails (1 the next), and from what size.
std::atomic<int32> sLargeAllocationsBeforeFailure{0};
std::atomic<int64> sSmallestFailing{0};

// True when this allocation of `length` bytes is the one a test asked to fail.
bool take_failed_allocation(int64 length)
{
	if (length < sSmallestFailing.load())
		return false;
	int32 left = sLargeAllocationsBeforeFailure.load();
	while (left > 0) {
		if (sLargeAllocationsBeforeFailure.compare_exchange_weak(left, left - 1))
			return left == 1;
	}
	return false;
}

// Pixel buffers of a huge page or more are mapped by hand on huge-page boundaries and marked for
// huge pages, so that an image faults in a few hundred times instead of tens of thousands. Not
// under a sanitizer, whose allocator must see every buffer.
const int64 kHugePageBytes = int64(2) << 20;

bool is_mapped(int64 length)
{
	return !kUnderSanitizer && length >= kHugePageBytes;
}

int64 mapped_length(int64 length)
{
	return (length + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Fresh zeroed pages for `length` bytes, starting on a huge-page boundary; nullptr when the
// system has no room.
uint8* map_buffer(int64 length)
{
	size_t size = (size_t)mapped_length(length);
	size_t slack = (size_t)kHugePageBytes;
	void* memory =
		mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (memory == MAP_FAILED)
		return nullptr;
	uintptr_t start = reinterpret_cast<uintptr_t>(memory);
	uintptr_t aligned = (start + slack - 1) / slack * slack;
	if (aligned > start)
		munmap(memory, aligned - start);
	if (aligned - start < slack)
		munmap(reinterpret_cast<void*>(aligned + size), slack - (aligned - start));
	// Huge pages for the whole ones the pixels fill: a last one that they only begin would
	// be resident whole, up to 2 MiB beyond them.
	size_t wholeHugePages = (size_t)(length / kHugePageBytes * kHugePageBytes);
	madvise(reinterpret_cast<void*>(aligned), wholeHugePages, MADV_HUGEPAGE);
	return reinterpret_cast<uint8*>(aligned);
}

// Frees a pixel buffer of `length` bytes, however it was taken.
void free_bits(uint8* buffer, int64 length)
{
	if (is_mapped(length))
		munmap(buffer, (size_t)mapped_length(length));
	else
		std::free(buffer);
}

// Pixel buffers of a megabyte or more come from the C library's mmap, so every new one is
// made of fresh pages that the kernel zeroes and faults in one by one. A few freed ones are
// kept here and handed to the next bitmap of the same length. Bitmaps are made and deleted on
// several threads, so the shelf is locked. Under any sanitizer nothing is kept, so that a use
// after free is still caught and every buffer is the sanitizer's own.
class LargeBufferShelf {
public:
	static const int64 kSmallestKept = 1 << 20;

	// A kept buffer of exactly `length` bytes with old contents, or nullptr.
	uint8* Take(int64 length)
	{
		if (!kKeeps || length < kSmallestKept)
			return nullptr;
		std::lock_guard<std::mutex> guard(fLock);
		for (int32 i = 0; i < fCount; i++) {
			if (fKept[i].length == length) {
				uint8* buffer = fKept[i].buffer;
				_Remove(i);
				return buffer;
			}
		}
		return nullptr;
	}

	// Keeps `buffer` for a later Take, dropping the oldest kept ones to make room, or frees it.
	void Give(uint8* buffer, int64 length)
	{
		if (!kKeeps || length < kSmallestKept || length > kMostBytesKept) {
			free_bits(buffer, length);
			return;
		}
		std::lock_guard<std::mutex> guard(fLock);
		while (fCount == kMostKept || fBytes + length > kMostBytesKept) {
			free_bits(fKept[0].buffer, fKept[0].length);
			_Remove(0);
		}
		fKept[fCount++] = Kept{buffer, length};
		fBytes += length;
	}

	// Frees every kept buffer.
	void Release()
	{
		std::lock_guard<std::mutex> guard(fLock);
		while (fCount > 0) {
			free_bits(fKept[0].buffer, fKept[0].length);
			_Remove(0);
		}
	}

private:
	static const bool kKeeps = !kUnderSanitizer;
	static const int32 kMostKept = 4;
	static const int64 kMostBytesKept = (int64)256 << 20;

	struct Kept {
		uint8* buffer;
		int64 length;
	};

	// Removes entry `index`, keeping the others oldest first.
	void _Remove(int32 index)
	{
		fBytes -= fKept[index].length;
		for (int32 i = index + 1; i < fCount; i++)
			fKept[i - 1] = fKept[i];
		fCount--;
	}

	std::mutex fLock;
	Kept fKept[kMostKept] = {};
	int32 fCount = 0;
	int64 fBytes = 0;
};

LargeBufferShelf& large_buffer_shelf()
{
	// Never destroyed: bitmaps may still be deleted while static objects are torn down.
	static LargeBufferShelf* shelf = new LargeBufferShelf;
	return *shelf;
}

// `length` bytes for pixels, zeroed when `cleared`.
uint8* allocate_bits(int64 length, bool cleared)
{
	if (take_failed_allocation(length))
		throw std::bad_alloc();
	uint8* buffer = large_buffer_shelf().Take(length);
	if (buffer != nullptr) {
		if (cleared)
			std::memset(buffer, 0, (size_t)length);
		return buffer;
	}
	if (is_mapped(length)) {
		uint8* mapped = map_buffer(length);
		if (mapped == nullptr)
			throw std::bad_alloc();
		return mapped;
	}
	// Fresh mapped pages are zero already, and calloc knows it.
	void* fresh = cleared ? std::calloc((size_t)length, 1) : std::malloc((size_t)length);
	if (fresh == nullptr)
		throw std::bad_alloc();
	return static_cast<uint8*>(fresh);
}

}  // namespace

void release_kept_bitmap_memory()
{
	large_buffer_shelf().Release();
}

int32 bytes_per_pixel(color_space space)
{
	switch (space) {
		case B_RGB32:
		case B_RGBA32:
			return 4;
		case B_CMAP8:
		case B_GRAY8:
			return 1;
		default:
			return 0;
	}
}

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool)
{
	_Allocate(bounds, space, true);
	_AcceptViews(acceptsViews);
}

BBitmap::BBitmap(BRect bounds, color_space space, uninitialized_bits_t)
{
	_Allocate(bounds, space, false);
}

BBitmap::BBitmap(void* bits, int32 bytesPerRow, BRect bounds, color_space space)
{
	fBounds = bounds;
	fColorSpace = space;
	fOwnsBits = false;
	int64 width = (int64)std::floor(bounds.right) - (int64)std::floor(bounds.left) + 1;
	int64 height = (int64)std::floor(bounds.bottom) - (int64)std::floor(bounds.top) + 1;
	int64 length = (int64)bytesPerRow * height;
	if (bits == nullptr || bytes_per_pixel(space) == 0 || !bounds.IsValid() || width <= 0
		|| height <= 0 || bytesPerRow % 4 != 0 || bytesPerRow < width * bytes_per_pixel(space)
		|| length > INT32_MAX)
		return;
	fBytesPerRow = bytesPerRow;
	fBitsLength = (int32)length;
	fBits = static_cast<uint8*>(bits);
}

BBitmap::BBitmap(const BBitmap* source, bool acceptsViews, bool)
{
	if (source == nullptr)
		return;
	// Every byte is copied, so the new pixels need no clearing.
	_Allocate(source->Bounds(), source->ColorSpace(), source->Bits() == nullptr);
	if (fBits != nullptr && source->Bits() != nullptr)
		std::memcpy(fBits, source->Bits(), fBitsLength);
	_AcceptViews(acceptsViews);
}

BBitmap::~BBitmap()
{
	// The window is never run: deleting it detaches and deletes the child views.
	delete fWindow;
	if (fBits != nullptr && fOwnsBits)
		large_buffer_shelf().Give(fBits, fBitsLength);
}

void BBitmap::_AcceptViews(bool acceptsViews)
{
	if (!acceptsViews || fBits == nullptr)
		return;
	fWindow = new BWindow(fBounds, "offscreen", B_UNTYPED_WINDOW, 0);
	// A new window is locked by its maker; this one never runs, so release it now.
	fWindow->Unlock();
}

void BBitmap::AddChild(BView* view)
{
	if (fWindow != nullptr)
		fWindow->AddChild(view);
}

bool BBitmap::RemoveChild(BView* view)
{
	return fWindow != nullptr && fWindow->RemoveChild(view);
}

int32 BBitmap::CountChildren() const
{
	return fWindow != nullptr ? fWindow->CountChildren() : 0;
}

BView* BBitmap::ChildAt(int32 index) const
{
	return fWindow != nullptr ? fWindow->ChildAt(index) : NULL;
}

BView* BBitmap::FindView(const char* name) const
{
	return fWindow != nullptr ? fWindow->FindView(name) : NULL;
}

bool BBitmap::Lock()
{
	return fWindow != nullptr && fWindow->Lock();
}

void BBitmap::Unlock()
{
	if (fWindow != nullptr)
		fWindow->Unlock();
}

bool BBitmap::IsLocked() const
{
	return fWindow != nullptr && fWindow->IsLocked();
}

void BBitmap::_Allocate(BRect bounds, color_space space, bool cleared)
{
	fBounds = bounds;
	fColorSpace = space;
	int32 pixelBytes = bytes_per_pixel(space);
	if (pixelBytes == 0 || !bounds.IsValid())
		return;

	// Edges are whole pixels; a width of right - left + 1 as the inclusive edges say.
	int64 width = (int64)std::floor(bounds.right) - (int64)std::floor(bounds.left) + 1;
	int64 height = (int64)std::floor(bounds.bottom) - (int64)std::floor(bounds.top) + 1;
	int64 rowBytes = (width * pixelBytes + 3) & ~(int64)3;
	int64 length = rowBytes * height;
	if (width <= 0 || height <= 0 || length > INT32_MAX)
		return;

	fBytesPerRow = (int32)rowBytes;
	fBitsLength = (int32)length;
	fBits = allocate_bits(length, cleared);
}

void platform_fail_large_allocation(int32 nth, int64 smallest)
{
	sSmallestFailing.store(std::max<int64>(0, smallest));
	sLargeAllocationsBeforeFailure.store(std::max<int32>(0, nth));
}
