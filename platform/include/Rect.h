// An axis-aligned rectangle whose right and bottom edges are inclusive: a rectangle from
// (0, 0) to (9, 4) covers 10 x 5 pixels.
#ifndef _RECT_H
#define _RECT_H

#include <Point.h>

#include <algorithm>
#include <cmath>

// Keeps the four edges exactly as given, neither sorted nor checked, so a rectangle may be
// inverted and IsValid() is how a caller finds out. OffsetBy and InsetBy change the edges in place
// and return the object for chaining; OffsetTo and the Copy variants are built on them.
class _EXPORT BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

	// The default rectangle is invalid (right < left), as an empty frame.
	BRect() : left(0), top(0), right(-1), bottom(-1) {}
	BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
	BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x),
		  top(leftTop.y),
		  right(rightBottom.x),
		  bottom(rightBottom.y)
	{
	}

	void Set(float l, float t, float r, float b)
	{
		left = l;
		top = t;
		right = r;
		bottom = b;
	}

	BPoint LeftTop() const { return BPoint(left, top); }
	BPoint RightBottom() const { return BPoint(right, bottom); }
	BPoint LeftBottom() const { return BPoint(left, bottom); }
	BPoint RightTop() const { return BPoint(right, top); }

	// The distance between the edges, one less than the pixels covered: 0 to 9 gives 9.
	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	int32 IntegerWidth() const { return (int32)std::ceil(right - left); }
	int32 IntegerHeight() const { return (int32)std::ceil(bottom - top); }

	bool IsValid() const { return left <= right && top <= bottom; }

	bool Contains(BPoint p) const
	{
		return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
	}
	// Compares edges without testing validity, so the default rectangle counts as inside (0, 0, 9,
	// 4).
	bool Contains(const BRect& r) const
	{
		return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
	}

	BRect& OffsetBy(float dx, float dy)
	{
		left += dx;
		right += dx;
		top += dy;
		bottom += dy;
		return *this;
	}
	BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
	BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
	BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
	BRect OffsetToCopy(float x, float y) const
	{
		BRect r(*this);
		return r.OffsetTo(x, y);
	}
	// Each side moves, so the width shrinks by 2 * dx; negative values grow it. Insetting (0, 0,
	// 9, 4) by 3 leaves top 3 above bottom 1, which is invalid.
	BRect& InsetBy(float dx, float dy)
	{
		left += dx;
		right -= dx;
		top += dy;
		bottom -= dy;
		return *this;
	}
	BRect InsetByCopy(float dx, float dy) const
	{
		BRect r(*this);
		return r.InsetBy(dx, dy);
	}

	// Intersection and union.
	BRect operator&(const BRect& r) const
	{
		// Disjoint rectangles give an invalid result: 0 to 9 and 20 to 29 make left 20, right 9.
		return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
			std::min(bottom, r.bottom));
	}
	BRect operator|(const BRect& r) const
	{
		// An invalid operand still counts: the default rectangle pulls left and top to 0 or less.
		return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
			std::max(bottom, r.bottom));
	}

	bool operator==(const BRect& r) const
	{
		return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
	}
	bool operator!=(const BRect& r) const { return !(*this == r); }
};

#endif
