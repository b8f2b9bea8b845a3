// Palettes fitted to an image.
#ifndef REDUCER_PALETTE_GENERATOR_H
#define REDUCER_PALETTE_GENERATOR_H

#include <Bitmap.h>
#include <GraphicsDefs.h>

#include <vector>

// n colours (n >= 1) fitted by the generalized Lloyd iteration to the distinct colours of the
// B_RGB32 `bitmap` (read only, alpha ignored), each distinct colour counted once; at most 100
// iterations. Prints the colour set's statistics and the iterations to standard output. The
// caller owns the result (array delete); every entry has alpha 255.
rgb_color* gla_palette(BBitmap* bitmap, int n);

// The palette entry nearest to `color` in RGB, the lowest index among equally near ones;
// `palette` holds n >= 1 entries. The plain search over every entry.
int32 nearest_palette_entry(const rgb_color* palette, int n, const rgb_color& color);

// The same search over a palette ordered by red: it walks outward from the colour's red and
// stops where the red difference alone is farther than the best entry. Gives the index that
// nearest_palette_entry gives. The palette is copied.
class RedOrderedPalette {
public:
	RedOrderedPalette(const rgb_color* palette, int n);
	int32 nearest(const rgb_color& color) const;

private:
	struct Entry {
		int32 red;
		int32 green;
		int32 blue;
		int32 index;
	};
	std::vector<Entry> entries;    // by red, then index
	int32 first_at_or_above[256];  // position of the first entry with red >= the value
};

#endif
