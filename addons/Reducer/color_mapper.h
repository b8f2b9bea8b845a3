// The Reducer's colour mappers: each turns a B_RGB32 image and a palette into an index map, a
// new B_CMAP8 bitmap of the source's bounds holding one palette index per pixel, owned by the
// caller. The source is read only; palette entries 0 .. palette_size - 1 are searched, and
// palette_size must be 1 .. 256.
#ifndef REDUCER_COLOR_MAPPER_H
#define REDUCER_COLOR_MAPPER_H

#include <Bitmap.h>
#include <GraphicsDefs.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <vector>

// Where a mapper puts its indices, row by row, top to bottom: start_row(y) gives room for the
// indices of row y (one byte for each of the source's columns), end_row(y) says that they are
// there. The mappers below that take a sink write no index map of their own.
class IndexRowSink {
public:
	virtual ~IndexRowSink() {}
	virtual uint8* start_row(int32 y) = 0;
	virtual void end_row(int32 y) = 0;
};

// The four mappers into a sink, each as its index-map form below.
void nearest_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	IndexRowSink& rows);
void floyd_steinberg_edd_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	IndexRowSink& rows);
void preserve_solids_fs_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	IndexRowSink& rows);
void n_candidate_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	int candidates, IndexRowSink& rows);

// Every pixel to the nearest palette colour of its cell (the first colour of each 5-bit cell
// met in row order decides the whole cell).
BBitmap* nearest_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size);

// Floyd-Steinberg error diffusion in 1/32768 units, rows left to right.
BBitmap* floyd_steinberg_edd_color_mapper(BBitmap* source, const rgb_color* palette,
	int palette_size);

// Floyd-Steinberg at luminance changes only: pixels whose 3 x 3 neighbourhood is flat take the
// nearest colour of their own colour and pass no error on.
BBitmap* preserve_solids_fs_color_mapper(BBitmap* source, const rgb_color* palette,
	int palette_size);

// Random choice, per pixel, among the `candidates` nearest palette colours of its cell that
// lie within five times the nearest distance, weighted by inverse distance. Prints each new
// cell's colour and accepted candidates to standard output. `candidates` below 1 counts as 1.
BBitmap* n_candidate_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	int candidates);

// Reads the luminance neighbourhood of a pixel of a B_RGB32 bitmap, edges repeated.
class BitmapAnalyzer {
public:
	// `bitmap` is read, not owned, and must outlive the analyser; the flag is not used.
	BitmapAnalyzer(BBitmap* bitmap, bool unused_flag);

	// 0.11 blue + 0.59 green + 0.3 red of pixel (x, y), in extended precision, as a float.
	float luminance(int32 x, int32 y) const;
	// True when the Sobel gradient of the eight neighbours of (x, y) is zero. Fastest when
	// called row by row: the luminances of the last three rows read are kept.
	bool is_solid(int32 x, int32 y);

private:
	// The luminances of row y, computed when the row is not among the kept ones.
	const float* luminance_row(int32 y);

	[[maybe_unused]] bool flag;  // kept for the layout; never read
	const uint32* bits;
	int32 row_length;  // in pixels
	int32 last_row;
	[[maybe_unused]] BRect bounds;  // kept for the layout; never read
	// Rows y - 1, y and y + 1 lie in different slots y % 3.
	static const int kKeptRows = 3;
	std::vector<float> kept[kKeptRows];
	int32 kept_row[kKeptRows] = {-1, -1, -1};
};

#endif
