// Tables of the host's generator, filled from one Mersenne Twister so that every run of an
// add-on draws the same samples.
#include <RandomNumberGenerator.h>

#include <random>

RandomNumberGenerator::RandomNumberGenerator(int32 seed, int32 length)
	: int_table(NULL),
	  float_table(NULL),
	  table_length(length > 0 ? length : 0),
	  seed(seed),
	  float_counter(0),
	  int_counter(0),
	  offset(0)
{
	if (table_length == 0)
		return;
	int_table = new int32[table_length];
	float_table = new float[table_length];
	std::mt19937 generator((uint32)seed);
	for (int32 i = 0; i < table_length; i++) {
		int_table[i] = (int32)(generator() >> 1);
		// 24 random bits over 2^24: every float sample lies in [0, 1).
		float_table[i] = (float)((generator() >> 8) * (1.0 / 16777216.0));
	}
}

RandomNumberGenerator::~RandomNumberGenerator()
{
	delete[] int_table;
	delete[] float_table;
}
