// The pages of a multi-page TIFF: which directory a read uses.
#ifndef IMAGEIO_TIFF_PAGES_H
#define IMAGEIO_TIFF_PAGES_H

#include <tiffio.h>

#include <string>

namespace imageio {

// Makes page `page` (1-based; 0 the first) the current directory of `tiff` and returns how many
// pages the file has. `warning` gets a line when the chain of directories points past the last
// one that can be read (a file cut inside its last page), else is left alone. Throws
// ImageError naming `what` for a page beyond them or a directory that cannot be read.
int choose_tiff_page(TIFF* tiff, int page, const std::string& what, std::string* warning);

}  // namespace imageio

#endif
