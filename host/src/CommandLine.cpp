/*
 * Turns the program's arguments into CommandOptions and carries out the command they name.
 * run_command_line() calls parse_command_line(), which checks each option's own form, then hands
 * the options to the function of the command; that function checks which options and how many
 * words it accepts before it does its work. Errors travel as exceptions up to run_command_line(),
 * which prints one line and picks the exit status. A run with --output-dir goes to run_batch(),
 * which starts a process per file; a single run reads, works and writes the image in this process.
 */
#include <CommandLine.h>

#include <BrowserServer.h>

#include <AddOnCatalog.h>
#include <Batch.h>
#include <HostErrors.h>
#include <ImageCodecs.h>
#include <ImageFile.h>
#include <InputFile.h>
#include <InteractiveSession.h>
#include <MaskSelection.h>
#include <MessageText.h>
#include <OneShotSession.h>
#include <OutputFile.h>
#include <PngFile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

// run_batch() strips "addon-host: " from the lines its child processes print, so this name and the
// ": " that print_error() adds must stay in step with kErrorPrefix in Batch.cpp.
const char* const kProgramName = "addon-host";

// Ranges, defaults and exit statuses are written out here by hand: the quality default repeats
// kDefaultQuality, and the statuses repeat what run_command_line() returns. Change them together.
const char* const kUsage =
	"Usage:\n"
	"  addon-host list     [--addons DIR]\n"
	"  addon-host describe ADDON [--addons DIR]\n"
	"  addon-host run      ADDON INPUT OUTPUT [--addons DIR] [--selection MASK]\n"
	"                      [--set LABEL=VALUE]... [--click X,Y[,secondary]]...\n"
	"                      [--preview] [--rough] [--progress | --no-progress]\n"
	"                      [--quality N]\n"
	"  addon-host run      ADDON INPUT... --output-dir DIR [--suffix TEXT]\n"
	"                      [--format png|jpg|webp|tif] [--jobs N] [--overwrite]\n"
	"                      [the options of a single run]\n"
	"  addon-host serve    IMAGE [--addons DIR] [--port N] [--open]\n"
	"  addon-host --help\n"
	"\n"
	"Runs image add-ons on PNG, JPEG, WebP and TIFF files.\n"
	"\n"
	"Commands:\n"
	"  list             one line per add-on: file, menu label, category, interface\n"
	"                   version and help text; add-ons that do not load say why\n"
	"  describe ADDON   the add-on's labels and, for an interactive one, every control\n"
	"                   of its configuration view with its values\n"
	"  run ADDON INPUT OUTPUT\n"
	"                   reads INPUT (its format known from its first bytes; - is\n"
	"                   standard input), runs the add-on on it and writes OUTPUT in\n"
	"                   the format its extension names (.png, .jpg, .jpeg, .webp,\n"
	"                   .tif, .tiff; - is PNG on standard output); OUTPUT may be INPUT\n"
	"  run ADDON INPUT... --output-dir DIR\n"
	"                   the same for each INPUT, each result in DIR under its input's\n"
	"                   name; a file that fails does not stop the others, and the exit\n"
	"                   status is the highest of the files'\n"
	"  serve IMAGE      serves a page on 127.0.0.1 that works the add-ons on IMAGE with\n"
	"                   live previews; prints its address, which holds a secret token;\n"
	"                   accepting writes IMAGE's name-ADDON.png beside IMAGE\n"
	"\n"
	"ADDON is a file name without extension (case ignored), a menu label, a\n"
	"manipulator name or a path to a shared object.\n"
	"\n"
	"Options:\n"
	"  --addons DIR        take add-ons from DIR instead of the folder beside the program\n"
	"  --selection MASK    change only the pixels where the image MASK, of the input's size,\n"
	"                      is light: (red + green + blue) / 3 >= 128; every other pixel\n"
	"                      keeps its input value, whatever the add-on does. A MASK that\n"
	"                      selects no pixel writes the input unchanged and says so\n"
	"  --set LABEL=VALUE   interactive add-ons: operate a control by its label: pick a\n"
	"                      menu item, type a number, or set a check box on/off\n"
	"  --click X,Y[,secondary]\n"
	"                      interactive add-ons: press the mouse at pixel X,Y with the\n"
	"                      primary (default) or secondary button; in Interference the\n"
	"                      primary click places the first wave centre, the secondary\n"
	"                      the second\n"
	"  --preview           write the preview after the last change instead of the result\n"
	"  --rough             ask for previews without full quality\n"
	"  --progress          draw progress on standard error even when it is not a terminal\n"
	"  --no-progress       never draw progress\n"
	"  --quality N         JPEG and WebP quality, 1 to 100 (default 90); WebP is lossless\n"
	"                      unless --quality is given\n"
	"  --output-dir DIR    many inputs: write each result into DIR under its input's name\n"
	"  --suffix TEXT       put TEXT between the name and the extension of each result\n"
	"  --format F          write each result as png, jpg, webp or tif (default: the\n"
	"                      input's own format)\n"
	"  --jobs N            run N files at once, each in a process of its own (default 1;\n"
	"                      0 is one per processor)\n"
	"  --overwrite         replace results that exist in DIR (they are kept otherwise)\n"
	"  --port N            serve: listen on port N (default: any free port)\n"
	"  --open              serve: open the page in the desktop's browser\n"
	"  --                  ends the options: every later word is ADDON, INPUT or OUTPUT,\n"
	"                      even one that starts with '-'\n"
	"\n"
	"Control labels and menu items may be given in any letter case when that leaves\n"
	"only one of them.\n"
	"\n"
	"Exit status: 0 success, 1 the add-on gave no result, 2 wrong usage, 3 an add-on\n"
	"that cannot be found or loaded, 4 an image that cannot be read or written.\n";

const char* const kClickForm = "--click takes X,Y or X,Y,secondary";

// JPEG and lossy WebP quality when --quality is not given.
const int kDefaultQuality = 90;

// The highest TCP port.
const int kMaxPort = 65535;

// The most files a batch runs at once.
const int kMaxJobs = 1024;

// The names of the words that run takes, in order.
const char* const kRunArguments[] = {"ADDON", "INPUT", "OUTPUT"};

// one_line() is applied to the whole message because a batch reads its children's errors line by
// line and, for a failed file, reports the last line.
void print_error(const std::string& message)
{
	std::fprintf(stderr, "%s: %s\n", kProgramName, one_line(message).c_str());
}

// Returns the word after the option and moves `*index` onto it, so the loop in
// parse_command_line() does not read the value as a word of its own. The value may start with '-':
// "--suffix -small" gives "-small".
std::string take_value(int argc, const char* const* argv, int* index)
{
	const char* option = argv[*index];
	if (*index + 1 >= argc)
		throw UsageError(std::string(option) + " needs a value");
	return argv[++*index];
}

// A finite number: "nan", "inf" and numbers too large for a float are not.
bool parse_float(const std::string& text, float* number)
{
	// strtof() on an empty text converts nothing and leaves `end` at the final zero byte, which
	// the test below would take for a valid 0.
	if (text.empty())
		return false;
	char* end = nullptr;
	*number = std::strtof(text.c_str(), &end);
	// `end` must have reached the end of the text, so "12px" fails at the 'p'. "1e39" is read
	// whole but overflows a float to infinity, and isfinite() turns it down.
	return *end == '\0' && std::isfinite(*number);
}

// LABEL=VALUE, split at the first '='.
UserAction parse_setting(const std::string& text)
{
	// Only the first '=' splits, so a value may hold more of them: "Mode=a=b" sets "Mode" to
	// "a=b". An empty label is refused, while an empty value is let through.
	size_t equals = text.find('=');
	if (equals == std::string::npos || equals == 0)
		throw UsageError("--set takes LABEL=VALUE, not " + quoted(text));
	UserAction setting;
	setting.kind = UserAction::kSet;
	setting.text = text;
	setting.label = text.substr(0, equals);
	setting.value = text.substr(equals + 1);
	return setting;
}

// `click` is the whole option value and `text` the one part being read, so that the message can
// show both.
float click_coordinate(const std::string& click, const std::string& text)
{
	float number;
	if (!parse_float(text, &number)) {
		throw UsageError(
			"--click " + quoted(click) + ": " + quoted(text) + " is not a number; " + kClickForm);
	}
	return number;
}

// X,Y[,primary|secondary]; throws UsageError saying which part is wrong.
UserAction parse_click(const std::string& text)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		size_t comma = text.find(',', start);
		// For the last part `comma` is npos; the length is then larger than what is left, and
		// substr() stops at the end of the text. "10,20,secondary" gives three parts, and "10,"
		// gives "10" and an empty one, which click_coordinate() refuses.
		parts.push_back(text.substr(start, comma - start));
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	if (parts.size() < 2 || parts.size() > 3)
		throw UsageError(std::string(kClickForm) + ", not " + quoted(text));
	UserAction click;
	click.kind = UserAction::kClick;
	click.text = text;
	click.x = click_coordinate(text, parts[0]);
	click.y = click_coordinate(text, parts[1]);
	// Letter case does not matter for the button. Any third part other than the two names is an
	// error, so a misspelt "secondary" does not turn into a primary click.
	click.secondary = parts.size() == 3 && equal_in_all_but_case(parts[2], "secondary");
	if (parts.size() == 3 && !click.secondary && !equal_in_all_but_case(parts[2], "primary")) {
		throw UsageError("--click " + quoted(text) + ": the button is primary or secondary, not "
			+ quoted(parts[2]));
	}
	return click;
}

// The value of an option that names a file or folder, given once (`value` is where it goes,
// empty until then); `what` says what it names.
void take_path(int argc, const char* const* argv, int* index, const char* what, std::string* value)
{
	std::string option = argv[*index];
	// An empty string stands for "not given yet". This works because an empty name is refused
	// below, so a path that was given is not empty.
	if (!value->empty())
		throw UsageError(option + " is given twice; give it once");
	*value = take_value(argc, argv, index);
	if (value->empty())
		throw UsageError(option + " needs " + what + ", not an empty name");
}

// A whole number from `minimum` to `maximum` as the value of `option`.
int option_number(const std::string& option, const std::string& text, int minimum, int maximum)
{
	char* end = nullptr;
	long value = std::strtol(text.c_str(), &end, 10);
	// The empty text needs a test of its own: strtol() would give 0 for it, which --jobs accepts.
	// A number too large for a long comes back as the largest or smallest long and so falls
	// outside the range.
	if (text.empty() || *end != '\0' || value < minimum || value > maximum) {
		throw UsageError(option + " takes a whole number from " + std::to_string(minimum) + " to "
			+ std::to_string(maximum) + ", not " + quoted(text));
	}
	// The value lies between two ints here, so the cast loses nothing.
	return (int)value;
}

// The format a --format value names, as its usual extension without the dot.
std::string format_option(const std::string& text)
{
	// Format names are looked up as file extensions, which keeps one table of known spellings.
	// What comes back is one fixed spelling per format, and batch_files() puts it after the dot of
	// each result's name.
	imageio::ImageFormat format = imageio::format_of_extension("." + text);
	switch (format) {
		case imageio::ImageFormat::kPng:
			return "png";
		case imageio::ImageFormat::kJpeg:
			return "jpg";
		case imageio::ImageFormat::kWebp:
			return "webp";
		case imageio::ImageFormat::kTiff:
			return "tif";
		case imageio::ImageFormat::kUnknown:
			break;
	}
	// Reached through kUnknown. The switch has no default, so a compiler can warn when a new
	// format is not handled.
	throw UsageError("--format takes png, jpg, webp or tif, not " + quoted(text));
}

// The same choice given twice is harmless; two different ones are refused instead of letting the
// last one win.
void set_progress(ProgressMode mode, CommandOptions* options)
{
	if (options->progress != ProgressMode::kAuto && options->progress != mode)
		throw UsageError("--progress and --no-progress exclude each other; give one");
	options->progress = mode;
}

std::string add_on_folder(const CommandOptions& options)
{
	return options.addOnFolder.empty() ? default_add_on_folder() : options.addOnFolder;
}

// Checks that `options` has `count` arguments, none of them empty; `names` are their names.
void expect_arguments(const CommandOptions& options, size_t count, const char* const* names)
{
	// `form` opens each message below, for example "run takes ADDON INPUT OUTPUT". `names` is not
	// read when `count` is 0, so a null pointer is fine then.
	std::string form = options.command + " takes";
	for (size_t i = 0; i < count; i++)
		form += std::string(" ") + names[i];
	if (count == 0)
		form += " no arguments";
	size_t given = options.arguments.size();
	if (given > count) {
		// Index `count` is the first word beyond the expected ones: with three expected and five
		// given, the fourth word is quoted.
		throw UsageError(form + "; " + quoted(options.arguments[count]) + " is one word too many"
			+ " (" + std::to_string(given) + " given)");
	}
	if (given < count) {
		// The words are filled in order, so names[given] is the first one missing: "run Reducer
		// a.png" gives two words and reports OUTPUT.
		throw UsageError(form + ": " + names[given] + " is missing (" + std::to_string(given)
			+ " given); see addon-host --help");
	}
	for (size_t i = 0; i < count; i++) {
		if (options.arguments[i].empty())
			throw UsageError(form + ": " + names[i] + " is an empty name");
	}
}

// The first option given that only interactive add-ons take, or NULL.
const char* first_interactive_option(const CommandOptions& options)
{
	// The actions keep the order of the command line, so the first one is the one to name.
	if (!options.actions.empty())
		return options.actions[0].kind == UserAction::kSet ? "--set" : "--click";
	if (options.preview)
		return "--preview";
	if (options.rough)
		return "--rough";
	return nullptr;
}

// The first option given that only a run of many inputs takes, or NULL.
const char* first_batch_option(const CommandOptions& options)
{
	// Options are recognised by values that differ from their defaults. An explicit "--jobs 1" or
	// an empty --suffix therefore counts as not given.
	if (!options.suffix.empty())
		return "--suffix";
	if (!options.format.empty())
		return "--format";
	if (options.jobs != 1)
		return "--jobs";
	if (options.overwrite)
		return "--overwrite";
	return nullptr;
}

// The first option given that only run takes, or NULL.
const char* first_run_option(const CommandOptions& options)
{
	// --addons is left out because the other commands take it too; --port and --open are checked
	// in parse_command_line(). A new option for run must be added here or in one of the two
	// functions called below, or list, describe and serve would ignore it silently.
	if (!options.selectionPath.empty())
		return "--selection";
	if (const char* option = first_interactive_option(options))
		return option;
	if (const char* option = first_batch_option(options))
		return option;
	if (!options.outputFolder.empty())
		return "--output-dir";
	if (options.quality != 0)
		return "--quality";
	if (options.progress == ProgressMode::kOn)
		return "--progress";
	if (options.progress == ProgressMode::kOff)
		return "--no-progress";
	return nullptr;
}

void expect_no_run_options(const CommandOptions& options)
{
	if (const char* option = first_run_option(options))
		throw UsageError(std::string(option) + " belongs to run, not to " + options.command);
}

// Tells the two kinds of add-on apart by the class of the object. A true result is what permits
// the static_cast to WindowGUIManipulator in describe_add_on() and run_add_on().
bool is_interactive(Manipulator* manipulator)
{
	return dynamic_cast<WindowGUIManipulator*>(manipulator) != nullptr;
}

// `text` followed by spaces up to `width` characters on screen; a UTF-8 sequence ("…") takes
// one place.
std::string padded(const std::string& text, size_t width)
{
	size_t shown = 0;
	// UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "…" is the three bytes
	// E2 80 A6, of which only E2 adds to the count. A printf width would count all three and shift
	// the next column.
	for (unsigned char c : text)
		shown += (c & 0xC0) != 0x80;
	// A text as wide as `width` or wider is returned whole, not cut; the test also keeps the
	// unsigned subtraction from wrapping round.
	return text + std::string(shown < width ? width - shown : 0, ' ');
}

int list_add_ons(const CommandOptions& options)
{
	expect_arguments(options, 0, nullptr);
	expect_no_run_options(options);
	std::string folder = add_on_folder(options);
	std::vector<std::string> files = list_add_on_files(folder);
	// An empty folder is an error with the add-on status, but an add-on that does not load is one
	// line of the list and leaves the status at success.
	if (files.empty()) {
		print_error("no add-ons in " + folder);
		return kExitAddOn;
	}
	for (const std::string& file : files) {
		std::string fileName = file.substr(file.rfind('/') + 1);
		std::string error;
		std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
		if (addOn == nullptr) {
			std::printf("%-20s does not load: %s\n", fileName.c_str(), error.c_str());
			continue;
		}
		std::string category = std::string(category_name(addOn->Category())) + " ("
			+ std::to_string(addOn->Category()) + ")";
		std::printf("%-20s %s %s  version %d  %s\n", fileName.c_str(),
			padded("\"" + addOn->MenuLabel() + "\"", 34).c_str(), padded(category, 22).c_str(),
			(int)addOn->InterfaceVersion(), addOn->HelpText().c_str());
	}
	return kExitSuccess;
}

// One line per control of the configuration view, as it shows for a 1 x 1 layer.
void describe_controls(WindowGUIManipulator& manipulator, BBitmap* probe)
{
	// The session works on the caller's probe and on this selection, so both must outlive it. The
	// descriptions are kept outside the block and are printed after the session has ended.
	Selection selection(probe->Bounds());
	std::vector<ControlDescription> controls;
	{
		InteractiveSession session(manipulator, probe, &selection, true, manipulator.ReturnName());
		controls = session.DescribeControls();
	}
	if (controls.empty())
		std::printf("controls:    none\n");
	for (const ControlDescription& control : controls) {
		std::printf("control:     \"%s\" (%s) takes %s; shows %s\n", control.label.c_str(),
			control.kind.c_str(), control.values.c_str(), control.shown.c_str());
	}
}

// What a click does in an add-on that `describe` can tell about, by its ReturnName().
struct ClickUse {
	// Compared letter for letter with ReturnName(), so a renamed manipulator no longer finds its
	// entry.
	const char* manipulator;
	const char* primary;  // NULL: the add-on does nothing with clicks
	// Must be set when `primary` is, because describe_clicks() prints both.
	const char* secondary;
};

const ClickUse kClickUses[] = {
	{"Interference",
		"--click X,Y moves the first wave centre to pixel X,Y (it starts 50 pixels above the "
		"middle of the image)",
		"--click X,Y,secondary moves the second wave centre to pixel X,Y (it starts 50 pixels "
		"below the middle)"},
	{"Reducer", nullptr, nullptr},
	{"Dedotter", nullptr, nullptr},
	{"Inksplitter", nullptr, nullptr},
};

// A name without an entry in kClickUses prints nothing: the table tells "does nothing with clicks"
// apart from "not known".
void describe_clicks(const char* manipulatorName)
{
	for (const ClickUse& use : kClickUses) {
		if (std::strcmp(use.manipulator, manipulatorName) != 0)
			continue;
		if (use.primary == nullptr) {
			std::printf("clicks:      none; --click only redraws the preview\n");
			return;
		}
		std::printf("clicks:      %s\n", use.primary);
		std::printf("clicks:      %s\n", use.secondary);
		return;
	}
}

int describe_add_on(const CommandOptions& options)
{
	// Only the first name of kRunArguments is used here, ADDON.
	expect_arguments(options, 1, kRunArguments);
	expect_no_run_options(options);
	std::unique_ptr<AddOn> addOn = find_add_on(options.arguments[0], add_on_folder(options));
	// BRect edges are inclusive, so this rectangle from 0 to 0 is one pixel wide and high.
	// Instantiate() gets a real bitmap without the user having to name an image.
	BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
	// Declared after `addOn`, so it is destroyed before the add-on that made it. Keep this order.
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&probe);
	if (manipulator == nullptr)
		throw RunError(addOn->FileName() + " made no manipulator");
	bool interactive = is_interactive(manipulator.get());

	std::printf("file:        %s\n", addOn->Path().c_str());
	std::printf("menu label:  %s\n", addOn->MenuLabel().c_str());
	std::printf("menu help:   %s\n", addOn->HelpText().c_str());
	std::printf("category:    %s (%d)\n", category_name(addOn->Category()), (int)addOn->Category());
	std::printf("version:     %d\n", (int)addOn->InterfaceVersion());
	std::printf("name:        %s\n", manipulator->ReturnName());
	std::printf("kind:        %s\n", interactive ? "interactive" : "one-shot");
	if (interactive) {
		auto* gui = static_cast<WindowGUIManipulator*>(manipulator.get());
		std::printf("help:        %s\n", gui->ReturnHelpString());
		describe_controls(*gui, &probe);
		describe_clicks(gui->ReturnName());
	}
	return kExitSuccess;
}

// A null stream means that no progress is drawn. By default it is drawn only when standard error
// is a terminal, so logs and pipes stay free of it.
FILE* progress_stream(const CommandOptions& options)
{
	switch (options.progress) {
		case ProgressMode::kOn:
			return stderr;
		case ProgressMode::kOff:
			return nullptr;
		case ProgressMode::kAuto:
			return isatty(fileno(stderr)) ? stderr : nullptr;
	}
	return nullptr;
}

// This program's path, for the processes of a batch.
std::string program_path()
{
	char path[4096];
	// readlink() writes no final zero byte, so the string is made from the returned length. The
	// link leads to the running executable itself, whatever name or folder the program was started
	// with.
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		throw RunError("cannot find this program's own file to run the batch with");
	return std::string(path, (size_t)length);
}

int run_many(const CommandOptions& options)
{
	// The first word is ADDON, so at least two are needed for one input. There is no upper limit,
	// which is why expect_arguments() is not used.
	if (options.arguments.size() < 2)
		throw UsageError("run with --output-dir takes ADDON INPUT...: no INPUT is given");
	for (size_t i = 1; i < options.arguments.size(); i++) {
		if (options.arguments[i].empty())
			throw UsageError("run with --output-dir: an INPUT is an empty name");
	}
	// Found once here, so that a wrong name is one line, not one a file.
	find_add_on(options.arguments[0], add_on_folder(options));
	// --jobs 0 asks for one process per processor. sysconf() returns -1 when it cannot tell, and
	// max() makes that 1: with no job allowed, run_batch() could not start a child.
	int jobs = options.jobs > 0 ? options.jobs : (int)std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
	return run_batch(options, program_path(), jobs, progress_stream(options));
}

// The checks that need no image come first, so a wrong option or output name is reported before
// the input is read and the add-on has worked on it. The output is written last, once there is a
// result.
int run_add_on(const CommandOptions& options)
{
	if (!options.outputFolder.empty())
		return run_many(options);
	expect_arguments(options, 3, kRunArguments);
	const std::string& inputPath = options.arguments[1];
	const std::string& output = options.arguments[2];
	const char* batchOption = first_batch_option(options);
	// --format has one use in a single run: naming the format when OUTPUT is "-", which has no
	// extension. "run Reducer a.png - --format webp" passes, while adding "--jobs 2" makes it an
	// error.
	bool formatOfStream = output == imageio::kStandardStream && options.suffix.empty()
		&& options.jobs == 1 && !options.overwrite;
	if (batchOption != nullptr && !formatOfStream) {
		throw UsageError(std::string(batchOption)
			+ " belongs to a run of many inputs with --output-dir"
			+ (options.format.empty() ? "" : " (--format also to - as OUTPUT)"));
	}
	imageio::ImageFormat format =
		imageio::output_format(output, imageio::format_of_extension("." + options.format));
	if (format == imageio::ImageFormat::kUnknown) {
		throw UsageError("OUTPUT " + output + " has no known extension; the known ones are "
			+ imageio::known_extensions());
	}

	std::unique_ptr<AddOn> addOn = find_add_on(options.arguments[0], add_on_folder(options));
	// Checked before the image is read, so that an unusable output path does not cost a whole run.
	if (output != imageio::kStandardStream)
		imageio::check_output_path(output);
	// With the image on standard output, what the add-on prints goes to standard error.
	std::unique_ptr<imageio::ImageOutputStream> imageStream;
	// Made before the add-on is instantiated and kept until the image is written. That it is null
	// or not also decides below how the result is written.
	if (output == imageio::kStandardStream)
		imageStream = std::make_unique<imageio::ImageOutputStream>();
	imageio::DecodedImage decoded = imageio::read_image(inputPath);
	// Damage the reader let through: one line each, and the image is used.
	for (const std::string& warning : decoded.warnings) {
		print_error((inputPath == imageio::kStandardStream ? "standard input" : inputPath) + ": "
			+ warning);
	}
	// Only the bitmap moves out; the colour profile stays in `decoded` and goes into the result
	// below.
	std::unique_ptr<BBitmap> layer = std::move(decoded.bitmap);
	std::unique_ptr<Selection> selection;
	// With a mask, an untouched copy of the input: its pixels go back outside the mask.
	std::unique_ptr<BBitmap> input;
	// Without a mask both `selection` and `input` stay null, and the manipulators get a null
	// selection.
	if (!options.selectionPath.empty()) {
		std::unique_ptr<BBitmap> mask = imageio::read_image(options.selectionPath).bitmap;
		selection = selection_from_mask(*mask, layer->Bounds(), options.selectionPath);
		// Copied now because the layer is handed over to the run below and may be changed there.
		input = std::make_unique<BBitmap>(layer.get());
	}

	// Declared outside the block so that the result outlives the manipulator, which ends with the
	// block and before `addOn`.
	std::unique_ptr<BBitmap> result;
	{
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
		if (manipulator == nullptr)
			throw RunError(addOn->FileName() + " made no manipulator");
		if (is_interactive(manipulator.get())) {
			result = run_interactive(static_cast<WindowGUIManipulator&>(*manipulator),
				std::move(layer), selection.get(), options.actions, options.preview, options.rough,
				addOn->FileName(), progress_stream(options));
		} else if (const char* option = first_interactive_option(options)) {
			// Settings, clicks and preview options would have no effect on a one-shot add-on, so
			// they are an error instead of being ignored. This can be known only once the
			// manipulator exists.
			throw UsageError(addOn->FileName() + " works in one shot and has no settings: " + option
				+ " does not apply");
		} else {
			result = run_one_shot(*manipulator, std::move(layer), selection.get(),
				addOn->FileName(), progress_stream(options));
		}
	}
	// Puts the input's pixels back outside the mask, so an add-on that ignores the selection still
	// cannot change them. It must come before the encoding.
	if (input != nullptr)
		keep_unselected(*input, *selection, result.get(), addOn->FileName());
	imageio::EncodeOptions encoding;
	// 0 means that --quality was not given, as the option accepts 1 to 100. "--quality 80" gives
	// 80 with `lossy` set; without the option it is 90 with `lossy` clear.
	encoding.quality = options.quality > 0 ? options.quality : kDefaultQuality;
	encoding.lossy = options.quality > 0;
	encoding.iccProfile = decoded.iccProfile;
	imageio::WriteReport written = imageStream != nullptr
		? imageio::write_image_stream(imageStream->Stream(), format, *result, encoding)
		: imageio::write_image(output, format, *result, encoding);
	if (written.composited) {
		print_error(
			output + ": JPEG holds no transparency; transparent pixels are composited over white");
	}
	// An empty selection is worth a message but is not a failure; the image has been written and
	// the status stays at success.
	if (selection != nullptr && selection->IsEmpty())
		print_error(options.selectionPath + " selects no pixel; the image is written unchanged");
	return kExitSuccess;
}

int serve_image(const CommandOptions& options)
{
	static const char* const kServeArguments[] = {"IMAGE"};
	expect_arguments(options, 1, kServeArguments);
	expect_no_run_options(options);
	ServeOptions serving;
	serving.imagePath = options.arguments[0];
	serving.addOnFolder = add_on_folder(options);
	// Stays 0 when --port was not given, since the option itself accepts nothing below 1.
	serving.port = options.port;
	serving.open = options.open;
	return serve(serving);
}

// A word that is not an option: the command first, then its arguments.
void add_word(const std::string& word, CommandOptions* options)
{
	if (options->command.empty())
		options->command = word;
	else
		options->arguments.push_back(word);
}

}  // namespace

const char* usage_text()
{
	return kUsage;
}

// Options and words may come in any order. An option's form and range are checked as it is read;
// whether it fits the command is checked later, as the command may follow it.
CommandOptions parse_command_line(int argc, const char* const* argv)
{
	CommandOptions options;
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		// Ends the parsing at once, so later words are not checked; a mistake before --help is
		// still reported.
		if (argument == "--help" || argument == "-h") {
			options.command = "help";
			return options;
		} else if (argument == "--") {
			// Uses up the remaining words with the same index, so the outer loop ends as well.
			// "run -- Reducer -a.png b.png" gives three arguments, "-a.png" among them.
			for (i++; i < argc; i++)
				add_word(argv[i], &options);
		} else if (argument == "--addons") {
			take_path(argc, argv, &i, "a folder", &options.addOnFolder);
		} else if (argument == "--selection") {
			take_path(argc, argv, &i, "a mask file", &options.selectionPath);
		} else if (argument == "--set") {
			options.actions.push_back(parse_setting(take_value(argc, argv, &i)));
		} else if (argument == "--click") {
			options.actions.push_back(parse_click(take_value(argc, argv, &i)));
		} else if (argument == "--preview") {
			options.preview = true;
		} else if (argument == "--rough") {
			options.rough = true;
		} else if (argument == "--progress") {
			set_progress(ProgressMode::kOn, &options);
		} else if (argument == "--no-progress") {
			set_progress(ProgressMode::kOff, &options);
		} else if (argument == "--quality") {
			options.quality = option_number(argument, take_value(argc, argv, &i), 1, 100);
		} else if (argument == "--output-dir") {
			take_path(argc, argv, &i, "a folder", &options.outputFolder);
		} else if (argument == "--suffix") {
			options.suffix = take_value(argc, argv, &i);
			// batch_files() puts the suffix into the path of the result, where a '/' would point
			// to a folder other than the one of --output-dir.
			if (options.suffix.find('/') != std::string::npos)
				throw UsageError("--suffix is put into file names; it cannot hold a '/'");
		} else if (argument == "--format") {
			options.format = format_option(take_value(argc, argv, &i));
		} else if (argument == "--jobs") {
			// 0 is let through here and becomes the number of processors in run_many().
			options.jobs = option_number(argument, take_value(argc, argv, &i), 0, kMaxJobs);
		} else if (argument == "--overwrite") {
			options.overwrite = true;
		} else if (argument == "--port") {
			options.port = option_number(argument, take_value(argc, argv, &i), 1, kMaxPort);
		} else if (argument == "--open") {
			options.open = true;
		} else if (argument.size() > 1 && argument[0] == '-') {
			// A single "-" has size 1 and so is taken as a word: it stands for standard input or
			// standard output.
			throw UsageError("unknown option " + shortened(argument)
				+ "; see addon-host --help (after -- a word may start with '-')");
		} else {
			add_word(argument, &options);
		}
	}
	if (options.command.empty())
		throw UsageError("no command given; the commands are list, describe and run");
	if (options.command != "list" && options.command != "describe" && options.command != "run"
		&& options.command != "serve" && options.command != "help") {
		throw UsageError("unknown command '" + shortened(options.command)
			+ "'; the commands are list, describe, run and serve");
	}
	// Options of serve are turned down here for all other commands; options of run are turned down
	// by expect_no_run_options() in the commands that do not take them.
	if (options.command != "serve" && (options.port != 0 || options.open)) {
		throw UsageError(std::string(options.open ? "--open" : "--port")
			+ " belongs to serve, not to " + options.command);
	}
	return options;
}

// The handlers are tried from top to bottom, so std::exception must stay last: it would otherwise
// catch std::bad_alloc and any other class derived from it, and the exit status would no longer
// tell the causes apart.
int run_command_line(int argc, const char* const* argv)
{
	try {
		CommandOptions options = parse_command_line(argc, argv);
		if (options.command == "help") {
			std::fputs(kUsage, stdout);
			return kExitSuccess;
		}
		if (options.command == "list")
			return list_add_ons(options);
		if (options.command == "describe")
			return describe_add_on(options);
		if (options.command == "serve")
			return serve_image(options);
		return run_add_on(options);
	} catch (const UsageError& error) {
		print_error(error.what());
		return kExitUsage;
	} catch (const AddOnError& error) {
		print_error(error.what());
		return kExitAddOn;
	} catch (const imageio::ImageError& error) {
		print_error(error.what());
		return kExitImage;
	} catch (const RunError& error) {
		print_error(error.what());
		return kExitFailure;
	} catch (const std::bad_alloc&) {
		print_error("out of memory");
		return kExitFailure;
	} catch (const std::exception& error) {
		// Whatever arrives here has no handler of its own above, so it is marked as internal and
		// not as a mistake of the user.
		print_error(std::string("internal error: ") + error.what());
		return kExitFailure;
	}
}

}  // namespace host
