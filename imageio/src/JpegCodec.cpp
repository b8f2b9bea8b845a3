// JPEG files read through libjpeg: gray, RGB and CMYK, with the EXIF orientation applied and
// the decoder's warnings kept. The writer is JpegParallelEncoder.cpp.
#include "ColorManagement.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>
#include <JpegBandDecoding.h>
#include <RowSplitter.h>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace imageio {

namespace {

const int kExifMarker = JPEG_APP0 + 1;
const int kIccMarker = JPEG_APP0 + 2;
const char kExifSignature[] = "Exif\0";  // and a second NUL: 6 bytes
const size_t kExifSignatureBytes = 6;
const char kIccSignature[] = "ICC_PROFILE";  // and its NUL: 12 bytes
const size_t kIccSignatureBytes = 12;
const size_t kIccChunkHeaderBytes = kIccSignatureBytes + 2;  // then sequence number, count
const int kMostIccChunks = 255;
// What libjpeg may allocate for one image (its coefficients for a progressive file, its rows
// otherwise): as much as the largest image's pixels take. A progressive file beyond it is
// refused rather than decoded into several gigabytes.
const long kMaxDecoderMemory = (long)(kMaxImagePixels * 4);
// A progressive file may split its data into many scans, each a pass over the whole image:
// thousands of them cost minutes. Real files have a few dozen at most.
const int kMaxScans = 500;
const size_t kSourceBufferBytes = 64 * 1024;

// libjpeg reports errors through a callback that must not return: it keeps the message and
// jumps back to the setjmp of the call in progress. The first warning (damaged or truncated
// data that the decoder reads past) is kept for the caller.
struct ErrorManager {
	jpeg_error_mgr base;
	std::jmp_buf jump;
	char message[JMSG_LENGTH_MAX];
	char warning[JMSG_LENGTH_MAX];
};

void on_jpeg_error(j_common_ptr info)
{
	ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
	errors->base.format_message(info, errors->message);
	std::longjmp(errors->jump, 1);
}

[[noreturn]] void fail(j_common_ptr info, const char* message)
{
	ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
	std::snprintf(errors->message, sizeof(errors->message), "%s", message);
	std::longjmp(errors->jump, 1);
}

// Level -1 is a warning; higher levels are traces, which are not wanted.
void on_jpeg_message(j_common_ptr info, int level)
{
	ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
	if (level < 0 && errors->warning[0] == '\0')
		errors->base.format_message(info, errors->warning);
}

void set_up_errors(ErrorManager* errors)
{
	jpeg_std_error(&errors->base);
	errors->base.error_exit = on_jpeg_error;
	errors->base.emit_message = on_jpeg_message;
	errors->message[0] = '\0';
	errors->warning[0] = '\0';
}

// Stops a decode whose scans pass kMaxScans.
void on_progress(j_common_ptr info)
{
	if (info->is_decompressor
		&& reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
		fail(info, "more than 500 scans, more than any real picture has");
}

// The file's bytes for libjpeg, at most `limit` of them: before the header is read, the
// allowance for markers; then as much as the declared image could need besides. An endless
// stream (zeros, comment after comment) is so refused instead of read for ever. The end of the
// file gives an end marker and a warning, as libjpeg's own source does.
// The most header bytes kept for a decode in bands.
const size_t kMostRecordedHeaderBytes = 1 << 20;

struct BoundedSource {
	jpeg_source_mgr base;
	FILE* file;
	uint64 consumed;
	uint64 limit;
	JOCTET buffer[kSourceBufferBytes];
	// While `recording`, every byte read is kept in `recorded` too (the header, for a decode
	// in bands). A header larger than kMostRecordedHeaderBytes (markers of many megabytes) is
	// not recorded at all, so that it is never held twice: such a file is decoded whole.
	bool recording;
	bool recordingGaveUp = false;
	std::vector<uint8> recorded;
};

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
	BoundedSource* source = reinterpret_cast<BoundedSource*>(info->src);
	if (source->consumed >= source->limit)
		fail(reinterpret_cast<j_common_ptr>(info), "more data than an image of its size holds");
	size_t wanted = (size_t)std::min<uint64>(kSourceBufferBytes, source->limit - source->consumed);
	size_t count = std::fread(source->buffer, 1, wanted, source->file);
	if (count == 0) {
		if (std::ferror(source->file))
			fail(reinterpret_cast<j_common_ptr>(info), "read error");
		WARNMS(info, JWRN_JPEG_EOF);
		source->buffer[0] = 0xFF;
		source->buffer[1] = JPEG_EOI;
		count = 2;
	} else {
		source->consumed += count;
		if (source->recording && source->recorded.size() + count > kMostRecordedHeaderBytes) {
			source->recording = false;
			source->recordingGaveUp = true;
			std::vector<uint8>().swap(source->recorded);
		}
		if (source->recording) {
			try {
				source->recorded.insert(source->recorded.end(), source->buffer,
					source->buffer + count);
			} catch (const std::bad_alloc&) {
				fail(reinterpret_cast<j_common_ptr>(info), "out of memory");
			}
		}
	}
	source->base.next_input_byte = source->buffer;
	source->base.bytes_in_buffer = count;
	return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
	jpeg_source_mgr* source = info->src;
	while (count > 0) {
		if (source->bytes_in_buffer == 0)
			fill_input_buffer(info);
		size_t step = std::min<size_t>((size_t)count, source->bytes_in_buffer);
		source->next_input_byte += step;
		source->bytes_in_buffer -= step;
		count -= (long)step;
	}
}

void term_source(j_decompress_ptr) {}

void set_up_source(j_decompress_ptr info, BoundedSource* source, FILE* file)
{
	source->base.init_source = init_source;
	source->base.fill_input_buffer = fill_input_buffer;
	source->base.skip_input_data = skip_input_data;
	source->base.resync_to_restart = jpeg_resync_to_restart;
	source->base.term_source = term_source;
	source->base.next_input_byte = nullptr;
	source->base.bytes_in_buffer = 0;
	source->file = file;
	source->consumed = 0;
	source->limit = kStreamSlackBytes;
	source->recording = true;
	info->src = &source->base;
}

// The markers kept while the header is read: the first EXIF block (for its orientation) and
// the ICC profile's chunks, each sequence number once. An ICC profile has at most 255 chunks,
// so what is kept stays below 17 MB however many markers the file has; the rest are passed
// over, not saved.
struct MarkerStore {
	std::vector<uint8> exif;
	std::vector<std::vector<uint8>> iccChunks = std::vector<std::vector<uint8>>(kMostIccChunks);
	int iccCount = 0;  // the chunk count the first chunk gave
};

uint8 next_marker_byte(j_decompress_ptr info)
{
	jpeg_source_mgr* source = info->src;
	if (source->bytes_in_buffer == 0)
		source->fill_input_buffer(info);  // never suspends: the source reads or fails
	source->bytes_in_buffer--;
	return *source->next_input_byte++;
}

void take_marker_bytes(j_decompress_ptr info, uint8* target, size_t count)
{
	jpeg_source_mgr* source = info->src;
	while (count > 0) {
		if (source->bytes_in_buffer == 0)
			source->fill_input_buffer(info);
		size_t step = std::min(count, source->bytes_in_buffer);
		std::memcpy(target, source->next_input_byte, step);
		source->next_input_byte += step;
		source->bytes_in_buffer -= step;
		target += step, count -= step;
	}
}

// libjpeg's processor for APP1 and APP2: what MarkerStore keeps is kept, the rest skipped
// (all of them once the header is read and no store is set).
boolean read_app_marker(j_decompress_ptr info)
{
	MarkerStore* store = static_cast<MarkerStore*>(info->client_data);
	size_t length = (size_t)next_marker_byte(info) << 8;
	length |= next_marker_byte(info);
	if (length < 2)
		fail(reinterpret_cast<j_common_ptr>(info), "a marker shorter than its length field");
	length -= 2;
	if (store == nullptr) {
		if (length > 0)
			info->src->skip_input_data(info, (long)length);
		return TRUE;
	}
	uint8 header[kIccChunkHeaderBytes];
	size_t headerBytes = std::min(length, sizeof header);
	take_marker_bytes(info, header, headerBytes);
	size_t rest = length - headerBytes;
	std::vector<uint8>* target = nullptr;
	if (info->unread_marker == kExifMarker && store->exif.empty()
		&& headerBytes >= kExifSignatureBytes
		&& std::memcmp(header, kExifSignature, kExifSignatureBytes) == 0) {
		target = &store->exif;
		target->assign(header, header + headerBytes);
	} else if (info->unread_marker == kIccMarker && headerBytes == kIccChunkHeaderBytes
		&& std::memcmp(header, kIccSignature, kIccSignatureBytes) == 0) {
		int sequence = header[kIccSignatureBytes], count = header[kIccSignatureBytes + 1];
		if (store->iccCount == 0)
			store->iccCount = count;
		if (sequence >= 1 && sequence <= count && count == store->iccCount
			&& store->iccChunks[sequence - 1].empty())
			target = &store->iccChunks[sequence - 1];
	}
	if (target == nullptr) {
		if (rest > 0)
			info->src->skip_input_data(info, (long)rest);
		return TRUE;
	}
	size_t at = target->size();
	target->resize(at + rest);
	take_marker_bytes(info, target->data() + at, rest);
	return TRUE;
}

// The ICC profile of the chunks kept, or none unless every chunk of the count is there.
std::vector<uint8> icc_profile(const MarkerStore& store)
{
	std::vector<uint8> profile;
	for (int i = 0; i < store.iccCount; i++) {
		if (store.iccChunks[i].empty())
			return {};
		profile.insert(profile.end(), store.iccChunks[i].begin(), store.iccChunks[i].end());
	}
	return profile;
}

class Decompressor {
public:
	Decompressor() { std::memset(&fInfo, 0, sizeof(fInfo)); }
	~Decompressor()
	{
		if (fMade)
			jpeg_destroy_decompress(&fInfo);
	}
	Decompressor(const Decompressor&) = delete;
	Decompressor& operator=(const Decompressor&) = delete;

	jpeg_decompress_struct* Make(ErrorManager* errors)
	{
		fInfo.err = &errors->base;
		jpeg_create_decompress(&fInfo);
		fMade = true;
		return &fInfo;
	}

private:
	jpeg_decompress_struct fInfo;
	bool fMade = false;
};

// Reads the header, the markers and the profile; false after a libjpeg error. Kept apart
// from read_jpeg so that no object with a destructor lives across the setjmp.
bool read_header(jpeg_decompress_struct* info, ErrorManager* errors, BoundedSource* source,
	FILE* file, MarkerStore* markers)
{
	if (setjmp(errors->jump) != 0)
		return false;
	set_up_source(info, source, file);
	info->client_data = markers;
	jpeg_set_marker_processor(info, kExifMarker, read_app_marker);
	jpeg_set_marker_processor(info, kIccMarker, read_app_marker);
	jpeg_read_header(info, TRUE);
	return true;
}

bool is_cmyk(const jpeg_decompress_struct* info)
{
	return info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
}

// Decodes the pixels into `bitmap`, whose size is the image's, CMYK through `converter`;
// false after a libjpeg error.
bool decode(jpeg_decompress_struct* info, ErrorManager* errors, BBitmap* bitmap,
	const CmykConverter* converter, uint8* cmykRow)
{
	if (setjmp(errors->jump) != 0)
		return false;
	bool cmyk = converter != nullptr;
	info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
	jpeg_start_decompress(info);
	JDIMENSION width = info->output_width, height = info->output_height;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	while (info->output_scanline < height) {
		uint8* row = bits + (size_t)info->output_scanline * bitmap->BytesPerRow();
		JSAMPROW target = cmyk ? cmykRow : row;
		jpeg_read_scanlines(info, &target, 1);
		if (cmyk)
			converter->Convert(cmykRow, row, width);
	}
	jpeg_finish_decompress(info);
	return true;
}

// A file that jpeg_bands_possible finds fit is read whole (as far as the stream's limit) and
// decoded in bands, where there is more than one processor to decode them; true when it was. Otherwise libjpeg is given back what was read beyond its
// place, and decodes the file as a whole.
bool read_in_bands(jpeg_decompress_struct* info, BoundedSource* source, BBitmap* bitmap)
{
	source->recording = false;
	std::vector<uint8>& whole = source->recorded;
	// On one processor the bands would only add the intervals decoded for their context.
	if (source->recordingGaveUp || split_thread_count(0) < 2 || !jpeg_bands_possible(*info)) {
		std::vector<uint8>().swap(whole);
		return false;
	}
	// The bytes libjpeg has yet to read end the recording, unless the file's end was reached.
	size_t unread = source->base.bytes_in_buffer;
	size_t before = whole.size();
	if (unread > before
		|| std::memcmp(whole.data() + before - unread, source->base.next_input_byte, unread) != 0)
		return false;
	while (source->consumed < source->limit) {
		size_t wanted =
			(size_t)std::min<uint64>(kSourceBufferBytes, source->limit - source->consumed);
		size_t at = whole.size();
		whole.resize(at + wanted);
		size_t count = std::fread(whole.data() + at, 1, wanted, source->file);
		whole.resize(at + count);
		source->consumed += count;
		if (count < wanted)
			break;
	}
	if (decode_jpeg_bands(whole, *info, bitmap)) {
		// Released before the picture is turned upright or worked on.
		std::vector<uint8>().swap(whole);
		return true;
	}
	size_t pending = unread + (whole.size() - before);
	source->base.next_input_byte = whole.data() + whole.size() - pending;
	source->base.bytes_in_buffer = pending;
	return false;
}

}  // namespace

DecodedImage read_jpeg_page(FILE* file, const std::string& what, int)
{
	ErrorManager errors;
	set_up_errors(&errors);
	Decompressor decompressor;
	jpeg_decompress_struct* info = decompressor.Make(&errors);
	jpeg_progress_mgr progress = {};
	progress.progress_monitor = on_progress;
	info->progress = &progress;
	auto source = std::make_unique<BoundedSource>();
	info->mem->max_memory_to_use = kMaxDecoderMemory;
	DecodedImage image;
	auto markers = std::make_unique<MarkerStore>();
	if (!read_header(info, &errors, source.get(), file, markers.get()))
		throw ImageError(what + ": damaged JPEG file (" + errors.message + ")");
	int orientation =
		markers->exif.empty() ? 1 : exif_orientation(markers->exif.data(), markers->exif.size());
	image.iccProfile = icc_profile(*markers);
	// Markers met after the header (between scans, after the image) are skipped from here on.
	info->client_data = nullptr;
	markers.reset();
	check_image_size(info->image_width, info->image_height, what);
	// The entropy-coded data is rarely larger than the raw samples; twice them and the marker
	// allowance is more than any real file holds.
	source->limit = source->consumed
		+ 2 * (uint64)info->image_width * info->image_height * std::max(1, info->num_components)
		+ kStreamSlackBytes;
	image.bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, info->image_width - 1, info->image_height - 1),
			B_RGB32);
	// Every CMYK JPEG is taken as Adobe's, with its inks inverted, whether or not it has
	// Adobe's marker: the files without one are written so too. Converted through the file's
	// profile, the pixels are sRGB, so no profile goes with them.
	std::unique_ptr<CmykConverter> converter;
	std::vector<uint8> cmykRow;
	if (is_cmyk(info)) {
		converter = std::make_unique<CmykConverter>(image.iccProfile, true);
		image.iccProfile.clear();
		cmykRow.resize((size_t)info->image_width * 4);
	}
	if (!(converter == nullptr && read_in_bands(info, source.get(), image.bitmap.get()))
		&& !decode(info, &errors, image.bitmap.get(), converter.get(), cmykRow.data())) {
		// Past its memory, libjpeg asks for a backing store, which it has none of.
		if (errors.base.msg_code == JERR_NO_BACKING_STORE
			|| errors.base.msg_code == JERR_OUT_OF_MEMORY)
			throw ImageError(what + ": a " + (info->progressive_mode ? "progressive " : "")
				+ "JPEG of " + std::to_string(info->image_width) + " x "
				+ std::to_string(info->image_height)
				+ " pixels needs more memory to decode than the host allows an image");
		throw ImageError(what + ": damaged JPEG file (" + errors.message + ")");
	}
	if (errors.warning[0] != '\0') {
		image.warnings.push_back(std::string("damaged JPEG data (") + errors.warning
			+ "); the picture may be incomplete");
	}
	image.bitmap = apply_orientation(std::move(image.bitmap), orientation);
	return image;
}

DecodedImage read_jpeg(FILE* file, const std::string& what)
{
	return read_jpeg_page(file, what, 0);
}

WriteReport write_jpeg(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	WriteReport report;
	write_jpeg(file, bitmap, options, what, &report.composited);
	return report;
}

}  // namespace imageio
