/*
 * Serves libheif's position, read, seek and grow requests from a copy of the stream's boxes held
 * in memory. A request that needs more bytes goes through Extend, which calls TakeBox until enough
 * is held; TakeBox reads through Take, which appends to fBlocks and counts in fSize. Once fEnded
 * is set, Extend reads no more boxes, and fFailure records a read error or a passed limit. The
 * callbacks can only tell libheif that bytes are not to be had, so CheckFailure turns the recorded
 * cause into an exception afterwards.
 */
#include "HeifBoxReader.h"

#include <ImageErrors.h>

#include <algorithm>
#include <cstring>

namespace imageio {

namespace {

const size_t kBoxHeaderBytes = 8;
const size_t kLargeSizeBytes = 8;  // after the header when its size field is 1
const uint32 kSizeToTheEnd = 0;    // a box that runs to the end of the file
const uint32 kSizeInLargeField = 1;
const size_t kReadChunkBytes = 1 << 16;
const size_t kBlockBytes = size_t(1) << 20;

// The top-level box types of a HEIF file and of the ISO media files it is built on; anything
// else where a top-level box should start is taken for data after the file.
const char* const kTopLevelTypes[] = {"ftyp", "meta", "mdat", "free", "skip", "moov", "uuid",
	"wide", "pdin", "styp", "sidx", "ssix", "moof", "mfra", "prft", "emsg", "idat", "jumb"};

bool is_top_level_type(const uint8* type)
{
	for (const char* known : kTopLevelTypes) {
		if (std::memcmp(type, known, 4) == 0)
			return true;
	}
	return false;
}

// The first byte ends up highest: 00 00 00 18 gives 24. A count above 8 would shift the leading
// bytes out.
uint64 big_endian(const uint8* bytes, int count)
{
	uint64 value = 0;
	for (int i = 0; i < count; i++)
		value = value << 8 | bytes[i];
	return value;
}

}  // namespace

HeifBoxReader::HeifBoxReader(FILE* file, size_t limit) : fFile(file), fLimit(limit) {}

const heif_reader* HeifBoxReader::Reader()
{
	// One table serves all readers, since the state of each comes in through `self`.
	static const heif_reader reader = {1, &HeifBoxReader::Position, &HeifBoxReader::Read,
		&HeifBoxReader::Seek, &HeifBoxReader::WaitForSize};
	return &reader;
}

void HeifBoxReader::CheckFailure(const std::string& what) const
{
	if (fFailure == Failure::kReadError)
		throw ImageError("cannot read " + what + ": read error");
	if (fFailure == Failure::kBeyondLimit)
		throw ImageError(what + ": file is longer than any image the host accepts");
}

int64_t HeifBoxReader::Position(void* self)
{
	return (int64_t) static_cast<HeifBoxReader*>(self)->fPosition;
}

int HeifBoxReader::Read(void* data, size_t size, void* self)
{
	HeifBoxReader* reader = static_cast<HeifBoxReader*>(self);
	// On failure fPosition stays where it was; bytes already taken from the stream remain held.
	if (!reader->Extend(reader->fPosition + size))
		return 1;
	reader->CopyOut(reader->fPosition, size, static_cast<uint8*>(data));
	reader->fPosition += size;
	return 0;
}

int HeifBoxReader::Seek(int64_t position, void* self)
{
	HeifBoxReader* reader = static_cast<HeifBoxReader*>(self);
	if (position < 0 || !reader->Extend((uint64)position))
		return 1;
	reader->fPosition = (uint64)position;
	return 0;
}

heif_reader_grow_status HeifBoxReader::WaitForSize(int64_t size, void* self)
{
	HeifBoxReader* reader = static_cast<HeifBoxReader*>(self);
	return size >= 0 && reader->Extend((uint64)size) ? heif_reader_grow_status_size_reached
													 : heif_reader_grow_status_size_beyond_eof;
}

bool HeifBoxReader::Extend(uint64 size)
{
	// Bytes already held cost no reading, so libheif can go back freely on a pipe.
	while (fSize < size && !fEnded && TakeBox()) {}
	return fSize >= size;
}

bool HeifBoxReader::TakeBox()
{
	size_t start = fSize;
	// Drops the header bytes just taken, so that libheif sees the file end exactly where this box
	// would have started.
	auto end_here = [this, start] {
		Truncate(start);
		fEnded = true;
		return false;
	};
	uint8 header[kBoxHeaderBytes + kLargeSizeBytes];
	if (!Take(kBoxHeaderBytes))
		return end_here();
	CopyOut(start, kBoxHeaderBytes, header);
	if (!is_top_level_type(header + 4))
		return end_here();
	uint64 size = big_endian(header, 4);
	size_t headerBytes = kBoxHeaderBytes;
	if (size == kSizeInLargeField) {
		if (!Take(kLargeSizeBytes))
			return end_here();
		CopyOut(start + kBoxHeaderBytes, kLargeSizeBytes, header + kBoxHeaderBytes);
		size = big_endian(header + kBoxHeaderBytes, 8);
		headerBytes += kLargeSizeBytes;
	}
	if (size == kSizeToTheEnd) {
		while (Take(kReadChunkBytes)) {}
		fEnded = true;
		return fFailure == Failure::kNone;
	}
	// A size counts its own header, so a smaller one is malformed, and the subtraction below would
	// wrap around.
	if (size < headerBytes)
		return end_here();
	// Comparing `size` alone first keeps the sum from overflowing when a 64-bit size is huge.
	if (size > fLimit || start + size > fLimit) {
		fFailure = Failure::kBeyondLimit;
		return end_here();
	}
	// A box cut short is kept as far as it goes: libheif says what is missing.
	Take((size_t)size - headerBytes);
	return fFailure == Failure::kNone;
}

bool HeifBoxReader::Take(size_t count)
{
	while (count > 0 && fFailure == Failure::kNone) {
		size_t offset = fSize % kBlockBytes;
		// A piece stays within one block: with 100 bytes left in the block and 300 wanted, 100 are
		// read, then 200 into a new block.
		size_t piece = std::min({count, kReadChunkBytes, kBlockBytes - offset});
		if (fSize + piece > fLimit) {
			fFailure = Failure::kBeyondLimit;
			break;
		}
		if (offset == 0)
			fBlocks.emplace_back(kBlockBytes);
		size_t got = std::fread(fBlocks.back().data() + offset, 1, piece, fFile);
		fSize += got;
		count -= got;
		if (got < piece) {
			if (std::ferror(fFile))
				fFailure = Failure::kReadError;
			fEnded = true;
			return false;
		}
	}
	return count == 0;
}

void HeifBoxReader::Truncate(size_t size)
{
	fSize = std::min(fSize, size);
	// Rounds up to whole blocks: 1 MiB and one byte keep two, exactly 1 MiB keeps one. Take relies
	// on this, as it adds a block whenever fSize is a multiple of the block size.
	fBlocks.resize((fSize + kBlockBytes - 1) / kBlockBytes);
}

void HeifBoxReader::CopyOut(uint64 offset, size_t count, uint8* target) const
{
	while (count > 0) {
		const std::vector<uint8>& block = fBlocks[(size_t)(offset / kBlockBytes)];
		size_t within = (size_t)(offset % kBlockBytes);
		size_t piece = std::min(count, kBlockBytes - within);
		std::memcpy(target, block.data() + within, piece);
		target += piece, offset += piece, count -= piece;
	}
}

}  // namespace imageio
