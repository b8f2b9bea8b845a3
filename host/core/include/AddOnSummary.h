// The host's own line of what each add-on does, shown beside the add-on's exported help text
// (which for some add-ons speaks of another tool) in every face: list, describe, completion,
// the man page, the page, Python and the paint programs.
#ifndef HOST_ADD_ON_SUMMARY_H
#define HOST_ADD_ON_SUMMARY_H

#include <AddOnLoader.h>

#include <string>
#include <utility>
#include <vector>

namespace host {

// What the add-on of `fileName` ("Grayscale") does, in one line without a final full stop;
// empty for an add-on the host has no line for.
std::string known_add_on_summary(const std::string& fileName);

// Every add-on the host has a line for, by file name, in file name order.
std::vector<std::pair<std::string, std::string>> known_add_on_summaries();

// The host's line for `addOn`, or its own help text for an add-on the host does not know.
std::string add_on_summary(const AddOn& addOn);

}  // namespace host

#endif
