// Euclidean distance between two RGB colours by table lookups. The tables are shared by every
// instance and live while at least one instance does: make an instance for as long as you
// measure.
#ifndef SUPPORT_COLOR_DISTANCE_METRIC_H
#define SUPPORT_COLOR_DISTANCE_METRIC_H

#include <GraphicsDefs.h>
#include <Locker.h>
#include <SupportDefs.h>

class ColorDistanceMetric {
public:
	// Builds the tables if no other instance holds them. An allocation failure propagates with
	// the lock released, the count unchanged and no table kept.
	ColorDistanceMetric();
	// Frees the tables with the last instance.
	~ColorDistanceMetric();

	ColorDistanceMetric(const ColorDistanceMetric&) = delete;
	ColorDistanceMetric& operator=(const ColorDistanceMetric&) = delete;

	// sqrt(dr^2 + dg^2 + db^2) in single precision, for channel differences of -255..255.
	float distance(int32 red_difference, int32 green_difference, int32 blue_difference) const
	{
		return sqrt_table[sqr_table[red_difference] + sqr_table[green_difference]
			+ sqr_table[blue_difference]];
	}
	// Between two colours; alpha plays no part.
	float distance(const rgb_color& a, const rgb_color& b) const
	{
		return distance((int32)a.red - b.red, (int32)a.green - b.green, (int32)a.blue - b.blue);
	}
	// Between two B_RGB32 pixel words (blue in the low byte); alpha plays no part.
	float distance(uint32 a, uint32 b) const
	{
		return distance((int32)((a >> 16) & 0xFF) - (int32)((b >> 16) & 0xFF),
			(int32)((a >> 8) & 0xFF) - (int32)((b >> 8) & 0xFF),
			(int32)(a & 0xFF) - (int32)(b & 0xFF));
	}

	// Entry i is sqrt(i) for i = 0 .. 196607; NULL while no instance exists.
	static float* sqrt_table;
	// Points at the middle of 513 squares: sqr_table[d] = d * d for d = -256 .. 256; NULL while
	// no instance exists.
	static int32* sqr_table;
	// Live instances.
	static int32 instance_counter;
	// Guards the counter and the tables' existence; "ColorDistanceMetric::ctr_dtr_locker".
	static BLocker ctr_dtr_locker;
};

#endif
