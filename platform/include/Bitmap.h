// An image in memory: rows of pixels in one contiguous buffer.
#ifndef _BITMAP_H
#define _BITMAP_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BView;
class BWindow;

// Asks a BBitmap constructor to leave the pixels unset, for a caller that writes every byte
// before it reads any.
struct uninitialized_bits_t {
	explicit uninitialized_bits_t() = default;
};
inline constexpr uninitialized_bits_t B_UNINITIALIZED_BITS{};

class _EXPORT BBitmap {
public:
	// Makes a bitmap covering `bounds` (inclusive edges) in `space`, filled with zero bytes.
	// Rows of B_RGB32 and B_RGBA32 take 4 bytes a pixel; rows of 8-bit spaces are padded to a
	// multiple of 4 bytes. An unknown space or an invalid rectangle gives a bitmap without
	// pixels whose InitCheck() is B_BAD_VALUE. A bitmap that accepts views carries a view tree
	// of its own, as a window does, in which its child views draw.
	BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
		bool needsContiguous = false);
	// The same bitmap with its pixels left unset: every byte must be written before it is read.
	BBitmap(BRect bounds, color_space space, uninitialized_bits_t);
	// A bitmap over pixel memory the caller keeps: `bits` holds the rows of `bounds` in `space`,
	// `bytesPerRow` apart (at least a row's bytes, a multiple of 4). The memory must outlive the
	// bitmap, which never frees it. Invalid arguments give a bitmap without pixels.
	BBitmap(void* bits, int32 bytesPerRow, BRect bounds, color_space space);
	// Makes a copy of `source` with the same bounds, colour space and pixels.
	BBitmap(const BBitmap* source, bool acceptsViews = false, bool needsContiguous = false);
	// Deletes the child views still attached.
	virtual ~BBitmap();

	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	status_t InitCheck() const { return fBits != nullptr ? B_OK : B_BAD_VALUE; }
	bool IsValid() const { return fBits != nullptr; }

	void* Bits() const { return fBits; }
	int32 BitsLength() const { return fBitsLength; }
	int32 BytesPerRow() const { return fBytesPerRow; }
	BRect Bounds() const { return fBounds; }
	color_space ColorSpace() const { return fColorSpace; }

	// The view tree of a bitmap that accepts views; a bitmap that does not has no children
	// and ignores AddChild. The bitmap owns the views added; change the tree, and draw in it,
	// with the bitmap locked. The children's Window() is the bitmap's own offscreen window,
	// whose bounds are the bitmap's.
	void AddChild(BView* view);
	bool RemoveChild(BView* view);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;

	// The lock of the bitmap's view tree; false for a bitmap that does not accept views.
	bool Lock();
	void Unlock();
	bool IsLocked() const;

private:
	void _AcceptViews(bool acceptsViews);

	// Sets the bounds and colour space and allocates the pixels: filled with zero bytes when
	// `cleared`, else left unset.
	void _Allocate(BRect bounds, color_space space, bool cleared);

	BRect fBounds;
	color_space fColorSpace = B_NO_COLOR_SPACE;
	int32 fBytesPerRow = 0;
	int32 fBitsLength = 0;
	uint8* fBits = nullptr;
	bool fOwnsBits = true;       // false for memory the caller keeps
	BWindow* fWindow = nullptr;  // owned; only when the bitmap accepts views
};

#endif
