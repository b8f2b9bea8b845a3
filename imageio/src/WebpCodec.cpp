// WebP files in and out through libwebp: lossy or lossless, with alpha; the ICC profile kept.
#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstring>

namespace imageio {

namespace {

// WebP's own limit on a side.
const int32 kMaxWebpSide = 16383;
// A WebP file is read whole; anything longer than the largest image could need is refused
// before it fills memory.
const size_t kMaxWebpFileBytes = (size_t)kMaxImagePixels * 4 + (size_t(1) << 20);
// Bytes read before the file's size and the picture's are known: the RIFF header and the
// first chunk headers.
const size_t kWebpHeaderBytes = 4096;

// Why the encoder failed, for the message.
const char* encoder_error(WebPEncodingError error)
{
	switch (error) {
		case VP8_ENC_ERROR_OUT_OF_MEMORY:
		case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
			return "out of memory";
		case VP8_ENC_ERROR_BAD_DIMENSION:
			return "the picture's size is beyond the encoder's";
		case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
		case VP8_ENC_ERROR_PARTITION_OVERFLOW:
			return "the encoded picture overflows its partitions (a lower quality may fit)";
		case VP8_ENC_ERROR_FILE_TOO_BIG:
			return "the file would be larger than WebP holds";
		case VP8_ENC_ERROR_BAD_WRITE:
			return "write error";
		case VP8_ENC_ERROR_INVALID_CONFIGURATION:
		case VP8_ENC_ERROR_NULL_PARAMETER:
			return "the encoder refused its settings";
		case VP8_ENC_ERROR_USER_ABORT:
			return "the encoder was stopped";
		default:
			return "the WebP encoder failed";
	}
}

// The file from `file`: its RIFF header says how long it is; no more is read, and a length
// beyond what the declared picture could need is refused before it is read.
std::vector<uint8> read_riff(FILE* file, const std::string& what)
{
	std::vector<uint8> data(kWebpHeaderBytes);
	data.resize(std::fread(data.data(), 1, data.size(), file));
	if (std::ferror(file))
		throw ImageError("cannot read " + what + ": read error");
	if (data.size() < 12)
		throw ImageError(what + ": damaged WebP file (truncated header)");
	uint64 riffBytes = 8
		+ ((uint64)data[4] | (uint64)data[5] << 8 | (uint64)data[6] << 16 | (uint64)data[7] << 24);
	WebPBitstreamFeatures features;
	if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
		throw ImageError(what + ": damaged WebP file");
	check_image_size(features.width, features.height, what);
	// Twice the raw picture, and the allowance for metadata chunks.
	uint64 needed = 2 * (uint64)features.width * features.height * 4 + kStreamSlackBytes;
	if (riffBytes > needed || riffBytes > kMaxWebpFileBytes)
		throw ImageError(what + ": damaged WebP file (more data than an image of its size holds)");
	if (data.size() > riffBytes) {
		data.resize(riffBytes);
		return data;
	}
	size_t at = data.size();
	data.resize(riffBytes);
	data.resize(at + std::fread(data.data() + at, 1, data.size() - at, file));
	if (std::ferror(file))
		throw ImageError("cannot read " + what + ": read error");
	return data;
}
std::vector<uint8> icc_chunk(const std::vector<uint8>& data)
{
	std::vector<uint8> profile;
	WebPData whole = {data.data(), data.size()};
	WebPDemuxer* demuxer = WebPDemux(&whole);
	if (demuxer == NULL)
		return profile;
	WebPChunkIterator chunk;
	if ((WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)
		&& WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
		profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
		WebPDemuxReleaseChunkIterator(&chunk);
	}
	WebPDemuxDelete(demuxer);
	return profile;
}

// The encoded picture with the ICC profile added as its ICCP chunk.
std::vector<uint8> with_profile(const uint8* encoded, size_t size,
	const std::vector<uint8>& profile, const std::string& what)
{
	WebPMux* mux = WebPMuxNew();
	if (mux == NULL)
		throw ImageError("cannot write " + what + ": out of memory");
	WebPData image = {encoded, size};
	WebPData icc = {profile.data(), profile.size()};
	WebPData assembled = {NULL, 0};
	bool made = WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK
		&& WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK
		&& WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
	WebPMuxDelete(mux);
	if (!made) {
		WebPDataClear(&assembled);
		throw ImageError("cannot write " + what + ": the ICC profile cannot be embedded");
	}
	std::vector<uint8> result(assembled.bytes, assembled.bytes + assembled.size);
	WebPDataClear(&assembled);
	return result;
}

// The picture encoded, lossless and exact (colours under transparent pixels kept) unless
// `options.lossy` asks for the lossy form at `options.quality`.
std::vector<uint8> encode(const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	WebPConfig config;
	WebPPicture picture;
	if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
		throw ImageError("cannot write " + what + ": the WebP encoder does not match its library");
	config.lossless = options.lossy ? 0 : 1;
	config.exact = options.lossy ? 0 : 1;
	if (options.lossy)
		config.quality = (float)options.quality;
	picture.use_argb = 1;
	picture.width = bitmap.Bounds().IntegerWidth() + 1;
	picture.height = bitmap.Bounds().IntegerHeight() + 1;
	WebPMemoryWriter writer;
	WebPMemoryWriterInit(&writer);
	picture.writer = WebPMemoryWrite;
	picture.custom_ptr = &writer;
	bool imported = WebPPictureImportBGRA(&picture, static_cast<const uint8*>(bitmap.Bits()),
		bitmap.BytesPerRow());
	bool encoded = imported && WebPEncode(&config, &picture);
	WebPEncodingError error = imported ? picture.error_code : VP8_ENC_ERROR_OUT_OF_MEMORY;
	WebPPictureFree(&picture);
	std::vector<uint8> result;
	if (encoded)
		result.assign(writer.mem, writer.mem + writer.size);
	WebPMemoryWriterClear(&writer);
	if (!encoded)
		throw ImageError("cannot write " + what + ": " + encoder_error(error));
	return result;
}

}  // namespace

DecodedImage read_webp(FILE* file, const std::string& what)
{
	return read_webp_page(file, what, 0);
}

DecodedImage read_webp_page(FILE* file, const std::string& what, int page)
{
	std::vector<uint8> data = read_riff(file, what);
	WebPBitstreamFeatures features;
	if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
		throw ImageError(what + ": damaged WebP file");
	if (features.has_animation)
		return read_animated_webp(data, what, page);
	check_image_size(features.width, features.height, what);
	DecodedImage image;
	image.bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, features.width - 1, features.height - 1), B_RGB32);
	uint8* bits = static_cast<uint8*>(image.bitmap->Bits());
	if (WebPDecodeBGRAInto(data.data(), data.size(), bits, image.bitmap->BitsLength(),
			image.bitmap->BytesPerRow())
		== NULL)
		throw ImageError(what + ": damaged WebP file");
	image.iccProfile = icc_chunk(data);
	return image;
}

WriteReport write_webp(FILE* file, const BBitmap& bitmap, const EncodeOptions& options,
	const std::string& what)
{
	int32 width = bitmap.Bounds().IntegerWidth() + 1;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	if (width > kMaxWebpSide || height > kMaxWebpSide) {
		throw ImageError("cannot write " + what + ": WebP holds at most "
			+ std::to_string(kMaxWebpSide) + " pixels a side, the image has "
			+ std::to_string(width) + " x " + std::to_string(height));
	}
	std::vector<uint8> encoded = encode(bitmap, options, what);
	std::vector<uint8> assembled = options.iccProfile.empty()
		? std::move(encoded)
		: with_profile(encoded.data(), encoded.size(), options.iccProfile, what);
	if (std::fwrite(assembled.data(), 1, assembled.size(), file) != assembled.size())
		throw ImageError("cannot write " + what + ": " + std::strerror(errno));
	return WriteReport();
}

}  // namespace imageio
