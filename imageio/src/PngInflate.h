// Inflating the zlib stream of a PNG's image data as its chunks are read, a piece at a time,
// into buffers the caller hands over in turn, so that neither the compressed stream nor the
// raw rows are ever held whole. ISA-L's streaming inflate does the work; the zlib header is
// checked here as zlib checks it. The stream's end is told apart as zlib and libdeflate would:
// complete (and what follows it), cut short, going on past the image, or damaged.
#ifndef IMAGEIO_PNG_INFLATE_H
#define IMAGEIO_PNG_INFLATE_H

#include <SupportDefs.h>

#include <cstddef>
#include <memory>
#include <string>

struct inflate_state;

namespace imageio {

class PngInflater {
public:
	// A stream that should give `expected` bytes. Throws std::bad_alloc.
	explicit PngInflater(uint64 expected);
	~PngInflater();
	PngInflater(const PngInflater&) = delete;
	PngInflater& operator=(const PngInflater&) = delete;

	// The next `size` bytes of output go to `target`; the sizes given add up to `expected`.
	void SetOutput(uint8* target, size_t size);
	// True while the output given is full and the stream may give more of the image.
	bool NeedsOutput() const;
	// The bytes written to the current output so far.
	size_t OutputFilled() const { return fFilled; }

	// Inflates the next `size` bytes of the stream, calling `refill()` whenever the output is
	// full and more is wanted; bytes past the stream's end, a damage or the image's end are
	// only counted.
	template <typename Refill>
	void Feed(const uint8* data, size_t size, const Refill& refill)
	{
		do {
			if (NeedsOutput())
				refill();
			size_t taken = Inflate(data, size);
			data += taken;
			size -= taken;
		} while (size > 0 || NeedsOutput());
	}

	// The stream's state once every chunk is read.
	enum class End {
		kComplete,    // ended with a good checksum
		kIncomplete,  // the data stopped before the stream's end
		kOverflow,    // the stream gives more than `expected`
		kDamaged,     // Damage() says why
	};
	End Outcome() const;
	uint64 Produced() const { return fProduced; }
	// For kComplete: whether any data followed the stream.
	bool HasTrailingData() const { return fTrailing; }
	const std::string& Damage() const { return fDamage; }

private:
	// Inflates what it can of `data` into the current output; returns the bytes taken.
	size_t Inflate(const uint8* data, size_t size);
	size_t ReadHeader(const uint8* data, size_t size);
	void Fail(const char* reason);

	std::unique_ptr<inflate_state> fState;
	uint64 fExpected;
	uint64 fProduced = 0;
	uint8* fTarget = nullptr;
	size_t fRoom = 0;
	size_t fFilled = 0;
	uint8 fHeader[2];
	int fHeaderBytes = 0;
	bool fFinished = false;
	bool fOverflow = false;
	bool fTrailing = false;
	// A damage seen once the image was full, which zlib would not have reached.
	bool fLateDamage = false;
	std::string fDamage;
};

}  // namespace imageio

#endif
