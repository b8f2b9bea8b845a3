#include "InterferencePattern.h"

#include <BandThreads.h>
#include <PixelWalk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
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

namespace {

bool is_live(double square)
{
	return square <= kBeyondDeadSquare;
}

// The distinct squares of `lists` within the dead distance (at most 501²), ascending.
std::vector<double> distinct_live_squares(std::initializer_list<const std::vector<double>*> lists)
{
	std::vector<double> live;
	for (const std::vector<double>* list : lists) {
		for (double square : *list) {
			if (is_live(square))
				live.push_back(square);
		}
	}
	std::sort(live.begin(), live.end());
	live.erase(std::unique(live.begin(), live.end()), live.end());
	return live;
}

// 1 + the place of `square` among the ascending `values`, or 0 when it is beyond the dead
// distance (or not a number) and so not among them.
int32 place_of(double square, const std::vector<double>& values)
{
	if (!is_live(square))
		return 0;
	return (int32)(std::lower_bound(values.begin(), values.end(), square) - values.begin()) + 1;
}

// One wave number's waves at every pair of a live column square and a live row square: in row
// r, entry 1 + c is wave_at_square(columns[c] + rows[r], k), the very float that a pixel with
// these squares gives; entry 0 is 0, the wave at a column beyond the dead distance. Where a
// centre lies on a pixel or halfway between two, the pixels mirrored about it share their
// squares, and each wave is taken once for all of them.
class WaveTable {
public:
	WaveTable(std::vector<double> columns, std::vector<double> rows, float k)
		: fColumns(std::move(columns)),
		  fRows(std::move(rows)),
		  fK(k),
		  fEntries(new float[(size_t)Width() * fRows.size()])
	{
	}

	int32 Width() const { return (int32)fColumns.size() + 1; }
	int32 Rows() const { return (int32)fRows.size(); }
	const std::vector<double>& ColumnSquares() const { return fColumns; }

	// Computes row r's entries; rows may be filled on several threads at once.
	void FillRow(int32 r)
	{
		float* row = fEntries.get() + (size_t)r * Width();
		row[0] = 0.0f;
		for (size_t c = 0; c < fColumns.size(); c++)
			row[c + 1] = wave_at_square(fColumns[c] + fRows[r], fK);
	}

	// The row of the area row whose square is `square`; NULL when it is beyond the dead distance.
	const float* RowOf(double square) const
	{
		int32 place = place_of(square, fRows);
		return place == 0 ? NULL : fEntries.get() + (size_t)(place - 1) * Width();
	}

private:
	std::vector<double> fColumns;
	std::vector<double> fRows;
	float fK;
	std::unique_ptr<float[]> fEntries;
};

// One wave over the area: the entry of each area column in a table row, the table row of each
// area row (a row of zeros beyond the dead distance), and the columns first ... last outside of
// which the wave is 0 in every row.
struct WaveOverArea {
	std::vector<int32> places;
	std::vector<const float*> rows;
	int32 first;
	int32 last;
};

WaveOverArea wave_over_area(const WaveTable& table, const std::vector<double>& columnSquares,
	const std::vector<double>& rowSquares, const float* zeros)
{
	WaveOverArea wave = {{}, {}, (int32)columnSquares.size(), -1};
	for (double square : columnSquares) {
		int32 i = (int32)wave.places.size();
		wave.places.push_back(place_of(square, table.ColumnSquares()));
		if (wave.places.back() != 0) {
			wave.first = std::min(wave.first, i);
			wave.last = i;
		}
	}
	for (double square : rowSquares) {
		const float* row = table.RowOf(square);
		wave.rows.push_back(row != NULL ? row : zeros);
	}
	return wave;
}

// The squares of the offsets from `center` of the `count` coordinates from `first` on.
std::vector<double> offset_squares(int32 first, int32 count, float center)
{
	std::vector<double> squares(count);
	for (int32 i = 0; i < count; i++)
		squares[i] = offset_square(first + i, center);
	return squares;
}

bool same_bits(float a, float b)
{
	return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void paint_interference(PatternPlane plane, const PatternArea& area, const Selection* selection,
	const InterferenceManipulatorSettings& settings)
{
	float k1 = 1.0f / settings.wavelength_1;  // single precision
	float k2 = 1.0f / settings.wavelength_2;
	// The squares repeat along each row and each column: each is taken once, with the same pow,
	// and each wave once per pair of squares, so the bits are those of the plain form.
	int32 columns = area.right - area.left + 1;
	int32 rows = area.bottom - area.top + 1;
	std::vector<double> dx1 = offset_squares(area.left, columns, settings.center_1.x);
	std::vector<double> dx2 = offset_squares(area.left, columns, settings.center_2.x);
	std::vector<double> dy1 = offset_squares(area.top, rows, settings.center_1.y);
	std::vector<double> dy2 = offset_squares(area.top, rows, settings.center_2.y);
	// Two waves of one wave number over the same columns (centres one above the other, as a
	// fresh manipulator places them) share one table, and the rows they share.
	bool shared = same_bits(k1, k2) && dx1 == dx2;
	WaveTable table1(distinct_live_squares({&dx1}),
		shared ? distinct_live_squares({&dy1, &dy2}) : distinct_live_squares({&dy1}), k1);
	std::unique_ptr<WaveTable> own2;
	if (!shared)
		own2.reset(new WaveTable(distinct_live_squares({&dx2}), distinct_live_squares({&dy2}), k2));
	WaveTable& table2 = shared ? table1 : *own2;

	const int32 kSmallestTableBand = 4;
	int32 rows1 = table1.Rows();
	int32 tableRows = rows1 + (shared ? 0 : table2.Rows());
	run_row_bands(
		0, tableRows - 1, processor_count(),
		[&](int32 top, int32 bottom) {
			for (int32 r = top; r <= bottom; r++) {
				if (r < rows1)
					table1.FillRow(r);
				else
					table2.FillRow(r - rows1);
			}
		},
		kSmallestTableBand);

	std::vector<float> zeros(std::max(table1.Width(), table2.Width()), 0.0f);
	WaveOverArea wave1 = wave_over_area(table1, dx1, dy1, zeros.data());
	WaveOverArea wave2 = wave_over_area(table2, dx2, dy2, zeros.data());
	const uint32 kFlat = gray_word(0.0f, 0.0f);
	bool limited = selection_limits_pixels(selection);
	// Every pixel is computed on its own: bands of rows are shared among the threads.
	run_row_bands(area.top, area.bottom, processor_count(), [&](int32 top, int32 bottom) {
		for (int32 y = top; y <= bottom; y++) {
			const float* row1 = wave1.rows[y - area.top];
			const float* row2 = wave2.rows[y - area.top];
			uint32* row = plane.words + (int64)y * plane.stride + area.left;
			auto paint = [&](int32 i) {
				row[i] = gray_word(row1[wave1.places[i]], row2[wave2.places[i]]);
			};
			if (limited) {
				for_each_selected_column(selection, y, area.left, area.right,
					[&](int32 x) { paint(x - area.left); });
				continue;
			}
			// Outside the columns where either wave lives in this row both are 0.
			int32 first = columns, last = -1;
			for (const auto& [wave, start] : {std::pair{&wave1, row1}, std::pair{&wave2, row2}}) {
				if (start != zeros.data()) {
					first = std::min(first, wave->first);
					last = std::max(last, wave->last);
				}
			}
			if (first > last) {
				std::fill(row, row + columns, kFlat);
				continue;
			}
			std::fill(row, row + first, kFlat);
			for (int32 i = first; i <= last; i++)
				paint(i);
			std::fill(row + last + 1, row + columns, kFlat);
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
