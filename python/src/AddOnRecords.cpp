#include "AddOnRecords.h"

#include "AddOnFolders.h"
#include "ArrayArguments.h"

#include <AddOnPrints.h>
#include <AddOnSummary.h>
#include <HostErrors.h>

#include <pybind11/stl.h>

#include <optional>

namespace py = pybind11;
using namespace pybind11::literals;

namespace pyhost {

py::list controls_list(const std::vector<host::ControlDescription>& controls)
{
	py::list list;
	for (const host::ControlDescription& control : controls) {
		list.append(py::dict("label"_a = control.label, "kind"_a = control.kind,
			"values"_a = control.values, "shown"_a = control.shown));
	}
	return list;
}

py::list list_addons(const py::object& addonsFolder)
{
	std::vector<std::string> folders = add_on_folders(folder_text(addonsFolder));
	std::vector<ListedAddOn> listed;
	std::vector<std::optional<host::AddOnDescription>> descriptions;
	std::vector<std::string> failures;
	{
		py::gil_scoped_release released;
		listed = list_add_ons(folders);
		for (const ListedAddOn& entry : listed) {
			descriptions.emplace_back();
			failures.emplace_back(entry.error);
			if (entry.addOn == nullptr)
				continue;
			try {
				host::CapturedPrints captured(entry.addOn->FileName());
				descriptions.back() = host::describe_manipulator(*entry.addOn);
			} catch (const host::RunError& error) {
				failures.back() = error.what();
			}
		}
	}
	py::list list;
	for (size_t i = 0; i < listed.size(); i++) {
		const ListedAddOn& entry = listed[i];
		std::string file = entry.path.substr(entry.path.rfind('/') + 1);
		file = file.substr(0, file.size() - 3);
		if (!descriptions[i].has_value()) {
			list.append(py::dict("file"_a = file, "path"_a = entry.path, "error"_a = failures[i]));
			continue;
		}
		const host::AddOn& addOn = *entry.addOn;
		const host::AddOnDescription& description = *descriptions[i];
		list.append(py::dict("file"_a = addOn.FileName(), "path"_a = addOn.Path(),
			"label"_a = addOn.MenuLabel(), "summary"_a = host::add_on_summary(addOn),
			"help"_a = addOn.HelpText(), "category"_a = host::category_name(addOn.Category()),
			"version"_a = addOn.InterfaceVersion(), "name"_a = description.name,
			"kind"_a = description.interactive ? "interactive" : "one-shot",
			"dialog_help"_a =
				description.interactive ? py::object(py::str(description.help)) : py::none(),
			"controls"_a = controls_list(description.controls)));
	}
	return list;
}

}  // namespace pyhost
