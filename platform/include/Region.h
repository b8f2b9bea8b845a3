// A set of rectangles, used to tell a caller which area of a bitmap changed.
#ifndef _REGION_H
#define _REGION_H

#include <Rect.h>

#include <vector>

class _EXPORT BRegion {
public:
	BRegion() = default;
	explicit BRegion(const BRect& rect) { Set(rect); }

	void Set(const BRect& rect);
	void Include(const BRect& rect);

	// Bounding box of all rectangles; an invalid rectangle when the region is empty.
	BRect Frame() const;
	int32 CountRects() const { return (int32)fRects.size(); }
	bool Contains(BPoint point) const;

private:
	std::vector<BRect> fRects;
};

#endif
