/*
 * Turns the host's JSON records of add-ons and controls into Python lists of dicts. The records
 * are gathered as C++ values and pass to Python in one step, so list_addons can load and describe
 * add-ons with the GIL released.
 */
#include "AddOnRecords.h"

#include "AddOnFolders.h"
#include "ArrayArguments.h"

#include <AddOnPrints.h>
#include <AddOnRecord.h>
#include <HostErrors.h>

namespace py = pybind11;

namespace pyhost {

namespace {

// The record as Python's own values: a dict of str, int, bool, None and lists.
py::object python_value(const nlohmann::json& record)
{
	return py::module_::import("json").attr("loads")(record.dump());
}

}  // namespace

py::list controls_list(const std::vector<host::ControlDescription>& controls)
{
	// An explicit array, as a default json is null: with no controls it would dump as "null"
	// instead of "[]".
	nlohmann::json records = nlohmann::json::array();
	for (const host::ControlDescription& control : controls)
		records.push_back(host::control_record(control));
	return python_value(records);
}

py::list list_addons(const py::object& addonsFolder)
{
	std::vector<std::string> folders = add_on_folders(folder_text(addonsFolder));
	nlohmann::json records = nlohmann::json::array();
	{
		py::gil_scoped_release released;
		for (const ListedAddOn& entry : list_add_ons(folders)) {
			if (entry.addOn == nullptr) {
				records.push_back(host::failed_add_on_record(entry.path, entry.error));
				continue;
			}
			try {
				host::CapturedPrints captured(entry.addOn->FileName());
				records.push_back(
					host::add_on_record(*entry.addOn, host::describe_manipulator(*entry.addOn)));
			} catch (const host::RunError& error) {
				// An add-on that loads but cannot be described is listed with its error, and the
				// loop goes on.
				records.push_back(host::failed_add_on_record(entry.path, error.what()));
			}
		}
	}
	return python_value(records);
}

}  // namespace pyhost
