// The addon_host Python module: the host's add-ons run on numpy arrays, interactive sessions
// driven from code, and image files read and written through the host's codecs. Every call
// goes through the same loader, sessions and files as the addon-host command; the interpreter's
// lock is released while an add-on works or a file is read or written.
#include "AddOnFolders.h"
#include "AddOnRecords.h"
#include "ArrayArguments.h"
#include "ModuleFiles.h"
#include "ModuleSession.h"
#include "RunArguments.h"
#include "TypedArguments.h"

#include <AddOnPrints.h>
#include <BatchFiles.h>
#include <HostErrors.h>
#include <ImageFile.h>
#include <InMemoryRun.h>
#include <MessageText.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace pyhost {

namespace {

// The module's own exceptions, made when it is imported and kept for the life of the process.
PyObject* sAddOnError = nullptr;
PyObject* sLoadError = nullptr;

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where the time of a run goes: the pixels in, the add-on, the pixels out.
struct Timings {
	// Covers layer_in or bitmap_from_pixels; finding and loading the add-on and making the mask
	// come before the clock starts and are counted nowhere.
	double in = 0;
	double addOn = 0;
	// Includes the gray check and any conversion in write_out or array_of; close to zero when the
	// result already lies in out's memory.
	double out = 0;
};

// What addon_host.run is asked.
struct ArrayRun {
	// run_function fills these fields by position, so their order is part of its call. The flags
	// preview, rough and strict share one type, and swapping two of them would still compile.
	py::object addon;
	py::object image;
	py::object settings = py::none();
	py::object clicks = py::tuple();
	py::object selection = py::none();
	bool preview = false;
	py::object progress = py::none();
	bool rough = false;
	py::object addonsFolder = py::none();
	py::object channels = py::none();
	py::object out = py::none();
	bool strict = false;  // damage in a mask file is an error, not a warning
};

// Checks and converts the arguments while the GIL is held, then releases it to find the add-on and
// again to run it. A wrong type, shape or layout is thus refused before this call looks for the
// add-on. The result goes through write_out when out= was given and through array_of otherwise.
// `timings` must not be null; it is filled in step by step, so a run that throws leaves the later
// spans untouched.
py::array run_array(const ArrayRun& request, Timings* timings)
{
	std::string name = path_text(request.addon);
	std::vector<std::string> folders = add_on_folders(folder_text(request.addonsFolder));
	// Holds a reference to the image array: `view` only points into its memory, and is read below
	// while other Python threads may drop their references.
	py::array kept;
	PixelView view = image_view(request.image, "image", layout_argument(request.channels), &kept);
	OutArray out = out_array(request.out, view);
	host::LayerRun run;
	run.session = session_inputs(request.settings, request.clicks, request.preview, request.rough);
	// The mask is made before the image moves into out=, which it may share memory with.
	Mask mask = mask_of(request.selection, view.height, view.width, request.strict);
	warn_damage(mask.warnings);
	// `run` only borrows the bitmap, so `mask` has to live until run_on_layer has returned.
	run.mask = mask.bitmap.get();
	run.maskName = mask.name;
	ProgressRelay relay(request.progress);
	run.observer = relay.Observer();

	const host::AddOn* addOn;
	{
		// find_add_on waits on a mutex that another thread may hold while it loads an add-on.
		// Waiting with the GIL held would stop the whole interpreter meanwhile, and would deadlock
		// if the loading thread needed the GIL, as log_add_on_print does.
		py::gil_scoped_release released;
		addOn = &find_add_on(name, folders);
	}
	auto start = std::chrono::steady_clock::now();
	// The add-on works in out='s own memory where it holds the bitmaps' bytes.
	std::unique_ptr<BBitmap> layer = out.bitmapMemory ? layer_in(out, view, kept) : nullptr;
	host::LayerResult result;
	const std::string& label = addOn->FileName();
	{
		py::gil_scoped_release released;
		// No layer yet means that out is absent or cannot serve as a bitmap's memory, so the
		// pixels are copied into a new bitmap.
		if (layer == nullptr)
			layer = bitmap_from_pixels(view);
		timings->in = seconds_since(start);
		start = std::chrono::steady_clock::now();
		// Declared after `released`, so it is destroyed first, while the GIL is still free. Lines
		// that reach log_add_on_print during the run take the GIL there for themselves.
		host::CapturedPrints captured(label);
		result = host::run_on_layer(*addOn, std::move(layer), run);
		timings->addOn = seconds_since(start);
	}
	relay.RaiseIfFailed();
	start = std::chrono::steady_clock::now();
	std::string what = "the result of " + label;
	// A given out that could not serve as the layer, such as an RGB array, is still filled here by
	// conversion.
	py::array array = out.given ? write_out(std::move(result.bitmap), out, what)
								: array_of(std::move(result.bitmap), view.layout, what);
	timings->out = seconds_since(start);
	if (result.selectedNothing)
		warn(mask.name + " selects no pixel; the image is returned unchanged");
	return array;
}

// Sends each line an add-on printed to the logger addon_host.<FileName> at level INFO
// (addon_host itself when calls into several add-ons overlapped), not to file descriptor 1.
void log_add_on_print(const std::string& addOn, const std::string& line)
{
	// run_array and list_addons capture prints with the GIL released, so it is taken here before
	// any Python object is touched. Being declared outside the try, it is still held when the
	// caught error is destroyed.
	py::gil_scoped_acquire acquired;
	try {
		std::string name = addOn.empty() ? "addon_host" : "addon_host." + addOn;
		py::module_::import("logging").attr("getLogger")(name).attr("info")(line);
	} catch (py::error_already_set& error) {
		// An exception from logging is reported through Python's unraisable hook and stops here,
		// so a broken handler cannot end the add-on's run.
		error.discard_as_unraisable("logging what an add-on printed");
	}
}

// Turns the host's C++ exceptions into Python ones by rethrowing and catching by type. The names
// do not line up: host::AddOnError becomes LoadError, while host::RunError becomes
// addon_host.AddOnError. An exception that no handler names leaves the function again, which tells
// pybind11 to try its next translator. The first matching handler wins, so a handler for a base
// class must stay below those of its derived classes.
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

std::vector<std::string> batch_outputs(const std::vector<std::string>& inputs,
	const std::string& folder, const std::string& suffix, const std::string& format)
{
	// An empty format passes unchecked. Otherwise a dot is put before it to make an extension, so
	// "png" is looked up as ".png".
	if (!format.empty()
		&& imageio::format_of_extension("." + format) == imageio::ImageFormat::kUnknown) {
		throw py::value_error("format takes png, jpg, webp or tif, not " + host::quoted(format));
	}
	if (suffix.find('/') != std::string::npos)
		throw py::value_error("suffix is put into file names; it cannot hold a '/'");
	std::vector<std::string> outputs;
	for (const host::BatchFile& file : host::batch_files(inputs, folder, suffix, format))
		outputs.push_back(file.output);
	return outputs;
}

// Runs before the other define_ functions: translate_errors uses sAddOnError and sLoadError, so
// both must exist before the translator is registered. The statics keep their own references, so
// the classes stay valid even if a script deletes the module's attributes.
void define_errors(py::module_& module)
{
	sAddOnError = PyErr_NewExceptionWithDoc("addon_host.AddOnError",
		"An add-on ran but gave no result (the command line's exit status 1).", PyExc_RuntimeError,
		nullptr);
	sLoadError = PyErr_NewExceptionWithDoc("addon_host.LoadError",
		"An add-on that cannot be found or loaded (the command line's exit status 3).",
		PyExc_LookupError, nullptr);
	// Derived from UserWarning, so Python's warning filters can silence it or turn it into an
	// error.
	gImageWarning = PyErr_NewExceptionWithDoc("addon_host.ImageWarning",
		"A file read past damage (a truncated file, a bad checksum): the command line's warning "
		"line, an error with strict=True (--fail-on-warning).",
		PyExc_UserWarning, nullptr);
	module.add_object("AddOnError", py::handle(sAddOnError).inc_ref());
	module.add_object("LoadError", py::handle(sLoadError).inc_ref());
	module.add_object("ImageWarning", py::handle(gImageWarning).inc_ref());
	py::register_exception_translator(&translate_errors);
	host::set_print_sink(&log_add_on_print);
}

py::array run_function(const PathArg& addon, const ImageArg& image, const SettingsArg& settings,
	const ClicksArg& clicks, const SelectionArg& selection, bool preview,
	const ProgressArg& progress, bool rough, const OptionalPath& addonsFolder,
	const ChannelsArg& channels, const OptionalImage& out, bool strict)
{
	Timings timings;
	return run_array({addon, image, settings, clicks, selection, preview, progress, rough,
						 addonsFolder, channels, out, strict},
		&timings);
}

// Arguments after py::kw_only() can be passed by name only, so their order can change without
// breaking callers. Defaults are made once, at import, and shared by the calls that omit them, so
// they have to be immutable values such as None and the empty tuple.
void define_functions(py::module_& module)
{
	module.def(
		"addons", [](const OptionalPath& folder) { return RecordList(list_addons(folder)); },
		py::kw_only(), "addons_folder"_a = py::none(),
		"Every add-on found: its file name, labels, the host's one-line summary of what it does,\n"
		"its exported help, kind and, for an interactive one, its controls.");
	module.def(
		"addons_folders",
		[](const OptionalPath& folder) { return add_on_folders(folder_text(folder)); },
		py::kw_only(), "addons_folder"_a = py::none(), "The folders add-ons are searched in.");
	module.def("run", &run_function, "addon"_a, "image"_a, "settings"_a = py::none(),
		"clicks"_a = py::tuple(), "selection"_a = py::none(), "preview"_a = false,
		"progress"_a = py::none(), py::kw_only(), "rough"_a = false, "addons_folder"_a = py::none(),
		"channels"_a = py::none(), "out"_a = py::none(), "strict"_a = false,
		"Runs an add-on on an image array and returns the result in the image's layout: a new\n"
		"array, or `out` written. channels= \"RGBA\", \"RGB\", \"BGRA\" (the add-ons' own byte\n"
		"order) or \"L\" (gray) names the layout; by default the shape tells. With \"BGRA\" and\n"
		"out= a C-contiguous array (the image itself for in place), the add-on works in out's\n"
		"own memory: no copy at all. Damage in a selection file is an ImageWarning, or with\n"
		"strict=True an OSError.");
	module.def(
		"_run_timed",
		[](const PathArg& addon, const ImageArg& image, const SettingsArg& settings,
			const ChannelsArg& channels, const OptionalImage& out) {
			Timings timings;
			// Leaves the other fields at their defaults: no clicks, no selection, no preview or
			// rough run, and the default add-on folders.
			ArrayRun request{addon, image};
			request.settings = settings;
			request.channels = channels;
			request.out = out;
			py::array result = run_array(request, &timings);
			return py::make_tuple(result,
				py::dict("in"_a = timings.in, "add_on"_a = timings.addOn, "out"_a = timings.out));
		},
		"addon"_a, "image"_a, "settings"_a = py::none(), py::kw_only(), "channels"_a = py::none(),
		"out"_a = py::none(),
		"run, and the seconds spent converting pixels in, in the add-on, and converting out.");
	module.def("_batch_outputs", &batch_outputs, "inputs"_a, "folder"_a, "suffix"_a, "format"_a,
		"The file each input's result goes to, as a run of many inputs names it.");
	module.def(
		"_run_file",
		[](const std::string& addon, const std::string& source, const std::string& target,
			const SettingsArg& settings, const ClicksArg& clicks, const SelectionArg& selection,
			bool preview, bool rough, const QualityArg& quality, const std::string& addonsFolder,
			bool strict, bool replace) {
			// The braces build run_file's argument by position; preview, rough, strict and replace
			// are all bools, so a changed order could go unnoticed by the compiler.
			return run_file({addon, source, target, settings, clicks, selection, preview, rough,
				quality, addonsFolder, strict, replace});
		},
		"addon"_a, "source"_a, "target"_a, "settings"_a, "clicks"_a, "selection"_a, "preview"_a,
		"rough"_a, "quality"_a, "addons_folder"_a, "strict"_a, "replace"_a,
		"One file read, run and written as `addon-host run` does it; the lines it would print.");
	// channels defaults to "RGBA" here and not to None as in run and write, where the shape of the
	// given array tells the layout.
	module.def(
		"read",
		[](const PathArg& path, bool strict, const ChannelsArg& channels) {
			return ImageAndInfo(read_file(path, strict, channels));
		},
		"path"_a, py::kw_only(), "strict"_a = false, "channels"_a = "RGBA",
		"Reads an image file into a height x width x 4 array (RGBA, or channels=\"BGRA\", \"RGB\"\n"
		"or \"L\" for a gray file), with its ICC profile. Damage the decoder reads past is an\n"
		"ImageWarning naming the file; with strict=True an OSError.");
	module.def(
		"write",
		[](const PathArg& path, const ImageArg& image, const InfoArg& info,
			const QualityArg& quality,
			const ChannelsArg& channels) { write_file(path, image, info, quality, channels); },
		"path"_a, "image"_a, "info"_a = py::none(), "quality"_a = py::none(), py::kw_only(),
		"channels"_a = py::none(),
		"Writes an image array in the format the path's extension names, complete or not at all.");
}

void define_session(py::module_& module)
{
	py::class_<Session>(module, "Session", "An interactive add-on worked step by step.")
		.def(py::init([](const PathArg& addon, const ImageArg& image, const SelectionArg& selection,
						  bool rough, const OptionalPath& addonsFolder, const ChannelsArg& channels,
						  bool strict) {
			return std::make_unique<Session>(addon, image, selection, rough, addonsFolder, channels,
				strict);
		}),
			"addon"_a, "image"_a, py::kw_only(), "selection"_a = py::none(), "rough"_a = false,
			"addons_folder"_a = py::none(), "channels"_a = py::none(), "strict"_a = false)
		.def(
			"controls", [](Session& session) { return RecordList(session.Controls()); },
			"The controls of the add-on's dialog.")
		.def(
			"set",
			[](Session& session, const std::string& label, const SettingValue& value,
				bool preview) { session.Set(label, value, preview); },
			"label"_a, "value"_a, py::kw_only(), "preview"_a = true,
			"Sets a control, as --set does; with preview=False its preview waits for the next\n"
			"click, preview() or accept(), so that settings in a row are previewed once.")
		.def("click", &Session::Click, "x"_a, "y"_a, "secondary"_a = false,
			"Clicks on the image, as --click does.")
		.def(
			"preview",
			[](Session& session, const OptionalImage& out) { return session.Preview(out); },
			py::kw_only(), "out"_a = py::none(),
			"The preview as --preview writes it, in the image's layout (into out= when given).")
		.def(
			"accept",
			[](Session& session, const ProgressArg& progress, const OptionalImage& out) {
				return session.Accept(progress, out);
			},
			"progress"_a = py::none(), py::kw_only(), "out"_a = py::none(),
			"Accepts the settings and returns the result (into out= when given); the session is\n"
			"finished then.")
		.def("cancel", &Session::Cancel, "Cancels the dialog; the session is finished then.")
		.def("close", &Session::Close, "Cancels the session unless it is finished.")
		.def_property_readonly("closed", &Session::Closed)
		.def_property_readonly("addon", &Session::Label)
		.def("__enter__", [](py::object self) { return self; })
		.def("__exit__", [](Session& session, const py::args&) {
			// Leaving a with block ends a session that was neither accepted nor cancelled.
			session.Close();
			// False lets an exception raised in the with block go on to the caller.
			return false;
		});
}

}  // namespace

}  // namespace pyhost

PYBIND11_MODULE(_addon_host, module)
{
	using namespace pyhost;
	module.doc() = "The host's add-ons on numpy arrays, and image files through its codecs.";
	module.attr("__version__") = ADDON_HOST_MODULE_VERSION;
	define_errors(module);
	define_functions(module);
	define_session(module);
}
