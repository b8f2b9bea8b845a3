// GIF files in, through giflib: a frame as the animation shows it, the frames before it drawn
// over one another and disposed of as each asks.
#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <gif_lib.h>

#include <cstring>

namespace imageio {

namespace {

// Past this many bytes or frames a GIF is refused: giflib keeps every frame's descriptor.
const size_t kMaxGifBytes = size_t(256) << 20;
const int kMaxGifFrames = 20000;

// What giflib reads from: the stream, counted.
struct GifSource {
	FILE* file;
	size_t read = 0;
	bool tooLong = false;
};

int read_gif_bytes(GifFileType* gif, GifByteType* target, int count)
{
	GifSource* source = static_cast<GifSource*>(gif->UserData);
	if (count <= 0)
		return 0;
	if (source->read + (size_t)count > kMaxGifBytes) {
		source->tooLong = true;
		return 0;
	}
	size_t got = std::fread(target, 1, (size_t)count, source->file);
	source->read += got;
	return (int)got;
}

class OpenGif {
public:
	explicit OpenGif(GifSource* source)
	{
		int error = 0;
		fGif = DGifOpen(source, read_gif_bytes, &error);
	}
	~OpenGif()
	{
		if (fGif != nullptr) {
			int error = 0;
			DGifCloseFile(fGif, &error);
		}
	}
	OpenGif(const OpenGif&) = delete;
	OpenGif& operator=(const OpenGif&) = delete;

	GifFileType* Get() const { return fGif; }

private:
	GifFileType* fGif = nullptr;
};

// The graphic control of the next frame: how it is disposed of and its transparent index.
struct FrameControl {
	int disposal = DISPOSAL_UNSPECIFIED;
	int transparent = NO_TRANSPARENT_COLOR;
};

// A frame's rows into the canvas; interlaced frames store their rows in four passes.
bool draw_frame(GifFileType* gif, const FrameControl& control, BBitmap* canvas,
	std::vector<GifByteType>* line)
{
	const GifImageDesc& frame = gif->Image;
	const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
	if (map == nullptr || frame.Width <= 0 || frame.Height <= 0)
		return false;
	// A frame far larger than its screen would still be decoded whole.
	check_image_size(frame.Width, frame.Height, "GIF frame");
	int32 width = canvas->Bounds().IntegerWidth() + 1;
	int32 height = canvas->Bounds().IntegerHeight() + 1;
	line->resize((size_t)frame.Width);
	static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
	int passes = frame.Interlace ? 4 : 1;
	uint8* bits = static_cast<uint8*>(canvas->Bits());
	for (int pass = 0; pass < passes; pass++) {
		int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
		for (int row = start; row < frame.Height; row += step) {
			if (DGifGetLine(gif, line->data(), frame.Width) != GIF_OK)
				return false;
			int32 y = frame.Top + row;
			if (y < 0 || y >= height)
				continue;
			uint8* target = bits + (size_t)y * canvas->BytesPerRow();
			for (int x = 0; x < frame.Width; x++) {
				int index = (*line)[x];
				int32 cx = frame.Left + x;
				if (index == control.transparent || index >= map->ColorCount || cx >= width)
					continue;
				const GifColorType& colour = map->Colors[index];
				uint8* pixel = target + 4 * (size_t)cx;
				pixel[0] = colour.Blue, pixel[1] = colour.Green, pixel[2] = colour.Red;
				pixel[3] = 255;
			}
		}
	}
	return true;
}

// Clears the frame's rectangle of the canvas to transparent (disposal 2).
void clear_frame(const GifImageDesc& frame, BBitmap* canvas)
{
	int32 width = canvas->Bounds().IntegerWidth() + 1;
	int32 height = canvas->Bounds().IntegerHeight() + 1;
	uint8* bits = static_cast<uint8*>(canvas->Bits());
	for (int32 y = std::max(0, frame.Top); y < std::min(height, frame.Top + frame.Height); y++) {
		int32 left = std::max(0, frame.Left), right = std::min(width, frame.Left + frame.Width);
		if (left < right)
			std::memset(bits + (size_t)y * canvas->BytesPerRow() + 4 * (size_t)left, 0,
				4 * (size_t)(right - left));
	}
}

// Passes over a frame's image data without decoding it.
bool skip_frame(GifFileType* gif)
{
	int codeSize = 0;
	GifByteType* block = nullptr;
	if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
		return false;
	while (block != nullptr) {
		if (DGifGetCodeNext(gif, &block) != GIF_OK)
			return false;
	}
	return true;
}

ImageError damaged_gif(const GifSource& source, const std::string& what)
{
	if (source.tooLong)
		return ImageError(what + ": GIF file longer than " + std::to_string(kMaxGifBytes >> 20)
			+ " MiB, more than any image the host accepts");
	return ImageError(what + ": damaged GIF file");
}

}  // namespace

DecodedImage read_gif(FILE* file, const std::string& what, int page)
{
	GifSource source{file};
	OpenGif open(&source);
	GifFileType* gif = open.Get();
	if (gif == nullptr)
		throw damaged_gif(source, what);
	if (gif->SWidth <= 0 || gif->SHeight <= 0)
		throw damaged_gif(source, what);
	check_image_size(gif->SWidth, gif->SHeight, what);
	int target = page > 0 ? page - 1 : 0;
	DecodedImage image;
	image.pageKind = "frames";
	image.bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, gif->SWidth - 1, gif->SHeight - 1), B_RGB32);
	std::memset(image.bitmap->Bits(), 0, image.bitmap->BitsLength());
	std::unique_ptr<BBitmap> saved;  // the canvas before a frame disposed of by restoring it
	std::unique_ptr<BBitmap> shown;  // the canvas as frame `target` shows it
	std::vector<GifByteType> line;
	FrameControl control;
	int frames = 0;
	GifRecordType record;
	do {
		if (DGifGetRecordType(gif, &record) != GIF_OK)
			throw damaged_gif(source, what);
		if (record == EXTENSION_RECORD_TYPE) {
			int code = 0;
			GifByteType* block = nullptr;
			if (DGifGetExtension(gif, &code, &block) != GIF_OK)
				throw damaged_gif(source, what);
			if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
				control.disposal = (block[1] >> 2) & 7;
				control.transparent = (block[1] & 1) ? block[4] : NO_TRANSPARENT_COLOR;
			}
			while (block != nullptr) {
				if (DGifGetExtensionNext(gif, &block) != GIF_OK)
					throw damaged_gif(source, what);
			}
		} else if (record == IMAGE_DESC_RECORD_TYPE) {
			if (DGifGetImageDesc(gif) != GIF_OK)
				throw damaged_gif(source, what);
			if (++frames > kMaxGifFrames)
				throw ImageError(
					what + ": GIF of more than " + std::to_string(kMaxGifFrames) + " frames");
			if (frames - 1 > target) {
				if (!skip_frame(gif))
					throw damaged_gif(source, what);
			} else {
				BBitmap* canvas = image.bitmap.get();
				if (control.disposal == DISPOSE_PREVIOUS && frames - 1 < target)
					saved = std::make_unique<BBitmap>(canvas);
				if (!draw_frame(gif, control, canvas, &line))
					throw damaged_gif(source, what);
				if (frames - 1 == target) {
					shown = std::move(image.bitmap);
				} else if (control.disposal == DISPOSE_BACKGROUND) {
					clear_frame(gif->Image, canvas);
				} else if (control.disposal == DISPOSE_PREVIOUS && saved != nullptr) {
					image.bitmap = std::move(saved);
				}
			}
			control = FrameControl();
		}
	} while (record != TERMINATE_RECORD_TYPE);
	if (frames == 0)
		throw damaged_gif(source, what);
	check_page(page, frames, "frames", what);
	image.bitmap = std::move(shown);
	image.pageCount = frames;
	image.page = target;
	return image;
}

}  // namespace imageio
