#include <Bitmap.h>
#include <Window.h>

#include <cmath>
#include <cstring>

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
	_Allocate(bounds, space);
	_AcceptViews(acceptsViews);
}

BBitmap::BBitmap(const BBitmap* source, bool acceptsViews, bool)
{
	if (source == nullptr)
		return;
	_Allocate(source->Bounds(), source->ColorSpace());
	if (fBits != nullptr && source->Bits() != nullptr)
		std::memcpy(fBits, source->Bits(), fBitsLength);
	_AcceptViews(acceptsViews);
}

BBitmap::~BBitmap()
{
	// The window is never run: deleting it detaches and deletes the child views.
	delete fWindow;
	delete[] fBits;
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

void BBitmap::_Allocate(BRect bounds, color_space space)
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
	fBits = new uint8[length]();
}
