// Compressing the filtered rows of a PNG into its one zlib stream on several threads at once:
// the data comes in bands (of whole rows, their number fixed by the image), each deflated on
// its own by libdeflate and ended with a sync flush, so that the raw deflate streams join into
// one; their Adler-32 checksums are combined. The bytes depend on the bands' data and the
// level only, never on the thread count. The stream is written out as it is made.
#ifndef IMAGEIO_PNG_DEFLATE_H
#define IMAGEIO_PNG_DEFLATE_H

#include <SupportDefs.h>

#include <cstddef>
#include <functional>
#include <vector>

struct libdeflate_compressor;

namespace imageio {

// libdeflate's compressor at one level (1-12), made and freed with its owner.
class DeflateCompressor {
public:
	// Throws std::bad_alloc when libdeflate cannot make one.
	explicit DeflateCompressor(int level);
	~DeflateCompressor();
	DeflateCompressor(const DeflateCompressor&) = delete;
	DeflateCompressor& operator=(const DeflateCompressor&) = delete;

	libdeflate_compressor* Get() const { return fCompressor; }
	// `data` as one zlib stream.
	std::vector<uint8> CompressZlib(const uint8* data, size_t size);

private:
	libdeflate_compressor* fCompressor;
};

// Filtered rows of more than this are compressed by bands of about this size.
const size_t kDeflateBandBytes = size_t(512) << 10;

// Makes a band's data: `makeBand(index, &data)`.
typedef std::function<void(size_t, std::vector<uint8>*)> DeflateBandMaker;
// Takes the next bytes of a stream.
typedef std::function<void(const uint8*, size_t)> DeflateOutput;

// The zlib stream, at libdeflate's level `level` (1-12), of the data of `bands` bands, which
// `makeBand` makes, each on the thread that then compresses it, so that the data of all the
// bands is never held at once; on up to `threads` threads (0: as many as this process may use)
// of the platform's row splitter. The stream goes to `write` in order as the bands are done,
// on whichever thread finished one, never two calls at once: a band starts only a few bands
// ahead of the one written, so that what waits is bounded by the threads, not the image.
// Throws std::bad_alloc, or what `makeBand` or `write` throws (the stream is then cut).
void deflate_bands(size_t bands, int level, int threads, const DeflateBandMaker& makeBand,
	const DeflateOutput& write);

// The same stream, whole.
std::vector<uint8> deflate_bands(size_t bands, int level, int threads,
	const DeflateBandMaker& makeBand);

}  // namespace imageio

#endif
