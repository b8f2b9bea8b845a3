// The module's arguments that are arrays, paths and layouts, turned into what the host takes,
// and bitmaps turned back into arrays. Every call here needs the interpreter's lock, except
// where it says it releases it.
#ifndef PYHOST_ARRAY_ARGUMENTS_H
#define PYHOST_ARRAY_ARGUMENTS_H

#include "ArrayBitmap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

namespace pyhost {

// A path given as str, bytes or os.PathLike, as the file system takes it.
std::string path_text(pybind11::handle path);
// The folder of addons_folder=, or "" for None.
std::string folder_text(const pybind11::object& folder);
// The name of the type of `value`, for messages.
std::string type_name(pybind11::handle value);

// The layout that channels= names ("RGBA", "RGB", "BGRA" or "L", case ignored); none for
// None, where the array's shape tells. Throws ValueError for another name.
std::optional<Layout> layout_argument(const pybind11::object& channels);

// The pixels of an image array where they lie: uint8 of height x width x 4 (RGBA, or BGRA
// when asked), x 3 (RGB) or height x width (gray), in any memory layout. `asked` is the layout
// of channels=, none to take it from the shape. Keeps the array in `*kept`. Throws TypeError or
// ValueError naming `what`, with the call that works where there is one.
PixelView image_view(const pybind11::object& value, const char* what, std::optional<Layout> asked,
	pybind11::array* kept);

// The pixels of a selection array: height x width of bool or uint8 (gray levels), or an RGB
// or RGBA image, of `height` x `width` pixels. Throws TypeError or ValueError.
PixelView mask_view(const pybind11::object& value, int64 height, int64 width,
	pybind11::array* kept);

// The array out= names, for a result of the image's size and layout.
struct OutArray {
	bool given = false;  // false for out=None
	pybind11::array array;
	PixelTarget target;
	// Rows of the bitmaps' own bytes: the layer can be this memory itself.
	bool bitmapMemory = false;
};

// Checks out= (None, or a writable uint8 array of the image's shape) against the image's view.
// Throws TypeError or ValueError.
OutArray out_array(const pybind11::object& out, const PixelView& image);

// A bitmap over the memory of `out` holding the image's pixels, for the add-on to work in
// place: the image is copied in unless it is `out` itself. Throws ValueError when the two
// share memory otherwise. Releases the interpreter's lock while pixels move.
std::unique_ptr<BBitmap> layer_in(const OutArray& out, const PixelView& image,
	const pybind11::array& imageArray);

// The result in `layout`: a new array, or with 4 channels the bitmap's own memory (its bytes
// turned to RGBA where they are for RGBA). `what` names the result in messages. Throws
// ValueError when a gray array cannot hold it. Releases the interpreter's lock while pixels
// move.
pybind11::array array_of(std::unique_ptr<BBitmap> bitmap, Layout layout, const std::string& what);

// The result written into `out` (nothing to do when the layer was its memory); returns `out`.
pybind11::array write_out(std::unique_ptr<BBitmap> bitmap, const OutArray& out,
	const std::string& what);

}  // namespace pyhost

#endif
