// The host's deterministic pseudo-random generator. The constructor fills the tables; the
// inline samplers read them in turn.
#ifndef FRAMEWORK_RANDOM_NUMBER_GENERATOR_H
#define FRAMEWORK_RANDOM_NUMBER_GENERATOR_H

#include <SupportDefs.h>

class _EXPORT RandomNumberGenerator {
public:
	// `seed` starts the sequence; `length` entries are tabled (none for length <= 0).
	RandomNumberGenerator(int32 seed, int32 length);
	~RandomNumberGenerator();

	RandomNumberGenerator(const RandomNumberGenerator&) = delete;
	RandomNumberGenerator& operator=(const RandomNumberGenerator&) = delete;

	// The next float sample; from the table, in [0, 1).
	float FloatSample()
	{
		float value;
		if (table_length > 0)
			value = float_table[float_counter % (uint32)table_length];
		else
			value = (float)(1.0 - (double)Hash(float_counter + (uint32)offset) / 1073741824.0);
		float_counter++;
		return value;
	}

	// The next integer sample, 0 ... 32767.
	int32 IntegerSample()
	{
		int32 value;
		if (table_length > 0)
			value = int_table[int_counter % (uint32)table_length] % 32768;
		else
			value = Hash(int_counter + (uint32)offset) % 32768;
		int_counter++;
		return value;
	}

private:
	// Integer hash with wrapping 32-bit arithmetic, for generators without tables.
	static int32 Hash(uint32 n)
	{
		uint32 m = (57 * n) ^ ((57 * n) << 13);
		return (int32)((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
	}

	int32* int_table;
	float* float_table;
	int32 table_length;
	[[maybe_unused]] int32 seed;  // kept for the layout; the samplers never read it
	uint32 float_counter;
	uint32 int_counter;
	int32 offset;
};

#endif
