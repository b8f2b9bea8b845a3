/*
 * Converts the Python arguments of a run into host actions, session inputs and masks, and carries
 * warnings and progress back to Python. Settings and clicks end up in one action list, settings
 * first. Decoding and pixel conversion run with the interpreter's lock released, so damage is
 * gathered as plain strings and becomes Python warnings only in a later call that holds the lock.
 * Progress travels through a relay that stores a Python exception until RaiseIfFailed throws it.
 */
#include "RunArguments.h"

#include "ArrayArguments.h"

#include <AddOnPrints.h>
#include <ImageFile.h>
#include <MessageText.h>

#include <pybind11/numpy.h>

#include <cstdio>

namespace py = pybind11;

namespace pyhost {

PyObject* gImageWarning = nullptr;

namespace {

host::UserAction setting_action(const std::string& label, const std::string& value)
{
	// Both forms are filled: label "Radius" with value "5" also gives the text "Radius=5".
	host::UserAction action;
	action.kind = host::UserAction::kSet;
	action.text = label + "=" + value;
	action.label = label;
	action.value = value;
	return action;
}

// (x, y) or (x, y, "secondary") (or "primary").
host::UserAction click_of(py::handle given)
{
	const char* form = "a click is (x, y) or (x, y, \"secondary\")";
	// A str is a Python sequence too, so it has to be ruled out by name.
	if (!py::isinstance<py::sequence>(given) || py::isinstance<py::str>(given))
		throw py::type_error(std::string(form) + ", not " + type_name(given));
	py::sequence click = py::reinterpret_borrow<py::sequence>(given);
	if (click.size() != 2 && click.size() != 3) {
		throw py::value_error(std::string(form) + ", not " + py::repr(given).cast<std::string>());
	}
	float x = py::float_(click[0]).cast<float>();
	float y = py::float_(click[1]).cast<float>();
	bool secondary = false;
	if (click.size() == 3) {
		std::string button = py::isinstance<py::str>(click[2]) ? click[2].cast<std::string>() : "";
		// Case is ignored, so "Secondary" passes; a click of two items stays primary.
		secondary = host::equal_in_all_but_case(button, "secondary");
		if (!secondary && !host::equal_in_all_but_case(button, "primary")) {
			throw py::value_error("the button of a click is \"primary\" or \"secondary\", not "
				+ py::repr(click[2]).cast<std::string>());
		}
	}
	return host::click_at(x, y, secondary);
}

}  // namespace

std::string value_text(const std::string& label, py::handle value)
{
	// numpy's bool is no subclass of Python's, so it needs its own test. Both come before the
	// __index__ test, since a Python bool has __index__ and True would otherwise read "1".
	py::object numpyBool = py::module_::import("numpy").attr("bool_");
	if (py::isinstance<py::bool_>(value) || py::isinstance(value, numpyBool))
		return value.cast<bool>() ? "on" : "off";
	if (py::isinstance<py::str>(value))
		return value.cast<std::string>();
	// Takes numpy integers as well as int; operator.index makes either a plain int before it is
	// printed.
	if (py::hasattr(value, "__index__"))
		return py::str(py::module_::import("operator").attr("index")(value)).cast<std::string>();
	if (py::isinstance<py::float_>(value))
		return py::str(value).cast<std::string>();
	throw py::type_error("the value of " + host::quoted(label)
		+ " must be a str, an int or a bool, not " + type_name(value));
}

std::vector<host::UserAction> setting_actions(const py::object& settings)
{
	std::vector<host::UserAction> actions;
	if (settings.is_none())
		return actions;
	py::object pairs = py::hasattr(settings, "items") ? settings.attr("items")() : settings;
	for (py::handle pair : pairs) {
		// The borrow checks nothing. The size is asked only once the sequence test has passed, and
		// a str is refused because "ab" would otherwise count as a pair.
		py::sequence both = py::reinterpret_borrow<py::sequence>(pair);
		if (!py::isinstance<py::sequence>(pair) || py::isinstance<py::str>(pair)
			|| both.size() != 2)
			throw py::type_error("settings must map control labels to values");
		if (!py::isinstance<py::str>(both[0])) {
			throw py::type_error("a control label must be a str, not " + type_name(both[0]));
		}
		std::string label = both[0].cast<std::string>();
		actions.push_back(setting_action(label, value_text(label, both[1])));
	}
	return actions;
}

std::vector<host::UserAction> click_actions(const py::object& clicks)
{
	std::vector<host::UserAction> actions;
	if (clicks.is_none())
		return actions;
	for (py::handle click : clicks)
		actions.push_back(click_of(click));
	return actions;
}

host::SessionInputs session_inputs(const py::object& settings, const py::object& clicks,
	bool preview, bool rough)
{
	host::SessionInputs inputs;
	inputs.actions = setting_actions(settings);
	for (host::UserAction& click : click_actions(clicks))
		inputs.actions.push_back(click);
	inputs.preview = preview;
	inputs.rough = rough;
	return inputs;
}

Mask mask_of(const py::object& selection, int64 height, int64 width, bool strict)
{
	Mask mask;
	if (selection.is_none())
		return mask;
	if (py::isinstance<py::array>(selection)) {
		// Declared before the lock is released, so it is destroyed after the lock is taken back;
		// dropping an array reference needs the lock.
		py::array kept;
		PixelView view = mask_view(selection, height, width, &kept);
		py::gil_scoped_release released;
		mask.bitmap = bitmap_from_pixels(view);
		return mask;
	}
	// The path is read from the Python object while the lock is still held.
	mask.name = path_text(selection);
	py::gil_scoped_release released;
	imageio::DecodedImage decoded = imageio::read_image(mask.name);
	mask.warnings = damage_lines(decoded, mask.name, strict);
	mask.bitmap = std::move(decoded.bitmap);
	return mask;
}

std::vector<std::string> damage_lines(const imageio::DecodedImage& image, const std::string& path,
	bool strict)
{
	std::vector<std::string> lines;
	for (const std::string& warning : image.warnings) {
		// Strict mode stops at the first warning, and no lines are returned.
		if (strict)
			throw imageio::ImageError(path + ": " + warning + " (strict=True)");
		lines.push_back(path + ": " + warning);
	}
	return lines;
}

void warn(const std::string& message, PyObject* category)
{
	// A nonzero result means a warning filter turned the warning into an exception, which is
	// already pending in Python and is passed on.
	if (PyErr_WarnEx(category, host::one_line(message).c_str(), 1) != 0)
		throw py::error_already_set();
}

void warn_damage(const std::vector<std::string>& lines)
{
	for (const std::string& line : lines)
		warn(line, gImageWarning);
}

host::ProgressObserver ProgressRelay::Observer()
{
	if (fCallback.is_none())
		return nullptr;
	// The observer holds a bare pointer to this relay, so the relay must outlive it.
	return [this](float fraction) { _Tell(fraction); };
}

void ProgressRelay::RaiseIfFailed()
{
	if (fError != nullptr)
		throw *fError;
}

namespace {

// Writes out what Python code printed, while standard output is not captured.
void flush_python_output()
{
	try {
		// A failed flush, such as when sys.stdout is None, is ignored and does not count as the
		// callback's error.
		py::module_::import("sys").attr("stdout").attr("flush")();
	} catch (py::error_already_set&) {
	}
}

}  // namespace

void ProgressRelay::_Tell(float fraction)
{
	// Taken first, because the calling thread may not hold the lock and fError is guarded by it.
	py::gil_scoped_acquire acquired;
	if (fError != nullptr)
		return;
	try {
		// The caller's own prints (progress=print) go where its standard output goes, not into
		// the add-on's log.
		host::UncapturedPrints uncaptured;
		fCallback((double)fraction);
		// Flushed before `uncaptured` ends, so buffered text still leaves by the caller's output.
		flush_python_output();
	} catch (py::error_already_set& error) {
		fError = std::make_unique<py::error_already_set>(std::move(error));
	}
}

}  // namespace pyhost
