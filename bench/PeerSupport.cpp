/*
 * Builds the input images, reference per-pixel loops and timing helpers for the peer comparison,
 * and wraps libimagequant for it. Pixels travel as 32-bit words with alpha in the top byte, the
 * layout the image builder and both plain loops share. A Quantizer converts a bitmap once and
 * keeps the copy, so Quantize comes first and its result is then handed to Remap on the same
 * object. Any libimagequant error ends the process, so no timing is taken from a failed call.
 */
#include "PeerSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace peer {

namespace {

const uint32 kSeed = 20261230;
const int kNoise = 12;  // levels either way
const uint32 kOpaque = 0xFF000000u;
const double kDeadDistance = 500.0;
const double kTwoPi = 2.0 * M_PI;
// The synthetic image repeats a tile of this side, mirrored at every copy's edge as the
// photograph is: every size then holds the same colours, so the palette fits compare.
const int32 kTileSide = 1024;

// Column or row `position` of the mirrored repetition in the tile.
int32 reflected(int32 position)
{
	// Expects a position of 0 or more. The edge pixel appears twice: 1023 and 1024 both give 1023,
	// 2047 and 2048 both give 0.
	int32 p = position % (2 * kTileSide);
	return p < kTileSide ? p : 2 * kTileSide - 1 - p;
}

uint8 clamped_level(int value)
{
	// Noise can push a level to -12 or 267, which a bare cast would wrap to the opposite end of
	// the range.
	return (uint8)std::clamp(value, 0, 255);
}

uint32 word_of(uint8 red, uint8 green, uint8 blue, uint32 alpha)
{
	// `alpha` must already sit in the top byte, as in kOpaque or a masked source word.
	return alpha | (uint32)red << 16 | (uint32)green << 8 | blue;
}

void check(liq_error error, const char* what)
{
	if (error != LIQ_OK) {
		std::fprintf(stderr, "%s failed (libimagequant error %d)\n", what, (int)error);
		std::abort();
	}
}

double wave(double dx, double dy, float wavelength)
{
	double d = std::sqrt(dx * dx + dy * dy);
	// Beyond this distance the linear factor would turn negative and grow again. Within it,
	// wavelength 40 at d = 10 gives sin(pi / 2) * 490 / 500 = 0.98.
	if (d > kDeadDistance)
		return 0.0;
	return std::sin(kTwoPi * d / wavelength) * (kDeadDistance - d) / kDeadDistance;
}

}  // namespace

std::unique_ptr<BBitmap> synthetic_image(int32 side)
{
	std::vector<uint32> tile((size_t)kTileSide * kTileSide);
	std::mt19937 random(kSeed);
	std::uniform_int_distribution<int> noise(-kNoise, kNoise);
	const double scale = 255.0 / (kTileSide - 1);
	for (int32 y = 0; y < kTileSide; y++) {
		for (int32 x = 0; x < kTileSide; x++) {
			int red = (int)(x * scale) + noise(random);
			int green = (int)(y * scale) + noise(random);
			int blue = (int)((x + y) * scale / 2) + noise(random);
			tile[(size_t)y * kTileSide + x] =
				word_of(clamped_level(red), clamped_level(green), clamped_level(blue), kOpaque);
		}
	}
	auto image = std::make_unique<BBitmap>(BRect(0, 0, side - 1, side - 1), B_RGB32);
	uint32* words = static_cast<uint32*>(image->Bits());
	for (int32 y = 0; y < side; y++) {
		const uint32* row = tile.data() + (size_t)reflected(y) * kTileSide;
		for (int32 x = 0; x < side; x++)
			words[(size_t)y * side + x] = row[reflected(x)];
	}
	return image;
}

cv::Mat as_mat(const BBitmap& bitmap)
{
	BRect bounds = bitmap.Bounds();
	// Passing the row stride keeps rows aligned even if the bitmap pads them.
	return cv::Mat(bounds.IntegerHeight() + 1, bounds.IntegerWidth() + 1, CV_8UC4, bitmap.Bits(),
		bitmap.BytesPerRow());
}

Quantizer::Quantizer(const BBitmap& bitmap, int colors)
	: width(bitmap.Bounds().IntegerWidth() + 1),
	  height(bitmap.Bounds().IntegerHeight() + 1),
	  rgba((size_t)width * height * 4),
	  attr(liq_attr_create()),
	  indices((size_t)width * height)
{
	cv::Mat view(height, width, CV_8UC4, rgba.data());
	// `view` already has the size and type of the output, so cvtColor fills `rgba` in place
	// instead of allocating a new matrix.
	cv::cvtColor(as_mat(bitmap), view, cv::COLOR_BGRA2RGBA);
	check(liq_set_max_colors(attr.get(), colors), "liq_set_max_colors");
}

LiqResult Quantizer::Quantize() const
{
	liq_result* result = nullptr;
	check(liq_image_quantize(image().get(), attr.get(), &result), "liq_image_quantize");
	return LiqResult(result);
}

void Quantizer::Remap(liq_result* result, float dithering)
{
	// Must precede the write, which does the remapping with the level set here.
	check(liq_set_dithering_level(result, dithering), "liq_set_dithering_level");
	check(liq_write_remapped_image(result, image().get(), indices.data(), indices.size()),
		"liq_write_remapped_image");
}

std::unique_ptr<liq_image, LiqDeleter> Quantizer::image() const
{
	// The image refers to `rgba` without copying it, so it must not outlive the quantizer.
	liq_image* image = liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0);
	if (image == nullptr) {
		std::fprintf(stderr, "liq_image_create_rgba failed\n");
		std::abort();
	}
	return std::unique_ptr<liq_image, LiqDeleter>(image);
}

void plain_plate(const uint32* source, uint32* target, size_t count, int32 plate)
{
	for (size_t i = 0; i < count; i++) {
		uint32 word = source[i];
		double red = ((word >> 16) & 0xFF) / 255.0;
		double green = ((word >> 8) & 0xFF) / 255.0;
		double blue = (word & 0xFF) / 255.0;
		double black = 1.0 - std::max({red, green, blue});
		double paper = 1.0 - black;  // 0 for black, where the three inks are 0
		double ink = black;
		if (plate == 0)
			ink = paper > 0 ? (1.0 - red - black) / paper : 0.0;
		else if (plate == 1)
			ink = paper > 0 ? (1.0 - green - black) / paper : 0.0;
		else if (plate == 2)
			ink = paper > 0 ? (1.0 - blue - black) / paper : 0.0;
		// For (200, 150, 50), K is 55/255 and magenta (200 - 150) / 200 = 0.25, printed as 191;
		// the pixel becomes (255, 191, 255).
		uint8 printed = (uint8)std::lround(255.0 * (1.0 - ink));
		uint8 red_out = plate == 0 || plate > 2 ? printed : 255;
		uint8 green_out = plate == 1 || plate > 2 ? printed : 255;
		uint8 blue_out = plate == 2 || plate > 2 ? printed : 255;
		target[i] = word_of(red_out, green_out, blue_out, word & kOpaque);
	}
}

void plain_interference(uint32* words, int32 width, int32 height, BPoint center_1, BPoint center_2,
	float wavelength)
{
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			double w1 = wave(x - center_1.x, y - center_1.y, wavelength);
			double w2 = wave(x - center_2.x, y - center_2.y, wavelength);
			// The mean of the waves stays within -1 .. 1, so the gray stays within 0 .. 254; where
			// both have died out it is 127.
			uint8 v = (uint8)(127.0 + 127.0 * (w1 + w2) * 0.5);
			words[(size_t)y * width + x] = word_of(v, v, v, kOpaque);
		}
	}
}

double time_ms(const std::function<void()>& run)
{
	// A steady clock is unaffected by changes to the system time during the run.
	auto start = std::chrono::steady_clock::now();
	run();
	std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
	return elapsed.count();
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	size_t middle = values.size() / 2;
	if (values.size() % 2 == 1)
		return values[middle];
	// For 1, 2, 3, 4 `middle` is 2, giving (2 + 3) / 2 = 2.5.
	return (values[middle - 1] + values[middle]) / 2;
}

}  // namespace peer
