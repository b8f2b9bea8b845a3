// Finding add-ons: the folders they are in and the one a name on the command line means.
#ifndef HOST_ADD_ON_CATALOG_H
#define HOST_ADD_ON_CATALOG_H

#include <AddOnLoader.h>

#include <memory>
#include <string>
#include <vector>

namespace host {

// The environment variable whose folders (a ':' list) are searched before the program's own.
extern const char* const kAddOnPathVariable;

// The running program's own add-on folder: <program folder>/add-ons in the build tree, or
// <program folder>/../lib/addon-host/add-ons where it is installed (the first that is a folder;
// the installed one when neither is).
std::string default_add_on_folder();

// The folders to take add-ons from: `chosen` alone when it is given (--addons), otherwise the
// non-empty entries of ADDON_HOST_ADDONS in order, then `own`, the caller's own folder (the
// program's, or a module's found from where it lies).
std::vector<std::string> add_on_folders(const std::string& chosen,
	const std::string& own = default_add_on_folder());

// The add-on files of every folder, in folder order; a file name already found in an earlier
// folder is left out, as the earlier one is the one a name finds.
std::vector<std::string> list_add_on_files(const std::vector<std::string>& folders);

// The folders as one text for messages: "A", or "A, B and C".
std::string folders_text(const std::vector<std::string>& folders);

// Loads the add-on that `request` names: a path to a shared object, or, among the add-ons of
// `folder`, a file name without extension (case ignored), a menu label or a ReturnName().
// Throws AddOnError when none matches or the one named does not load.
std::unique_ptr<AddOn> find_add_on(const std::string& request, const std::string& folder);
// The same among the add-ons of `folders` (list_add_on_files); a missing folder is an error
// only when none of them is a folder.
std::unique_ptr<AddOn> find_add_on(const std::string& request,
	const std::vector<std::string>& folders);

// The manipulator's ReturnName(), from a manipulator made for a 1 x 1 bitmap.
std::string manipulator_name(const AddOn& addOn);

}  // namespace host

#endif
