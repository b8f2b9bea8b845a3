/*
 * Checks the Python objects given as images, selections and output arrays, and moves pixels
 * between numpy memory and 32-bit bitmaps. An image or mask becomes a PixelView, which points into
 * the array without copying, so the array is handed back beside it and must be kept as long as the
 * view. out_array relies on a view that image_view has checked, and layer_in on an OutArray whose
 * bitmapMemory is true. After the run, array_of makes a new array from the bitmap, while write_out
 * delivers the result in the caller's.
 */
#include "ArrayArguments.h"

#include <HostErrors.h>
#include <ImageCodecs.h>
#include <ImageErrors.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace py = pybind11;

namespace pyhost {

namespace {

// Writes the shape as Python would: (4, 5), (5,) for one axis and () for none.
std::string shape_text(const py::array& array)
{
	std::string text = "(";
	for (py::ssize_t i = 0; i < array.ndim(); i++)
		text += (i > 0 ? ", " : "") + std::to_string(array.shape(i));
	if (array.ndim() == 1)
		text += ",";
	return text + ")";
}

std::string dtype_text(const py::array& array)
{
	return py::str(array.dtype()).cast<std::string>();
}

// bool has kind 'b' and int8 kind 'i', so both are refused although they are one byte wide.
bool is_byte(const py::array& array)
{
	return array.dtype().kind() == 'u' && array.dtype().itemsize() == 1;
}

const char* layout_name(Layout layout)
{
	switch (layout) {
		case Layout::kRgba:
			return "RGBA";
		case Layout::kRgb:
			return "RGB";
		case Layout::kBgra:
			return "BGRA";
		default:
			return "L";
	}
}

// The shape a layout takes, for messages.
std::string layout_shape(Layout layout)
{
	return layout == Layout::kGray ? "height x width"
								   : "height x width x " + std::to_string(channel_count(layout));
}

// The layout of an array of this shape, when channels= names none; none for another shape.
std::optional<Layout> layout_of_shape(const py::array& array)
{
	if (array.ndim() == 2)
		return Layout::kGray;
	// Four channels are taken as RGBA; a shape cannot tell BGRA, which has to be named in
	// channels=.
	if (array.ndim() == 3 && array.shape(2) == 4)
		return Layout::kRgba;
	if (array.ndim() == 3 && array.shape(2) == 3)
		return Layout::kRgb;
	return std::nullopt;
}

bool fits_layout(const py::array& array, Layout layout)
{
	if (layout == Layout::kGray)
		return array.ndim() == 2;
	return array.ndim() == 3 && array.shape(2) == channel_count(layout);
}

// Accepts a numpy array only and converts nothing: a list turned into an array would be a copy,
// and a result written to such an out would never reach the caller.
py::array array_argument(const py::object& value, const char* what)
{
	if (!py::isinstance<py::array>(value))
		throw py::type_error(std::string(what) + " must be a numpy array, not " + type_name(value));
	return py::reinterpret_borrow<py::array>(value);
}

void check_size(const PixelView& view, const char* what, const py::array& array)
{
	if (view.height < 1 || view.width < 1)
		throw py::value_error(std::string(what) + " has no pixels: shape " + shape_text(array));
	// The sides are tested before the product, so it is formed only from sides within
	// kMaxImageSide.
	if (view.width > imageio::kMaxImageSide || view.height > imageio::kMaxImageSide
		|| view.width * view.height > imageio::kMaxImagePixels) {
		throw py::value_error(std::string(what) + " of " + std::to_string(view.width) + " x "
			+ std::to_string(view.height) + " pixels is beyond the limit of "
			+ std::to_string(imageio::kMaxImageSide) + " pixels a side and "
			+ std::to_string(imageio::kMaxImagePixels) + " pixels");
	}
}

// Needs an array that already fits `layout`, since a colour layout reads a third axis. Strides are
// in bytes and may be negative, so slices and flipped arrays work without a copy; data is the
// first element, not necessarily the lowest address.
PixelView view_of(const py::array& array, Layout layout)
{
	PixelView view;
	view.height = array.shape(0);
	view.width = array.shape(1);
	view.layout = layout;
	view.rowStride = array.strides(0);
	view.pixelStride = array.strides(1);
	view.channelStride = layout == Layout::kGray ? 0 : array.strides(2);
	view.boolean = array.dtype().kind() == 'b';
	view.data = static_cast<const uint8*>(array.data());
	return view;
}

// The first and one past the last byte that an array's elements occupy.
std::pair<const uint8*, const uint8*> byte_range(const py::array& array)
{
	const uint8* low = static_cast<const uint8*>(array.data());
	const uint8* high = low + array.itemsize();
	// A negative stride extends the range downwards. For a flipped 3 x 4 uint8 array with strides
	// (-4, 1) and data at p, the rows reach -8 and the columns +3, which gives p - 8 to p + 4, 12
	// bytes. An empty axis would give a wrong reach, so callers must pass arrays that have pixels.
	for (py::ssize_t i = 0; i < array.ndim(); i++) {
		py::ssize_t reach = (array.shape(i) - 1) * array.strides(i);
		(reach < 0 ? low : high) += reach;
	}
	return {low, high};
}

bool same_array_memory(const py::array& a, const py::array& b)
{
	if (a.data() != b.data() || a.ndim() != b.ndim())
		return false;
	for (py::ssize_t i = 0; i < a.ndim(); i++) {
		if (a.shape(i) != b.shape(i) || a.strides(i) != b.strides(i))
			return false;
	}
	return true;
}

// Compares whole ranges, so arrays that interleave without sharing a byte count as overlapping;
// arrays that only touch end to end do not.
bool overlaps(const py::array& a, const py::array& b)
{
	auto [aLow, aHigh] = byte_range(a);
	auto [bLow, bHigh] = byte_range(b);
	return aLow < bHigh && bLow < aHigh;
}

// A gray array holds only a gray, opaque result: anything else would be lost in it.
void check_gray(const BBitmap& bitmap, Layout layout, const std::string& what)
{
	if (layout == Layout::kGray && !imageio::is_gray_bitmap(bitmap, true)) {
		throw py::value_error(what
			+ " is not gray and a gray array cannot hold it; pass the image as RGB "
			  "(numpy.dstack([image] * 3)) for a result in colour");
	}
}

}  // namespace

std::string path_text(py::handle path)
{
	py::object os = py::module_::import("os");
	// fspath takes str, bytes or a path object and raises TypeError for anything else; fsdecode
	// then turns bytes into str.
	return os.attr("fsdecode")(os.attr("fspath")(path)).cast<std::string>();
}

std::string folder_text(const py::object& folder)
{
	return folder.is_none() ? std::string() : path_text(folder);
}

std::string type_name(py::handle value)
{
	return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

std::optional<Layout> layout_argument(const py::object& channels)
{
	if (channels.is_none())
		return std::nullopt;
	if (!py::isinstance<py::str>(channels)) {
		throw py::type_error(
			"channels must be \"RGBA\", \"RGB\", \"BGRA\" or \"L\", not " + type_name(channels));
	}
	std::string name = channels.cast<std::string>();
	// Lets "bgra" match as "BGRA". The character goes in as unsigned because toupper is undefined
	// for most negative values.
	std::transform(name.begin(), name.end(), name.begin(),
		[](unsigned char c) { return (char)std::toupper(c); });
	for (Layout layout : {Layout::kRgba, Layout::kRgb, Layout::kBgra, Layout::kGray}) {
		if (name == layout_name(layout))
			return layout;
	}
	throw py::value_error("channels takes \"RGBA\", \"RGB\", \"BGRA\" or \"L\" (gray), not "
		+ py::repr(channels).cast<std::string>());
}

PixelView image_view(const py::object& value, const char* what, std::optional<Layout> asked,
	py::array* kept)
{
	py::array array = array_argument(value, what);
	std::optional<Layout> layout = asked.has_value() ? asked : layout_of_shape(array);
	if (!is_byte(array) || !layout.has_value() || !fits_layout(array, *layout)) {
		std::string wanted = asked.has_value()
			? "with channels=\"" + std::string(layout_name(*asked)) + "\" an array of "
				+ layout_shape(*asked) + " of uint8"
			: "an array of height x width x 4 (RGBA), x 3 (RGB) or height x width (gray) of uint8";
		std::string hint;
		// The type is looked at before the shape, so a float array gets the scaling hint even when
		// its shape is wrong too. Channels come last: channels="L" with shape (4, 4, 3) is told to
		// leave channels out, as that shape reads as RGB.
		if (!is_byte(array) && array.dtype().kind() == 'f')
			hint = "; for levels 0 to 1 pass (image * 255).round().astype(numpy.uint8)";
		else if (!is_byte(array))
			hint = "; pass image.astype(numpy.uint8) for levels 0 to 255";
		else if (asked.has_value() && layout_of_shape(array).has_value())
			hint = std::string("; leave channels out for an array of shape ") + shape_text(array);
		throw py::value_error(std::string(what) + " must be " + wanted + ", not one of shape "
			+ shape_text(array) + " and dtype " + dtype_text(array) + hint);
	}
	PixelView view = view_of(array, *layout);
	check_size(view, what, array);
	*kept = array;
	return view;
}

PixelView mask_view(const py::object& value, int64 height, int64 width, py::array* kept)
{
	py::array array = array_argument(value, "selection");
	bool isBool = array.dtype().kind() == 'b';
	std::optional<Layout> layout = layout_of_shape(array);
	// A bool mask must be two-dimensional; a colour mask is read as RGBA or RGB whatever channels=
	// says of the image.
	if (!layout.has_value() || !(is_byte(array) || (isBool && *layout == Layout::kGray))) {
		throw py::value_error("selection must be an array of height x width (bool or uint8), or "
							  "height x width x 3 or x 4 of uint8, not one of shape "
			+ shape_text(array) + " and dtype " + dtype_text(array));
	}
	PixelView view = view_of(array, *layout);
	// Equality with the image, whose size image_view has checked, also keeps the mask within the
	// size limits.
	if (view.height != height || view.width != width) {
		throw py::value_error("selection of " + std::to_string(view.width) + " x "
			+ std::to_string(view.height) + " pixels does not fit the image of "
			+ std::to_string(width) + " x " + std::to_string(height) + " pixels");
	}
	*kept = array;
	return view;
}

OutArray out_array(const py::object& out, const PixelView& image)
{
	OutArray given;
	if (out.is_none())
		return given;
	py::array array = array_argument(out, "out");
	bool fits = is_byte(array) && fits_layout(array, image.layout) && array.shape(0) == image.height
		&& array.shape(1) == image.width;
	if (!fits) {
		throw py::value_error("out must be an array of uint8 of the image's shape ("
			+ std::to_string(image.height) + ", " + std::to_string(image.width)
			+ (image.layout == Layout::kGray ? std::string()
											 : ", " + std::to_string(channel_count(image.layout)))
			+ "), not one of shape " + shape_text(array) + " and dtype " + dtype_text(array));
	}
	if (!array.writeable())
		throw py::value_error("out is a read-only array; pass a writable one");
	given.given = true;
	given.array = array;
	given.target.data = static_cast<uint8*>(array.mutable_data());
	given.target.layout = image.layout;
	given.target.rowStride = array.strides(0);
	given.target.pixelStride = array.strides(1);
	given.target.channelStride = image.layout == Layout::kGray ? 0 : array.strides(2);
	PixelView asView = view_of(array, image.layout);
	given.bitmapMemory = asView.IsBitmapMemory();
	return given;
}

std::unique_ptr<BBitmap> layer_in(const OutArray& out, const PixelView& image,
	const py::array& imageArray)
{
	// Only an identical start, shape and strides counts as working in place; with any other
	// overlap the copy below could overwrite image pixels not yet read.
	bool inPlace = same_array_memory(out.array, imageArray);
	if (!inPlace && overlaps(out.array, imageArray)) {
		throw py::value_error("out shares memory with image without being image itself; pass "
							  "out=image to work in place, or arrays apart");
	}
	// BRect edges are inclusive, so 640 pixels run from 0 to 639.
	auto layer = std::make_unique<BBitmap>(out.target.data, (int32)(4 * image.width),
		BRect(0, 0, (float)(image.width - 1), (float)(image.height - 1)), B_RGB32);
	if (!inPlace) {
		py::gil_scoped_release released;
		copy_into_bitmap(image, layer.get());
	}
	return layer;
}

py::array array_of(std::unique_ptr<BBitmap> bitmap, Layout layout, const std::string& what)
{
	if (!bitmap->IsValid() || bytes_per_pixel(bitmap->ColorSpace()) != 4)
		throw host::RunError(what + " is not a 32-bit bitmap");
	py::ssize_t height = bitmap->Bounds().IntegerHeight() + 1;
	py::ssize_t width = bitmap->Bounds().IntegerWidth() + 1;
	// The array below is made without strides and so assumes packed rows: 5 pixels need exactly 20
	// bytes a row, and a padded bitmap takes the copying path instead.
	bool unpadded = bitmap->BytesPerRow() == 4 * width;
	if (channel_count(layout) == 4 && unpadded) {
		if (layout == Layout::kRgba) {
			py::gil_scoped_release released;
			rgba_in_place(*bitmap);
		}
		// Read before release(), which empties the unique_ptr. The capsule then owns the bitmap
		// and deletes it once no array refers to it.
		uint8* data = static_cast<uint8*>(bitmap->Bits());
		py::capsule owner(bitmap.release(), [](void* kept) { delete static_cast<BBitmap*>(kept); });
		return py::array_t<uint8>({height, width, (py::ssize_t)4}, data, owner);
	}
	check_gray(*bitmap, layout, what);
	std::vector<py::ssize_t> shape = {height, width};
	if (layout != Layout::kGray)
		shape.push_back(channel_count(layout));
	py::array_t<uint8> array(shape);
	PixelTarget target;
	target.data = array.mutable_data();
	target.layout = layout;
	target.rowStride = array.strides(0);
	target.pixelStride = array.strides(1);
	target.channelStride = layout == Layout::kGray ? 0 : 1;
	{
		py::gil_scoped_release released;
		pixels_from_bitmap(*bitmap, target);
	}
	return std::move(array);
}

py::array write_out(std::unique_ptr<BBitmap> bitmap, const OutArray& out, const std::string& what)
{
	// The add-on's result is still in out's memory, so there is nothing to convert.
	if (bitmap->Bits() == out.target.data)
		return out.array;
	// Unlike array_of, which takes the size from the bitmap, this has a fixed array to fill, so a
	// result of another size is refused.
	if (!bitmap->IsValid() || bytes_per_pixel(bitmap->ColorSpace()) != 4
		|| bitmap->Bounds().IntegerHeight() + 1 != out.array.shape(0)
		|| bitmap->Bounds().IntegerWidth() + 1 != out.array.shape(1)) {
		throw host::RunError(what + " is not a 32-bit bitmap of the image's size");
	}
	check_gray(*bitmap, out.target.layout, what);
	py::gil_scoped_release released;
	pixels_from_bitmap(*bitmap, out.target);
	return out.array;
}

}  // namespace pyhost
