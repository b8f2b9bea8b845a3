// What the peer comparison needs beside the add-ons: the synthetic input, bitmaps seen as
// OpenCV matrices, libimagequant's palette fit and remap, the plain per-pixel loops that stand
// for what a user would write, and the stop watch.
#ifndef BENCH_PEER_SUPPORT_H
#define BENCH_PEER_SUPPORT_H

#include <Bitmap.h>
#include <Point.h>

#include <libimagequant.h>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace peer {

// A side x side image: a 1024-pixel tile of three crossing gradients (red across, green down,
// blue along the diagonal) with noise of a fixed seed on every channel, repeated mirrored as
// the photograph is; opaque.
std::unique_ptr<BBitmap> synthetic_image(int32 side);

// The bitmap's pixels as a matrix of 4 channels in blue, green, red, alpha order, sharing
// them: the bitmap must outlive it.
cv::Mat as_mat(const BBitmap& bitmap);

struct LiqDeleter {
	void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
	void operator()(liq_image* image) const { liq_image_destroy(image); }
	void operator()(liq_result* result) const { liq_result_destroy(result); }
};
typedef std::unique_ptr<liq_result, LiqDeleter> LiqResult;

// libimagequant on the pixels of one bitmap, with its default speed. The pixels are turned to
// its red, green, blue, alpha order once, when it is made; each call then starts from a fresh
// image of them, as a program that quantizes one file does.
class Quantizer {
public:
	Quantizer(const BBitmap& bitmap, int colors);

	// A palette of at most `colors` fitted to the pixels.
	LiqResult Quantize() const;
	// The index of every pixel in the palette of `result`, dithered by `dithering` (0 none,
	// 1 full), written to the quantizer's own buffer.
	void Remap(liq_result* result, float dithering);

private:
	std::unique_ptr<liq_image, LiqDeleter> image() const;

	int32 width;
	int32 height;
	std::vector<uint8> rgba;
	std::unique_ptr<liq_attr, LiqDeleter> attr;
	std::vector<uint8> indices;
};

// The plate of each pixel word by the textbook formula: K = 1 - max(R, G, B), ink =
// (1 - channel - K) / (1 - K) for cyan (red), magenta (green) and yellow (blue); the one
// ink of `plate` (0 cyan, 1 magenta, 2 yellow, other black) printed alone on white, alpha kept.
void plain_plate(const uint32* source, uint32* target, size_t count, int32 plate);

// Two circular waves over a width x height image, pixel by pixel: at distance d from a centre
// sin(2 pi d / wavelength), falling linearly to 0 at 500 pixels; their mean as an opaque gray.
void plain_interference(uint32* words, int32 width, int32 height, BPoint center_1, BPoint center_2,
	float wavelength);

// Milliseconds that `run` takes.
double time_ms(const std::function<void()>& run);

// The median of `values` (at least one).
double median(std::vector<double> values);

}  // namespace peer

#endif
