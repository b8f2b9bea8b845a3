// The host's bitmap duplication: an exact copy, or a copy with a one-pixel frame of repeated
// edge pixels around it for filters that read one pixel beyond the layer.
#include <Manipulator.h>

#include <cstring>

namespace {

BBitmap* exact_copy(const BBitmap* bitmap)
{
	return new BBitmap(bitmap);
}

// Pixel (x, y) of `bitmap` lands at (x + 1, y + 1); every frame pixel repeats the nearest
// edge pixel, corners the corner pixel.
BBitmap* framed_copy(const BBitmap* bitmap)
{
	BRect bounds = bitmap->Bounds();
	int32 width = bounds.IntegerWidth() + 1;
	int32 height = bounds.IntegerHeight() + 1;
	BRect framedBounds(0, 0, width + 1, height + 1);
	if (bytes_per_pixel(bitmap->ColorSpace()) != 4 || bitmap->Bits() == nullptr)
		return new BBitmap(framedBounds, bitmap->ColorSpace());
	// Every word of the frame copy is written below, in one pass of row copies.
	BBitmap* framed = new BBitmap(framedBounds, bitmap->ColorSpace(), B_UNINITIALIZED_BITS);
	if (!framed->IsValid())
		return framed;

	const uint32* source = static_cast<const uint32*>(bitmap->Bits());
	uint32* target = static_cast<uint32*>(framed->Bits());
	int32 sourceStride = bitmap->BytesPerRow() / 4;
	int32 targetStride = framed->BytesPerRow() / 4;
	for (int32 y = 0; y < height + 2; y++) {
		int32 sourceY = y == 0 ? 0 : (y > height ? height - 1 : y - 1);
		const uint32* sourceRow = source + (int64)sourceY * sourceStride;
		uint32* targetRow = target + (int64)y * targetStride;
		targetRow[0] = sourceRow[0];
		std::memcpy(targetRow + 1, sourceRow, (size_t)width * 4);
		targetRow[width + 1] = sourceRow[width - 1];
	}
	return framed;
}

}  // namespace

BBitmap* Manipulator::DuplicateBitmap(BBitmap* bitmap, int32 inset, bool)
{
	if (bitmap == NULL)
		return NULL;
	if (inset == -1)
		return framed_copy(bitmap);
	return exact_copy(bitmap);
}
