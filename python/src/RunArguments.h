// What a run is asked besides its image: settings and clicks as --set and --click take them,
// a selection as --selection takes it, warnings told as Python warnings, and the progress of a
// run told to a Python callable. Every call here needs the interpreter's lock unless it says
// otherwise.
#ifndef PYHOST_RUN_ARGUMENTS_H
#define PYHOST_RUN_ARGUMENTS_H

#include <ImageCodecs.h>
#include <SessionInputs.h>
#include <TerminalStatusBar.h>

#include <Bitmap.h>

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

namespace pyhost {

// The module's warning for an image read past damage, made when the module is imported.
extern PyObject* gImageWarning;

// A control's value as --set takes it: a check box is set with True or False, a number with an
// int, a menu item by its label. Throws TypeError.
std::string value_text(const std::string& label, pybind11::handle value);
// The settings, in their order: a mapping of labels to values, or pairs of them.
std::vector<host::UserAction> setting_actions(const pybind11::object& settings);
// Clicks of (x, y) or (x, y, "secondary") (or "primary").
std::vector<host::UserAction> click_actions(const pybind11::object& clicks);
// What a run does in the session: the settings, then the clicks, and whether it keeps the
// preview (`preview`) and makes rough ones (`rough`).
host::SessionInputs session_inputs(const pybind11::object& settings, const pybind11::object& clicks,
	bool preview, bool rough);

// A mask as --selection takes it: an image file's path, or an array.
struct Mask {
	std::unique_ptr<BBitmap> bitmap;
	std::string name = "the selection";
	std::vector<std::string> warnings;  // the decoder's lines about damage in a mask file
};

// Reads or converts the mask for an image of `height` x `width`; a file's damage is in
// `warnings`, or with `strict` an ImageError. ValueError for an array of another size.
Mask mask_of(const pybind11::object& selection, int64 height, int64 width, bool strict);

// The decoder's lines about damage it read past in the image of `path`, each led by the
// path; with `strict` the first is an imageio::ImageError instead. Needs no interpreter lock.
std::vector<std::string> damage_lines(const imageio::DecodedImage& image, const std::string& path,
	bool strict);

// A UserWarning of `message`, or of `category` when given.
void warn(const std::string& message, PyObject* category = PyExc_UserWarning);
// Each line an ImageWarning.
void warn_damage(const std::vector<std::string>& lines);

// Tells a Python callable the progress of a run, from the thread that updates the bar. An
// exception the callable raises is kept, the later updates go untold, and it is raised once
// the run has ended.
class ProgressRelay {
public:
	explicit ProgressRelay(pybind11::object callback) : fCallback(std::move(callback)) {}

	host::ProgressObserver Observer();
	// Called with the interpreter's lock held.
	void RaiseIfFailed();

private:
	void _Tell(float fraction);

	pybind11::object fCallback;
	std::unique_ptr<pybind11::error_already_set> fError;  // read and written under the lock
};

}  // namespace pyhost

#endif
