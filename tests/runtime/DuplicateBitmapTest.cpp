// The host's bitmap copies, and the reuse of freed large pixel buffers under them.
#include "TestCommon.h"

#include <Manipulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace {

// A manipulator that only serves as the receiver of DuplicateBitmap.
class CopyingManipulator : public Manipulator {
public:
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection*, BStatusBar*) override { return bitmap; }
	const char* ReturnName() override { return "copying"; }
};

// The frame copy pixel by pixel: frame pixel (x, y) holds layer pixel (x - 1, y - 1) with
// both coordinates kept inside the layer, so the frame repeats the nearest edge pixel.
std::vector<uint32> framed_words_reference(const BBitmap& layer)
{
	int32 width = test::width_of(layer);
	int32 height = test::height_of(layer);
	std::vector<uint32> words;
	for (int32 y = 0; y < height + 2; y++) {
		for (int32 x = 0; x < width + 2; x++) {
			int32 sx = std::clamp(x - 1, 0, width - 1);
			int32 sy = std::clamp(y - 1, 0, height - 1);
			words.push_back(test::word_at(layer, sx, sy));
		}
	}
	return words;
}

std::unique_ptr<BBitmap> random_layer(int32 width, int32 height, uint32 seed)
{
	std::mt19937 random(seed);
	return test::make_bitmap(width, height, [&random](int32, int32) { return (uint32)random(); });
}

// Makes and deletes a bitmap of `width` x `height` full of `fill`, so that its buffer may be
// handed to the next bitmap of that size.
void leave_freed_buffer(int32 width, int32 height, uint32 fill)
{
	test::make_bitmap(width, height, fill);
}

}  // namespace

TEST(DuplicateBitmapTest, FrameCopyRepeatsTheEdgesAroundTheLayer)
{
	struct Size {
		int32 width;
		int32 height;
	};
	// Small ones, odd widths, and ones large enough to come from reused buffers.
	const Size sizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 5}, {17, 2}, {1023, 513}, {1024, 1024}};
	CopyingManipulator manipulator;
	uint32 seed = 1;
	for (const Size& size : sizes) {
		SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
		// A freed buffer of the frame copy's size with other contents, twice over: the frame
		// copy must overwrite every word it may reuse.
		for (int32 round = 0; round < 2; round++) {
			leave_freed_buffer(size.width + 2, size.height + 2, 0xDEADBEEF);
			auto layer = random_layer(size.width, size.height, seed++);
			std::unique_ptr<BBitmap> framed(manipulator.DuplicateBitmap(layer.get(), -1, false));
			ASSERT_TRUE(framed->IsValid());
			EXPECT_EQ(framed->Bounds(), BRect(0, 0, size.width + 1, size.height + 1));
			EXPECT_EQ(framed->ColorSpace(), layer->ColorSpace());
			EXPECT_EQ(test::words_of(*framed), framed_words_reference(*layer));
		}
	}
}

TEST(DuplicateBitmapTest, ExactCopyRestoresTheLayer)
{
	CopyingManipulator manipulator;
	leave_freed_buffer(640, 480, 0x12345678);
	auto layer = random_layer(640, 480, 7);
	std::unique_ptr<BBitmap> copy(manipulator.DuplicateBitmap(layer.get(), 0, false));
	EXPECT_EQ(copy->Bounds(), layer->Bounds());
	EXPECT_EQ(test::words_of(*copy), test::words_of(*layer));
}

TEST(DuplicateBitmapTest, NewBitmapsAreClearEvenOnAReusedBuffer)
{
	for (int32 round = 0; round < 3; round++) {
		leave_freed_buffer(1024, 1024, 0xFFFFFFFF);
		BBitmap fresh(BRect(0, 0, 1023, 1023), B_RGB32);
		std::vector<uint32> words = test::words_of(fresh);
		EXPECT_EQ(std::count(words.begin(), words.end(), 0u), (long)words.size());
	}
}

TEST(DuplicateBitmapTest, LargeBitmapsComeAndGoOnSeveralThreads)
{
	// Each thread makes, checks and frees bitmaps of a few large sizes shared with the others,
	// so that freed buffers pass between threads.
	const int32 kThreads = 4;
	const int32 kRounds = 20;
	std::vector<std::thread> threads;
	std::vector<int32> faults(kThreads, 0);
	for (int32 t = 0; t < kThreads; t++) {
		threads.emplace_back([t, &faults] {
			for (int32 round = 0; round < kRounds; round++) {
				int32 side = 512 + 16 * ((t + round) % 3);
				BBitmap bitmap(BRect(0, 0, side - 1, side - 1), B_RGB32);
				uint32* words = static_cast<uint32*>(bitmap.Bits());
				int32 count = bitmap.BitsLength() / 4;
				for (int32 i = 0; i < count; i++) {
					if (words[i] != 0)
						faults[t]++;
					words[i] = 0xA5A5A5A5u + (uint32)t;
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	for (int32 t = 0; t < kThreads; t++)
		EXPECT_EQ(faults[t], 0) << "thread " << t;
}
