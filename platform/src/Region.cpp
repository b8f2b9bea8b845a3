/*
 * Keeps a region as a list of rectangles that may overlap; lookups walk it.
 */
#include <Region.h>

void BRegion::Set(const BRect& rect)
{
	fRects.clear();
	Include(rect);
}

void BRegion::Include(const BRect& rect)
{
	// Invalid rectangles are dropped, so Set with one empties the region.
	if (rect.IsValid())
		fRects.push_back(rect);
}

BRect BRegion::Frame() const
{
	if (fRects.empty())
		return BRect();
	BRect frame = fRects.front();
	for (const BRect& rect : fRects)
		frame = frame | rect;
	return frame;
}

bool BRegion::Contains(BPoint point) const
{
	for (const BRect& rect : fRects) {
		if (rect.Contains(point))
			return true;
	}
	return false;
}
