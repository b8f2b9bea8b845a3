// What a view has drawn. Nothing is rasterised: each drawing call of a view is kept as one
// operation, with the drawing state it used, so that tests can read what was drawn and in
// which order. Not part of the interface that add-ons use.
#ifndef _DRAWING_RECORD_H
#define _DRAWING_RECORD_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BBitmap;

namespace platform {

enum class DrawingKind {
	StrokeRect,
	FillRect,
	StrokeLine,
	StrokeTriangle,
	FillTriangle,
	DrawBitmap,
	Sync,
};

struct DrawingOperation {
	DrawingKind kind;
	// Lines: start and end; triangles: the three corners; bitmaps: where the bitmap's top-left
	// corner went. In the view's own coordinates.
	BPoint points[3];
	// Rectangles: the rectangle; bitmaps: the area the bitmap covers.
	BRect rect;
	// The bitmap drawn, for comparison only: it may have been deleted since.
	const BBitmap* bitmap;
	rgb_color highColor;
	rgb_color lowColor;
	float penSize;
	drawing_pattern fill;
};

}  // namespace platform

#endif
