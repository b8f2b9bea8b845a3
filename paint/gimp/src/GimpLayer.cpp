// A GIMP drawable as the paint host's layer. Pixels are read in a working format of 8 bits a
// sample (R'G'B'A, or Y'A for a gray image, so that gray levels pass exactly) and written back
// through babl in the drawable's own format; pixels the add-on left as they were keep their
// own values, so that a 16-bit or float layer loses nothing outside the change.
#include "GimpLayer.h"

#include <HostErrors.h>

#include <cstring>
#include <memory>

namespace paint {

namespace {

const int32 kBytesPerPixel = 4;
const int32 kGrayBytesPerPixel = 2;
const uint8 kOpaque = 255;
// The selection's level from which a pixel is in the host's mask. GIMP blends the result by
// the selection's own level as it merges the shadow buffer, so every pixel it touches at all
// is given to the add-on.
const uint8 kSelectedLevel = 1;

struct BufferUnref {
	void operator()(GeglBuffer* buffer) const { g_object_unref(buffer); }
};
typedef std::unique_ptr<GeglBuffer, BufferUnref> Buffer;

const Babl* working_format(bool gray)
{
	return babl_format(gray ? "Y'A u8" : "R'G'B'A u8");
}

int32 working_bytes(bool gray)
{
	return gray ? kGrayBytesPerPixel : kBytesPerPixel;
}

// The drawable's pixels in `format`, rows packed.
std::vector<uint8> read_pixels(gint32 drawable, const Babl* format, int32 width, int32 height)
{
	Buffer buffer(gimp_drawable_get_buffer(drawable));
	std::vector<uint8> pixels((size_t)width * height * babl_format_get_bytes_per_pixel(format));
	GeglRectangle all = {0, 0, width, height};
	gegl_buffer_get(buffer.get(), &all, 1.0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE,
		GEGL_ABYSS_NONE);
	return pixels;
}

// BGRA from working pixels, and back; a gray result must be gray.
std::vector<uint8> bgra_from_working(const std::vector<uint8>& working, bool gray)
{
	size_t count = working.size() / working_bytes(gray);
	std::vector<uint8> bgra(count * kBytesPerPixel);
	for (size_t i = 0; i < count; i++) {
		uint8* target = &bgra[i * kBytesPerPixel];
		const uint8* source = &working[i * working_bytes(gray)];
		if (gray) {
			target[0] = target[1] = target[2] = source[0];
			target[3] = source[1];
		} else {
			target[0] = source[2];
			target[1] = source[1];
			target[2] = source[0];
			target[3] = source[3];
		}
	}
	return bgra;
}

// The working pixels of `bgra`; false for a gray image when a pixel has colour.
bool working_from_bgra(const std::vector<uint8>& bgra, bool gray, std::vector<uint8>* working)
{
	size_t count = bgra.size() / kBytesPerPixel;
	working->resize(count * working_bytes(gray));
	for (size_t i = 0; i < count; i++) {
		const uint8* source = &bgra[i * kBytesPerPixel];
		uint8* target = &(*working)[i * working_bytes(gray)];
		if (gray) {
			if (source[0] != source[1] || source[1] != source[2])
				return false;
			target[0] = source[0];
			target[1] = source[3];
		} else {
			target[0] = source[2];
			target[1] = source[1];
			target[2] = source[0];
			target[3] = source[3];
		}
	}
	return true;
}

// True when every pixel of `after` equals `before`'s, alpha left out when `alpha` is false.
bool same_pixels(const std::vector<uint8>& before, const std::vector<uint8>& after, int32 bytes,
	bool alpha)
{
	int32 compared = alpha ? bytes : bytes - 1;
	for (size_t i = 0; i < before.size(); i += bytes) {
		if (std::memcmp(&before[i], &after[i], compared) != 0)
			return false;
	}
	return true;
}

std::string refusal(gint32 image, const std::string& label)
{
	if (gimp_image_base_type(image) == GIMP_INDEXED) {
		return "an indexed image holds only its palette's colours and " + label
			+ "'s result has others; change the image to RGB (Image > Mode > RGB) first";
	}
	if (gimp_image_base_type(image) == GIMP_GRAY) {
		return "a gray image cannot hold the colours of " + label
			+ "'s result; change the image to RGB (Image > Mode > RGB) first";
	}
	return "the layer's format cannot hold " + label + "'s result";
}

}  // namespace

GimpLayer::GimpLayer(gint32 image, gint32 drawable, const std::string& label)
	: fImage(image),
	  fDrawable(drawable),
	  fGray(gimp_drawable_is_gray(drawable)),
	  fLabel(label)
{
}

LayerPixels GimpLayer::ReadLayer()
{
	LayerPixels layer;
	layer.width = gimp_drawable_width(fDrawable);
	layer.height = gimp_drawable_height(fDrawable);
	gimp_drawable_offsets(fDrawable, &layer.x, &layer.y);
	layer.bgra =
		bgra_from_working(read_pixels(fDrawable, working_format(fGray), layer.width, layer.height),
			fGray);
	return layer;
}

std::vector<uint8> GimpLayer::ReadSelection()
{
	if (gimp_selection_is_empty(fImage))
		return {};
	gint32 x, y;
	gimp_drawable_offsets(fDrawable, &x, &y);
	GeglRectangle area = {x, y, gimp_drawable_width(fDrawable), gimp_drawable_height(fDrawable)};
	Buffer buffer(gimp_drawable_get_buffer(gimp_image_get_selection(fImage)));
	std::vector<uint8> mask((size_t)area.width * area.height);
	gegl_buffer_get(buffer.get(), &area, 1.0, babl_format("Y u8"), mask.data(), GEGL_AUTO_ROWSTRIDE,
		GEGL_ABYSS_NONE);
	for (uint8& level : mask)
		level = level >= kSelectedLevel ? kOpaque : 0;
	return mask;
}

void GimpLayer::WriteResult(const LayerPixels& result)
{
	int32 width = gimp_drawable_width(fDrawable), height = gimp_drawable_height(fDrawable);
	if (result.width != width || result.height != height)
		throw host::RunError("the result is not of the layer's size");
	const Babl* working = working_format(fGray);
	const Babl* native = gimp_drawable_get_format(fDrawable);
	int32 workingBytes = working_bytes(fGray);
	int32 nativeBytes = babl_format_get_bytes_per_pixel(native);
	size_t count = (size_t)width * height;

	std::vector<uint8> written;
	if (!working_from_bgra(result.bgra, fGray, &written))
		throw host::RunError(refusal(fImage, fLabel));
	std::vector<uint8> converted(count * nativeBytes);
	babl_process(babl_fish(working, native), written.data(), converted.data(), count);
	// An RGB drawable holds every 8-bit colour at any precision; a gray or indexed one may not.
	if (gimp_image_base_type(fImage) != GIMP_RGB) {
		std::vector<uint8> back(count * workingBytes);
		babl_process(babl_fish(native, working), converted.data(), back.data(), count);
		if (!same_pixels(written, back, workingBytes, gimp_drawable_has_alpha(fDrawable)))
			throw host::RunError(refusal(fImage, fLabel));
	}

	// Pixels the add-on did not change keep the drawable's own values, at its own precision;
	// at 8 bits they come back as they were.
	if (gimp_image_get_precision(fImage) != GIMP_PRECISION_U8_GAMMA) {
		std::vector<uint8> before;
		if (fRead.size() != count * kBytesPerPixel || !working_from_bgra(fRead, fGray, &before))
			before = read_pixels(fDrawable, working, width, height);
		std::vector<uint8> original = read_pixels(fDrawable, native, width, height);
		for (size_t i = 0; i < count; i++) {
			if (std::memcmp(&before[i * workingBytes], &written[i * workingBytes], workingBytes)
				== 0)
				std::memcpy(&converted[i * nativeBytes], &original[i * nativeBytes], nativeBytes);
		}
	}

	gimp_image_undo_group_start(fImage);
	{
		Buffer shadow(gimp_drawable_get_shadow_buffer(fDrawable));
		GeglRectangle all = {0, 0, width, height};
		gegl_buffer_set(shadow.get(), &all, 0, native, converted.data(), GEGL_AUTO_ROWSTRIDE);
		gegl_buffer_flush(shadow.get());
	}
	// GIMP blends the shadow with the selection, as its own filters' results are.
	gimp_drawable_merge_shadow(fDrawable, TRUE);
	gimp_drawable_free_shadow(fDrawable);
	gimp_drawable_update(fDrawable, 0, 0, width, height);
	gimp_image_undo_group_end(fImage);
}

void GimpLayer::ShowProgress(float fraction)
{
	gimp_progress_update(fraction);
}

void GimpLayer::ShowMessage(const std::string& text)
{
	if (fMessage.empty())
		fMessage = text;
}

}  // namespace paint
