#include <PngDeflate.h>

#include <RowSplitter.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace imageio {

namespace {

// Where end_with_sync's inflate writes the data it passes over, a piece at a time.
const size_t kScratchBytes = 16 << 10;
// What end_with_sync may append: a byte to the boundary and an empty stored block.
const size_t kSyncFlushBytes = 5;

// A band's raw deflate stream, kept in the buffer it was compressed into (of the bound's size,
// its untouched pages costing nothing), with room for the sync flush.
struct BandStream {
	std::unique_ptr<uint8[]> bytes;
	size_t size = 0;

	uint8* data() const { return bytes.get(); }
	void Append(uint8 byte) { bytes[size++] = byte; }
};

// Turns the complete raw deflate stream `stream` into one that a next stream may follow: the
// final-block bit of its last block is cleared and an empty stored block (a sync flush: three
// zero bits, zero bits to the byte boundary, then 00 00 FF FF) is appended. Where the last
// block begins is found by zlib's inflate, which stops at each block boundary and says how
// many bits of the last byte it took are unused.
void end_with_sync(BandStream* stream)
{
	z_stream inflater = {};
	if (inflateInit2(&inflater, -15) != Z_OK)
		throw std::bad_alloc();
	std::unique_ptr<uint8[]> scratch(new uint8[kScratchBytes]);
	inflater.next_in = stream->data();
	inflater.avail_in = (uInt)stream->size;
	// Bit positions: where the last block's header begins and where its end code ends.
	uint64 lastBlockBit = 0;
	uint64 endBit = 0;
	bool ended = false;
	while (!ended) {
		inflater.next_out = scratch.get();
		inflater.avail_out = (uInt)kScratchBytes;
		int status = inflate(&inflater, Z_BLOCK);
		if (status != Z_OK)
			break;
		if ((inflater.data_type & 128) == 0)
			continue;
		// At a block boundary; the bits inflate holds are the next ones.
		uint64 position =
			(uint64)(inflater.next_in - stream->data()) * 8 - (uint64)(inflater.data_type & 63);
		ended = (inflater.data_type & 64) != 0;
		(ended ? endBit : lastBlockBit) = position;
	}
	inflateEnd(&inflater);
	uint64 unusedBits = (uint64)stream->size * 8 - endBit;
	if (!ended || unusedBits >= 8)
		throw std::runtime_error("deflate band is not one whole stream");
	stream->bytes[lastBlockBit / 8] &= (uint8) ~(1u << (lastBlockBit % 8));
	if (unusedBits < 3)
		stream->Append(0);
	for (uint8 byte : {0x00, 0x00, 0xFF, 0xFF})
		stream->Append(byte);
}

// One band as a raw deflate stream by libdeflate at `level`, ended by a sync flush unless it
// is the `last`.
BandStream deflate_band(const uint8* data, size_t size, bool last, int level)
{
	DeflateCompressor compressor(level);
	size_t bound = libdeflate_deflate_compress_bound(compressor.Get(), size);
	BandStream stream;
	// Left uninitialised, so that only the pages the stream fills are touched.
	stream.bytes.reset(new uint8[bound + kSyncFlushBytes]);
	// Cannot fail: the buffer has the bound's size.
	stream.size = libdeflate_deflate_compress(compressor.Get(), data, size, stream.data(), bound);
	if (!last)
		end_with_sync(&stream);
	return stream;
}

// A band's raw deflate stream, with the Adler-32 and length of its data.
struct Piece {
	BandStream stream;
	uint32 checksum = 1;
	size_t length = 0;
};

// The header of a zlib stream with a 32 KiB window, its level hint as zlib writes it.
void append_zlib_header(int level, std::vector<uint8>* stream)
{
	int hint = level == 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;  // libdeflate's as zlib's
	uint32 header = 0x7800 | hint << 6;
	header += 31 - header % 31;
	stream->push_back((uint8)(header >> 8));
	stream->push_back((uint8)header);
}

}  // namespace

DeflateCompressor::DeflateCompressor(int level) : fCompressor(libdeflate_alloc_compressor(level))
{
	if (fCompressor == nullptr)
		throw std::bad_alloc();
}

DeflateCompressor::~DeflateCompressor()
{
	libdeflate_free_compressor(fCompressor);
}

std::vector<uint8> DeflateCompressor::CompressZlib(const uint8* data, size_t size)
{
	size_t bound = libdeflate_zlib_compress_bound(fCompressor, size);
	std::unique_ptr<uint8[]> buffer(new uint8[bound]);
	// Cannot fail: the buffer has the bound's size. Left uninitialised: zero-filling the bound
	// of a 16 megapixel image costs more than compressing it at the fastest level.
	size_t compressed = libdeflate_zlib_compress(fCompressor, data, size, buffer.get(), bound);
	return std::vector<uint8>(buffer.get(), buffer.get() + compressed);
}

namespace {

// The bands' compressed streams on their way out: each kept from its compression until every
// band before it is written, in order, by whichever thread finished the band that was next.
// A band starts only while it is fewer than `window` bands past the next to be written, so
// that the pieces held are bounded by the threads, not the image. Bands are handed out in
// order, so the next to be written has always started and never waits.
class BandJoiner {
public:
	BandJoiner(size_t bands, size_t window, const DeflateOutput& write)
		: fPieces(bands),
		  fReady(bands, false),
		  fWindow(window),
		  fWrite(write)
	{
	}

	// Waits until band `band` may start; false when the pass has failed.
	bool WaitForRoom(size_t band)
	{
		std::unique_lock<std::mutex> lock(fLock);
		fChanged.wait(lock, [&] { return fFailed || band < fNext + fWindow; });
		return !fFailed;
	}

	// Keeps band `band`'s stream, the Adler-32 and length of its data, and writes out every
	// band that is now next, unless another thread is doing so.
	void Finish(size_t band, Piece piece)
	{
		std::unique_lock<std::mutex> lock(fLock);
		fPieces[band] = std::move(piece);
		fReady[band] = true;
		if (fWriting)
			return;
		fWriting = true;
		try {
			while (!fFailed && fNext < fPieces.size() && fReady[fNext]) {
				Piece next = std::move(fPieces[fNext]);
				lock.unlock();
				fWrite(next.stream.data(), next.stream.size);
				lock.lock();
				fChecksum = adler32_combine(fChecksum, next.checksum, (z_off_t)next.length);
				fNext++;
				fChanged.notify_all();
			}
		} catch (...) {
			if (!lock.owns_lock())
				lock.lock();
			fWriting = false;
			Fail();
			throw;
		}
		fWriting = false;
	}

	// Stops the bands that wait; what was not written never will be.
	void Fail()
	{
		fFailed = true;
		fChanged.notify_all();
	}

	void FailLocked()
	{
		std::lock_guard<std::mutex> lock(fLock);
		Fail();
	}

	uLong Checksum() const { return fChecksum; }

private:
	std::vector<Piece> fPieces;
	std::vector<bool> fReady;
	size_t fWindow;
	const DeflateOutput& fWrite;
	std::mutex fLock;
	std::condition_variable fChanged;
	size_t fNext = 0;
	bool fWriting = false;
	bool fFailed = false;
	uLong fChecksum = 1;
};

// The pieces held at most for each thread: one being written, one waiting, one compressed.
const size_t kPiecesPerThread = 3;

}  // namespace

void deflate_bands(size_t bands, int level, int threads, const DeflateBandMaker& makeBand,
	const DeflateOutput& write)
{
	bands = std::max<size_t>(1, bands);
	std::vector<uint8> header;
	append_zlib_header(level, &header);
	write(header.data(), header.size());
	size_t window = kPiecesPerThread * (size_t)split_thread_count(threads);
	BandJoiner joiner(bands, window, write);
	run_split_bands((int32)bands, threads, [&](int32 band) {
		if (!joiner.WaitForRoom(band))
			return;
		Piece piece;
		try {
			std::vector<uint8> data;
			makeBand(band, &data);
			piece.stream = deflate_band(data.data(), data.size(), (size_t)band + 1 == bands, level);
			piece.checksum = libdeflate_adler32(1, data.data(), data.size());
			piece.length = data.size();
		} catch (...) {
			joiner.FailLocked();
			throw;
		}
		joiner.Finish(band, std::move(piece));
	});
	uint8 trailer[4];
	for (int i = 0; i < 4; i++)
		trailer[i] = (uint8)(joiner.Checksum() >> (24 - 8 * i));
	write(trailer, sizeof(trailer));
}

std::vector<uint8> deflate_bands(size_t bands, int level, int threads,
	const DeflateBandMaker& makeBand)
{
	std::vector<uint8> stream;
	deflate_bands(bands, level, threads, makeBand,
		[&](const uint8* data, size_t size) { stream.insert(stream.end(), data, data + size); });
	return stream;
}

}  // namespace imageio
