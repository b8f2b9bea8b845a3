// The addon_host Python module: the host's add-ons run on numpy arrays, interactive sessions
// driven from code, and image files read and written through the host's codecs. Every call
// goes through the same loader, sessions and files as the addon-host command; the interpreter's
// lock is released while an add-on works or a file is read or written.
#include "AddOnFolders.h"
#include "ArrayBitmap.h"

#include <AddOnDescription.h>
#include <AddOnPrints.h>
#include <BatchFiles.h>
#include <HostErrors.h>
#include <ImageFile.h>
#include <InMemoryRun.h>
#include <LayerSession.h>
#include <MessageText.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace pyhost {

namespace {

// The module's own exceptions, made when it is imported and kept for the life of the process.
PyObject* sAddOnError = nullptr;
PyObject* sLoadError = nullptr;

const int kLowestQuality = 1;
const int kHighestQuality = 100;
const int kDefaultQuality = 90;

// A path given as str, bytes or os.PathLike, as the file system takes it.
std::string path_text(py::handle path)
{
	py::object os = py::module_::import("os");
	return os.attr("fsdecode")(os.attr("fspath")(path)).cast<std::string>();
}

std::string folder_text(const py::object& folder)
{
	return folder.is_none() ? std::string() : path_text(folder);
}

std::string type_name(py::handle value)
{
	return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

std::string shape_text(const py::array& array)
{
	std::string text = "(";
	for (py::ssize_t i = 0; i < array.ndim(); i++)
		text += (i > 0 ? ", " : "") + std::to_string(array.shape(i));
	if (array.ndim() == 1)
		text += ",";
	return text + ")";
}

// The pixels of `value` where they lie. An image is height x width x 4 (RGBA) or x 3 (RGB) of
// numpy.uint8; a mask may also be height x width, of uint8 (gray) or bool. Throws TypeError or
// ValueError naming `what`.
PixelView pixel_view(const py::object& value, const char* what, bool mask, py::array* kept)
{
	if (!py::isinstance<py::array>(value)) {
		throw py::type_error(std::string(what) + " must be a numpy array, not " + type_name(value));
	}
	py::array array = py::reinterpret_borrow<py::array>(value);
	bool isBool = array.dtype().kind() == 'b';
	bool isByte = array.dtype().kind() == 'u' && array.dtype().itemsize() == 1;
	bool image = array.ndim() == 3 && (array.shape(2) == 3 || array.shape(2) == 4);
	bool gray = mask && array.ndim() == 2;
	if (!(isByte && image) && !(gray && (isByte || isBool))) {
		std::string wanted = mask ? "height x width (bool or uint8), or height x width x 3 or x 4 "
									"of uint8"
								  : "height x width x 4 (RGBA) or x 3 (RGB) of uint8";
		throw py::value_error(std::string(what) + " must be an array of " + wanted
			+ ", not one of shape " + shape_text(array) + " and dtype "
			+ py::str(array.dtype()).cast<std::string>());
	}
	PixelView view;
	view.height = array.shape(0);
	view.width = array.shape(1);
	view.channels = image ? array.shape(2) : 1;
	view.rowStride = array.strides(0);
	view.pixelStride = array.strides(1);
	view.channelStride = image ? array.strides(2) : 0;
	view.boolean = isBool;
	view.data = static_cast<const uint8*>(array.data());
	if (view.height < 1 || view.width < 1)
		throw py::value_error(std::string(what) + " has no pixels: shape " + shape_text(array));
	if (view.width > imageio::kMaxImageSide || view.height > imageio::kMaxImageSide
		|| view.width * view.height > imageio::kMaxImagePixels) {
		throw py::value_error(std::string(what) + " of " + std::to_string(view.width) + " x "
			+ std::to_string(view.height) + " pixels is beyond the limit of "
			+ std::to_string(imageio::kMaxImageSide) + " pixels a side and "
			+ std::to_string(imageio::kMaxImagePixels) + " pixels");
	}
	*kept = array;
	return view;
}

// A new height x width x `channels` array of a 32-bit bitmap's pixels. With 4 channels the
// array takes over the bitmap's own memory, its pixels turned to RGBA where they are: no new
// buffer to fill. Called with the interpreter's lock held; releases it while pixels move.
py::array array_of(std::unique_ptr<BBitmap> bitmap, int64 channels)
{
	if (!bitmap->IsValid() || bytes_per_pixel(bitmap->ColorSpace()) != 4)
		throw host::RunError("the result is not a 32-bit bitmap");
	py::ssize_t height = bitmap->Bounds().IntegerHeight() + 1;
	py::ssize_t width = bitmap->Bounds().IntegerWidth() + 1;
	if (channels == 4 && bitmap->BytesPerRow() == 4 * width) {
		{
			py::gil_scoped_release released;
			rgba_in_place(*bitmap);
		}
		uint8* data = static_cast<uint8*>(bitmap->Bits());
		py::capsule owner(bitmap.release(), [](void* kept) { delete static_cast<BBitmap*>(kept); });
		return py::array_t<uint8>({height, width, (py::ssize_t)4}, data, owner);
	}
	py::array_t<uint8> array({height, width, (py::ssize_t)channels});
	uint8* target = array.mutable_data();
	{
		py::gil_scoped_release released;
		pixels_from_bitmap(*bitmap, target, channels);
	}
	return std::move(array);
}

// A control's value as --set takes it: a check box is set with True or False, a number with an
// int, a menu item by its label.
std::string value_text(const std::string& label, py::handle value)
{
	py::object numpyBool = py::module_::import("numpy").attr("bool_");
	if (py::isinstance<py::bool_>(value) || py::isinstance(value, numpyBool))
		return value.cast<bool>() ? "on" : "off";
	if (py::isinstance<py::str>(value))
		return value.cast<std::string>();
	if (py::hasattr(value, "__index__"))
		return py::str(py::module_::import("operator").attr("index")(value)).cast<std::string>();
	if (py::isinstance<py::float_>(value))
		return py::str(value).cast<std::string>();
	throw py::type_error("the value of " + host::quoted(label)
		+ " must be a str, an int or a bool, not " + type_name(value));
}

host::UserAction setting_action(const std::string& label, const std::string& value)
{
	host::UserAction action;
	action.kind = host::UserAction::kSet;
	action.text = label + "=" + value;
	action.label = label;
	action.value = value;
	return action;
}

// The settings, in their order: a mapping of labels to values, or pairs of them.
std::vector<host::UserAction> setting_actions(const py::object& settings)
{
	std::vector<host::UserAction> actions;
	if (settings.is_none())
		return actions;
	py::object pairs = py::hasattr(settings, "items") ? settings.attr("items")() : settings;
	for (py::handle pair : pairs) {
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

host::UserAction click_action(float x, float y, bool secondary)
{
	host::UserAction click;
	click.kind = host::UserAction::kClick;
	char text[96];
	std::snprintf(text, sizeof(text), "%g,%g%s", x, y, secondary ? ",secondary" : "");
	click.text = text;
	click.x = x;
	click.y = y;
	click.secondary = secondary;
	return click;
}

// (x, y) or (x, y, "secondary") (or "primary").
host::UserAction click_of(py::handle given)
{
	const char* form = "a click is (x, y) or (x, y, \"secondary\")";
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
		secondary = host::equal_in_all_but_case(button, "secondary");
		if (!secondary && !host::equal_in_all_but_case(button, "primary")) {
			throw py::value_error("the button of a click is \"primary\" or \"secondary\", not "
				+ py::repr(click[2]).cast<std::string>());
		}
	}
	return click_action(x, y, secondary);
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

// A mask as --selection takes it: an image file's path, or an array.
struct Mask {
	std::unique_ptr<BBitmap> bitmap;
	std::string name = "the selection";
};

// Reads or converts the mask; called with the interpreter's lock held.
Mask mask_of(const py::object& selection)
{
	Mask mask;
	if (selection.is_none())
		return mask;
	if (py::isinstance<py::array>(selection)) {
		py::array kept;
		PixelView view = pixel_view(selection, "selection", true, &kept);
		py::gil_scoped_release released;
		mask.bitmap = bitmap_from_pixels(view);
		return mask;
	}
	mask.name = path_text(selection);
	py::gil_scoped_release released;
	mask.bitmap = imageio::read_image(mask.name).bitmap;
	return mask;
}

void warn(const std::string& message)
{
	if (PyErr_WarnEx(PyExc_UserWarning, host::one_line(message).c_str(), 1) != 0)
		throw py::error_already_set();
}

// Tells a Python callable the progress of a run, from the thread that updates the bar. An
// exception the callable raises is kept, the later updates go untold, and it is raised once
// Writes out what Python code printed, while standard output is not captured.
void flush_python_output()
{
	try {
		py::module_::import("sys").attr("stdout").attr("flush")();
	} catch (py::error_already_set&) {
	}
}

// the run has ended.
class ProgressRelay {
public:
	explicit ProgressRelay(py::object callback) : fCallback(std::move(callback)) {}

	host::ProgressObserver Observer()
	{
		if (fCallback.is_none())
			return nullptr;
		return [this](float fraction) { _Tell(fraction); };
	}

	// Called with the interpreter's lock held.
	void RaiseIfFailed()
	{
		if (fError != nullptr)
			throw *fError;
	}

private:
	void _Tell(float fraction)
	{
		py::gil_scoped_acquire acquired;
		if (fError != nullptr)
			return;
		try {
			// The caller's own prints (progress=print) go where its standard output goes, not
			// into the add-on's log.
			host::UncapturedPrints uncaptured;
			fCallback((double)fraction);
			flush_python_output();
		} catch (py::error_already_set& error) {
			fError = std::make_unique<py::error_already_set>(std::move(error));
		}
	}

	py::object fCallback;
	std::unique_ptr<py::error_already_set> fError;  // read and written under the lock
};

// Sends each line an add-on printed to the logger addon_host.<FileName> at level INFO
// (addon_host itself when calls into several add-ons overlapped), not to file descriptor 1.
void log_add_on_print(const std::string& addOn, const std::string& line)
{
	py::gil_scoped_acquire acquired;
	try {
		std::string name = addOn.empty() ? "addon_host" : "addon_host." + addOn;
		py::module_::import("logging").attr("getLogger")(name).attr("info")(line);
	} catch (py::error_already_set& error) {
		error.discard_as_unraisable("logging what an add-on printed");
	}
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where the time of a run goes: the pixels in, the add-on, the pixels out.
struct Timings {
	double in = 0;
	double addOn = 0;
	double out = 0;
};

py::array run_array(const py::object& addon, const py::object& image, const py::object& settings,
	const py::object& clicks, const py::object& selection, bool preview, const py::object& progress,
	bool rough, const py::object& addonsFolder, Timings* timings)
{
	std::string request = path_text(addon);
	std::vector<std::string> folders = add_on_folders(folder_text(addonsFolder));
	py::array kept;
	PixelView view = pixel_view(image, "image", false, &kept);
	host::LayerRun run;
	run.session.actions = setting_actions(settings);
	for (host::UserAction& click : click_actions(clicks))
		run.session.actions.push_back(click);
	run.session.preview = preview;
	run.session.rough = rough;
	Mask mask = mask_of(selection);
	run.mask = mask.bitmap.get();
	run.maskName = mask.name;
	ProgressRelay relay(progress);
	run.observer = relay.Observer();

	host::LayerResult result;
	{
		py::gil_scoped_release released;
		const host::AddOn& addOn = find_add_on(request, folders);
		auto start = std::chrono::steady_clock::now();
		std::unique_ptr<BBitmap> layer = bitmap_from_pixels(view);
		timings->in = seconds_since(start);
		start = std::chrono::steady_clock::now();
		host::CapturedPrints captured(addOn.FileName());
		result = host::run_on_layer(addOn, std::move(layer), run);
		timings->addOn = seconds_since(start);
	}
	relay.RaiseIfFailed();
	auto start = std::chrono::steady_clock::now();
	py::array array = array_of(std::move(result.bitmap), view.channels);
	timings->out = seconds_since(start);
	if (result.selectedNothing)
		warn(mask.name + " selects no pixel; the image is returned unchanged");
	return array;
}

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
			"label"_a = addOn.MenuLabel(), "help"_a = addOn.HelpText(),
			"category"_a = host::category_name(addOn.Category()),
			"version"_a = addOn.InterfaceVersion(), "name"_a = description.name,
			"kind"_a = description.interactive ? "interactive" : "one-shot",
			"dialog_help"_a =
				description.interactive ? py::object(py::str(description.help)) : py::none(),
			"controls"_a = controls_list(description.controls)));
	}
	return list;
}

py::tuple read_file(const py::object& path)
{
	std::string file = path_text(path);
	imageio::DecodedImage decoded;
	{
		py::gil_scoped_release released;
		decoded = imageio::read_image(file);
	}
	py::object profile = py::none();
	if (!decoded.iccProfile.empty()) {
		profile = py::bytes(reinterpret_cast<const char*>(decoded.iccProfile.data()),
			decoded.iccProfile.size());
	}
	py::dict info("icc_profile"_a = profile);
	return py::make_tuple(array_of(std::move(decoded.bitmap), 4), info);
}

void write_file(const py::object& path, const py::object& image, const py::object& info,
	const py::object& quality)
{
	std::string file = path_text(path);
	imageio::ImageFormat format = imageio::output_format(file, imageio::ImageFormat::kUnknown);
	if (format == imageio::ImageFormat::kUnknown) {
		throw py::value_error(host::one_line(
			file + " has no known extension; the known ones are " + imageio::known_extensions()));
	}
	py::array kept;
	PixelView view = pixel_view(image, "image", false, &kept);
	imageio::EncodeOptions encoding;
	encoding.quality = kDefaultQuality;
	if (!quality.is_none()) {
		int given = py::module_::import("operator").attr("index")(quality).cast<int>();
		if (given < kLowestQuality || given > kHighestQuality) {
			throw py::value_error("quality takes a whole number from "
				+ std::to_string(kLowestQuality) + " to " + std::to_string(kHighestQuality)
				+ ", not " + std::to_string(given));
		}
		encoding.quality = given;
		encoding.lossy = true;
	}
	if (!info.is_none()) {
		py::object profile = info.attr("get")("icc_profile");
		if (!profile.is_none()) {
			std::string bytes = py::bytes(profile).cast<std::string>();
			encoding.iccProfile.assign(bytes.begin(), bytes.end());
		}
	}
	imageio::WriteReport written;
	{
		py::gil_scoped_release released;
		std::unique_ptr<BBitmap> bitmap = bitmap_from_pixels(view);
		written = imageio::write_image(file, format, *bitmap, encoding);
	}
	if (written.composited)
		warn(file + ": JPEG holds no transparency; transparent pixels are composited over white");
}

// addon_host.Session: an interactive add-on worked step by step. Each call holds the
// session's own lock, taken with the interpreter's lock released, so that threads sharing a
// session take turns.
class Session {
public:
	Session(const py::object& addon, const py::object& image, const py::object& selection,
		bool rough, const py::object& addonsFolder)
	{
		std::string request = path_text(addon);
		std::vector<std::string> folders = add_on_folders(folder_text(addonsFolder));
		py::array kept;
		PixelView view = pixel_view(image, "image", false, &kept);
		fChannels = view.channels;
		Mask mask = mask_of(selection);
		py::gil_scoped_release released;
		const host::AddOn& addOn = find_add_on(request, folders);
		fFileName = addOn.FileName();
		host::CapturedPrints captured(fFileName);
		fSession = std::make_unique<host::LayerSession>(addOn, bitmap_from_pixels(view),
			mask.bitmap.get(), mask.name, rough);
		fLabel = fSession->Label();
	}

	py::list Controls()
	{
		std::vector<host::ControlDescription> controls;
		{
			py::gil_scoped_release released;
			std::lock_guard<std::mutex> guard(fMutex);
			host::CapturedPrints captured(fFileName);
			controls = _Open().Controls();
		}
		return controls_list(controls);
	}

	void Set(const std::string& label, const py::object& value)
	{
		std::string text = value_text(label, value);
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		host::CapturedPrints captured(fFileName);
		_Open().Set(label, text);
	}

	void Click(float x, float y, bool secondary)
	{
		host::UserAction click = click_action(x, y, secondary);
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		host::CapturedPrints captured(fFileName);
		_Open().Click(click);
	}

	py::array Preview()
	{
		std::unique_ptr<BBitmap> preview;
		{
			py::gil_scoped_release released;
			std::lock_guard<std::mutex> guard(fMutex);
			host::CapturedPrints captured(fFileName);
			preview = _Open().Preview();
		}
		return array_of(std::move(preview), fChannels);
	}

	py::array Accept(const py::object& progress)
	{
		ProgressRelay relay(progress);
		host::LayerResult result;
		{
			py::gil_scoped_release released;
			std::lock_guard<std::mutex> guard(fMutex);
			std::unique_ptr<host::LayerSession> session = _Take();
			host::CapturedPrints captured(fFileName);
			result = session->Accept(nullptr, relay.Observer());
		}
		relay.RaiseIfFailed();
		py::array array = array_of(std::move(result.bitmap), fChannels);
		if (result.selectedNothing)
			warn("the selection selects no pixel; the image is returned unchanged");
		return array;
	}

	void Cancel()
	{
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		host::CapturedPrints captured(fFileName);
		_Take()->Cancel();
	}

	// Cancels an open session and lets it go; nothing once it is finished.
	void Close()
	{
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		if (fSession != nullptr && !fSession->Finished())
			fSession->Cancel();
		fSession.reset();
	}

	bool Closed()
	{
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		return fSession == nullptr;
	}

	std::string Label() const { return fLabel; }

private:
	// The session, or ValueError once it is finished. Called with fMutex held.
	host::LayerSession& _Open()
	{
		if (fSession == nullptr || fSession->Finished()) {
			throw host::UsageError("this " + fLabel
				+ " session is finished (accepted, cancelled or closed); start a new one");
		}
		return *fSession;
	}

	// The session, taken out: whatever happens next finishes it. Called with fMutex held.
	std::unique_ptr<host::LayerSession> _Take()
	{
		_Open();
		return std::move(fSession);
	}

	std::mutex fMutex;
	std::unique_ptr<host::LayerSession> fSession;
	int64 fChannels = 4;
	std::string fLabel;
	std::string fFileName;  // the add-on's, naming its logger
};

void translate_errors(std::exception_ptr thrown)
{
	try {
		if (thrown)
			std::rethrow_exception(thrown);
	} catch (const host::UsageError& error) {
		PyErr_SetString(PyExc_ValueError, host::one_line(error.what()).c_str());
	} catch (const host::AddOnError& error) {
		PyErr_SetString(sLoadError, host::one_line(error.what()).c_str());
	} catch (const imageio::ImageError& error) {
		PyErr_SetString(PyExc_OSError, host::one_line(error.what()).c_str());
	} catch (const host::RunError& error) {
		PyErr_SetString(sAddOnError, host::one_line(error.what()).c_str());
	}
}

}  // namespace

}  // namespace pyhost

PYBIND11_MODULE(_addon_host, module)
{
	using namespace pyhost;
	module.doc() = "The host's add-ons on numpy arrays, and image files through its codecs.";

	sAddOnError = PyErr_NewExceptionWithDoc("addon_host.AddOnError",
		"An add-on ran but gave no result (the command line's exit status 1).", PyExc_RuntimeError,
		nullptr);
	sLoadError = PyErr_NewExceptionWithDoc("addon_host.LoadError",
		"An add-on that cannot be found or loaded (the command line's exit status 3).",
		PyExc_LookupError, nullptr);
	module.add_object("AddOnError", py::handle(sAddOnError).inc_ref());
	module.add_object("LoadError", py::handle(sLoadError).inc_ref());
	py::register_exception_translator(&translate_errors);
	host::set_print_sink(&log_add_on_print);

	module.def("addons", &list_addons, py::kw_only(), "addons_folder"_a = py::none(),
		"Every add-on found, with its labels, kind and, for an interactive one, its controls.");
	module.def(
		"addons_folders",
		[](const py::object& folder) { return add_on_folders(folder_text(folder)); }, py::kw_only(),
		"addons_folder"_a = py::none(), "The folders add-ons are searched in.");
	module.def(
		"run",
		[](const py::object& addon, const py::object& image, const py::object& settings,
			const py::object& clicks, const py::object& selection, bool preview,
			const py::object& progress, bool rough, const py::object& addonsFolder) {
			Timings timings;
			return run_array(addon, image, settings, clicks, selection, preview, progress, rough,
				addonsFolder, &timings);
		},
		"addon"_a, "image"_a, "settings"_a = py::none(), "clicks"_a = py::tuple(),
		"selection"_a = py::none(), "preview"_a = false, "progress"_a = py::none(), py::kw_only(),
		"rough"_a = false, "addons_folder"_a = py::none(),
		"Runs an add-on on an image array and returns the result as a new array.");
	module.def(
		"_run_timed",
		[](const py::object& addon, const py::object& image, const py::object& settings,
			const py::object& clicks) {
			Timings timings;
			py::array result = run_array(addon, image, settings, clicks, py::none(), false,
				py::none(), false, py::none(), &timings);
			return py::make_tuple(result,
				py::dict("in"_a = timings.in, "add_on"_a = timings.addOn, "out"_a = timings.out));
		},
		"addon"_a, "image"_a, "settings"_a = py::none(), "clicks"_a = py::tuple(),
		"run, and the seconds spent converting pixels in, in the add-on, and converting out.");
	module.def(
		"_batch_outputs",
		[](const std::vector<std::string>& inputs, const std::string& folder,
			const std::string& suffix, const std::string& format) {
			if (!format.empty()
				&& imageio::format_of_extension("." + format) == imageio::ImageFormat::kUnknown) {
				throw py::value_error(
					"format takes png, jpg, webp or tif, not " + host::quoted(format));
			}
			if (suffix.find('/') != std::string::npos)
				throw py::value_error("suffix is put into file names; it cannot hold a '/'");
			std::vector<std::string> outputs;
			for (const host::BatchFile& file : host::batch_files(inputs, folder, suffix, format))
				outputs.push_back(file.output);
			return outputs;
		},
		"inputs"_a, "folder"_a, "suffix"_a, "format"_a,
		"The file each input's result goes to, as a run of many inputs names it.");
	module.def("read", &read_file, "path"_a,
		"Reads an image file into a height x width x 4 RGBA array, with its ICC profile.");
	module.def("write", &write_file, "path"_a, "image"_a, "info"_a = py::none(),
		"quality"_a = py::none(),
		"Writes an image array in the format the path's extension names, complete or not at all.");

	py::class_<Session>(module, "Session", "An interactive add-on worked step by step.")
		.def(py::init<const py::object&, const py::object&, const py::object&, bool,
				 const py::object&>(),
			"addon"_a, "image"_a, py::kw_only(), "selection"_a = py::none(), "rough"_a = false,
			"addons_folder"_a = py::none())
		.def("controls", &Session::Controls, "The controls of the add-on's dialog.")
		.def("set", &Session::Set, "label"_a, "value"_a, "Sets a control, as --set does.")
		.def("click", &Session::Click, "x"_a, "y"_a, "secondary"_a = false,
			"Clicks on the image, as --click does.")
		.def("preview", &Session::Preview, "The preview as an array, as --preview writes it.")
		.def("accept", &Session::Accept, "progress"_a = py::none(),
			"Accepts the settings and returns the result; the session is finished then.")
		.def("cancel", &Session::Cancel, "Cancels the dialog; the session is finished then.")
		.def("close", &Session::Close, "Cancels the session unless it is finished.")
		.def_property_readonly("closed", &Session::Closed)
		.def_property_readonly("addon", &Session::Label)
		.def("__enter__", [](py::object self) { return self; })
		.def("__exit__", [](Session& session, const py::args&) {
			session.Close();
			return false;
		});
}
