// Where the module finds add-ons, and the add-ons it has loaded. Add-ons are loaded once and
// kept for the life of the process, so that a manipulator never outlives its shared object and
// threads share one loaded copy.
#ifndef PYHOST_ADD_ON_FOLDERS_H
#define PYHOST_ADD_ON_FOLDERS_H

#include <AddOnLoader.h>

#include <string>
#include <vector>

namespace pyhost {

// The folders searched, in order: `given` alone when it is not empty; else each folder of
// ADDON_HOST_ADDONS, then the module's own: the installed add-on folder when the module is
// installed (<prefix>/lib/addon-host/add-ons beside <prefix>/lib/python3/dist-packages), else
// the add-on folder of the build it was built in.
std::vector<std::string> add_on_folders(const std::string& given);

// The add-on that `request` names among the add-ons of `folders`, found by host::find_add_on
// as the command line finds it (a path, a file name in an earlier folder first, then a menu
// label or a manipulator name) and kept. Throws host::AddOnError when none matches or the one
// named does not load. Safe from any thread.
const host::AddOn& find_add_on(const std::string& request, const std::vector<std::string>& folders);

// One add-on file of a folder: the add-on, or why it does not load.
struct ListedAddOn {
	std::string path;
	const host::AddOn* addOn = nullptr;
	std::string error;
};

// Every add-on file of `folders` (host::list_add_on_files), each loaded once. Safe from
// any thread.
std::vector<ListedAddOn> list_add_ons(const std::vector<std::string>& folders);

}  // namespace pyhost

#endif
