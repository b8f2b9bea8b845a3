#include "PngInflate.h"

#include <isa-l/igzip_lib.h>

#include <new>

namespace imageio {

namespace {

// Where output goes once the image is full: any byte written there is one too many.
const size_t kProbeBytes = 64;
const uint32 kDeflateMethod = 8;
const uint32 kLargestWindowBits = 15;
const uint32 kPresetDictionaryFlag = 0x20;

const char* reason_of(int status)
{
	switch (status) {
		case ISAL_INVALID_BLOCK:
			return "invalid block";
		case ISAL_INVALID_SYMBOL:
			return "invalid code";
		case ISAL_INVALID_LOOKBACK:
			return "invalid distance too far back";
		case ISAL_INCORRECT_CHECKSUM:
			return "incorrect data check";
		default:
			return "invalid compressed data";
	}
}

}  // namespace

PngInflater::PngInflater(uint64 expected) : fState(new inflate_state), fExpected(expected)
{
	isal_inflate_init(fState.get());
	// The zlib header is read here; ISA-L takes the raw stream and checks its Adler-32.
	fState->crc_flag = ISAL_ZLIB_NO_HDR_VER;
}

PngInflater::~PngInflater() = default;

void PngInflater::SetOutput(uint8* target, size_t size)
{
	fTarget = target;
	fRoom = size;
	fFilled = 0;
}

bool PngInflater::NeedsOutput() const
{
	bool active = !fFinished && !fOverflow && !fLateDamage && fDamage.empty();
	return active && fProduced < fExpected && fFilled == fRoom;
}

PngInflater::End PngInflater::Outcome() const
{
	if (!fDamage.empty())
		return End::kDamaged;
	if (fOverflow)
		return End::kOverflow;
	return fFinished ? End::kComplete : End::kIncomplete;
}

void PngInflater::Fail(const char* reason)
{
	fDamage = reason;
}

// The two header bytes as zlib checks them, in its order: the check bits, the method, the
// window size; a preset dictionary cannot be given.
size_t PngInflater::ReadHeader(const uint8* data, size_t size)
{
	size_t taken = 0;
	while (fHeaderBytes < 2 && taken < size)
		fHeader[fHeaderBytes++] = data[taken++];
	if (fHeaderBytes < 2)
		return taken;
	uint32 method = fHeader[0], flags = fHeader[1];
	if ((method << 8 | flags) % 31 != 0)
		Fail("incorrect header check");
	else if ((method & 15) != kDeflateMethod)
		Fail("unknown compression method");
	else if ((method >> 4) + 8 > kLargestWindowBits)
		Fail("invalid window size");
	else if ((flags & kPresetDictionaryFlag) != 0)
		Fail("invalid compressed data");
	return taken;
}

size_t PngInflater::Inflate(const uint8* data, size_t size)
{
	if (fFinished) {
		fTrailing |= size > 0;
		return size;
	}
	if (fOverflow || fLateDamage || !fDamage.empty())
		return size;
	size_t taken = 0;
	if (fHeaderBytes < 2) {
		taken = ReadHeader(data, size);
		if (fHeaderBytes < 2 || !fDamage.empty())
			return size;
	}
	// ISA-L may keep decoded bytes back when the room left is small, and gives them with the
	// next call, input or not: it is called until it does nothing more.
	const uint8* next = data + taken;
	size_t left = size - taken;
	for (;;) {
		bool full = fProduced == fExpected;
		uint8 probe[kProbeBytes];
		size_t room = full ? kProbeBytes : fRoom - fFilled;
		if (room == 0)
			return size - left;
		fState->next_in = const_cast<uint8*>(next);
		fState->avail_in = (uint32)left;
		fState->next_out = full ? probe : fTarget + fFilled;
		fState->avail_out = (uint32)room;
		int status = isal_inflate(fState.get());
		size_t produced = room - fState->avail_out;
		// At the stream's end ISA-L hands back the bytes it had read ahead, and these may go
		// back past this call's input into an earlier piece: then all of this piece, and the
		// end of the one before, lie after the stream.
		bool givenBackPastStart = fState->avail_in > left;
		size_t consumed = givenBackPastStart ? left : left - fState->avail_in;
		next += consumed;
		left -= consumed;
		if (full) {
			// libdeflate stops at the first byte past the image, before any later damage.
			fOverflow = produced > 0;
		} else {
			fFilled += produced;
			fProduced += produced;
		}
		if (fOverflow)
			return size;
		if (status < 0) {
			// With the image full, zlib checks codes and the checksum but copies no match, so
			// a distance too far back there reads as a stream that stops early.
			if (full && status == ISAL_INVALID_LOOKBACK)
				fLateDamage = true;
			else
				Fail(reason_of(status));
			return size;
		}
		if (fState->block_state == ISAL_BLOCK_FINISH) {
			fFinished = true;
			fTrailing = left > 0 || givenBackPastStart;
			return size;
		}
		if (produced == 0 && consumed == 0) {
			if (left > 0)
				Fail("invalid compressed data");  // stuck on its input: never loop on it
			return size - left;
		}
	}
}

}  // namespace imageio
