// Reads typed values from a fuzzer's input; past its end every value is 0.
#ifndef TESTS_FUZZ_INPUT_H
#define TESTS_FUZZ_INPUT_H

#include <SupportDefs.h>

#include <cstring>

class FuzzInput {
public:
	FuzzInput(const uint8* data, size_t size) : fData(data), fSize(size) {}

	uint8 Byte() { return fPosition < fSize ? fData[fPosition++] : 0; }
	uint32 Word()
	{
		uint32 word = 0;
		for (int32 i = 0; i < 4; i++)
			word = (word << 8) | Byte();
		return word;
	}
	// A value in [low, high].
	int32 Range(int32 low, int32 high)
	{
		uint32 span = (uint32)(high - low) + 1;
		return low + (int32)(Word() % span);
	}
	float Float()
	{
		uint32 bits = Word();
		float value;
		std::memcpy(&value, &bits, sizeof(value));
		return value;
	}
	bool Bool() { return Byte() & 1; }
	bool Empty() const { return fPosition >= fSize; }

private:
	const uint8* fData;
	size_t fSize;
	size_t fPosition = 0;
};

#endif
