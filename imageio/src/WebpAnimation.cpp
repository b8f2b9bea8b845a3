// Animated WebP files in, through libwebp's animation decoder: a frame as the animation shows
// it, the frames before it composited and disposed of as each asks.
#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <webp/demux.h>

#include <cstring>

namespace imageio {

namespace {

struct AnimationDeleter {
	void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

DecodedImage read_animated_webp(const std::vector<uint8>& data, const std::string& what, int page)
{
	WebPAnimDecoderOptions options;
	if (!WebPAnimDecoderOptionsInit(&options))
		throw ImageError(what + ": the WebP decoder does not match its library");
	// B_RGB32 keeps its bytes in the order blue, green, red, alpha, so the rows can later be
	// copied without conversion.
	options.color_mode = MODE_BGRA;
	options.use_threads = 0;
	// Only points at the bytes of `data`, which must stay unchanged for as long as the decoder
	// lives.
	WebPData whole = {data.data(), data.size()};
	// The decoder makes its canvas at once: its size is checked first.
	WebPDemuxer* demuxer = WebPDemux(&whole);
	if (demuxer == nullptr)
		throw ImageError(what + ": damaged WebP file");
	uint32 canvasWidth = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH);
	uint32 canvasHeight = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT);
	WebPDemuxDelete(demuxer);
	check_image_size(canvasWidth, canvasHeight, what);
	std::unique_ptr<WebPAnimDecoder, AnimationDeleter> decoder(
		WebPAnimDecoderNew(&whole, &options));
	if (decoder == nullptr)
		throw ImageError(what + ": damaged WebP file");
	WebPAnimInfo info;
	// With no frame at all the loop below would fail on its first pass, so an empty animation is
	// refused here.
	if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0)
		throw ImageError(what + ": damaged WebP file");
	check_image_size(info.canvas_width, info.canvas_height, what);
	int count = (int)info.frame_count;
	check_page(page, count, "frames", what);
	int target = page > 0 ? page - 1 : 0;
	uint8* canvas = nullptr;
	// Frames cannot be skipped, as each is drawn over what the earlier ones left: page 3 gives
	// target 2 and decodes frames 0, 1 and 2. The canvas belongs to the decoder, and each call
	// overwrites it.
	for (int frame = 0; frame <= target; frame++) {
		int timestamp = 0;
		if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
			throw ImageError(
				what + ": damaged WebP file (frame " + std::to_string(frame + 1) + ")");
	}
	DecodedImage image;
	image.pageKind = "frames";
	image.pageCount = count;
	// Zero-based, unlike the `page` argument: page 3 is stored as 2.
	image.page = target;
	image.bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, info.canvas_width - 1, info.canvas_height - 1),
			B_RGB32);
	size_t row = (size_t)info.canvas_width * 4;
	uint8* bits = static_cast<uint8*>(image.bitmap->Bits());
	// Row by row, since the canvas is packed at 4 bytes a pixel while the bitmap's rows may be
	// padded.
	for (uint32 y = 0; y < info.canvas_height; y++)
		std::memcpy(bits + (size_t)y * image.bitmap->BytesPerRow(), canvas + y * row, row);
	// Borrowed from the decoder, which frees it; it must not be deleted here.
	const WebPDemuxer* frames = WebPAnimDecoderGetDemuxer(decoder.get());
	WebPChunkIterator chunk;
	if ((WebPDemuxGetI(frames, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)
		&& WebPDemuxGetChunk(frames, "ICCP", 1, &chunk)) {
		image.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
		WebPDemuxReleaseChunkIterator(&chunk);
	}
	return image;
}

}  // namespace imageio
