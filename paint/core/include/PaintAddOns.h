// The add-ons a paint program's plug-in offers: found in ADDON_HOST_ADDONS and in the folder
// of the plug-in's own install, through the host's catalogue, with the names and menus the
// programs show them under.
#ifndef PAINT_PAINT_ADD_ONS_H
#define PAINT_PAINT_ADD_ONS_H

#include <AddOnLoader.h>

#include <memory>
#include <string>
#include <vector>

namespace paint {

// The add-on folder of a plug-in whose executable lies at `executable`: two folders up from
// the plug-in's own folder, `add-ons` (PREFIX/lib/addon-host/add-ons beside
// PREFIX/lib/addon-host/gimp/NAME/NAME; BUILD/bin/add-ons beside BUILD/bin/gimp/NAME/NAME).
std::string plug_in_add_on_folder(const std::string& executable);

// The running program's executable, its symbolic links resolved.
std::string running_executable();

// The folders searched: ADDON_HOST_ADDONS's, then `own`.
std::vector<std::string> plug_in_add_on_folders(const std::string& own);

// One add-on file found: the add-on, or why it does not load.
struct OfferedAddOn {
	std::string path;
	std::unique_ptr<host::AddOn> addOn;
	std::string error;
};

// Every add-on file of `folders` (a name found in an earlier folder left out), loaded.
std::vector<OfferedAddOn> offered_add_ons(const std::vector<std::string>& folders);

// The add-on's file name in lower case ("grayscale"), which the program's procedure is named by.
std::string lower_case_name(const host::AddOn& addOn);

// The menu a category's add-ons are listed in: "Colour", "Edges and filters", "Geometry",
// "Generators", or "Other".
std::string category_menu_name(int32 category);

}  // namespace paint

#endif
