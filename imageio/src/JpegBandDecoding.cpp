// A JPEG with restart markers decoded in bands: the entropy-coded data is cut at the markers
// into runs of whole restart intervals, and each run, behind the file's header with the run's
// height and with its markers numbered from 0 as a decoder expects at the start of a scan, is
// decoded on its own into its rows of the bitmap. The runs are fed to libjpeg from the file in
// place, not copied.
//
// Where the colour is subsampled vertically (4:2:0), libjpeg's upsampling of a row looks at the
// chroma rows above and below it: a band's run then starts one interval above the band and
// ends one below it, so that its edge rows are upsampled from the same neighbours as in one
// decode of the whole file, and only the band's own rows are kept.
#include <JpegBandDecoding.h>

#include <RowSplitter.h>

#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>

namespace imageio {

namespace {

// Pixels a band holds at least: enough that a decompressor's setup, and the interval above a
// band that is decoded for its context, are small beside its work.
const int64 kBandPixels = int64(1) << 19;
// Intervals a band holds at least where it is decoded with an interval above it for context.
const int64 kLeastContextIntervals = 4;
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
const size_t kMarkerBytes = 2;
const uint8 kRestartMarkers[kMarkerNumbers][kMarkerBytes] = {{kMarkerPrefix, 0xD0},
	{kMarkerPrefix, 0xD1}, {kMarkerPrefix, 0xD2}, {kMarkerPrefix, 0xD3}, {kMarkerPrefix, 0xD4},
	{kMarkerPrefix, 0xD5}, {kMarkerPrefix, 0xD6}, {kMarkerPrefix, 0xD7}};
const uint8 kEndMarker[kMarkerBytes] = {kMarkerPrefix, kEndOfImage};

int32 mcu_height(const jpeg_decompress_struct& info)
{
	return info.max_v_samp_factor * DCTSIZE;
}

int64 mcus_per_row(const jpeg_decompress_struct& info)
{
	int64 width = info.max_h_samp_factor * DCTSIZE;
	return (info.image_width + width - 1) / width;
}

// Whether a row's colour depends on the chroma rows of its neighbours: some component is
// sampled at half the vertical rate of another.
bool needs_context(const jpeg_decompress_struct& info)
{
	for (int c = 0; c < info.num_components; c++) {
		if (info.comp_info[c].v_samp_factor != info.max_v_samp_factor)
			return true;
	}
	return false;
}

int64 interval_rows(const jpeg_decompress_struct& info)
{
	return (int64)info.restart_interval / mcus_per_row(info) * mcu_height(info);
}

int64 intervals_per_band(const jpeg_decompress_struct& info)
{
	int64 intervalPixels = interval_rows(info) * info.image_width;
	int64 intervals = (kBandPixels + intervalPixels - 1) / intervalPixels;
	return std::max(intervals, needs_context(info) ? kLeastContextIntervals : 1);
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

// A run of intervals as a file of its own, for libjpeg, in pieces read in place: the header
// (a copy, with the run's height), each interval's data from the file, a restart marker
// numbered from 0 between two, and the end marker.
struct BandSource {
	jpeg_source_mgr base;
	std::vector<uint8> header;
	const std::vector<uint8>* file;
	const ScanLayout* layout;
	size_t first;  // the run's intervals first .. last - 1
	size_t last;
	size_t next = 0;  // the next piece: 0 the header, then 2k + 1 an interval, 2k + 2 a marker
};

void init_band_source(j_decompress_ptr) {}

boolean fill_band_buffer(j_decompress_ptr info)
{
	BandSource* source = reinterpret_cast<BandSource*>(info->src);
	size_t piece = source->next++;
	size_t interval = source->first + (piece - 1) / 2;
	if (piece == 0) {
		source->base.next_input_byte = source->header.data();
		source->base.bytes_in_buffer = source->header.size();
	} else if (interval < source->last && piece % 2 == 1) {
		source->base.next_input_byte = source->file->data() + source->layout->intervals[interval];
		source->base.bytes_in_buffer =
			source->layout->ends[interval] - source->layout->intervals[interval];
	} else if (interval + 1 < source->last) {
		source->base.next_input_byte = kRestartMarkers[(interval - source->first) % kMarkerNumbers];
		source->base.bytes_in_buffer = kMarkerBytes;
	} else {
		if (interval >= source->last)
			WARNMS(info, JWRN_JPEG_EOF);  // read past the end: the band fails
		source->base.next_input_byte = kEndMarker;
		source->base.bytes_in_buffer = kMarkerBytes;
	}
	return TRUE;
}

void skip_band_data(j_decompress_ptr info, long count)
{
	jpeg_source_mgr* source = info->src;
	while (count > 0) {
		if (source->bytes_in_buffer == 0)
			fill_band_buffer(info);
		size_t step = std::min<size_t>((size_t)count, source->bytes_in_buffer);
		source->next_input_byte += step;
		source->bytes_in_buffer -= step;
		count -= (long)step;
	}
}

void term_band_source(j_decompress_ptr) {}

void set_up_band_source(BandSource* source, const std::vector<uint8>& file,
	const ScanLayout& layout, size_t first, size_t last, int64 height)
{
	source->base.init_source = init_band_source;
	source->base.fill_input_buffer = fill_band_buffer;
	source->base.skip_input_data = skip_band_data;
	source->base.resync_to_restart = jpeg_resync_to_restart;
	source->base.term_source = term_band_source;
	source->base.next_input_byte = nullptr;
	source->base.bytes_in_buffer = 0;
	source->header.assign(file.begin(), file.begin() + layout.header);
	source->header[layout.heightAt] = (uint8)(height >> 8);
	source->header[layout.heightAt + 1] = (uint8)height;
	source->file = &file;
	source->layout = &layout;
	source->first = first;
	source->last = last;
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

// What a band's run decodes: `height` rows in all, of which rows `skipped` .. `skipped + kept
// - 1` are the band's, rows top .. top + kept - 1 of the bitmap.
struct BandRows {
	int64 height;
	int64 skipped;
	int64 kept;
	int64 top;
};

// Decodes the run `source` holds into the band's rows of `bitmap`; false after an error or a
// warning. Kept apart so that no object with a destructor lives across the setjmp.
bool decode_band(BandDecompressor* decompressor, BandSource* source, const BandRows& rows,
	BBitmap* bitmap)
{
	jpeg_decompress_struct* info = decompressor->Info();
	if (setjmp(decompressor->Errors()->jump) != 0)
		return false;
	info->src = &source->base;
	jpeg_read_header(info, TRUE);
	info->out_color_space = JCS_EXT_BGRA;
	jpeg_start_decompress(info);
	if (info->output_height != rows.height)
		return false;
	if (rows.skipped > 0 && jpeg_skip_scanlines(info, (JDIMENSION)rows.skipped) != rows.skipped)
		return false;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	int64 end = rows.skipped + rows.kept;
	while (info->output_scanline < end) {
		JSAMPROW row = bits
			+ (size_t)(rows.top + info->output_scanline - rows.skipped) * bitmap->BytesPerRow();
		jpeg_read_scanlines(info, &row, 1);
	}
	// A run that goes on below the band is left there: its data is the next band's own.
	if (info->output_scanline == info->output_height)
		jpeg_finish_decompress(info);
	else
		jpeg_abort_decompress(info);
	return !decompressor->Errors()->warned;
}

}  // namespace

bool jpeg_bands_possible(const jpeg_decompress_struct& info)
{
	bool colour = info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr;
	bool gray = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
	if (info.progressive_mode || info.arith_code || !(colour || gray) || info.data_precision != 8
		|| info.restart_interval == 0 || info.comps_in_scan != info.num_components)
		return false;
	// Every row's upsampling looks at most one chroma row beyond it: each component is sampled
	// at the full vertical rate or at half of it.
	for (int c = 0; c < info.num_components; c++) {
		int factor = info.comp_info[c].v_samp_factor;
		if (factor != info.max_v_samp_factor && 2 * factor != info.max_v_samp_factor)
			return false;
	}
	if (info.restart_interval % mcus_per_row(info) != 0)
		return false;
	return intervals_per_band(info) * interval_rows(info) < (int64)info.image_height;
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
	size_t context = needs_context(info) ? 1 : 0;
	int64 intervalHeight = interval_rows(info);
	size_t bands = (intervals + perBand - 1) / perBand;
	std::atomic<bool> decoded(true);
	run_split_bands((int32)bands, 0, [&](int32 band) {
		if (!decoded)
			return;
		size_t first = (size_t)band * perBand, last = std::min(intervals, first + perBand);
		size_t runFirst = first - std::min(first, context);
		size_t runLast = std::min(intervals, last + context);
		BandRows rows;
		rows.top = (int64)first * intervalHeight;
		rows.kept = std::min<int64>((int64)last * intervalHeight, info.image_height) - rows.top;
		rows.skipped = rows.top - (int64)runFirst * intervalHeight;
		rows.height = std::min<int64>((int64)runLast * intervalHeight, info.image_height)
			- (int64)runFirst * intervalHeight;
		BandSource source;
		set_up_band_source(&source, file, layout, runFirst, runLast, rows.height);
		BandDecompressor decompressor;
		if (!decode_band(&decompressor, &source, rows, bitmap))
			decoded = false;
	});
	return decoded;
}

}  // namespace imageio
