#include "color_mapper.h"

#include <RandomNumberGenerator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int32 kCellCount = 32768;
const int32 kNotSearched = -1;
const float kFarAway = 1000000.0f;

// Floyd-Steinberg weights in units of 1/32768 and the shift that takes them out.
const int32 kRightWeight = 14336;      // 7/16
const int32 kBelowLeftWeight = 6144;   // 3/16
const int32 kBelowWeight = 10240;      // 5/16
const int32 kBelowRightWeight = 2048;  // 1/16
const int kErrorShift = 15;

// Seed and table length of the N-candidate generator.
const int32 kCandidateSeed = 10111071;
const int32 kCandidateTableLength = 10000;
// A second candidate farther than this many times the nearest one is not used.
const float kAcceptanceFactor = 5.0f;

struct Rgb {
	int32 red;
	int32 green;
	int32 blue;
};

Rgb rgb_of(uint32 word)
{
	return {(int32)((word >> 16) & 0xFF), (int32)((word >> 8) & 0xFF), (int32)(word & 0xFF)};
}

// The top five bits of each component, red highest.
int32 cell_key(const Rgb& c)
{
	return (c.red & 0xF8) << 7 | (c.green & 0xF8) << 2 | (c.blue >> 3);
}

int32 squared_distance(const rgb_color& entry, const Rgb& c)
{
	int32 dr = entry.red - c.red, dg = entry.green - c.green, db = entry.blue - c.blue;
	return dr * dr + dg * dg + db * db;
}

// The root of the exact integer sum of squares, rounded to float once.
float distance_of(int32 squaredSum)
{
	return (float)std::sqrt((long double)squaredSum);
}

// The palette, its search and the cell cache of one call.
class PaletteSearch {
public:
	PaletteSearch(const rgb_color* palette, int size)
		: palette(palette),
		  size(size),
		  cells(kCellCount, 0),
		  searched(kCellCount / 64, 0)
	{
	}

	// The nearest entry; the lowest index among equally near ones. Distinct integer sums of
	// squares below 3 * 255^2 have distinct float roots, so comparing the sums orders the
	// entries exactly as the float distances do.
	int32 nearest(const Rgb& c) const
	{
		int32 best = kNotSearched;
		int32 bestSum = INT32_MAX;
		for (int32 k = 0; k < size; k++) {
			int32 sum = squared_distance(palette[k], c);
			if (sum < bestSum) {
				best = k;
				bestSum = sum;
			}
		}
		return best;
	}

	// The index stored for c's cell, searched with c itself when the cell is new.
	uint8 cached(const Rgb& c)
	{
		int32 key = cell_key(c);
		uint64 bit = (uint64)1 << (key & 63);
		if ((searched[(size_t)key >> 6] & bit) == 0) {
			searched[(size_t)key >> 6] |= bit;
			cells[(size_t)key] = (uint8)nearest(c);  // the low byte
		}
		return cells[(size_t)key];
	}

	const rgb_color* palette;
	int size;

private:
	// The cells' entries, and a bit for each cell that says it has one: small enough to stay
	// near the processor, as every pixel looks up its cell.
	std::vector<uint8> cells;
	std::vector<uint64> searched;
};

int32 last_index(float low, float high)
{
	// The ceiling taken in double precision, truncated.
	return (int32)std::ceil((double)high - (double)low);
}

// Calls mapper.map_row for every row, top to bottom, with the row's words and the room
// `rows` gives for its indices.
template <class Mapper>
void walk_pixels(BBitmap* source, Mapper& mapper, IndexRowSink& rows)
{
	BRect bounds = source->Bounds();
	int32 columns = last_index(bounds.left, bounds.right) + 1;
	int32 lastRow = last_index(bounds.top, bounds.bottom);
	const uint32* sourceBits = static_cast<const uint32*>(source->Bits());
	int32 sourceRow = source->BytesPerRow() / 4;
	for (int32 y = 0; y <= lastRow; y++) {
		const uint32* in = sourceBits + (size_t)y * sourceRow;
		mapper.map_row(y, in, rows.start_row(y), columns);
		rows.end_row(y);
	}
}

// A row of a mapper that maps pixel by pixel: mapper.start_row(y), then
// out[x] = mapper.map(x, y, in[x]) from left to right.
template <class Mapper>
void map_each_pixel(Mapper& mapper, int32 y, const uint32* in, uint8* out, int32 columns)
{
	mapper.start_row(y);
	for (int32 x = 0; x < columns; x++)
		out[x] = mapper.map(x, y, in[x]);
}

// The rows of a new index map of the source's bounds.
class IndexMapRows : public IndexRowSink {
public:
	explicit IndexMapRows(BBitmap* source)
		: indices(new BBitmap(source->Bounds(), B_CMAP8, false, false)),
		  bits(static_cast<uint8*>(indices->Bits())),
		  row_length(indices->BytesPerRow())
	{
	}
	uint8* start_row(int32 y) override { return bits + (size_t)y * row_length; }
	void end_row(int32) override {}
	BBitmap* release() { return indices.release(); }

private:
	std::unique_ptr<BBitmap> indices;
	uint8* bits;
	int32 row_length;
};

// The index map the mapper makes.
template <class Mapper>
BBitmap* walk_pixels(BBitmap* source, Mapper& mapper)
{
	IndexMapRows rows(source);
	walk_pixels(source, mapper, rows);
	return rows.release();
}

int32 clamp_component(int32 value)
{
	return std::min(std::max(value, 0), 255);
}

// The error row and carries of Floyd-Steinberg. The row holds the three channels of each of
// the columns -1 .. width + 1 side by side and is zeroed once; the carries restart at every
// row.
class ErrorDiffusion {
public:
	explicit ErrorDiffusion(int32 columns) : row(((size_t)columns + 3) * kChannels, 0) {}

	void start_row()
	{
		for (auto& carry : carries)
			carry = 0;
	}

	// Maps c less the carried error and spreads the new error of column x.
	uint8 dither(int32 x, const Rgb& c, PaletteSearch& search)
	{
		return diffuse(c, column(x), carries, search);
	}

	// dither for a whole row of `columns` words from the start of the row, the carries held
	// in registers.
	void dither_row(const uint32* in, uint8* out, int32 columns, PaletteSearch& search)
	{
		int32 rowCarries[kChannels] = {0, 0, 0};
		int32* e = column(0);
		for (int32 x = 0; x < columns; x++, e += kChannels)
			out[x] = diffuse(rgb_of(in[x]), e, rowCarries, search);
	}

	// A pixel that takes no error and gives none: what the previous row left for column
	// x + 1 passes on unchanged.
	void pass_over(int32 x)
	{
		int32* next = column(x + 1);
		for (int channel = 0; channel < kChannels; channel++) {
			carries[channel] = (int16)(next[channel] >> kErrorShift);
			next[channel] = 0;
		}
	}

private:
	static const int kChannels = 3;

	int32* column(int32 x) { return &row[((size_t)x + 1) * kChannels]; }

	// Spreads the error d of one channel from `e`, that channel of its column, and returns
	// the carry into the next column: floor division by 32768 (an arithmetic shift) of what
	// the next column held, read before it restarts, with its share, cut to 16 bits.
	static inline int32 spread(int32* e, int32 d)
	{
		int32 carry = (int16)((d * kRightWeight + e[kChannels]) >> kErrorShift);
		e[kChannels] = d * kBelowRightWeight;
		e[0] += d * kBelowWeight;
		e[-kChannels] += d * kBelowLeftWeight;
		return carry;
	}

	// Maps c less `carries` and spreads the new error from the column at `e`; `carries`
	// become those into the next column.
	static inline __attribute__((always_inline)) uint8 diffuse(const Rgb& c, int32* e,
		int32* carries, PaletteSearch& search)
	{
		Rgb adjusted = {clamp_component(c.red - carries[0]), clamp_component(c.green - carries[1]),
			clamp_component(c.blue - carries[2])};
		uint8 index = search.cached(adjusted);
		const rgb_color& chosen = search.palette[index];
		// Chosen minus adjusted, so the error is subtracted from what follows.
		carries[0] = spread(e, chosen.red - adjusted.red);
		carries[1] = spread(e + 1, chosen.green - adjusted.green);
		carries[2] = spread(e + 2, chosen.blue - adjusted.blue);
		return index;
	}

	std::vector<int32> row;
	int32 carries[kChannels] = {0, 0, 0};  // each within 16 bits
};

int32 column_count(BBitmap* source)
{
	BRect bounds = source->Bounds();
	return last_index(bounds.left, bounds.right) + 1;
}

class NearestMapper {
public:
	NearestMapper(const rgb_color* palette, int size) : search(palette, size) {}
	void start_row(int32) {}
	uint8 map(int32, int32, uint32 word) { return search.cached(rgb_of(word)); }
	void map_row(int32 y, const uint32* in, uint8* out, int32 columns)
	{
		map_each_pixel(*this, y, in, out, columns);
	}

private:
	PaletteSearch search;
};

class FloydSteinbergMapper {
public:
	FloydSteinbergMapper(BBitmap* source, const rgb_color* palette, int size)
		: search(palette, size),
		  diffusion(column_count(source))
	{
	}
	void map_row(int32, const uint32* in, uint8* out, int32 columns)
	{
		diffusion.dither_row(in, out, columns, search);
	}

private:
	PaletteSearch search;
	ErrorDiffusion diffusion;
};

class PreserveSolidsMapper {
public:
	PreserveSolidsMapper(BBitmap* source, const rgb_color* palette, int size)
		: search(palette, size),
		  diffusion(column_count(source)),
		  analyzer(source, false)
	{
	}
	void map_row(int32 y, const uint32* in, uint8* out, int32 columns)
	{
		map_each_pixel(*this, y, in, out, columns);
	}
	void start_row(int32) { diffusion.start_row(); }
	uint8 map(int32 x, int32 y, uint32 word)
	{
		Rgb c = rgb_of(word);
		if (!analyzer.is_solid(x, y))
			return diffusion.dither(x, c, search);
		uint8 index = search.cached(c);
		diffusion.pass_over(x);
		return index;
	}

private:
	PaletteSearch search;
	ErrorDiffusion diffusion;
	BitmapAnalyzer analyzer;
};

struct Candidate {
	int32 index;
	float weight;  // the distance while the cell is built, then the cumulative weight
};

class NCandidateMapper {
public:
	NCandidateMapper(const rgb_color* palette, int size, int candidates)
		: palette(palette),
		  size(size),
		  perCell(std::max(candidates, 1)),
		  table((size_t)kCellCount * perCell),
		  counts(kCellCount, 0),
		  generator(kCandidateSeed, kCandidateTableLength)
	{
	}
	void map_row(int32 y, const uint32* in, uint8* out, int32 columns)
	{
		map_each_pixel(*this, y, in, out, columns);
	}
	void start_row(int32) {}
	uint8 map(int32, int32, uint32 word)
	{
		Rgb c = rgb_of(word);
		int32 key = cell_key(c);
		if (counts[key] == 0)
			build_cell(key, c);
		Candidate* cell = &table[(size_t)key * perCell];
		int32 accepted = counts[key];
		float r = generator.FloatSample();  // one sample for every pixel
		int32 chosen = accepted - 1;
		for (int32 i = 0; i < accepted - 1; i++) {
			if (r <= cell[i].weight) {
				chosen = i;
				break;
			}
		}
		return (uint8)cell[chosen].index;
	}

private:
	struct Ranked {
		int32 index;
		float distance;
	};

	// The perCell nearest entries in order. An entry goes before slots at the same distance,
	// so among equals the highest index comes first; missing ones stay (0, far away).
	std::vector<Ranked> rank(const Rgb& c) const
	{
		std::vector<Ranked> slots((size_t)perCell, Ranked{0, kFarAway});
		for (int32 m = 0; m < size; m++) {
			float d = distance_of(squared_distance(palette[m], c));
			int32 p = 0;
			while (p < perCell && slots[p].distance < d)
				p++;
			if (p < perCell) {
				slots.pop_back();
				slots.insert(slots.begin() + p, Ranked{m, d});
			}
		}
		return slots;
	}

	void print_candidate(int32 index) const
	{
		const rgb_color& entry = palette[index];
		printf("\tcandidate:\t%d\t%d\t%d\n", entry.red, entry.green, entry.blue);
	}

	void build_cell(int32 key, const Rgb& c)
	{
		std::vector<Ranked> ranked = rank(c);
		Candidate* cell = &table[(size_t)key * perCell];
		float threshold = -1.0f;
		float inverseSum = 0.0f;
		int32 accepted = 0;
		for (int32 j = 0; j < perCell; j++) {
			cell[j] = {ranked[j].index, ranked[j].distance};
			float d = ranked[j].distance;
			if (threshold < 0) {
				threshold = kAcceptanceFactor * d;  // the product rounded to float
				printf("color:\t%d\t%d\t%d\n", c.red, c.green, c.blue);
			} else if (!(d <= threshold)) {
				continue;  // kept in the table, never used
			}
			accepted++;
			print_candidate(ranked[j].index);
			if (d > 0)
				inverseSum += (float)(1.0 / (double)d);  // the quotient in double, as float
		}
		counts[key] = accepted;
		for (int32 i = 0; i < accepted; i++) {
			float d = cell[i].weight;
			if (d > 0) {
				// The share in double, stored as float, then added to the previous weight.
				cell[i].weight = (float)((1.0 / (double)d) / (double)inverseSum);
				if (i > 0)
					cell[i].weight += cell[i - 1].weight;
			} else {
				cell[i].weight = 1.0f;
			}
		}
	}

	const rgb_color* palette;
	int size;
	int32 perCell;
	std::vector<Candidate> table;
	std::vector<int32> counts;
	RandomNumberGenerator generator;
};

}  // namespace

BitmapAnalyzer::BitmapAnalyzer(BBitmap* bitmap, bool)
	: flag(false),
	  bits(static_cast<const uint32*>(bitmap->Bits())),
	  row_length(bitmap->BytesPerRow() / 4),
	  last_row(last_index(bitmap->Bounds().top, bitmap->Bounds().bottom)),
	  bounds(bitmap->Bounds())
{
}

float BitmapAnalyzer::luminance(int32 x, int32 y) const
{
	uint32 word = bits[(size_t)y * row_length + x];
	Rgb c = rgb_of(word);
	// The double constants widened; the sum in extended precision, stored as a float.
	return (
		float)((long double)0.11 * c.blue + (long double)0.59 * c.green + (long double)0.3 * c.red);
}

const float* BitmapAnalyzer::luminance_row(int32 y)
{
	int slot = y % kKeptRows;
	if (kept_row[slot] != y) {
		kept[slot].resize((size_t)row_length);
		for (int32 x = 0; x < row_length; x++)
			kept[slot][(size_t)x] = luminance(x, y);
		kept_row[slot] = y;
	}
	return kept[slot].data();
}

bool BitmapAnalyzer::is_solid(int32 x, int32 y)
{
	int32 xl = x > 0 ? x - 1 : 0;
	int32 xr = x < row_length - 1 ? x + 1 : row_length - 1;
	const float* top = luminance_row(y > 0 ? y - 1 : 0);
	const float* middle = luminance_row(y);
	const float* bottom = luminance_row(y < last_row ? y + 1 : last_row);
	double tl = top[xl], tm = top[x], tr = top[xr];
	double ml = middle[xl], mr = middle[xr];
	double bl = bottom[xl], bm = bottom[x], br = bottom[xr];
	// Sums of floats with weights 1 and 2, exact in double.
	double gx = (tl + 2 * ml + bl) - (tr + 2 * mr + br);
	double gy = (tl + 2 * tm + tr) - (bl + 2 * bm + br);
	float magnitude = (float)std::sqrt(gx * gx + gy * gy);
	return magnitude == 0;
}

BBitmap* nearest_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size)
{
	NearestMapper mapper(palette, palette_size);
	return walk_pixels(source, mapper);
}

BBitmap* floyd_steinberg_edd_color_mapper(BBitmap* source, const rgb_color* palette,
	int palette_size)
{
	FloydSteinbergMapper mapper(source, palette, palette_size);
	return walk_pixels(source, mapper);
}

BBitmap* preserve_solids_fs_color_mapper(BBitmap* source, const rgb_color* palette,
	int palette_size)
{
	PreserveSolidsMapper mapper(source, palette, palette_size);
	return walk_pixels(source, mapper);
}

BBitmap* n_candidate_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	int candidates)
{
	NCandidateMapper mapper(palette, palette_size, candidates);
	return walk_pixels(source, mapper);
}

void nearest_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	IndexRowSink& rows)
{
	NearestMapper mapper(palette, palette_size);
	walk_pixels(source, mapper, rows);
}

void floyd_steinberg_edd_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	IndexRowSink& rows)
{
	FloydSteinbergMapper mapper(source, palette, palette_size);
	walk_pixels(source, mapper, rows);
}

void preserve_solids_fs_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	IndexRowSink& rows)
{
	PreserveSolidsMapper mapper(source, palette, palette_size);
	walk_pixels(source, mapper, rows);
}

void n_candidate_color_mapper(BBitmap* source, const rgb_color* palette, int palette_size,
	int candidates, IndexRowSink& rows)
{
	NCandidateMapper mapper(palette, palette_size, candidates);
	walk_pixels(source, mapper, rows);
}
