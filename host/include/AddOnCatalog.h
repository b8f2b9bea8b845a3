// Finding add-ons: the folder they are in and the one a name on the command line means.
#ifndef HOST_ADD_ON_CATALOG_H
#define HOST_ADD_ON_CATALOG_H

#include <AddOnLoader.h>

#include <memory>
#include <string>

namespace host {

// The add-on folder beside the running program: <program folder>/add-ons.
std::string default_add_on_folder();

// Loads the add-on that `request` names: a path to a shared object, or, among the add-ons of
// `folder`, a file name without extension (case ignored), a menu label or a ReturnName().
// Throws AddOnError when none matches or the one named does not load.
std::unique_ptr<AddOn> find_add_on(const std::string& request, const std::string& folder);

// The manipulator's ReturnName(), from a manipulator made for a 1 x 1 bitmap.
std::string manipulator_name(const AddOn& addOn);

}  // namespace host

#endif
