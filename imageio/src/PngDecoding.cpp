#include "PngDecoding.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <PngEncoding.h>
#include <RowSplitter.h>

#include "PngInflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace imageio {

namespace {

const size_t kSignatureLength = 8;
// Bytes a file may hold besides its image data: every chunk before, between and after it. With
// the image data (at most twice its raw size) this bounds how long an endless stream is read.
const uint64 kMaxMetadataBytes = uint64(64) << 20;
// The largest chunk length the format allows, and the largest colour profile kept.
const uint32 kMaxChunkLength = 0x7FFFFFFF;
const size_t kMaxProfileBytes = size_t(8) << 20;
const size_t kSkipBytes = 64 << 10;
// The image data is read and inflated in pieces of this size.
const size_t kDataPieceBytes = 256 << 10;
const uint32 kOpaque = 0xFF000000;

enum ColorType { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgbAlpha = 6 };

// Thrown for a file the reader cannot take: the reason goes into "damaged PNG file (...)".
struct Damage {
	std::string reason;
};
// Thrown when the data ends in the middle of a chunk.
struct Truncation {};

uint32 big_endian_32(const uint8* bytes)
{
	return (uint32)bytes[0] << 24 | (uint32)bytes[1] << 16 | (uint32)bytes[2] << 8 | bytes[3];
}

uint32 big_endian_16(const uint8* bytes)
{
	return (uint32)bytes[0] << 8 | bytes[1];
}

bool is_type(const uint8* type, const char* name)
{
	return std::memcmp(type, name, 4) == 0;
}

std::string type_name(const uint8* type)
{
	return std::string(reinterpret_cast<const char*>(type), 4);
}

// The chunks of a stream, each read whole or skipped, with the bytes the stream may still
// give.
class ChunkReader {
public:
	explicit ChunkReader(PngByteSource* source) : fSource(source) {}

	void SetLimit(uint64 limit) { fLimit = limit; }
	// The bytes the last Read gave, all of them unless it threw.
	size_t LastCount() const { return fLastCount; }

	void Read(uint8* target, size_t size)
	{
		fLastCount = 0;
		if (size == 0)
			return;  // an empty chunk's data may have no buffer
		if (size > fLimit - fConsumed)
			throw Damage{"more data than an image of its size holds"};
		size_t count = fSource->Read(target, size);
		fConsumed += count;
		fLastCount = count;
		if (count == size)
			return;
		if (fSource->Error() != 0)
			throw PngReadError{fSource->Error()};
		throw Truncation{};
	}

	// Reads `length` bytes of data into `data` (unless NULL, when they are only read) and the
	// CRC after them; true when the CRC matches the type and data.
	bool ReadData(const uint8* type, uint32 length, uint8* data)
	{
		uint32 crc = libdeflate_crc32(0, type, 4);
		if (data != nullptr) {
			Read(data, length);
			crc = libdeflate_crc32(crc, data, length);
		} else {
			uint8 scratch[kSkipBytes];
			for (uint32 done = 0; done < length;) {
				size_t piece = std::min<size_t>(kSkipBytes, length - done);
				Read(scratch, piece);
				crc = libdeflate_crc32(crc, scratch, piece);
				done += piece;
			}
		}
		uint8 stored[4];
		Read(stored, 4);
		return big_endian_32(stored) == crc;
	}

private:
	PngByteSource* fSource;
	uint64 fConsumed = kSignatureLength;
	uint64 fLimit = kSignatureLength + kMaxMetadataBytes;
	size_t fLastCount = 0;
};

// The header's fields and what follows from them.
struct Header {
	uint32 width = 0;
	uint32 height = 0;
	int bitDepth = 0;
	int colorType = 0;
	bool interlaced = false;
	int channels = 0;

	size_t RowBytes(uint32 pixels) const { return ((size_t)pixels * channels * bitDepth + 7) / 8; }
	// Bytes from a sample to the one it is predicted from: a pixel, or 1 below 8 bits.
	size_t FilterStep() const { return std::max(1, channels * bitDepth / 8); }
};

Header parse_header(const uint8* data)
{
	Header header;
	header.width = big_endian_32(data);
	header.height = big_endian_32(data + 4);
	header.bitDepth = data[8];
	header.colorType = data[9];
	if (header.width == 0 || header.height == 0 || header.width > kMaxChunkLength
		|| header.height > kMaxChunkLength)
		throw Damage{"invalid image size"};
	int depth = header.bitDepth;
	bool depthFits = false;
	switch (header.colorType) {
		case kGray:
			depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
			header.channels = 1;
			break;
		case kPalette:
			depthFits = depth == 1 || depth == 2 || depth == 4 || depth == 8;
			header.channels = 1;
			break;
		case kRgb:
		case kGrayAlpha:
		case kRgbAlpha:
			depthFits = depth == 8 || depth == 16;
			header.channels = header.colorType == kRgb ? 3 : header.colorType == kGrayAlpha ? 2 : 4;
			break;
		default:
			throw Damage{"invalid colour type"};
	}
	if (!depthFits)
		throw Damage{"invalid bit depth for the colour type"};
	if (data[10] != 0)
		throw Damage{"unknown compression method"};
	if (data[11] != 0)
		throw Damage{"unknown filter method"};
	if (data[12] > 1)
		throw Damage{"unknown interlace method"};
	header.interlaced = data[12] == 1;
	return header;
}

// One pass of the interlaced layout: its first pixel and its steps across and down.
struct Pass {
	uint32 x0, y0, dx, dy;
};
const Pass kInterlacePasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
	{0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass kWholeImage = {0, 0, 1, 1};

uint32 pass_extent(uint32 size, uint32 start, uint32 step)
{
	return size > start ? (size - start + step - 1) / step : 0;
}

// The bytes of the filtered image data: each pass's rows with a filter byte each.
uint64 raw_data_bytes(const Header& header)
{
	if (!header.interlaced)
		return (uint64)header.height * (header.RowBytes(header.width) + 1);
	uint64 bytes = 0;
	for (const Pass& pass : kInterlacePasses) {
		uint32 width = pass_extent(header.width, pass.x0, pass.dx);
		uint32 height = pass_extent(header.height, pass.y0, pass.dy);
		if (width > 0)
			bytes += (uint64)height * (header.RowBytes(width) + 1);
	}
	return bytes;
}

// What the chunks before the image data say about its samples.
struct Samples {
	Header header;
	uint32 palette[256];
	int paletteEntries = 0;
	bool hasKey = false;
	uint32 key[3] = {};  // gray, or red, green and blue, as stored
	bool indexBeyondPalette = false;
};

uint8 scale_sample(uint32 value, int bitDepth)
{
	switch (bitDepth) {
		case 1:
			return (uint8)(value * 255);
		case 2:
			return (uint8)(value * 85);
		case 4:
			return (uint8)(value * 17);
		case 8:
			return (uint8)value;
		default:
			return scale_16_to_8(value);
	}
}

uint32 word_of(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	return (uint32)blue | (uint32)green << 8 | (uint32)red << 16 | (uint32)alpha << 24;
}

// The sample `x` of a row of samples of `bits` bits (at most 8), the first in a byte's highest
// bits.
uint32 packed_sample(const uint8* row, uint32 x, int bits)
{
	uint32 bit = x * bits;
	return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Converts `count` pixels of an unfiltered row of samples of `depth` bits into bitmap words.
template <int depth>
void convert_row_of_depth(Samples* samples, const uint8* row, uint32 count, uint32* target)
{
	const Header& header = samples->header;
	auto sample = [&](uint32 index) {
		return depth < 8 ? packed_sample(row, index, depth)
			: depth == 8 ? row[index]
						 : big_endian_16(row + 2 * index);
	};
	switch (header.colorType) {
		case kGray:
			for (uint32 x = 0; x < count; x++) {
				uint32 value = sample(x);
				uint8 level = scale_sample(value, depth);
				bool keyed = samples->hasKey && value == samples->key[0];
				target[x] = word_of(level, level, level, keyed ? 0 : 0xFF);
			}
			break;
		case kPalette:
			for (uint32 x = 0; x < count; x++) {
				uint32 index = sample(x);
				samples->indexBeyondPalette |= (int)index >= samples->paletteEntries;
				target[x] = samples->palette[index];
			}
			break;
		case kRgb:
			for (uint32 x = 0; x < count; x++) {
				uint32 red = sample(3 * x), green = sample(3 * x + 1), blue = sample(3 * x + 2);
				bool keyed = samples->hasKey && red == samples->key[0] && green == samples->key[1]
					&& blue == samples->key[2];
				target[x] = word_of(scale_sample(red, depth), scale_sample(green, depth),
					scale_sample(blue, depth), keyed ? 0 : 0xFF);
			}
			break;
		case kGrayAlpha:
			for (uint32 x = 0; x < count; x++) {
				uint8 level = scale_sample(sample(2 * x), depth);
				target[x] = word_of(level, level, level, scale_sample(sample(2 * x + 1), depth));
			}
			break;
		default:
			for (uint32 x = 0; x < count; x++) {
				target[x] = word_of(scale_sample(sample(4 * x), depth),
					scale_sample(sample(4 * x + 1), depth), scale_sample(sample(4 * x + 2), depth),
					scale_sample(sample(4 * x + 3), depth));
			}
			break;
	}
}

void convert_row(Samples* samples, const uint8* row, uint32 count, uint32* target)
{
	switch (samples->header.bitDepth) {
		case 1:
			return convert_row_of_depth<1>(samples, row, count, target);
		case 2:
			return convert_row_of_depth<2>(samples, row, count, target);
		case 4:
			return convert_row_of_depth<4>(samples, row, count, target);
		case 8:
			return convert_row_of_depth<8>(samples, row, count, target);
		default:
			return convert_row_of_depth<16>(samples, row, count, target);
	}
}

// Undoes the row filter `filter` of `source` into `row`, given the unfiltered row above
// (zeros for a pass's first).
void unfilter_row(uint8 filter, const uint8* source, const uint8* above, size_t length, size_t step,
	uint8* row)
{
	switch (filter) {
		case 0:
			std::memcpy(row, source, length);
			break;
		case 1:
			for (size_t i = 0; i < length; i++)
				row[i] = source[i] + (i >= step ? row[i - step] : 0);
			break;
		case 2:
			for (size_t i = 0; i < length; i++)
				row[i] = source[i] + above[i];
			break;
		case 3:
			for (size_t i = 0; i < length; i++)
				row[i] = source[i] + (((i >= step ? row[i - step] : 0) + above[i]) >> 1);
			break;
		case 4:
			for (size_t i = 0; i < step && i < length; i++)
				row[i] = source[i] + above[i];
			for (size_t i = step; i < length; i++)
				row[i] = source[i] + paeth_predictor(row[i - step], above[i], above[i - step]);
			break;
		default:
			throw Damage{"unknown row filter"};
	}
}

// The pass of the interlaced layout (or the whole image) that the rows come from, and where
// in it: rows arrive in order, each pass's top to bottom, a filter byte each.
struct RowPlace {
	size_t pass = 0;
	uint32 row = 0;
};

// The passes of an image's data, the empty ones left out.
std::vector<Pass> passes_of(const Header& header)
{
	std::vector<Pass> passes;
	if (!header.interlaced) {
		passes.push_back(kWholeImage);
		return passes;
	}
	for (const Pass& pass : kInterlacePasses) {
		if (pass_extent(header.width, pass.x0, pass.dx) > 0
			&& pass_extent(header.height, pass.y0, pass.dy) > 0)
			passes.push_back(pass);
	}
	return passes;
}

// Unfilters and converts filtered rows into the bitmap's pixels at their pass's places, in
// the order they come. A row filter it does not know stops it: the damage is kept for the
// end, when a damaged stream is told first.
class RowDecoder {
public:
	RowDecoder(Samples* samples, BBitmap* bitmap)
		: fSamples(samples),
		  fPasses(passes_of(samples->header)),
		  fBits(static_cast<uint8*>(bitmap->Bits())),
		  fBytesPerRow(bitmap->BytesPerRow())
	{
		StartPass();
	}

	bool Done() const { return fPlace.pass == fPasses.size(); }
	const std::string& Damage() const { return fDamage; }

	// Decodes `count` rows from `data`, of which only the first `available` bytes came from
	// the stream: the rest read as zeros (rows without a filter).
	void Decode(const uint8* data, size_t available, uint32 count)
	{
		for (uint32 i = 0; i < count && !Done() && fDamage.empty(); i++) {
			size_t rowBytes = fLength + 1;
			const uint8* source = data;
			if (available < rowBytes) {
				std::fill(fPartial.begin(), fPartial.end(), 0);
				std::memcpy(fPartial.data(), data, available);
				source = fPartial.data();
			}
			DecodeRow(source);
			data += rowBytes;
			available -= std::min(available, rowBytes);
		}
	}

	// Decodes the rows the stream did not reach as zeros.
	void FinishWithZeros()
	{
		while (!Done() && fDamage.empty()) {
			std::fill(fPartial.begin(), fPartial.end(), 0);
			DecodeRow(fPartial.data());
		}
	}

private:
	void StartPass()
	{
		if (Done())
			return;
		const Pass& pass = fPasses[fPlace.pass];
		const Header& header = fSamples->header;
		fWidth = pass_extent(header.width, pass.x0, pass.dx);
		fHeight = pass_extent(header.height, pass.y0, pass.dy);
		fLength = header.RowBytes(fWidth);
		fRows.assign(2 * fLength, 0);
		fPartial.resize(fLength + 1);
		fWords.resize(pass.dx == 1 ? 0 : fWidth);
	}

	void DecodeRow(const uint8* source)
	{
		const Pass& pass = fPasses[fPlace.pass];
		uint32 y = fPlace.row;
		uint8* row = fRows.data() + (y % 2) * fLength;
		const uint8* above = fRows.data() + ((y + 1) % 2) * fLength;
		try {
			unfilter_row(source[0], source + 1, above, fLength, fSamples->header.FilterStep(), row);
		} catch (const struct Damage& damage) {
			fDamage = damage.reason;
			return;
		}
		uint32* target =
			reinterpret_cast<uint32*>(fBits + (pass.y0 + (size_t)y * pass.dy) * fBytesPerRow);
		if (pass.dx == 1) {
			convert_row(fSamples, row, fWidth, target);
		} else {
			convert_row(fSamples, row, fWidth, fWords.data());
			for (uint32 x = 0; x < fWidth; x++)
				target[pass.x0 + x * pass.dx] = fWords[x];
		}
		if (++fPlace.row == fHeight) {
			fPlace = RowPlace{fPlace.pass + 1, 0};
			StartPass();
		}
	}

	Samples* fSamples;
	std::vector<Pass> fPasses;
	uint8* fBits;
	size_t fBytesPerRow;
	RowPlace fPlace;
	uint32 fWidth = 0;
	uint32 fHeight = 0;
	size_t fLength = 0;
	// The row being unfiltered and the one above it, by turns.
	std::vector<uint8> fRows;
	// A row the stream did not give whole, padded with zeros.
	std::vector<uint8> fPartial;
	std::vector<uint32> fWords;
	std::string fDamage;
};

// Image data of more than this is unfiltered on a thread of its own while it is inflated.
const uint64 kOverlappedBytes = 1 << 20;
// Rows are inflated into a few buffers of about this size, handed from the inflating thread
// to the unfiltering one and back.
const size_t kWindowBytes = 256 << 10;
const size_t kOverlappedWindows = 4;

// The image data from its chunks to the bitmap: inflated a piece at a time into a few
// buffers of whole rows, which are unfiltered and converted, on a thread of their own for a
// large image, while the next are inflated.
class ImageDataDecoder {
public:
	ImageDataDecoder(Samples* samples, BBitmap* bitmap)
		: fHeader(samples->header),
		  fPasses(passes_of(fHeader)),
		  fInflater(raw_data_bytes(fHeader)),
		  fRows(samples, bitmap)
	{
		uint64 size = raw_data_bytes(fHeader);
		size_t windowBytes = 0;
		for (const Pass& pass : fPasses)
			windowBytes = std::max(windowBytes, WindowRows(pass) * RowBytes(pass));
		bool overlapped = size > kOverlappedBytes && split_thread_count(0) > 1;
		for (size_t i = 0; i < (overlapped ? kOverlappedWindows : 1); i++)
			fWindows.emplace_back(new uint8[windowBytes]);
		for (size_t i = 0; i < fWindows.size(); i++)
			fFree.push_back(i);
		if (overlapped) {
			try {
				fThread = std::thread([this] { UnfilterWindows(); });
			} catch (const std::system_error&) {
				fWindows.resize(1);
				fFree.assign(1, 0);
			}
		}
	}

	~ImageDataDecoder() { StopThread(); }

	// Inflates the next `size` bytes of the image data.
	void Feed(const uint8* data, size_t size)
	{
		fInflater.Feed(data, size, [this] { NextWindow(); });
	}

	// Decodes what is left once the chunks are read, the missing rows as zeros; `truncated`
	// when the file ended before its end chunk. Notes in `warnings` how the stream ended, as
	// the whole stream's inflate would; throws Damage for a damaged one.
	void Finish(bool truncated, std::vector<std::string>* warnings)
	{
		if (fCurrent.rows > 0) {
			fCurrent.filled = fInflater.OutputFilled();
			Hand(fCurrent);
			fCurrent = Window{};
		}
		StopThread();
		fRows.FinishWithZeros();
		const char* const kEndsEarly = "the image data ends early";
		switch (fInflater.Outcome()) {
			case PngInflater::End::kComplete:
				if (fInflater.Produced() < raw_data_bytes(fHeader) && !truncated)
					warnings->push_back(kEndsEarly);
				else if (fInflater.HasTrailingData() && !truncated)
					warnings->push_back("data after the end of the compressed image");
				break;
			case PngInflater::End::kOverflow:
				warnings->push_back("more image data than the image holds");
				break;
			case PngInflater::End::kIncomplete:
				if (!truncated)
					warnings->push_back(kEndsEarly);
				break;
			case PngInflater::End::kDamaged:
				throw Damage{fInflater.Damage()};
		}
		if (!fRows.Damage().empty())
			throw Damage{fRows.Damage()};
	}

private:
	// A buffer of rows of one pass: its index, the rows and the bytes of them inflated.
	struct Window {
		size_t index = 0;
		uint32 rows = 0;
		size_t filled = 0;
	};

	size_t RowBytes(const Pass& pass) const
	{
		return fHeader.RowBytes(pass_extent(fHeader.width, pass.x0, pass.dx)) + 1;
	}

	size_t WindowRows(const Pass& pass) const
	{
		uint32 height = pass_extent(fHeader.height, pass.y0, pass.dy);
		return std::min<size_t>(height, std::max<size_t>(1, kWindowBytes / RowBytes(pass)));
	}

	// Hands the full window on and gives the inflater the next rows' room.
	void NextWindow()
	{
		if (fCurrent.rows > 0) {
			fCurrent.filled = fInflater.OutputFilled();
			Hand(fCurrent);
		}
		const Pass& pass = fPasses[fPlace.pass];
		uint32 height = pass_extent(fHeader.height, pass.y0, pass.dy);
		fCurrent.rows = (uint32)std::min<size_t>(WindowRows(pass), height - fPlace.row);
		fCurrent.index = TakeFree();
		fInflater.SetOutput(fWindows[fCurrent.index].get(), fCurrent.rows * RowBytes(pass));
		fPlace.row += fCurrent.rows;
		if (fPlace.row == height)
			fPlace = RowPlace{fPlace.pass + 1, 0};
	}

	void Hand(const Window& window)
	{
		if (!fThread.joinable()) {
			Unfilter(window);
			fFree.push_back(window.index);
			return;
		}
		std::lock_guard<std::mutex> lock(fLock);
		fReady.push_back(window);
		fChanged.notify_all();
	}

	size_t TakeFree()
	{
		std::unique_lock<std::mutex> lock(fLock);
		fChanged.wait(lock, [this] { return !fFree.empty(); });
		size_t index = fFree.front();
		fFree.pop_front();
		return index;
	}

	void Unfilter(const Window& window)
	{
		fRows.Decode(fWindows[window.index].get(), window.filled, window.rows);
	}

	// The unfiltering thread: windows in the order they are handed over, until told to stop.
	void UnfilterWindows()
	{
		std::unique_lock<std::mutex> lock(fLock);
		for (;;) {
			fChanged.wait(lock, [this] { return !fReady.empty() || fStopping; });
			if (fReady.empty())
				return;
			Window window = fReady.front();
			fReady.pop_front();
			lock.unlock();
			Unfilter(window);
			lock.lock();
			fFree.push_back(window.index);
			fChanged.notify_all();
		}
	}

	// Lets the thread finish the windows handed over, and waits for it.
	void StopThread()
	{
		if (!fThread.joinable())
			return;
		{
			std::lock_guard<std::mutex> lock(fLock);
			fStopping = true;
			fChanged.notify_all();
		}
		fThread.join();
	}

	Header fHeader;
	std::vector<Pass> fPasses;
	PngInflater fInflater;
	RowDecoder fRows;
	// Left uninitialised: only the bytes inflated into them are read, so that the pages of
	// rows a short stream never reaches cost nothing.
	std::vector<std::unique_ptr<uint8[]>> fWindows;
	// Where the next window's rows begin, and the window being inflated into.
	RowPlace fPlace;
	Window fCurrent;
	std::mutex fLock;
	std::condition_variable fChanged;
	std::deque<size_t> fFree;
	std::deque<Window> fReady;
	bool fStopping = false;
	std::thread fThread;
};

// The profile of an iCCP chunk: a name of 1-79 bytes, its end, the compression method (0) and
// the zlib stream of the profile, whose first four bytes give its length.
bool read_profile(const std::vector<uint8>& chunk, std::vector<uint8>* profile)
{
	const uint8* end = static_cast<const uint8*>(std::memchr(chunk.data(), 0, chunk.size()));
	if (end == nullptr || end == chunk.data() || end - chunk.data() > 79
		|| (size_t)(end - chunk.data()) + 2 > chunk.size() || end[1] != 0)
		return false;
	z_stream stream = {};
	if (inflateInit(&stream) != Z_OK)
		throw std::bad_alloc();
	const uint8* data = end + 2;
	stream.next_in = const_cast<uint8*>(data);
	stream.avail_in = (uInt)(chunk.data() + chunk.size() - data);
	std::vector<uint8> inflated(4);
	stream.next_out = inflated.data();
	stream.avail_out = 4;
	int status = inflate(&stream, Z_SYNC_FLUSH);
	uint32 length = stream.total_out == 4 ? big_endian_32(inflated.data()) : 0;
	if ((status != Z_OK && status != Z_STREAM_END) || length < 132 || length > kMaxProfileBytes) {
		inflateEnd(&stream);
		return false;
	}
	inflated.resize(length);
	stream.next_out = inflated.data() + 4;
	stream.avail_out = length - 4;
	if (status != Z_STREAM_END)
		status = inflate(&stream, Z_FINISH);
	bool whole = status == Z_STREAM_END && stream.total_out == length;
	inflateEnd(&stream);
	if (whole)
		*profile = std::move(inflated);
	return whole;
}

// What a chunk that libpng also lets through with a warning is told as.
std::string ignored(const uint8* type, const char* why)
{
	return "the " + type_name(type) + " chunk is " + why + " and was ignored";
}

void read_palette(const uint8* type, const std::vector<uint8>& data, Samples* samples,
	std::vector<std::string>* warnings)
{
	const Header& header = samples->header;
	if (header.colorType == kGray || header.colorType == kGrayAlpha) {
		warnings->push_back(ignored(type, "in a gray image"));
		return;
	}
	size_t entries = data.size() / 3;
	if (data.size() % 3 != 0 || entries == 0 || entries > 256) {
		if (header.colorType == kPalette)
			throw Damage{"invalid palette"};
		warnings->push_back(ignored(type, "of an invalid length"));
		return;
	}
	if (header.colorType != kPalette)
		return;  // a suggested palette for a true-colour image
	if (entries > (size_t)1 << header.bitDepth)
		warnings->push_back("the palette has more entries than its bit depth can index");
	samples->paletteEntries = (int)entries;
	for (size_t i = 0; i < entries; i++)
		samples->palette[i] = word_of(data[3 * i], data[3 * i + 1], data[3 * i + 2], 0xFF);
}

void read_transparency(const uint8* type, const std::vector<uint8>& data, Samples* samples,
	std::vector<std::string>* warnings)
{
	const Header& header = samples->header;
	switch (header.colorType) {
		case kPalette:
			if (samples->paletteEntries == 0) {
				warnings->push_back(ignored(type, "before the palette"));
				return;
			}
			if (data.empty() || data.size() > (size_t)samples->paletteEntries) {
				warnings->push_back(ignored(type, "of an invalid length"));
				return;
			}
			for (size_t i = 0; i < data.size(); i++)
				samples->palette[i] = (samples->palette[i] & 0xFFFFFF) | (uint32)data[i] << 24;
			return;
		case kGray:
		case kRgb: {
			size_t values = header.colorType == kGray ? 1 : 3;
			if (data.size() != 2 * values) {
				warnings->push_back(ignored(type, "of an invalid length"));
				return;
			}
			samples->hasKey = true;
			for (size_t i = 0; i < values; i++)
				samples->key[i] = big_endian_16(data.data() + 2 * i);
			return;
		}
		default:
			warnings->push_back(ignored(type, "in an image with alpha"));
			return;
	}
}

bool is_valid_type(const uint8* type)
{
	for (int i = 0; i < 4; i++) {
		uint8 c = type[i] & ~0x20;
		if (c < 'A' || c > 'Z')
			return false;
	}
	return true;
}

}  // namespace

std::unique_ptr<BBitmap> decode_png_chunks(PngByteSource* source, const std::string& what,
	std::vector<uint8>* profile, std::vector<std::string>* warnings)
{
	ChunkReader reader(source);
	Samples samples;
	std::fill(std::begin(samples.palette), std::end(samples.palette), kOpaque);
	bool haveHeader = false;
	bool haveTransparency = false;
	bool haveProfile = false;
	// 0 before the image data, 1 in it, 2 after it.
	int dataState = 0;
	std::unique_ptr<BBitmap> bitmap;
	std::unique_ptr<ImageDataDecoder> imageData;
	std::unique_ptr<uint8[]> piece;
	bool truncated = false;
	try {
		for (bool ended = false; !ended;) {
			uint8 head[8];
			reader.Read(head, sizeof(head));
			uint32 length = big_endian_32(head);
			const uint8* type = head + 4;
			if (length > kMaxChunkLength)
				throw Damage{"chunk length out of range"};
			if (!is_valid_type(type))
				throw Damage{"invalid chunk type"};
			bool critical = (type[0] & 0x20) == 0;
			if (!haveHeader && !is_type(type, "IHDR"))
				throw Damage{"missing IHDR"};
			if (dataState == 1 && !is_type(type, "IDAT"))
				dataState = 2;
			if (is_type(type, "IHDR")) {
				if (haveHeader || length != 13)
					throw Damage{haveHeader ? "duplicate IHDR" : "invalid IHDR length"};
				uint8 data[13];
				if (!reader.ReadData(type, length, data))
					throw Damage{"IHDR: CRC error"};
				samples.header = parse_header(data);
				haveHeader = true;
				// Sizes are checked here, before any pixel memory is allocated.
				check_image_size(samples.header.width, samples.header.height, what);
				// The image data, with a filter byte a row, compresses to less than twice its
				// size (interlacing adds at most a few rows), and the rest of the file to
				// kMaxMetadataBytes.
				uint64 rawBytes = (uint64)samples.header.height
					* (samples.header.RowBytes(samples.header.width) + 1);
				reader.SetLimit(kSignatureLength + 2 * rawBytes + kMaxMetadataBytes);
			} else if (is_type(type, "IDAT")) {
				if (dataState == 2)
					throw Damage{"image data in more than one run of chunks"};
				if (samples.header.colorType == kPalette && samples.paletteEntries == 0)
					throw Damage{"missing PLTE before IDAT"};
				if (bitmap == nullptr) {
					const Header& header = samples.header;
					bitmap =
						std::make_unique<BBitmap>(BRect(0, 0, header.width - 1, header.height - 1),
							B_RGB32);
					imageData = std::make_unique<ImageDataDecoder>(&samples, bitmap.get());
					piece.reset(new uint8[kDataPieceBytes]);
				}
				dataState = 1;
				// Read and inflated in pieces: a chunk's length claims no memory, and the
				// compressed data is never held whole. A damaged stream is told only once
				// every chunk is read, as when the data was inflated in one piece.
				uint32 crc = libdeflate_crc32(0, type, 4);
				for (size_t done = 0; done < length;) {
					size_t size = std::min<size_t>(kDataPieceBytes, length - done);
					try {
						reader.Read(piece.get(), size);
					} catch (const Truncation&) {
						// What the cut chunk gave (its CRC is lost with its end) is decoded as
						// far as it goes.
						imageData->Feed(piece.get(), reader.LastCount());
						throw;
					}
					crc = libdeflate_crc32(crc, piece.get(), size);
					imageData->Feed(piece.get(), size);
					done += size;
				}
				uint8 stored[4];
				reader.Read(stored, 4);
				if (big_endian_32(stored) != crc)
					throw Damage{"IDAT: CRC error"};
			} else if (is_type(type, "IEND")) {
				if (!reader.ReadData(type, length, nullptr))
					throw Damage{"IEND: CRC error"};
				if (dataState == 0)
					throw Damage{"missing IDAT"};
				ended = true;
			} else if (is_type(type, "PLTE")) {
				if (samples.paletteEntries > 0 || dataState != 0 || haveTransparency)
					throw Damage{"PLTE out of place"};
				std::vector<uint8> data(std::min<uint32>(length, 3 * 256 + 3));
				if (length > data.size())
					throw Damage{"invalid palette"};
				if (!reader.ReadData(type, length, data.data()))
					throw Damage{"PLTE: CRC error"};
				read_palette(type, data, &samples, warnings);
			} else if (is_type(type, "tRNS") && !haveTransparency && dataState == 0
				&& length <= 256) {
				std::vector<uint8> data(length);
				if (!reader.ReadData(type, length, data.data()))
					warnings->push_back("CRC error in the tRNS chunk, which was ignored");
				else
					read_transparency(type, data, &samples, warnings);
				haveTransparency = true;
			} else if (is_type(type, "iCCP") && profile != nullptr && !haveProfile && dataState == 0
				&& length <= kMaxProfileBytes) {
				std::vector<uint8> data(length);
				if (!reader.ReadData(type, length, data.data()))
					warnings->push_back("CRC error in the iCCP chunk, which was ignored");
				else if (!read_profile(data, profile))
					warnings->push_back("the colour profile is damaged and was ignored");
				haveProfile = true;
			} else {
				if (critical)
					throw Damage{"unknown critical chunk " + type_name(type)};
				if (is_type(type, "tRNS"))
					warnings->push_back(ignored(type, "out of place"));
				if (!reader.ReadData(type, length, nullptr)) {
					warnings->push_back(
						"CRC error in the " + type_name(type) + " chunk, which was ignored");
				}
			}
		}
	} catch (const Truncation&) {
		if (dataState == 0)
			throw Damage{"file is truncated"};
		truncated = true;
	}
	imageData->Finish(truncated, warnings);
	if (samples.indexBeyondPalette)
		warnings->push_back("a pixel's palette index is beyond the palette");
	if (truncated)
		warnings->push_back("the file is truncated");
	return bitmap;
}

std::unique_ptr<BBitmap> decode_png_stream(PngByteSource* source, const std::string& what,
	std::vector<uint8>* profile, std::vector<std::string>* warnings)
{
	std::vector<std::string> ignoredWarnings;
	if (warnings == nullptr)
		warnings = &ignoredWarnings;
	try {
		return decode_png_chunks(source, what, profile, warnings);
	} catch (const Damage& damage) {
		throw ImageError(what + ": damaged PNG file (" + damage.reason + ")");
	} catch (const PngReadError& error) {
		throw ImageError("cannot read " + what + ": " + std::strerror(error.systemError));
	} catch (const std::bad_alloc&) {
		throw ImageError(what + ": out of memory while reading the image");
	}
}

}  // namespace imageio
