#include "palette_generator.h"

#include <BandThreads.h>
#include <ColorDistanceMetric.h>
#include <RandomNumberGenerator.h>

#include <immintrin.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int32 kBucketCount = 32768;
const uint32 kNoColor = 0xFFFFFFFF;  // no 24-bit colour
const int32 kMaxIterations = 100;
// Seed and table length of the generator that picks the first palette.
const int32 kSeed = 123071;
const int32 kTableLength = 25000;
// A cube of the octree with this many colours or fewer is searched colour by colour rather
// than split further: 512 is the fastest on photographs from 1 to 16 megapixels.
const int32 kColorsSearchedOneByOne = 512;

// The low five bits of each component, red highest.
int32 bucket_of(uint32 word)
{
	return (int32)((word >> 6) & 0x7C00) | (int32)((word >> 3) & 0x03E0) | (int32)(word & 0x001F);
}

// The eight bits of a component moved to every third bit.
uint32 spread_bits(uint32 component)
{
	uint32 spread = 0;
	for (int bit = 0; bit < 8; bit++)
		spread |= ((component >> bit) & 1) << (3 * bit);
	return spread;
}

// The inverse of spread_bits, from the bits at every third position.
uint32 gather_bits(uint32 code)
{
	uint32 component = 0;
	for (int bit = 0; bit < 8; bit++)
		component |= ((code >> (3 * bit)) & 1) << bit;
	return component;
}

// The distinct colours of an image with what the fit needs of a hash of them into 32768
// lists, where a new colour goes to the head of its list: how many lists are non-empty, and
// the colour at the head of each, the one of its list met first most recently. The colours
// themselves come out in octree order; the fit's sums do not depend on the order.
class ColorSet {
public:
	explicit ColorSet(const BBitmap* bitmap)
		: seen((1u << 24) / 64, 0),
		  heads(kBucketCount, kNoColor),
		  count(0)
	{
		uint32 spread[256];
		for (uint32 v = 0; v < 256; v++)
			spread[v] = spread_bits(v);
		const uint32* words = static_cast<const uint32*>(bitmap->Bits());
		size_t length = (size_t)bitmap->BitsLength() / 4;
		for (size_t i = 0; i < length; i++) {
			uint32 rgb = words[i] & 0x00FFFFFF;  // alpha is not looked at
			uint32 code =
				spread[rgb >> 16] << 2 | spread[(rgb >> 8) & 0xFF] << 1 | spread[rgb & 0xFF];
			uint64 bit = (uint64)1 << (code & 63);
			if ((seen[code >> 6] & bit) != 0)
				continue;
			seen[code >> 6] |= bit;
			heads[bucket_of(rgb)] = rgb;
			count++;
		}
	}

	// The octree codes of every colour, ascending.
	std::vector<uint32> octree_codes() const
	{
		std::vector<uint32> codes;
		codes.reserve((size_t)count);
		for (size_t word = 0; word < seen.size(); word++) {
			for (uint64 bits = seen[word]; bits != 0; bits &= bits - 1)
				codes.push_back((uint32)(word * 64 + (size_t)__builtin_ctzll(bits)));
		}
		return codes;
	}

	int32 non_empty_buckets() const
	{
		int32 lists = 0;
		for (uint32 head : heads)
			lists += head != kNoColor;
		return lists;
	}

	int32 size() const { return count; }
	bool is_empty(int32 bucket) const { return heads[bucket] == kNoColor; }
	rgb_color head_color(int32 bucket) const
	{
		uint32 rgb = heads[bucket];
		rgb_color c;
		return c.set_to((uint8)(rgb >> 16), (uint8)(rgb >> 8), (uint8)rgb, 255);
	}

private:
	std::vector<uint64> seen;  // one bit per colour, by octree code
	std::vector<uint32> heads;
	int32 count;
};

int32 squared_distance(int32 dr, int32 dg, int32 db)
{
	return dr * dr + dg * dg + db * db;
}

// The distance along one axis from a component to the interval low .. high.
int32 axis_gap(int32 component, int32 low, int32 high)
{
	return component < low ? low - component : (component > high ? component - high : 0);
}

// The farther of the interval's ends from a component.
int32 axis_reach(int32 component, int32 low, int32 high)
{
	return std::max(component - low, high - component);
}

}  // namespace

// The metric's float roots of distinct integer sums below 3 * 255^2 are distinct and ordered
// as the sums, so comparing the sums of squares finds the entry the float distances find.
int32 nearest_palette_entry(const rgb_color* palette, int n, const rgb_color& c)
{
	int32 best = 0;
	int32 bestSum = INT32_MAX;
	for (int j = 0; j < n; j++) {
		int32 sum = squared_distance(palette[j].red - c.red, palette[j].green - c.green,
			palette[j].blue - c.blue);
		if (sum < bestSum) {
			best = j;
			bestSum = sum;
		}
	}
	return best;
}

namespace {

// A component of the entries that pad a candidate list: every square sum from it exceeds
// any sum within the cube, and its differences still fit in 16 bits.
const int32 kFarComponent = 4096;
const int32 kLanes = 8;

}  // namespace

CandidateList::CandidateList(int capacity)
	: reds((size_t)capacity + kLanes),
	  greens((size_t)capacity + kLanes),
	  blues((size_t)capacity + kLanes),
	  indices((size_t)capacity + kLanes),
	  count(0)
{
	close();
}

void CandidateList::add(int32 red, int32 green, int32 blue, int32 index)
{
	reds[(size_t)count] = red;
	greens[(size_t)count] = green;
	blues[(size_t)count] = blue;
	indices[(size_t)count] = index;
	count++;
}

void CandidateList::close()
{
	for (size_t k = (size_t)count; k < (size_t)count + kLanes; k++) {
		reds[k] = greens[k] = blues[k] = kFarComponent;
		indices[k] = 0;
	}
}

// An entry nearest (or equally near) to some colour p of the cube is no farther from p than
// any other entry e, so no farther than the cube's farthest point from e: its distance to the
// cube is at most the smallest such reach. Entries beyond it cannot win anywhere in the cube.
void keep_candidates_plain(const CandidateList& candidates, const Cube& cube, CandidateList& kept)
{
	int32 highRed = cube.red + cube.side - 1;
	int32 highGreen = cube.green + cube.side - 1;
	int32 highBlue = cube.blue + cube.side - 1;
	int32 bound = INT32_MAX;
	for (int32 k = 0; k < candidates.size(); k++) {
		bound = std::min(bound,
			squared_distance(axis_reach(candidates.reds[(size_t)k], cube.red, highRed),
				axis_reach(candidates.greens[(size_t)k], cube.green, highGreen),
				axis_reach(candidates.blues[(size_t)k], cube.blue, highBlue)));
	}
	kept.clear();
	for (int32 k = 0; k < candidates.size(); k++) {
		int32 red = candidates.reds[(size_t)k];
		int32 green = candidates.greens[(size_t)k];
		int32 blue = candidates.blues[(size_t)k];
		if (squared_distance(axis_gap(red, cube.red, highRed),
				axis_gap(green, cube.green, highGreen), axis_gap(blue, cube.blue, highBlue))
			<= bound)
			kept.add(red, green, blue, candidates.indices[(size_t)k]);
	}
	kept.close();
}

namespace {

// The square of each 32-bit lane holding 0 .. 32767: a multiply-add of its low 16-bit half
// with itself plus its zero high half's, exact in 32 bits.
__attribute__((target("avx2"))) __m256i square_of_small(__m256i v)
{
	return _mm256_madd_epi16(v, v);
}

__attribute__((target("avx2"))) __m256i load_eight(const std::vector<int32>& v, int32 k)
{
	return _mm256_loadu_si256((const __m256i*)&v[(size_t)k]);
}

// The squares of the farther of low and high from each lane's component.
__attribute__((target("avx2"))) __m256i squared_reach(__m256i e, __m256i low, __m256i high)
{
	return square_of_small(_mm256_max_epi32(_mm256_sub_epi32(e, low), _mm256_sub_epi32(high, e)));
}

// The squares of each lane's component's distance to low .. high.
__attribute__((target("avx2"))) __m256i squared_gap(__m256i e, __m256i low, __m256i high)
{
	__m256i beyond = _mm256_max_epi32(_mm256_sub_epi32(low, e), _mm256_sub_epi32(e, high));
	return square_of_small(_mm256_max_epi32(beyond, _mm256_setzero_si256()));
}

}  // namespace

// Eight candidates at a time; the padding entries' reaches (above 3 * 3800^2) do not lower
// the bound and their distances exceed it. All sums are exact in 32 bits.
__attribute__((target("avx2"))) void keep_candidates_avx2(const CandidateList& candidates,
	const Cube& cube, CandidateList& kept)
{
	__m256i lowRed = _mm256_set1_epi32(cube.red);
	__m256i lowGreen = _mm256_set1_epi32(cube.green);
	__m256i lowBlue = _mm256_set1_epi32(cube.blue);
	__m256i highRed = _mm256_set1_epi32(cube.red + cube.side - 1);
	__m256i highGreen = _mm256_set1_epi32(cube.green + cube.side - 1);
	__m256i highBlue = _mm256_set1_epi32(cube.blue + cube.side - 1);
	int32 count = candidates.size();
	__m256i bounds = _mm256_set1_epi32(INT32_MAX);
	for (int32 k = 0; k < count; k += kLanes) {
		__m256i sum =
			_mm256_add_epi32(_mm256_add_epi32(squared_reach(load_eight(candidates.reds, k), lowRed,
												  highRed),
								 squared_reach(load_eight(candidates.greens, k), lowGreen,
									 highGreen)),
				squared_reach(load_eight(candidates.blues, k), lowBlue, highBlue));
		bounds = _mm256_min_epi32(bounds, sum);
	}
	int32 lanes[kLanes];
	_mm256_storeu_si256((__m256i*)lanes, bounds);
	__m256i bound = _mm256_set1_epi32(*std::min_element(lanes, lanes + kLanes));
	kept.clear();
	for (int32 k = 0; k < count; k += kLanes) {
		__m256i sum = _mm256_add_epi32(_mm256_add_epi32(squared_gap(load_eight(candidates.reds, k),
															lowRed, highRed),
										   squared_gap(load_eight(candidates.greens, k), lowGreen,
											   highGreen)),
			squared_gap(load_eight(candidates.blues, k), lowBlue, highBlue));
		uint32 farther =
			(uint32)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(sum, bound)));
		uint32 near = ~farther & 0xFF;
		if (count - k < kLanes)
			near &= (1u << (count - k)) - 1;
		for (; near != 0; near &= near - 1) {
			size_t e = (size_t)k + (size_t)__builtin_ctz(near);
			kept.add(candidates.reds[e], candidates.greens[e], candidates.blues[e],
				candidates.indices[e]);
		}
	}
	kept.close();
}

void nearest_candidates_plain(const uint8* reds, const uint8* greens, const uint8* blues,
	int32 count, const CandidateList& candidates, int32* entries)
{
	for (int32 i = 0; i < count; i++) {
		int32 best = 0;
		int32 bestSum = INT32_MAX;
		for (int32 k = 0; k < candidates.size(); k++) {
			int32 sum = squared_distance(candidates.reds[(size_t)k] - reds[i],
				candidates.greens[(size_t)k] - greens[i], candidates.blues[(size_t)k] - blues[i]);
			if (sum < bestSum) {
				best = candidates.indices[(size_t)k];
				bestSum = sum;
			}
		}
		entries[i] = best;
	}
}

// Eight colours at a time, one 32-bit lane each, the candidates in the same order: a lane
// takes a candidate only when its sum is strictly smaller, as the plain form does. Red and
// green sit as two 16-bit halves of a lane, so one multiply-add of their differences gives
// dr^2 + dg^2 exactly in 32 bits; blue's lane has a zero upper half. Every sum is exact, below
// 3 * 255^2.
__attribute__((target("avx2"))) void nearest_candidates_avx2(const uint8* reds, const uint8* greens,
	const uint8* blues, int32 count, const CandidateList& candidates, int32* entries)
{
	for (int32 first = 0; first < count; first += kLanes) {
		int32 inChunk = std::min(kLanes, count - first);
		// The chunk's components, the lanes past the end zero.
		uint8 r[kLanes] = {}, g[kLanes] = {}, b[kLanes] = {};
		std::copy(reds + first, reds + first + inChunk, r);
		std::copy(greens + first, greens + first + inChunk, g);
		std::copy(blues + first, blues + first + inChunk, b);
		__m256i red = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)r));
		__m256i green = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)g));
		__m256i redGreen = _mm256_or_si256(red, _mm256_slli_epi32(green, 16));
		__m256i blue = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)b));
		__m256i bestSum = _mm256_set1_epi32(INT32_MAX);
		__m256i best = _mm256_setzero_si256();
		for (int32 k = 0; k < candidates.size(); k++) {
			__m256i entryRedGreen =
				_mm256_set1_epi32(candidates.reds[(size_t)k] | candidates.greens[(size_t)k] << 16);
			__m256i redGreenDifference = _mm256_sub_epi16(entryRedGreen, redGreen);
			__m256i blueDifference =
				_mm256_sub_epi16(_mm256_set1_epi32(candidates.blues[(size_t)k]), blue);
			__m256i sum =
				_mm256_add_epi32(_mm256_madd_epi16(redGreenDifference, redGreenDifference),
					_mm256_madd_epi16(blueDifference, blueDifference));
			__m256i smaller = _mm256_cmpgt_epi32(bestSum, sum);
			bestSum = _mm256_min_epi32(bestSum, sum);
			best =
				_mm256_blendv_epi8(best, _mm256_set1_epi32(candidates.indices[(size_t)k]), smaller);
		}
		int32 found[kLanes];
		_mm256_storeu_si256((__m256i*)found, best);
		std::copy(found, found + inChunk, entries + first);
	}
}

uint32 ColorOctree::octree_code(uint32 red, uint32 green, uint32 blue)
{
	return spread_bits(red) << 2 | spread_bits(green) << 1 | spread_bits(blue);
}

ColorOctree::ColorOctree(const std::vector<uint32>& codes, bool vectorCode)
	: vector_code(vectorCode)
{
	size_t count = codes.size();
	reds.resize(count);
	greens.resize(count);
	blues.resize(count);
	reds_before.assign(count + 1, 0);
	greens_before.assign(count + 1, 0);
	blues_before.assign(count + 1, 0);
	for (size_t i = 0; i < count; i++) {
		reds[i] = (uint8)gather_bits(codes[i] >> 2);
		greens[i] = (uint8)gather_bits(codes[i] >> 1);
		blues[i] = (uint8)gather_bits(codes[i]);
		reds_before[i + 1] = reds_before[i] + reds[i];
		greens_before[i + 1] = greens_before[i] + greens[i];
		blues_before[i + 1] = blues_before[i] + blues[i];
	}
	if (count > 0) {
		nodes.push_back({{0, 0, 0, 256}, 0, (int32)count, kNoChildren, 0});
		expand_node(0, codes);
	}
}

// Unless the cube is searched colour by colour, adds its non-empty sub-cubes side by side at
// the end, then theirs.
void ColorOctree::expand_node(int32 self, const std::vector<uint32>& codes)
{
	const Node node = nodes[(size_t)self];
	int32 red = node.cube.red, green = node.cube.green, blue = node.cube.blue;
	int32 side = node.cube.side;
	int32 begin = node.begin, end = node.end;
	if (side == 1 || end - begin <= kColorsSearchedOneByOne)
		return;
	// The cube's codes start at its corner's, its sub-cubes' half^3 apart.
	int32 half = side / 2;
	uint32 childCodes = (uint32)half * (uint32)half * (uint32)half;
	uint32 firstCode = octree_code((uint32)red, (uint32)green, (uint32)blue);
	struct Child {
		uint32 octant;
		int32 begin;
		int32 end;
	};
	std::vector<Child> children;
	int32 childBegin = begin;
	for (uint32 octant = 0; octant < 8 && childBegin < end; octant++) {
		uint32 endCode = firstCode + (octant + 1) * childCodes;
		int32 childEnd =
			(int32)(std::lower_bound(codes.begin() + childBegin, codes.begin() + end, endCode)
				- codes.begin());
		if (childEnd > childBegin)
			children.push_back({octant, childBegin, childEnd});
		childBegin = childEnd;
	}
	// The children's nodes first, side by side; then each one's own sub-cubes.
	int32 first = (int32)nodes.size();
	for (const Child& child : children) {
		Cube cube = {red + (int32)((child.octant >> 2) & 1) * half,
			green + (int32)((child.octant >> 1) & 1) * half,
			blue + (int32)(child.octant & 1) * half, half};
		nodes.push_back({cube, child.begin, child.end, kNoChildren, 0});
	}
	nodes[(size_t)self].first_child = first;
	nodes[(size_t)self].children = (int32)children.size();
	for (size_t c = 0; c < children.size(); c++)
		expand_node(first + (int32)c, codes);
}

rgb_color ColorOctree::color(int32 position) const
{
	rgb_color c;
	return c.set_to(reds[position], greens[position], blues[position], 255);
}

// The search narrows the palette cube by cube (see keep_candidates_plain): the entries kept
// for a cube include every entry nearest, or equally near, to one of its colours, in index
// order, so the first of the smallest sums among them is still the lowest index. A cube left
// with one entry hands all its colours to it.
template <typename Sink>
void ColorOctree::search(const rgb_color* palette, int n, Sink& sink) const
{
	const int levels = 9;  // cubes of side 256 down to 1
	std::vector<CandidateList> candidates((size_t)levels, CandidateList(n));
	for (int j = 0; j < n; j++)
		candidates[0].add(palette[j].red, palette[j].green, palette[j].blue, j);
	candidates[0].close();
	if (!nodes.empty())
		descend(nodes[0], 0, candidates, sink);
}

template <typename Sink>
void ColorOctree::descend(const Node& node, int level, std::vector<CandidateList>& candidates,
	Sink& sink) const
{
	const CandidateList& all = candidates[(size_t)level];
	if (all.size() == 1) {
		sink.run(node.begin, node.end, all.indices[0]);
		return;
	}
	if (node.first_child == kNoChildren) {
		search_each(node, all, sink);
		return;
	}
	CandidateList& kept = candidates[(size_t)level + 1];
	for (int32 c = 0; c < node.children; c++) {
		const Node& inner = nodes[(size_t)(node.first_child + c)];
		if (vector_code)
			keep_candidates_avx2(all, inner.cube, kept);
		else
			keep_candidates_plain(all, inner.cube, kept);
		descend(inner, level + 1, candidates, sink);
	}
}

// The cube's colours searched one by one among its candidates.
template <typename Sink>
void ColorOctree::search_each(const Node& node, const CandidateList& candidates, Sink& sink) const
{
	int32 entries[kColorsSearchedOneByOne];
	int32 count = node.end - node.begin;
	const uint8* r = &reds[(size_t)node.begin];
	const uint8* g = &greens[(size_t)node.begin];
	const uint8* b = &blues[(size_t)node.begin];
	if (vector_code)
		nearest_candidates_avx2(r, g, b, count, candidates, entries);
	else
		nearest_candidates_plain(r, g, b, count, candidates, entries);
	// Neighbours in octree order often share their entry: each run of them is handed on whole.
	for (int32 i = 0; i < count;) {
		int32 runEnd = i + 1;
		while (runEnd < count && entries[runEnd] == entries[i])
			runEnd++;
		sink.run(node.begin + i, node.begin + runEnd, entries[i]);
		i = runEnd;
	}
}

namespace {

// Writes each colour's entry.
struct EntrySink {
	int32* entries;
	void run(int32 begin, int32 end, int32 entry)
	{
		std::fill(entries + begin, entries + end, entry);
	}
};

}  // namespace

void ColorOctree::nearest_entries(const rgb_color* palette, int n, int32* entries) const
{
	EntrySink sink{entries};
	search(palette, n, sink);
}

namespace {

// Adds a run of colours with one nearest entry from the octree's running sums at its ends.
struct SumsSink {
	const uint32* reds_before;
	const uint32* greens_before;
	const uint32* blues_before;
	ClusterSums* sums;
	void run(int32 begin, int32 end, int32 entry)
	{
		ClusterSums& cluster = sums[entry];
		cluster.red += reds_before[end] - reds_before[begin];
		cluster.green += greens_before[end] - greens_before[begin];
		cluster.blue += blues_before[end] - blues_before[begin];
		cluster.count += end - begin;
	}
};

// Bands for each thread, so that a thread held up leaves less for the others to wait on.
const int32 kBandsPerThread = 2;

}  // namespace

NearestSumsScratch::Band::Band(int n)
	: candidates((size_t)kLevels, CandidateList(n)),
	  sums((size_t)n)
{
	std::fill(shown, shown + kRootDepth + 1, -1);
}

void ColorOctree::collect_roots(NearestSumsScratch::Root path, int level,
	std::vector<NearestSumsScratch::Root>& roots) const
{
	const Node& node = nodes[(size_t)path.path[level]];
	path.level = level;
	if (level == NearestSumsScratch::kRootDepth || node.first_child == kNoChildren) {
		roots.push_back(path);
		return;
	}
	for (int32 c = 0; c < node.children; c++) {
		path.path[level + 1] = node.first_child + c;
		collect_roots(path, level + 1, roots);
	}
}

void ColorOctree::share_roots(NearestSumsScratch& scratch, int32 count) const
{
	std::vector<std::unique_ptr<NearestSumsScratch::Band>>& bands = scratch.bands;
	while ((int32)bands.size() < count)
		bands.push_back(std::make_unique<NearestSumsScratch::Band>(scratch.entries));
	bands.resize((size_t)count);
	int64 total = size();
	int64 before = 0;  // colours of the roots given out
	int32 root = 0;
	int32 rootCount = (int32)scratch.roots.size();
	for (int32 b = 0; b < count; b++) {
		bands[(size_t)b]->first_root = root;
		int64 share = total * (b + 1) / count;
		while (root < rootCount && (before < share || b == count - 1)) {
			const NearestSumsScratch::Root& next = scratch.roots[(size_t)root];
			const Node& node = nodes[(size_t)next.path[next.level]];
			before += node.end - node.begin;
			root++;
		}
		bands[(size_t)b]->end_root = root;
	}
}

template <typename Sink>
void ColorOctree::search_band(NearestSumsScratch& scratch, NearestSumsScratch::Band& band,
	const CandidateList& all, Sink& sink) const
{
	band.candidates[0] = all;
	band.shown[0] = 0;
	for (int level = 1; level <= NearestSumsScratch::kRootDepth; level++)
		band.shown[level] = -1;
	for (int32 r = band.first_root; r < band.end_root; r++) {
		const NearestSumsScratch::Root& root = scratch.roots[(size_t)r];
		// The candidates down the path; those of a node shared with the last root stand.
		for (int level = 1; level <= root.level; level++) {
			int32 self = root.path[level];
			if (band.shown[level] == self)
				continue;
			const CandidateList& above = band.candidates[(size_t)level - 1];
			CandidateList& kept = band.candidates[(size_t)level];
			if (vector_code)
				keep_candidates_avx2(above, nodes[(size_t)self].cube, kept);
			else
				keep_candidates_plain(above, nodes[(size_t)self].cube, kept);
			band.shown[level] = self;
			for (int below = level + 1; below <= NearestSumsScratch::kRootDepth; below++)
				band.shown[below] = -1;
		}
		// Only a root at the deepest level has children, so descend writes no list above.
		descend(nodes[(size_t)root.path[root.level]], root.level, band.candidates, sink);
	}
}

void ColorOctree::add_to_nearest(const rgb_color* palette, int n, ClusterSums* sums) const
{
	NearestSumsScratch scratch(n);
	add_to_nearest(palette, n, sums, scratch);
}

void ColorOctree::add_to_nearest(const rgb_color* palette, int n, ClusterSums* sums,
	NearestSumsScratch& scratch, int32 threads) const
{
	if (nodes.empty())
		return;
	if (scratch.roots.empty()) {
		NearestSumsScratch::Root top = {};
		collect_roots(top, 0, scratch.roots);
	}
	BandThreads threadsOfBands(threads > 0 ? threads : processor_count());
	int32 bandCount =
		std::min((int32)scratch.roots.size(), threadsOfBands.Threads() * kBandsPerThread);
	if ((int32)scratch.bands.size() != bandCount)
		share_roots(scratch, bandCount);
	CandidateList all(n);
	for (int j = 0; j < n; j++)
		all.add(palette[j].red, palette[j].green, palette[j].blue, j);
	all.close();
	threadsOfBands.Run(bandCount, [&](int32 index) {
		NearestSumsScratch::Band& band = *scratch.bands[(size_t)index];
		std::fill(band.sums.begin(), band.sums.end(), ClusterSums());
		SumsSink sink{reds_before.data(), greens_before.data(), blues_before.data(),
			band.sums.data()};
		search_band(scratch, band, all, sink);
	});
	// Whole numbers: the bands' sums add up to the same in any order.
	for (const std::unique_ptr<NearestSumsScratch::Band>& band : scratch.bands) {
		for (int j = 0; j < n; j++) {
			const ClusterSums& part = band->sums[(size_t)j];
			sums[j].red += part.red;
			sums[j].green += part.green;
			sums[j].blue += part.blue;
			sums[j].count += part.count;
		}
	}
}

rgb_color* gla_palette(BBitmap* bitmap, int n)
{
	std::unique_ptr<ColorDistanceMetric> metric(new ColorDistanceMetric);
	RandomNumberGenerator generator(kSeed, kTableLength);
	std::unique_ptr<rgb_color[]> palette(new rgb_color[n]);

	// The colour set is let go once the octree has its colours, and the codes once it is made.
	std::vector<uint32> codes;
	{
		ColorSet colors(bitmap);
		int32 lists = colors.non_empty_buckets();
		printf("Number of lists is %d, average length %f\n", lists,
			(double)colors.size() / (double)lists);

		for (int i = 0; i < n; i++) {
			int32 bucket = generator.IntegerSample();
			while (colors.is_empty(bucket))
				bucket = (bucket + 1) % kBucketCount;
			palette[i] = colors.head_color(bucket);
		}
		codes = colors.octree_codes();
	}
	ColorOctree octree(codes);
	std::vector<uint32>().swap(codes);
	int32 threads = processor_count();
	std::vector<rgb_color> current(palette.get(), palette.get() + n);
	std::vector<ClusterSums> clusters((size_t)n);
	NearestSumsScratch scratch(n);
	int32 iterations = 0;
	float movement;
	do {
		iterations++;
		printf("Still improving\n");
		octree.add_to_nearest(current.data(), n, clusters.data(), scratch, threads);
		std::vector<rgb_color> saved = current;
		for (int j = 0; j < n; j++) {
			ClusterSums& cluster = clusters[j];
			if (cluster.count > 0) {
				// Integer division truncates as the extended-precision quotient would: a
				// non-whole quotient of these sizes never rounds to the next whole number.
				current[j].set_to((uint8)(cluster.red / cluster.count),
					(uint8)(cluster.green / cluster.count), (uint8)(cluster.blue / cluster.count),
					255);
			}
			cluster = ClusterSums();
		}
		movement = 0.0f;
		for (int j = 0; j < n; j++)
			movement += metric->distance(current[j], saved[j]);  // a float sum
	} while (movement > 0 && iterations < kMaxIterations);
	printf("Number of iterations %d\n", iterations);

	std::copy(current.begin(), current.end(), palette.get());
	return palette.release();
}
