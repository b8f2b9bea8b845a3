// Writing JPEG files through libjpeg on several threads at once: the image is cut into bands
// of whole MCU rows, each band is compressed by a compressor of its own as one restart
// interval, and the bands' entropy-coded data is joined by restart markers into one baseline
// stream under the first band's header. A decoder resets its DC predictions at each marker,
// so the file is the one a single compressor writes with that restart interval. The bands
// follow the image's size only, so the bytes are the same for any number of threads; an image
// of one band is written plainly, without restart markers.
#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <PixelSurvey.h>
#include <RowSplitter.h>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace imageio {

namespace {

// Pixels a band holds at most (rounded down to whole MCU rows, at least one): enough that a
// compressor's setup is small beside its work, few enough that the processors share a photo.
const int64 kBandPixels = int64(1) << 18;
// A restart interval is a 16-bit count of MCUs.
const int64 kMaxRestartInterval = 0xFFFF;
const uint8 kMarkerPrefix = 0xFF;
const uint8 kStartOfImage = 0xD8;
const uint8 kBaselineFrame = 0xC0;  // SOF0: precision, height, width, components
const uint8 kStartOfScan = 0xDA;
// The first room a band is given, doubled as it fills: about what a gray band takes at quality
// 90, so that the bands held at once take little beyond their data.
const size_t kDestinationChunk = size_t(16) << 10;

// libjpeg reports errors through a callback that must not return: it keeps the message and
// jumps back to the setjmp of the compression in progress. The writer has no warnings.
struct CompressErrors {
	jpeg_error_mgr base;
	std::jmp_buf jump;
	char message[JMSG_LENGTH_MAX];
};

void on_compress_error(j_common_ptr info)
{
	CompressErrors* errors = reinterpret_cast<CompressErrors*>(info->err);
	errors->base.format_message(info, errors->message);
	std::longjmp(errors->jump, 1);
}

void on_compress_message(j_common_ptr, int) {}

class Compressor {
public:
	Compressor()
	{
		std::memset(&fInfo, 0, sizeof(fInfo));
		jpeg_std_error(&fErrors.base);
		fErrors.base.error_exit = on_compress_error;
		fErrors.base.emit_message = on_compress_message;
		fErrors.message[0] = '\0';
		fInfo.err = &fErrors.base;
		jpeg_create_compress(&fInfo);
	}
	~Compressor() { jpeg_destroy_compress(&fInfo); }
	Compressor(const Compressor&) = delete;
	Compressor& operator=(const Compressor&) = delete;

	jpeg_compress_struct* Info() { return &fInfo; }
	CompressErrors* Errors() { return &fErrors; }

private:
	CompressErrors fErrors;
	jpeg_compress_struct fInfo;
};

// A libjpeg destination that appends to a byte vector, growing it as libjpeg fills it.
struct VectorDestination {
	jpeg_destination_mgr base;
	std::vector<uint8>* bytes;
};

void grow_destination(j_compress_ptr info, size_t size)
{
	VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
	size_t used = destination->bytes->size() - destination->base.free_in_buffer;
	try {
		destination->bytes->resize(size);
	} catch (const std::bad_alloc&) {
		ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
	}
	destination->base.next_output_byte = destination->bytes->data() + used;
	destination->base.free_in_buffer = size - used;
}

void init_destination(j_compress_ptr info)
{
	VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
	destination->bytes->clear();
	destination->base.free_in_buffer = 0;
	grow_destination(info, kDestinationChunk);
}

// Called when the buffer is full: twice the room.
boolean empty_output_buffer(j_compress_ptr info)
{
	VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
	destination->base.free_in_buffer = 0;
	grow_destination(info, 2 * destination->bytes->size());
	return TRUE;
}

void term_destination(j_compress_ptr info)
{
	VectorDestination* destination = reinterpret_cast<VectorDestination*>(info->dest);
	destination->bytes->resize(destination->bytes->size() - destination->base.free_in_buffer);
}

void set_up_destination(j_compress_ptr info, VectorDestination* destination,
	std::vector<uint8>* bytes)
{
	destination->base.init_destination = init_destination;
	destination->base.empty_output_buffer = empty_output_buffer;
	destination->base.term_destination = term_destination;
	destination->bytes = bytes;
	info->dest = &destination->base;
}

// A channel composited over white with its alpha, rounded.
uint8 over_white(uint32 value, uint32 alpha)
{
	return (uint8)((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// One row as the encoder takes it: gray samples or blue, green, red, alpha, composited over
// white when `flatten` is set.
void encoder_row(const uint8* source, uint8* target, int32 width, bool gray, bool flatten)
{
	for (int32 x = 0; x < width; x++, source += 4) {
		uint32 alpha = flatten ? source[3] : 255;
		if (gray) {
			target[x] = flatten ? over_white(source[0], alpha) : source[0];
		} else {
			for (int32 c = 0; c < 3; c++)
				target[4 * x + c] = flatten ? over_white(source[c], alpha) : source[c];
			target[4 * x + 3] = 255;
		}
	}
}

// What every band's compressor is given: the pixels, how they are taken, and the settings.
struct BandJob {
	const BBitmap* bitmap;
	int32 width;
	bool gray;
	bool flatten;
	int quality;
	const std::vector<uint8>* iccProfile;  // written into the band's header when not null
};

void set_up_compressor(jpeg_compress_struct* info, const BandJob& job, int32 height)
{
	info->image_width = job.width;
	info->image_height = height;
	info->input_components = job.gray ? 1 : 4;
	info->in_color_space = job.gray ? JCS_GRAYSCALE : JCS_EXT_BGRA;
	jpeg_set_defaults(info);
	jpeg_set_quality(info, job.quality, TRUE);
}

// Compresses rows top .. top + height - 1 of the job's bitmap into `bytes`, a whole JPEG file
// with the restart interval `restartInterval` (0 for none); false after a libjpeg error, whose
// message `compressor` keeps. Kept apart so that no object with a destructor lives across the
// setjmp.
bool compress_rows(Compressor* compressor, const BandJob& job, int32 top, int32 height,
	unsigned int restartInterval, VectorDestination* destination, std::vector<uint8>* bytes,
	uint8* row)
{
	jpeg_compress_struct* info = compressor->Info();
	if (setjmp(compressor->Errors()->jump) != 0)
		return false;
	set_up_destination(info, destination, bytes);
	set_up_compressor(info, job, height);
	info->restart_interval = restartInterval;
	jpeg_start_compress(info, TRUE);
	if (job.iccProfile != nullptr && !job.iccProfile->empty()) {
		jpeg_write_icc_profile(info, job.iccProfile->data(), (unsigned int)job.iccProfile->size());
	}
	uint8* bits = static_cast<uint8*>(job.bitmap->Bits());
	size_t bytesPerRow = job.bitmap->BytesPerRow();
	// Opaque colour is taken from the bitmap as it is: libjpeg reads blue, green, red and
	// passes over the fourth byte.
	bool asItIs = !job.gray && !job.flatten;
	while (info->next_scanline < (JDIMENSION)height) {
		uint8* source = bits + (size_t)(top + info->next_scanline) * bytesPerRow;
		if (!asItIs)
			encoder_row(source, row, job.width, job.gray, job.flatten);
		JSAMPROW rows[1] = {asItIs ? source : row};
		jpeg_write_scanlines(info, rows, 1);
	}
	jpeg_finish_compress(info);
	return true;
}

// Rows top .. top + height - 1 as one JPEG file in `bytes`; throws ImageError naming `what`.
void compress_band(const BandJob& job, int32 top, int32 height, unsigned int restartInterval,
	std::vector<uint8>* bytes, const std::string& what)
{
	Compressor compressor;
	VectorDestination destination;
	// The rows the encoder takes from a copy: gray samples, or colour composited over white.
	std::vector<uint8> row(job.gray ? (size_t)job.width : job.flatten ? (size_t)job.width * 4 : 0);
	if (!compress_rows(&compressor, job, top, height, restartInterval, &destination, bytes,
			row.data()))
		throw ImageError("cannot write " + what + ": " + compressor.Errors()->message);
}

// The size of the image's MCU in pixels, as libjpeg's defaults sample it.
void mcu_size(const BandJob& job, int32* mcuWidth, int32* mcuHeight)
{
	Compressor compressor;
	jpeg_compress_struct* info = compressor.Info();
	if (setjmp(compressor.Errors()->jump) != 0)
		throw ImageError(std::string("cannot write JPEG: ") + compressor.Errors()->message);
	set_up_compressor(info, job, 1);
	int horizontal = 1, vertical = 1;
	for (int c = 0; c < info->num_components; c++) {
		horizontal = std::max(horizontal, info->comp_info[c].h_samp_factor);
		vertical = std::max(vertical, info->comp_info[c].v_samp_factor);
	}
	*mcuWidth = horizontal * DCTSIZE;
	*mcuHeight = vertical * DCTSIZE;
}

uint32 big_endian_16(const uint8* bytes)
{
	return (uint32)bytes[0] << 8 | bytes[1];
}

// Where a band's file is cut: the header ends after the start-of-scan segment, and the
// entropy-coded data runs from there to the end-of-image marker. The header's frame segment
// holds the height.
struct BandFile {
	size_t scanData = 0;
	size_t scanEnd = 0;
	size_t heightAt = 0;
};

// Finds the parts of a file libjpeg wrote: its markers one after another from SOI to SOS.
BandFile parse_band(const std::vector<uint8>& bytes, const std::string& what)
{
	auto damaged = [&]() { return ImageError("cannot write " + what + ": unexpected JPEG data"); };
	if (bytes.size() < 4 || bytes[0] != kMarkerPrefix || bytes[1] != kStartOfImage
		|| bytes[bytes.size() - 2] != kMarkerPrefix || bytes[bytes.size() - 1] != JPEG_EOI)
		throw damaged();
	BandFile band;
	size_t at = 2;
	while (at + 4 <= bytes.size() && bytes[at] == kMarkerPrefix) {
		uint8 marker = bytes[at + 1];
		size_t length = big_endian_16(&bytes[at + 2]);
		if (marker == kBaselineFrame && at + 7 <= bytes.size())
			band.heightAt = at + 5;
		at += 2 + length;
		if (marker == kStartOfScan) {
			band.scanData = at;
			band.scanEnd = bytes.size() - 2;
			if (band.heightAt == 0 || band.scanData > band.scanEnd)
				throw damaged();
			return band;
		}
	}
	throw damaged();
}

// How the image is cut: bands of `bandRows` rows, each one restart interval of
// `restartInterval` MCUs.
struct BandLayout {
	int32 bandRows;
	int32 bands;
	unsigned int restartInterval;
};

BandLayout band_layout(const BandJob& job, int32 height)
{
	int32 mcuWidth = 0, mcuHeight = 0;
	mcu_size(job, &mcuWidth, &mcuHeight);
	int64 mcusPerRow = (job.width + mcuWidth - 1) / mcuWidth;
	int64 mcuRows = kBandPixels / ((int64)job.width * mcuHeight);
	mcuRows = std::max<int64>(1, std::min(mcuRows, kMaxRestartInterval / mcusPerRow));
	BandLayout layout;
	layout.bandRows = (int32)(mcuRows * mcuHeight);
	layout.bands = (height + layout.bandRows - 1) / layout.bandRows;
	layout.restartInterval = (unsigned int)(mcuRows * mcusPerRow);
	return layout;
}

void write_bytes(FILE* file, const uint8* bytes, size_t count, const std::string& what)
{
	if (count > 0 && std::fwrite(bytes, 1, count, file) != count)
		throw ImageError("cannot write " + what + ": write error");
}

// Writes the bands to the file in order as they are done: the first band's header, with the
// whole image's height, then each band's data, a restart marker (numbered 0-7 in turn) between
// two, and the end marker after the last. A band waits to start while the bands done but not
// yet written could pass a few a thread, so that what is held follows the processors, not the
// image.
class BandWriter {
public:
	BandWriter(FILE* file, size_t bands, const std::string& what)
		: fFile(file),
		  fWhat(what),
		  fDone(bands),
		  fWindow(kBandsAheadPerThread * (size_t)split_thread_count(0))
	{
	}

	// Waits until band `index` may start; false when another band failed.
	bool WaitForRoom(size_t index)
	{
		std::unique_lock<std::mutex> lock(fLock);
		fChanged.wait(lock, [&]() { return fFailed || index < fNext + fWindow; });
		return !fFailed;
	}

	// Takes band `index`'s file and writes every band it completes the run of; throws
	// ImageError when the file cannot be written.
	void Finish(size_t index, std::vector<uint8> bytes, int32 height)
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fFailed)
			return;
		fDone[index] = std::move(bytes);
		while (fNext < fDone.size() && !fDone[fNext].empty()) {
			_Write(fNext, &fDone[fNext], height);
			std::vector<uint8>().swap(fDone[fNext]);
			fNext++;
		}
		fChanged.notify_all();
	}

	// Wakes the waiting bands to give up.
	void Fail()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fFailed = true;
		fChanged.notify_all();
	}

private:
	static const size_t kBandsAheadPerThread = 2;

	void _Write(size_t index, std::vector<uint8>* bytes, int32 height)
	{
		BandFile band = parse_band(*bytes, fWhat);
		if (index == 0) {
			(*bytes)[band.heightAt] = (uint8)(height >> 8);
			(*bytes)[band.heightAt + 1] = (uint8)height;
			write_bytes(fFile, bytes->data(), band.scanData, fWhat);
		} else {
			const uint8 marker[2] = {kMarkerPrefix, (uint8)(JPEG_RST0 + (index - 1) % 8)};
			write_bytes(fFile, marker, sizeof(marker), fWhat);
		}
		write_bytes(fFile, bytes->data() + band.scanData, band.scanEnd - band.scanData, fWhat);
		if (index + 1 == fDone.size()) {
			const uint8 end[2] = {kMarkerPrefix, JPEG_EOI};
			write_bytes(fFile, end, sizeof(end), fWhat);
		}
	}

	FILE* fFile;
	const std::string& fWhat;
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::vector<uint8>> fDone;  // bands done and not yet written
	size_t fNext = 0;                       // the next band to write
	size_t fWindow;
	bool fFailed = false;
};

}  // namespace

void write_jpeg(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what, bool* composited)
{
	BitmapSurvey survey = survey_bitmap(bitmap);
	bool flatten = !survey.opaque;
	if (composited != nullptr)
		*composited = flatten;
	BandJob job;
	job.bitmap = &bitmap;
	job.width = bitmap.Bounds().IntegerWidth() + 1;
	job.gray = survey.gray;
	job.flatten = flatten;
	job.quality = options.quality;
	job.iccProfile = nullptr;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	BandLayout layout = band_layout(job, height);
	if (layout.bands == 1) {
		job.iccProfile = &options.iccProfile;
		std::vector<uint8> bytes;
		compress_band(job, 0, height, 0, &bytes, what);
		write_bytes(file, bytes.data(), bytes.size(), what);
		return;
	}
	BandWriter writer(file, (size_t)layout.bands, what);
	run_split_bands((int32)layout.bands, 0, [&](int32 index) {
		if (!writer.WaitForRoom(index))
			return;
		BandJob own = job;
		if (index == 0)
			own.iccProfile = &options.iccProfile;
		int32 top = (int32)index * layout.bandRows;
		try {
			std::vector<uint8> bytes;
			compress_band(own, top, std::min(layout.bandRows, height - top), layout.restartInterval,
				&bytes, what);
			writer.Finish(index, std::move(bytes), height);
		} catch (...) {
			writer.Fail();
			throw;
		}
	});
}

}  // namespace imageio
