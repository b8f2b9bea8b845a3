#include "TiffPages.h"

#include <ImageCodecs.h>
#include <ImageErrors.h>

namespace imageio {

int choose_tiff_page(TIFF* tiff, int page, const std::string& what, std::string* warning)
{
	// libtiff counts the chain of directories, and stops at a loop in it or at a directory it
	// cannot read.
	int count = (int)TIFFNumberOfDirectories(tiff);
	if (count < 1)
		count = 1;
	check_page(page, count, "pages", what);
	// A last directory that still points on means the next one could not be read: the file
	// is cut short (or its chain damaged) there.
	if (count > 1 && TIFFSetDirectory(tiff, (tdir_t)(count - 1)) && !TIFFLastDirectory(tiff)) {
		*warning = "the directory after page " + std::to_string(count)
			+ " cannot be read (the file is cut short or damaged there); " + std::to_string(count)
			+ " pages read";
	}
	int wanted = page > 1 ? page - 1 : 0;
	if (!TIFFSetDirectory(tiff, (tdir_t)wanted)) {
		throw ImageError(
			what + ": damaged TIFF file (page " + std::to_string(wanted + 1) + " cannot be read)");
	}
	return count;
}

}  // namespace imageio
