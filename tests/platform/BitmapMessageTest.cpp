// Bitmaps, rectangles, regions and messages.
#include <Bitmap.h>
#include <BitmapMemory.h>
#include <Message.h>
#include <Region.h>

#include <TestCommon.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The bytes of this process's memory that are resident, from /proc/self/statm.
int64 resident_bytes()
{
	// statm counts in pages, the total size first and the resident part second, so 1000 resident
	// pages of 4096 bytes make 4,096,000 bytes.
	long pages = 0, resident = 0;
	FILE* file = std::fopen("/proc/self/statm", "r");
	if (file == nullptr || std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
		ADD_FAILURE() << "cannot read /proc/self/statm";
	if (file != nullptr)
		std::fclose(file);
	return (int64)resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

// A deleted bitmap's large buffer stays with the process for the next bitmap of its length
// until the program gives such buffers back.
TEST(BitmapTest, KeptBuffersLeaveTheProcessWhenReleased)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "under a sanitizer no buffer is kept";
	const int64 kMegabytes64 = (int64)64 << 20;
	// Gives back what earlier tests may have left, so that the drop measured below comes from this
	// test's bitmap.
	release_kept_bitmap_memory();
	{
		// 4096 x 4096 pixels of 4 bytes are exactly 64 MiB. Writing to them matters: pages never
		// touched are not resident, and there would be no drop to see.
		BBitmap big(BRect(0, 0, 4095, 4095), B_RGBA32);
		std::memset(big.Bits(), 1, (size_t)big.BitsLength());
	}
	int64 kept = resident_bytes();
	release_kept_bitmap_memory();
	// A tenth is left as slack for other changes in the process's memory, so a drop of more than
	// about 57.6 MiB passes.
	EXPECT_GT(kept - resident_bytes(), kMegabytes64 * 9 / 10);
}

// Rows are padded to a multiple of 4 bytes: 5 pixels of one byte take 8, and 1 pixel takes 4.
// Pixels of 32 bits need no padding.
TEST(BitmapTest, RowsOfEachColourSpace)
{
	struct Case {
		color_space space;
		int32 width;
		int32 bytesPerRow;
	} cases[] = {
		{B_RGB32, 5, 20},
		{B_RGBA32, 1, 4},
		{B_CMAP8, 5, 8},
		{B_CMAP8, 4, 4},
		{B_CMAP8, 1, 4},
	};
	for (const Case& c : cases) {
		// Bounds include their edges, so the right edge is width - 1 and a bottom of 2 means 3
		// rows.
		BBitmap bitmap(BRect(0, 0, c.width - 1, 2), c.space);
		ASSERT_TRUE(bitmap.IsValid());
		EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow) << c.width;
		EXPECT_EQ(bitmap.BitsLength(), 3 * c.bytesPerRow);
		EXPECT_EQ(bitmap.ColorSpace(), c.space);
	}
}

TEST(BitmapTest, CopyingConstructorCopiesPixels)
{
	BBitmap source(BRect(0, 0, 2, 1), B_RGB32);
	uint32* bits = static_cast<uint32*>(source.Bits());
	// Each of the 3 x 2 pixels gets its own value, so a pixel copied to the wrong place shows.
	for (int32 i = 0; i < 6; i++)
		bits[i] = 0x01020304u * (i + 1);
	BBitmap copy(&source);
	EXPECT_EQ(copy.Bounds(), source.Bounds());
	EXPECT_EQ(copy.ColorSpace(), B_RGB32);
	ASSERT_EQ(copy.BitsLength(), source.BitsLength());
	EXPECT_EQ(std::memcmp(copy.Bits(), source.Bits(), source.BitsLength()), 0);
	// Two bitmaps sharing one buffer would pass the comparison above, so the addresses must differ
	// too.
	EXPECT_NE(copy.Bits(), source.Bits());
}

// A bitmap over the caller's memory: its rows where they are, padded or not, and the memory
// left to its owner when the bitmap goes (the sanitizers catch a free of this stack array).
TEST(BitmapTest, OverTheCallersMemory)
{
	// Two rows of 4 words for a bitmap 3 pixels wide: 12 bytes of pixels and 4 of padding make the
	// 16 bytes a row.
	uint32 memory[4 * 2] = {};
	{
		BBitmap padded(memory, 16, BRect(0, 0, 2, 1), B_RGB32);
		ASSERT_TRUE(padded.IsValid());
		EXPECT_EQ(padded.Bits(), memory);
		EXPECT_EQ(padded.BytesPerRow(), 16);
		EXPECT_EQ(padded.BitsLength(), 32);
		// Word 4 is the first pixel of the second row, 16 bytes in. Finding it at word 4 of the
		// copy as well shows that the copy keeps the padded rows.
		static_cast<uint32*>(padded.Bits())[4] = 0xFF102030u;
		BBitmap copy(&padded);
		EXPECT_NE(copy.Bits(), padded.Bits());
		EXPECT_EQ(static_cast<uint32*>(copy.Bits())[4], 0xFF102030u);
	}
	EXPECT_EQ(memory[4], 0xFF102030u);
	// No memory, rows of 8 bytes where 3 pixels need 12, and rows of 14, which are long enough but
	// no multiple of 4.
	struct Refused {
		void* bits;
		int32 bytesPerRow;
	} refused[] = {{nullptr, 16}, {memory, 8}, {memory, 14}};
	for (const Refused& r : refused) {
		BBitmap bitmap(r.bits, r.bytesPerRow, BRect(0, 0, 2, 1), B_RGB32);
		EXPECT_FALSE(bitmap.IsValid()) << r.bytesPerRow;
	}
}

TEST(BitmapTest, InvalidBoundsGiveNoPixels)
{
	// A right edge one below the left is a width of 0, the nearest case to a valid one.
	BBitmap bitmap(BRect(0, 0, -1, 5), B_RGB32);
	EXPECT_FALSE(bitmap.IsValid());
	EXPECT_EQ(bitmap.InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(bitmap.BitsLength(), 0);
}

TEST(RectTest, InclusiveEdges)
{
	// Width is right minus left, 9, though the rectangle covers 10 columns of pixels. The edge at
	// 9 still belongs to it, and 9.5 does not.
	BRect rect(0, 0, 9, 4);
	EXPECT_EQ(rect.IntegerWidth(), 9);
	EXPECT_EQ(rect.Width(), 9.0f);
	EXPECT_TRUE(rect.Contains(BPoint(9, 4)));
	EXPECT_FALSE(rect.Contains(BPoint(9.5f, 4)));
	EXPECT_EQ(rect.OffsetToCopy(3, 2), BRect(3, 2, 12, 6));
	EXPECT_FALSE(BRect().IsValid());
}

TEST(RegionTest, FrameOfIncludedRectangles)
{
	BRegion region;
	EXPECT_FALSE(region.Frame().IsValid());
	region.Include(BRect(0, 0, 4, 4));
	region.Include(BRect(10, 2, 12, 8));
	EXPECT_EQ(region.CountRects(), 2);
	EXPECT_EQ(region.Frame(), BRect(0, 0, 12, 8));
	EXPECT_TRUE(region.Contains(BPoint(11, 3)));
	// The point is inside the frame but in neither rectangle, so Contains has to look at the
	// rectangles themselves.
	EXPECT_FALSE(region.Contains(BPoint(6, 3)));
	// Set drops the rectangles included before, where Include adds to them.
	region.Set(BRect(1, 1, 2, 2));
	EXPECT_EQ(region.Frame(), BRect(1, 1, 2, 2));
}

TEST(MessageTest, AddFindReplaceEachType)
{
	BMessage message('Test');
	int32 marker = 0;
	ASSERT_EQ(message.AddInt32("count", 7), B_OK);
	ASSERT_EQ(message.AddFloat("delta", 0.0f), B_OK);
	ASSERT_EQ(message.AddBool("on", true), B_OK);
	ASSERT_EQ(message.AddString("label", "Block Size"), B_OK);
	ASSERT_EQ(message.AddPointer("target", &marker), B_OK);

	// Each new value differs from the one added, so finding it below shows that the replacement
	// took place.
	EXPECT_EQ(message.ReplaceFloat("delta", 100.0f), B_OK);
	EXPECT_EQ(message.ReplaceInt32("count", 8), B_OK);
	EXPECT_EQ(message.ReplaceBool("on", false), B_OK);
	EXPECT_EQ(message.ReplaceString("label", "Palette"), B_OK);

	int32 count = 0;
	float delta = 0;
	bool on = true;
	const char* label = nullptr;
	void* target = nullptr;
	EXPECT_EQ(message.FindInt32("count", &count), B_OK);
	EXPECT_EQ(message.FindFloat("delta", &delta), B_OK);
	EXPECT_EQ(message.FindBool("on", &on), B_OK);
	EXPECT_EQ(message.FindString("label", &label), B_OK);
	EXPECT_EQ(message.FindPointer("target", &target), B_OK);
	EXPECT_EQ(count, 8);
	EXPECT_EQ(delta, 100.0f);
	EXPECT_FALSE(on);
	EXPECT_STREQ(label, "Palette");
	EXPECT_EQ(target, &marker);
	EXPECT_EQ(message.what, (uint32)'Test');

	BMessage copy(message);
	// The default 0 would come back if the copy lacked the field, so 8 shows that the fields were
	// copied.
	EXPECT_EQ(copy.GetInt32("count", 0), 8);
}

TEST(MessageTest, MissingWrongTypeAndIndex)
{
	// An unknown name, a known name of another type and an index past the end each have their own
	// error. A name holds values of one type, so adding a float to "value" is refused, while a
	// second int32 goes to index 1, which was missing before.
	BMessage message;
	message.AddInt32("value", 1);
	float f;
	int32 i;
	EXPECT_EQ(message.FindFloat("nothing", &f), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.FindFloat("value", &f), B_BAD_TYPE);
	EXPECT_EQ(message.FindInt32("value", 1, &i), B_BAD_INDEX);
	EXPECT_EQ(message.ReplaceInt32("nothing", 2), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.AddFloat("value", 1.0f), B_BAD_TYPE);
	message.AddInt32("value", 2);
	EXPECT_EQ(message.FindInt32("value", 1, &i), B_OK);
	EXPECT_EQ(i, 2);
}
