// Where a paint plug-in finds its add-ons, and the names it offers them under.
#include <PaintAddOns.h>

#include <AddOnCatalog.h>

#include <AddOnTypes.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace paint {

namespace {

const char* const kAddOnsFromPlugInFolder = "/../../add-ons";

// The part before the last slash, or "." for a bare file name.
std::string folder_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

// realpath allocates its answer, which is freed here; for a path it cannot resolve it gives null,
// and the path is returned as it came.
std::string resolved(const std::string& path)
{
	char* real = realpath(path.c_str(), nullptr);
	std::string result = real != nullptr ? real : path;
	std::free(real);
	return result;
}

}  // namespace

std::string running_executable()
{
	char path[PATH_MAX];
	// readlink writes no terminating zero, so the string is built from the returned length.
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return ".";
	return std::string(path, length);
}

// The executable is resolved first, so a symbolic link to the plug-in leads to its real install.
// For /opt/bin/gimp/blur/blur the folder is /opt/bin/gimp/blur, and the result /opt/bin/add-ons.
std::string plug_in_add_on_folder(const std::string& executable)
{
	return resolved(folder_of(resolved(executable)) + kAddOnsFromPlugInFolder);
}

std::vector<std::string> plug_in_add_on_folders(const std::string& own)
{
	return host::add_on_folders("", own);
}

// A file that does not load stays in the list with its error, so the caller can tell of it.
std::vector<OfferedAddOn> offered_add_ons(const std::vector<std::string>& folders)
{
	std::vector<OfferedAddOn> offered;
	for (const std::string& path : host::list_add_on_files(folders)) {
		OfferedAddOn entry;
		entry.path = path;
		entry.addOn = host::load_add_on(path, &entry.error);
		offered.push_back(std::move(entry));
	}
	return offered;
}

std::string lower_case_name(const host::AddOn& addOn)
{
	std::string name = addOn.FileName();
	// tolower is undefined for negative values, which a plain char above 127 may be; hence the
	// cast.
	for (char& letter : name)
		letter = (char)std::tolower((unsigned char)letter);
	return name;
}

std::string category_menu_name(int32 category)
{
	switch (category) {
		case COLOR_ADD_ON:
			return "Colour";
		case EDGE_FILTER_ADD_ON:
			return "Edges and filters";
		case GEOMETRIC_ADD_ON:
			return "Geometry";
		case GENERATOR_ADD_ON:
			return "Generators";
		default:
			return "Other";
	}
}

}  // namespace paint
