#include "InterferencePattern.h"

#include <BandThreads.h>
#include <PixelWalk.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Distance at which a wave has died out, in pixels.
const double kDeadDistance = 500.0;
const double kTwoPi = 2.0 * M_PI;
// A square distance beyond 501² is farther than the dead distance even once rounded to
// single precision: such a wave is 0 without its square root.
const double kBeyondDeadSquare = 501.0 * 501.0;
const uint32 kOpaque = 0xFF000000u;
const uint32 kGrayStep = 0x010101u;

// |a - b| squared, in double, with pow as the pattern is defined.
double offset_square(double a, float b)
{
	return std::pow(std::fabs(a - (double)b), 2.0);
}

// The distance from the two squares, rounded to single precision.
float distance_of(double dx_square, double dy_square)
{
	return (float)std::sqrt(dx_square + dy_square);
}

// The wave at distance d with wave number k: sin(2π·frac(d·k)) falling linearly from 1 at the
// centre to 0 at the dead distance, rounded to single precision; 0 beyond it (and for a
// distance that is not a number). A wave number that is not finite gives a flat wave.
float wave_height(float d, float k)
{
	if (!(d <= kDeadDistance) || !std::isfinite(k))
		return 0.0f;
	double phase = (double)d * (double)k;
	double fraction = phase - std::floor(phase);
	return (float)(std::sin(kTwoPi * fraction) * (kDeadDistance - d) / kDeadDistance);
}

// wave_height of the distance whose squares add up to `square`.
float wave_at_square(double square, float k)
{
	if (square > kBeyondDeadSquare)
		return 0.0f;
	return wave_height((float)std::sqrt(square), k);
}

// The average of the two waves mapped to 0 ... 254, truncated, as an opaque gray word.
uint32 gray_word(float w1, float w2)
{
	int32 v = (int32)(127.0 + 127.0 * ((double)w1 + (double)w2) * 0.5);
	return kOpaque + (uint32)v * kGrayStep;
}

}  // namespace

bool pattern_area(BRect rect, int32 width, int32 height, PatternArea* area)
{
	// In double so that edges far outside the bitmap, or not numbers, convert safely.
	double left = std::max(std::trunc((double)rect.left), 0.0);
	double top = std::max(std::trunc((double)rect.top), 0.0);
	double right = std::min(std::floor((double)rect.right), (double)width - 1);
	double bottom = std::min(std::floor((double)rect.bottom), (double)height - 1);
	if (!(left <= right && top <= bottom))
		return false;
	*area = {(int32)left, (int32)top, (int32)right, (int32)bottom};
	return true;
}

void paint_interference(PatternPlane plane, const PatternArea& area, const Selection* selection,
	const InterferenceManipulatorSettings& settings)
{
	float k1 = 1.0f / settings.wavelength_1;  // single precision
	float k2 = 1.0f / settings.wavelength_2;
	// The column squares repeat on every row and the row squares along each row: each is
	// taken once, with the same pow, so the bits are those of the plain form.
	int32 columns = area.right - area.left + 1;
	std::vector<double> dx1_squares(columns), dx2_squares(columns);
	for (int32 i = 0; i < columns; i++) {
		dx1_squares[i] = offset_square(area.left + i, settings.center_1.x);
		dx2_squares[i] = offset_square(area.left + i, settings.center_2.x);
	}
	// Every pixel is computed on its own: bands of rows are shared among the threads.
	run_row_bands(area.top, area.bottom, processor_count(), [&](int32 top, int32 bottom) {
		for (int32 y = top; y <= bottom; y++) {
			double dy1_square = offset_square(y, settings.center_1.y);
			double dy2_square = offset_square(y, settings.center_2.y);
			uint32* row = plane.words + (int64)y * plane.stride;
			for_each_selected_column(selection, y, area.left, area.right, [&](int32 x) {
				int32 i = x - area.left;
				float w1 = wave_at_square(dx1_squares[i] + dy1_square, k1);
				float w2 = wave_at_square(dx2_squares[i] + dy2_square, k2);
				row[x] = gray_word(w1, w2);
			});
		}
	});
}

void paint_interference_plain(PatternPlane plane, const PatternArea& area,
	const Selection* selection, const InterferenceManipulatorSettings& settings)
{
	float k1 = 1.0f / settings.wavelength_1;
	float k2 = 1.0f / settings.wavelength_2;
	for (int32 y = area.top; y <= area.bottom; y++) {
		for (int32 x = area.left; x <= area.right; x++) {
			if (selection != NULL && !selection->IncludesPixel(x, y))
				continue;
			float d1 = distance_of(offset_square(x, settings.center_1.x),
				offset_square(y, settings.center_1.y));
			float d2 = distance_of(offset_square(x, settings.center_2.x),
				offset_square(y, settings.center_2.y));
			plane.words[(int64)y * plane.stride + x] =
				gray_word(wave_height(d1, k1), wave_height(d2, k2));
		}
	}
}
