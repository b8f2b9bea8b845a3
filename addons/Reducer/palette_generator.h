// Palettes fitted to an image.
#ifndef REDUCER_PALETTE_GENERATOR_H
#define REDUCER_PALETTE_GENERATOR_H

#include <Bitmap.h>
#include <CpuFeatures.h>
#include <GraphicsDefs.h>

#include <memory>
#include <vector>

// n colours (n >= 1) fitted by the generalized Lloyd iteration to the distinct colours of the
// B_RGB32 `bitmap` (read only, alpha ignored), each distinct colour counted once; at most 100
// iterations. Prints the colour set's statistics and the iterations to standard output. The
// caller owns the result (array delete); every entry has alpha 255.
rgb_color* gla_palette(BBitmap* bitmap, int n);

// The palette entry nearest to `color` in RGB, the lowest index among equally near ones;
// `palette` holds n >= 1 entries. The plain search over every entry.
int32 nearest_palette_entry(const rgb_color* palette, int n, const rgb_color& color);

// Sums of the colours assigned to one palette entry.
struct ClusterSums {
	int64 red = 0;
	int64 green = 0;
	int64 blue = 0;
	int64 count = 0;
};

// Palette entries as the searches hold them, in index order: components and palette indices
// in four arrays. Past the last entry come eight far outside the colour cube, so that vector
// code may read whole groups of eight.
class CandidateList {
public:
	explicit CandidateList(int capacity);

	void clear() { count = 0; }
	void add(int32 red, int32 green, int32 blue, int32 index);
	// Puts the far entries after the last one; call it after the last add.
	void close();
	int32 size() const { return count; }

	std::vector<int32> reds;
	std::vector<int32> greens;
	std::vector<int32> blues;
	std::vector<int32> indices;

private:
	int32 count;
};

// The colours of an octree cube: its lowest corner and side.
struct Cube {
	int32 red;
	int32 green;
	int32 blue;
	int32 side;
};

// Keeps in `kept` those of the `candidates` that can be nearest, or equally near, to some
// colour of `cube`: those no farther from the cube than the smallest of the candidates'
// farthest reaches into it. Keeps their order. The plain form and the AVX2 form.
void keep_candidates_plain(const CandidateList& candidates, const Cube& cube, CandidateList& kept);
void keep_candidates_avx2(const CandidateList& candidates, const Cube& cube, CandidateList& kept);

// For each of `count` colours (red, green and blue in three arrays), entries[i] = the index of
// the first of the candidates (at least one), in their order, at the smallest sum of squared
// differences. The plain form and the AVX2 form.
void nearest_candidates_plain(const uint8* reds, const uint8* greens, const uint8* blues,
	int32 count, const CandidateList& candidates, int32* entries);
void nearest_candidates_avx2(const uint8* reds, const uint8* greens, const uint8* blues,
	int32 count, const CandidateList& candidates, int32* entries);

// The work space of ColorOctree::add_to_nearest for one octree and palettes of n entries, kept
// from one call to the next of a fit: the cubes searched on their own, shared out among bands
// once, and for each band the candidates of every level and its own sums.
class NearestSumsScratch {
public:
	explicit NearestSumsScratch(int n) : entries(n) {}
	NearestSumsScratch(const NearestSumsScratch&) = delete;
	NearestSumsScratch& operator=(const NearestSumsScratch&) = delete;

private:
	friend class ColorOctree;

	static const int kRootDepth = 3;  // levels below the octree's root
	static const int kLevels = 9;     // cubes of side 256 down to 1

	// A cube searched on its own: the nodes from the octree's root down to it.
	struct Root {
		int32 path[kRootDepth + 1];
		int level;  // of the cube itself, the last of the path
	};
	struct Band {
		explicit Band(int n);
		std::vector<CandidateList> candidates;  // by level
		int32 shown[kRootDepth + 1];            // the node whose candidates each level holds, or -1
		std::vector<ClusterSums> sums;
		int32 first_root = 0;  // its share: roots first_root .. end_root - 1
		int32 end_root = 0;
	};

	int entries;
	std::vector<Root> roots;  // in octree order
	std::vector<std::unique_ptr<Band>> bands;
};

// Distinct colours ordered along an octree over RGB: a colour's code interleaves the bits of
// red, green and blue, highest bits and red first, so every cube of the octree holds a run of
// consecutive colours. Searches the palette entries nearest to all colours at once, with
// nearest_palette_entry's answer for each.
class ColorOctree {
public:
	// `codes` ascending, each an octree code of a distinct colour (see octree_code). The
	// searches use the AVX2 forms when `vectorCode` is true (which needs cpu_has_avx2()).
	explicit ColorOctree(const std::vector<uint32>& codes, bool vectorCode = cpu_has_avx2());

	static uint32 octree_code(uint32 red, uint32 green, uint32 blue);

	int32 size() const { return (int32)reds.size(); }
	rgb_color color(int32 position) const;

	// entries[i] = nearest_palette_entry(palette, n, color(i)).
	void nearest_entries(const rgb_color* palette, int n, int32* entries) const;
	// Adds every colour to the sums of its nearest entry; `sums` holds n records. The cubes
	// are searched on up to `threads` threads (0: one per processor); the sums are whole
	// numbers, the same for any number. `scratch` is the work space of this octree, kept from
	// one call to the next of a fit so that nothing is made again; one call at a time uses it.
	void add_to_nearest(const rgb_color* palette, int n, ClusterSums* sums,
		NearestSumsScratch& scratch, int32 threads = 0) const;
	void add_to_nearest(const rgb_color* palette, int n, ClusterSums* sums) const;

private:
	// A cube of the octree holding at least one colour; its children follow one another.
	struct Node {
		Cube cube;
		int32 begin;  // its colours' positions
		int32 end;
		int32 first_child;  // kNoChildren for a cube searched colour by colour
		int32 children;
	};
	static const int32 kNoChildren = -1;

	void expand_node(int32 self, const std::vector<uint32>& codes);
	template <typename Sink>
	void search(const rgb_color* palette, int n, Sink& sink) const;
	// Adds to `roots` the cubes below the node at the end of `path` (at `level`) that lie
	// NearestSumsScratch::kRootDepth levels below the octree's root, or the leaves above them.
	void collect_roots(NearestSumsScratch::Root path, int level,
		std::vector<NearestSumsScratch::Root>& roots) const;
	// Shares the roots of `scratch` out among `count` bands of consecutive roots with about
	// as many colours each.
	void share_roots(NearestSumsScratch& scratch, int32 count) const;
	// The sums of the colours of the band's roots, with the candidates of `all` at the root.
	template <typename Sink>
	void search_band(NearestSumsScratch& scratch, NearestSumsScratch::Band& band,
		const CandidateList& all, Sink& sink) const;
	template <typename Sink>
	void descend(const Node& node, int level, std::vector<CandidateList>& candidates,
		Sink& sink) const;
	template <typename Sink>
	void search_each(const Node& node, const CandidateList& candidates, Sink& sink) const;

	std::vector<Node> nodes;  // the root first
	std::vector<uint8> reds;  // the colours' components, by position
	std::vector<uint8> greens;
	std::vector<uint8> blues;
	// Sums of each component over the colours before a position; size() + 1 entries. Below
	// 2^32: at most 2^24 colours of components up to 255.
	std::vector<uint32> reds_before;
	std::vector<uint32> greens_before;
	std::vector<uint32> blues_before;
	bool vector_code;  // the AVX2 forms rather than the plain ones
};

#endif
