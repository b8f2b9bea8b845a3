#include "PngDecoding.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <PngEncoding.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <new>
#include <sys/mman.h>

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
const size_t kDataPieceBytes = 4 << 20;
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

// The filtered rows where they do not fit in the bitmap's memory: pages of their own, given
// back to the system as the rows on them are converted, so that the rows and the bitmap are
// not both held whole.
class RawBuffer {
public:
	explicit RawBuffer(size_t size) : fSize(size)
	{
		void* memory =
			mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (memory == MAP_FAILED)
			throw std::bad_alloc();
		fData = static_cast<uint8*>(memory);
	}
	~RawBuffer() { munmap(fData, fSize); }
	RawBuffer(const RawBuffer&) = delete;
	RawBuffer& operator=(const RawBuffer&) = delete;

	uint8* Data() const { return fData; }

	// Gives back the whole pages below `offset`, whose rows are converted.
	void Release(size_t offset)
	{
		const size_t kPage = 4096;
		size_t end = std::min(offset, fSize) / kPage * kPage;
		if (end <= fReleased + kReleaseStep)
			return;
		madvise(fData + fReleased, end - fReleased, MADV_DONTNEED);
		fReleased = end;
	}

private:
	// Pages are given back in steps of this many bytes.
	static constexpr size_t kReleaseStep = 1 << 20;
	uint8* fData;
	size_t fSize;
	size_t fReleased = 0;
};

// Unfilters and converts the rows of one pass (or of the whole image) from `data`, which is
// left unchanged, into the bitmap's pixels at the pass's places; returns the bytes of `data`
// the pass takes. Only the first `available` bytes of `data` are read: the rest reads as
// zeros (rows without a filter), so that the pages of a buffer the data did not fill are
// never touched. Rows are written in order, each after its own data is read, so that `data`
// may lie in the bitmap's memory past the rows written.
size_t decode_pass(Samples* samples, const Pass& pass, const uint8* data, size_t available,
	BBitmap* bitmap, const std::function<void(size_t)>& converted)
{
	const Header& header = samples->header;
	uint32 width = pass_extent(header.width, pass.x0, pass.dx);
	uint32 height = pass_extent(header.height, pass.y0, pass.dy);
	if (width == 0 || height == 0)
		return 0;
	size_t length = header.RowBytes(width);
	std::vector<uint8> rows(2 * length);
	std::vector<uint32> words(pass.dx == 1 ? 0 : width);
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	size_t bytesPerRow = bitmap->BytesPerRow();
	std::vector<uint8> partial;
	for (uint32 y = 0; y < height; y++) {
		size_t offset = (size_t)y * (length + 1);
		const uint8* source = data + offset;
		if (offset + length + 1 > available) {
			partial.assign(length + 1, 0);
			if (offset < available)
				std::memcpy(partial.data(), source, available - offset);
			source = partial.data();
		}
		uint8* row = rows.data() + (y % 2) * length;
		const uint8* above = rows.data() + ((y + 1) % 2) * length;
		if (y == 0)
			std::fill(rows.begin() + length, rows.end(), 0);
		unfilter_row(source[0], source + 1, y == 0 ? rows.data() + length : above, length,
			header.FilterStep(), row);
		uint32* target =
			reinterpret_cast<uint32*>(bits + (pass.y0 + (size_t)y * pass.dy) * bytesPerRow);
		if (pass.dx == 1) {
			convert_row(samples, row, width, target);
		} else {
			convert_row(samples, row, width, words.data());
			for (uint32 x = 0; x < width; x++)
				target[pass.x0 + x * pass.dx] = words[x];
		}
		converted(offset + length + 1);
	}
	return (size_t)height * (length + 1);
}

class Decompressor {
public:
	Decompressor() : fDecompressor(libdeflate_alloc_decompressor())
	{
		if (fDecompressor == nullptr)
			throw std::bad_alloc();
	}
	~Decompressor() { libdeflate_free_decompressor(fDecompressor); }
	Decompressor(const Decompressor&) = delete;
	Decompressor& operator=(const Decompressor&) = delete;
	libdeflate_decompressor* Get() const { return fDecompressor; }

private:
	libdeflate_decompressor* fDecompressor;
};

// Inflates the zlib stream `compressed` into `target`, `size` bytes; returns the bytes
// produced. A stream that ends early (unless the file is known to be `truncated`) or goes on
// past `size` is noted in `warnings`; one that is damaged throws Damage.
size_t inflate_image_data(const std::vector<uint8>& compressed, uint8* target, size_t size,
	bool truncated, std::vector<std::string>* warnings)
{
	const char* const kEndsEarly = "the image data ends early";
	Decompressor decompressor;
	size_t used = 0;
	size_t produced = 0;
	libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.Get(), compressed.data(),
		compressed.size(), target, size, &used, &produced);
	if (result == LIBDEFLATE_SUCCESS) {
		if (produced < size && !truncated)
			warnings->push_back(kEndsEarly);
		else if (used < compressed.size() && !truncated)
			warnings->push_back("data after the end of the compressed image");
		return produced;
	}
	if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
		warnings->push_back("more image data than the image holds");
		return size;
	}
	// A damaged or unfinished stream: zlib's inflate tells the two apart and how far the
	// data goes.
	z_stream stream = {};
	if (inflateInit(&stream) != Z_OK)
		throw std::bad_alloc();
	stream.next_in = const_cast<uint8*>(compressed.data());
	stream.avail_in = (uInt)compressed.size();
	stream.next_out = target;
	stream.avail_out = (uInt)size;
	int status = inflate(&stream, Z_SYNC_FLUSH);
	std::string message = stream.msg != nullptr ? stream.msg : "invalid compressed data";
	produced = stream.total_out;
	inflateEnd(&stream);
	if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR)
		throw Damage{message};
	if (!truncated)
		warnings->push_back(kEndsEarly);
	return produced;
}

// Decodes the collected image data into `bitmap`; `truncated` when the file ended before its
// end chunk.
void decode_image_data(Samples* samples, std::vector<uint8>* compressed, BBitmap* bitmap,
	bool truncated, std::vector<std::string>* warnings)
{
	const Header& header = samples->header;
	size_t size = raw_data_bytes(header);
	// Where the filtered rows take no more bytes than the bitmap's rows, they are inflated
	// into the end of the bitmap's own memory and converted from there.
	size_t bitmapBytes = (size_t)bitmap->BitsLength();
	bool inPlace =
		!header.interlaced && header.RowBytes(header.width) + 1 <= (size_t)bitmap->BytesPerRow();
	std::unique_ptr<RawBuffer> buffer;
	uint8* data = static_cast<uint8*>(bitmap->Bits()) + (bitmapBytes - (inPlace ? size : 0));
	if (!inPlace) {
		buffer = std::make_unique<RawBuffer>(size);
		data = buffer->Data();
	}
	size_t produced = inflate_image_data(*compressed, data, size, truncated, warnings);
	std::vector<uint8>().swap(*compressed);
	size_t used = 0;
	auto converted = [&](size_t offset) {
		if (buffer != nullptr)
			buffer->Release(used + offset);
	};
	if (!header.interlaced) {
		decode_pass(samples, kWholeImage, data, produced, bitmap, converted);
	} else {
		for (const Pass& pass : kInterlacePasses) {
			size_t taken = decode_pass(samples, pass, data + used,
				produced > used ? produced - used : 0, bitmap, converted);
			used += taken;
		}
	}
	if (samples->indexBeyondPalette)
		warnings->push_back("a pixel's palette index is beyond the palette");
}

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

// Room for the image data as it comes, so that it is never copied to a larger buffer: as much
// as the raw data (more than it compresses to), at most the bitmap's size. Untouched room costs
// no memory; where there is no room, the data grows as it comes.
void reserve_image_data(const Header& header, const BBitmap& bitmap, std::vector<uint8>* compressed)
{
	try {
		compressed->reserve((size_t)std::min<uint64>(raw_data_bytes(header), bitmap.BitsLength()));
	} catch (const std::bad_alloc&) {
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
	std::vector<uint8> compressed;
	std::unique_ptr<BBitmap> bitmap;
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
					reserve_image_data(header, *bitmap, &compressed);
				}
				dataState = 1;
				// Read in pieces, so that a chunk's length claims no memory before its data is
				// there.
				size_t start = compressed.size();
				for (size_t done = 0; done < length;) {
					size_t piece = std::min<size_t>(kDataPieceBytes, length - done);
					compressed.resize(start + done + piece);
					try {
						reader.Read(compressed.data() + start + done, piece);
					} catch (const Truncation&) {
						// What the cut chunk gave (its CRC is lost with its end) is decoded as
						// far as it goes.
						compressed.resize(start + done + reader.LastCount());
						throw;
					}
					done += piece;
				}
				const uint8* data = compressed.data() + start;
				uint8 stored[4];
				reader.Read(stored, 4);
				if (big_endian_32(stored)
					!= libdeflate_crc32(libdeflate_crc32(0, type, 4), data, length))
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
	decode_image_data(&samples, &compressed, bitmap.get(), truncated, warnings);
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
