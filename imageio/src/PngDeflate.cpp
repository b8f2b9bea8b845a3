#include <PngDeflate.h>

#include <RowSplitter.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

namespace imageio {

namespace {

const size_t kScratchBytes = 64 << 10;

// Turns the complete raw deflate stream `stream` into one that a next stream may follow: the
// final-block bit of its last block is cleared and an empty stored block (a sync flush: three
// zero bits, zero bits to the byte boundary, then 00 00 FF FF) is appended. Where the last
// block begins is found by zlib's inflate, which stops at each block boundary and says how
// many bits of the last byte it took are unused.
void end_with_sync(std::vector<uint8>* stream)
{
	z_stream inflater = {};
	if (inflateInit2(&inflater, -15) != Z_OK)
		throw std::bad_alloc();
	std::unique_ptr<uint8[]> scratch(new uint8[kScratchBytes]);
	inflater.next_in = stream->data();
	inflater.avail_in = (uInt)stream->size();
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
	uint64 unusedBits = (uint64)stream->size() * 8 - endBit;
	if (!ended || unusedBits >= 8)
		throw std::runtime_error("deflate band is not one whole stream");
	(*stream)[lastBlockBit / 8] &= (uint8) ~(1u << (lastBlockBit % 8));
	if (unusedBits < 3)
		stream->push_back(0);
	for (uint8 byte : {0x00, 0x00, 0xFF, 0xFF})
		stream->push_back(byte);
}

// One band as a raw deflate stream by libdeflate at `level`, ended by a sync flush unless it
// is the `last`.
std::vector<uint8> deflate_band(const uint8* data, size_t size, bool last, int level)
{
	DeflateCompressor compressor(level);
	size_t bound = libdeflate_deflate_compress_bound(compressor.Get(), size);
	std::vector<uint8> compressed(bound);
	// Cannot fail: the buffer has the bound's size.
	compressed.resize(
		libdeflate_deflate_compress(compressor.Get(), data, size, compressed.data(), bound));
	if (!last)
		end_with_sync(&compressed);
	// Every band's stream is held until all are joined: none keeps the bound's room.
	compressed.shrink_to_fit();
	return compressed;
}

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

std::vector<uint8> deflate_bands(size_t bands, int level, int threads,
	const std::function<void(size_t, std::vector<uint8>*)>& makeBand)
{
	bands = std::max<size_t>(1, bands);
	std::vector<std::vector<uint8>> compressed(bands);
	std::vector<uint32> checksums(bands);
	std::vector<size_t> lengths(bands);
	run_split_bands((int32)bands, threads, [&](int32 band) {
		std::vector<uint8> data;
		makeBand(band, &data);
		compressed[band] = deflate_band(data.data(), data.size(), (size_t)band + 1 == bands, level);
		checksums[band] = libdeflate_adler32(1, data.data(), data.size());
		lengths[band] = data.size();
	});
	size_t total = 6;
	for (const std::vector<uint8>& piece : compressed)
		total += piece.size();
	std::vector<uint8> stream;
	stream.reserve(total);
	append_zlib_header(level, &stream);
	uLong checksum = 1;
	for (size_t band = 0; band < bands; band++) {
		stream.insert(stream.end(), compressed[band].begin(), compressed[band].end());
		std::vector<uint8>().swap(compressed[band]);
		checksum = adler32_combine(checksum, checksums[band], (z_off_t)lengths[band]);
	}
	for (int shift = 24; shift >= 0; shift -= 8)
		stream.push_back((uint8)(checksum >> shift));
	return stream;
}

}  // namespace imageio
