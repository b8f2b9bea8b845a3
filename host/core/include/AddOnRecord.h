// One add-on as a record, the same for `list --json`, `describe --json`, the page and Python:
//
//   file         "Reducer": the name `run` takes (the shared object's name, no extension)
//   path         the shared object
//   label        the exported menu label
//   help         the exported help text, as the add-on has it
//   summary      the host's own line of what the add-on does (AddOnSummary.h)
//   category     "COLOR_ADD_ON", ...; category_code its number
//   version      the interface version
//   name         the manipulator's ReturnName()
//   interactive  true for a configuration view; kind "interactive" or "one-shot"
//   dialog_help  an interactive add-on's ReturnHelpString(), else null
//   controls     an interactive add-on's controls, each {label, kind, values, shown}, else []
//
// An add-on that does not load is {file, path, error}. Fields are only ever added.
#ifndef HOST_ADD_ON_RECORD_H
#define HOST_ADD_ON_RECORD_H

#include <AddOnDescription.h>
#include <AddOnLoader.h>

#include <nlohmann/json.hpp>

#include <string>

namespace host {

// The record of `addOn` with what `description` tells of its manipulator.
nlohmann::json add_on_record(const AddOn& addOn, const AddOnDescription& description);

// The record of the add-on file at `path` that did not load, or made no manipulator.
nlohmann::json failed_add_on_record(const std::string& path, const std::string& error);

// A control as the records hold it.
nlohmann::json control_record(const ControlDescription& control);

}  // namespace host

#endif
