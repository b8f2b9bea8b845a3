// A JPEG with restart markers decoded in bands: the entropy-coded data is cut at the markers
// into runs of eight restart intervals or a multiple (so that the markers inside a run are
// numbered from 0, as a decoder expects at the start of a scan), and each run, behind the
// file's header with the band's height, is decoded on its own into its rows of the bitmap.
#include <JpegBandDecoding.h>

#include <RowSplitter.h>

#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>

namespace imageio {

namespace {

// Pixels a band holds at least: enough that a decompressor's setup is small beside its work.
const int64 kBandPixels = int64(1) << 19;
// Restart markers are numbered 0-7 in turn.
const int kMarkerNumbers = 8;
const uint8 kMarkerPrefix = 0xFF;
const uint8 kStartOfImage = 0xD8;
const uint8 kEndOfImage = 0xD9;
const uint8 kFirstRestart = 0xD0;
const uint8 kLastRestart = 0xD7;
const uint8 kBaselineFrame = 0xC0;
const uint8 kExtendedFrame = 0xC1;
const uint8 kStartOfScan = 0xDA;
const uint8 kStuffedZero = 0x00;

int32 mcu_height(const jpeg_decompress_struct& info)
{
	return info.max_v_samp_factor * DCTSIZE;
}

int64 mcus_per_row(const jpeg_decompress_struct& info)
{
	int64 width = info.max_h_samp_factor * DCTSIZE;
	return (info.image_width + width - 1) / width;
}

// Restart intervals a band holds: a multiple of eight.
int64 intervals_per_band(const jpeg_decompress_struct& info)
{
	int64 intervalRows = (int64)info.restart_interval / mcus_per_row(info) * mcu_height(info);
	int64 intervalPixels = intervalRows * info.image_width;
	int64 groups = std::max<int64>(1, kBandPixels / (intervalPixels * kMarkerNumbers));
	return groups * kMarkerNumbers;
}

int64 band_rows(const jpeg_decompress_struct& info)
{
	return intervals_per_band(info) * ((int64)info.restart_interval / mcus_per_row(info))
		* mcu_height(info);
}

uint32 big_endian_16(const uint8* bytes)
{
	return (uint32)bytes[0] << 8 | bytes[1];
}

// Where the file's parts are: the frame's height field, the end of the header (the first byte
// of entropy-coded data) and the start of each restart interval, with the end of the last.
struct ScanLayout {
	size_t heightAt = 0;
	size_t header = 0;
	std::vector<size_t> intervals;  // the first byte of each interval
	std::vector<size_t> ends;       // the byte after each interval's data
};

// Walks the markers from SOI to SOS; false for anything unexpected.
bool parse_header(const std::vector<uint8>& file, ScanLayout* layout)
{
	if (file.size() < 4 || file[0] != kMarkerPrefix || file[1] != kStartOfImage)
		return false;
	size_t at = 2;
	while (at + 4 <= file.size() && file[at] == kMarkerPrefix) {
		uint8 marker = file[at + 1];
		size_t length = big_endian_16(&file[at + 2]);
		if ((marker == kBaselineFrame || marker == kExtendedFrame) && at + 9 <= file.size())
			layout->heightAt = at + 5;
		at += 2 + length;
		if (marker == kStartOfScan) {
			layout->header = at;
			return layout->heightAt != 0 && layout->heightAt + 2 <= at && at <= file.size();
		}
	}
	return false;
}

// Cuts the entropy-coded data at its restart markers, which must be numbered in turn, up to
// the end-of-image marker that must end the file; false otherwise.
bool parse_intervals(const std::vector<uint8>& file, ScanLayout* layout)
{
	size_t at = layout->header;
	layout->intervals.push_back(at);
	int expected = 0;
	while (at + 1 < file.size()) {
		if (file[at] != kMarkerPrefix) {
			at++;
			continue;
		}
		uint8 next = file[at + 1];
		if (next == kStuffedZero) {
			at += 2;
		} else if (next == kMarkerPrefix) {
			at++;  // fill byte
		} else if (next >= kFirstRestart && next <= kLastRestart) {
			if (next - kFirstRestart != expected)
				return false;
			expected = (expected + 1) % kMarkerNumbers;
			layout->ends.push_back(at);
			at += 2;
			layout->intervals.push_back(at);
		} else {
			layout->ends.push_back(at);
			return next == kEndOfImage && at + 2 == file.size();
		}
	}
	return false;
}

// libjpeg's errors jump back; any warning fails the band, so that the whole file is decoded
// again at once and its warnings are the usual ones.
struct BandErrors {
	jpeg_error_mgr base;
	std::jmp_buf jump;
	bool warned;
};

void on_band_error(j_common_ptr info)
{
	std::longjmp(reinterpret_cast<BandErrors*>(info->err)->jump, 1);
}

void on_band_message(j_common_ptr info, int level)
{
	if (level < 0)
		reinterpret_cast<BandErrors*>(info->err)->warned = true;
}

class BandDecompressor {
public:
	BandDecompressor()
	{
		std::memset(&fInfo, 0, sizeof(fInfo));
		jpeg_std_error(&fErrors.base);
		fErrors.base.error_exit = on_band_error;
		fErrors.base.emit_message = on_band_message;
		fErrors.warned = false;
		fInfo.err = &fErrors.base;
		jpeg_create_decompress(&fInfo);
	}
	~BandDecompressor() { jpeg_destroy_decompress(&fInfo); }
	BandDecompressor(const BandDecompressor&) = delete;
	BandDecompressor& operator=(const BandDecompressor&) = delete;

	jpeg_decompress_struct* Info() { return &fInfo; }
	BandErrors* Errors() { return &fErrors; }

private:
	BandErrors fErrors;
	jpeg_decompress_struct fInfo;
};

// Decodes the band file `bytes` into rows top .. top + height - 1 of `bitmap`; false after an
// error or a warning. Kept apart so that no object with a destructor lives across the setjmp.
bool decode_band_file(BandDecompressor* decompressor, const std::vector<uint8>& bytes,
	BBitmap* bitmap, int64 top, int64 height)
{
	jpeg_decompress_struct* info = decompressor->Info();
	if (setjmp(decompressor->Errors()->jump) != 0)
		return false;
	jpeg_mem_src(info, bytes.data(), (unsigned long)bytes.size());
	jpeg_read_header(info, TRUE);
	info->out_color_space = JCS_EXT_BGRA;
	jpeg_start_decompress(info);
	if (info->output_height != height)
		return false;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	while (info->output_scanline < info->output_height) {
		JSAMPROW row = bits + (size_t)(top + info->output_scanline) * bitmap->BytesPerRow();
		jpeg_read_scanlines(info, &row, 1);
	}
	jpeg_finish_decompress(info);
	return !decompressor->Errors()->warned;
}

// The band file of intervals first .. last - 1: the header with the band's height, their data
// and the end marker.
std::vector<uint8> band_file(const std::vector<uint8>& file, const ScanLayout& layout, size_t first,
	size_t last, int64 height)
{
	std::vector<uint8> bytes(file.begin(), file.begin() + layout.header);
	bytes[layout.heightAt] = (uint8)(height >> 8);
	bytes[layout.heightAt + 1] = (uint8)height;
	bytes.insert(bytes.end(), file.begin() + layout.intervals[first],
		file.begin() + layout.ends[last - 1]);
	bytes.push_back(kMarkerPrefix);
	bytes.push_back(kEndOfImage);
	return bytes;
}

}  // namespace

bool jpeg_bands_possible(const jpeg_decompress_struct& info)
{
	bool colour = info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr;
	bool gray = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
	if (info.progressive_mode || info.arith_code || !(colour || gray) || info.data_precision != 8
		|| info.restart_interval == 0 || info.comps_in_scan != info.num_components)
		return false;
	for (int c = 0; c < info.num_components; c++) {
		if (info.comp_info[c].v_samp_factor != info.max_v_samp_factor)
			return false;
	}
	if (info.restart_interval % mcus_per_row(info) != 0)
		return false;
	return band_rows(info) < (int64)info.image_height;
}

bool decode_jpeg_bands(const std::vector<uint8>& file, const jpeg_decompress_struct& info,
	BBitmap* bitmap)
{
	ScanLayout layout;
	if (!parse_header(file, &layout) || !parse_intervals(file, &layout))
		return false;
	int64 mcuRows = (info.image_height + mcu_height(info) - 1) / mcu_height(info);
	int64 intervalMcuRows = (int64)info.restart_interval / mcus_per_row(info);
	size_t intervals = (size_t)((mcuRows + intervalMcuRows - 1) / intervalMcuRows);
	if (layout.intervals.size() != intervals)
		return false;
	size_t perBand = (size_t)intervals_per_band(info);
	int64 rows = band_rows(info);
	size_t bands = (intervals + perBand - 1) / perBand;
	std::atomic<bool> decoded(true);
	run_split_bands((int32)bands, 0, [&](int32 band) {
		if (!decoded)
			return;
		int64 top = (int64)band * rows;
		int64 height = std::min<int64>(rows, info.image_height - top);
		std::vector<uint8> bytes = band_file(file, layout, band * perBand,
			std::min(intervals, (band + 1) * perBand), height);
		BandDecompressor decompressor;
		if (!decode_band_file(&decompressor, bytes, bitmap, top, height))
			decoded = false;
	});
	return decoded;
}

}  // namespace imageio
