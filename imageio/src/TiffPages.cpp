#include <TiffPages.h>

#include <ImageCodecs.h>
#include <ImageErrors.h>

namespace imageio {

int choose_tiff_page(TIFF* tiff, int page, const std::string& what)
{
	// libtiff counts the chain of directories, and stops at a loop in it.
	int count = (int)TIFFNumberOfDirectories(tiff);
	if (count < 1)
		count = 1;
	check_page(page, count, "pages", what);
	if (page > 1 && !TIFFSetDirectory(tiff, (tdir_t)(page - 1)))
		throw ImageError(
			what + ": damaged TIFF file (page " + std::to_string(page) + " cannot be read)");
	return count;
}

}  // namespace imageio
