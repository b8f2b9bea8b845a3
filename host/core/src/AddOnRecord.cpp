// The add-on records of list --json, describe --json, the page and Python.
#include <AddOnRecord.h>

#include <AddOnSummary.h>

namespace host {

namespace {

const char* const kSharedObjectExtension = ".so";

}  // namespace

nlohmann::json control_record(const ControlDescription& control)
{
	return {{"label", control.label}, {"kind", control.kind}, {"values", control.values},
		{"shown", control.shown}};
}

// The keys are the same for both kinds of add-on: a one-shot add-on has null as "dialog_help" and
// an empty "controls" list.
nlohmann::json add_on_record(const AddOn& addOn, const AddOnDescription& description)
{
	// Made an array explicitly, because a default json value is null and would stay so without
	// controls.
	nlohmann::json controls = nlohmann::json::array();
	for (const ControlDescription& control : description.controls)
		controls.push_back(control_record(control));
	return {{"file", addOn.FileName()}, {"path", addOn.Path()}, {"label", addOn.MenuLabel()},
		{"help", addOn.HelpText()}, {"summary", add_on_summary(addOn)},
		{"category", category_name(addOn.Category())}, {"category_code", addOn.Category()},
		{"version", addOn.InterfaceVersion()}, {"name", description.name},
		{"interactive", description.interactive},
		{"kind", description.interactive ? "interactive" : "one-shot"},
		{"dialog_help",
			description.interactive ? nlohmann::json(description.help) : nlohmann::json()},
		{"controls", controls}};
}

nlohmann::json failed_add_on_record(const std::string& path, const std::string& error)
{
	// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
	std::string file = path.substr(path.rfind('/') + 1);
	// This wraps for a name shorter than the extension, so the size test must come first in the
	// condition below. "blur.so" gives 4 and becomes "blur"; a bare ".so" stays whole.
	size_t extension = file.size() - std::string(kSharedObjectExtension).size();
	if (file.size() > std::string(kSharedObjectExtension).size()
		&& file.compare(extension, std::string::npos, kSharedObjectExtension) == 0)
		file.erase(extension);
	return {{"file", file}, {"path", path}, {"error", error}};
}

}  // namespace host
