#include <CommandLine.h>

#include <AddOnCatalog.h>
#include <HostErrors.h>
#include <InteractiveSession.h>
#include <MaskSelection.h>
#include <OneShotSession.h>
#include <PngFile.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

const char* const kProgramName = "addon-host";

const char* const kUsage =
	"Usage:\n"
	"  addon-host list     [--addons DIR]\n"
	"  addon-host describe ADDON [--addons DIR]\n"
	"  addon-host run      ADDON INPUT OUTPUT [--addons DIR] [--selection MASK]\n"
	"                      [--set LABEL=VALUE]... [--click X,Y[,secondary]]...\n"
	"                      [--preview] [--rough] [--progress | --no-progress]\n"
	"  addon-host --help\n"
	"\n"
	"Runs image add-ons on PNG files.\n"
	"\n"
	"Commands:\n"
	"  list             one line per add-on: file, menu label, category, interface\n"
	"                   version and help text; add-ons that do not load say why\n"
	"  describe ADDON   the add-on's labels and, for an interactive one, every control\n"
	"                   of its configuration view with its values\n"
	"  run ADDON INPUT OUTPUT\n"
	"                   reads INPUT (any PNG), runs the add-on on it and writes OUTPUT\n"
	"                   as an 8-bit PNG (gray, RGB, a palette or with alpha, whichever\n"
	"                   holds the pixels exactly); OUTPUT may be INPUT\n"
	"\n"
	"ADDON is a file name without extension (case ignored), a menu label, a\n"
	"manipulator name or a path to a shared object.\n"
	"\n"
	"Options:\n"
	"  --addons DIR        take add-ons from DIR instead of the folder beside the program\n"
	"  --selection MASK    change only the pixels where the PNG MASK, of the input's size,\n"
	"                      is light: (red + green + blue) / 3 >= 128\n"
	"  --set LABEL=VALUE   interactive add-ons: operate a control by its label: pick a\n"
	"                      menu item, type a number, or set a check box on/off\n"
	"  --click X,Y[,secondary]\n"
	"                      interactive add-ons: press the mouse at pixel X,Y with the\n"
	"                      primary (default) or secondary button\n"
	"  --preview           write the preview after the last change instead of the result\n"
	"  --rough             ask for previews without full quality\n"
	"  --progress          draw progress on standard error even when it is not a terminal\n"
	"  --no-progress       never draw progress\n"
	"\n"
	"Exit status: 0 success, 1 the add-on gave no result, 2 wrong usage, 3 an add-on\n"
	"that cannot be found or loaded, 4 an image that cannot be read or written.\n";

void print_error(const std::string& message)
{
	std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
}

std::string take_value(int argc, const char* const* argv, int* index)
{
	const char* option = argv[*index];
	if (*index + 1 >= argc)
		throw UsageError(std::string(option) + " needs a value");
	return argv[++*index];
}

std::string add_on_folder(const CommandOptions& options)
{
	return options.addOnFolder.empty() ? default_add_on_folder() : options.addOnFolder;
}

void expect_arguments(const CommandOptions& options, size_t count, const char* names)
{
	if (options.arguments.size() != count) {
		throw UsageError(options.command + " takes " + names + " ("
			+ std::to_string(options.arguments.size()) + " given); see addon-host --help");
	}
}

void expect_no_run_options(const CommandOptions& options)
{
	if (!options.selectionPath.empty() || !options.actions.empty() || options.preview
		|| options.rough || options.progress != ProgressMode::kAuto) {
		throw UsageError("the options --selection, --set, --click, --preview, --rough and "
						 "--progress belong to run");
	}
}

bool is_interactive(Manipulator* manipulator)
{
	return dynamic_cast<WindowGUIManipulator*>(manipulator) != nullptr;
}

// `text` followed by spaces up to `width` characters on screen; a UTF-8 sequence ("…") takes
// one place.
std::string padded(const std::string& text, size_t width)
{
	size_t shown = 0;
	for (unsigned char c : text)
		shown += (c & 0xC0) != 0x80;
	return text + std::string(shown < width ? width - shown : 0, ' ');
}

int list_add_ons(const CommandOptions& options)
{
	expect_arguments(options, 0, "no arguments");
	expect_no_run_options(options);
	std::string folder = add_on_folder(options);
	std::vector<std::string> files = list_add_on_files(folder);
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

int describe_add_on(const CommandOptions& options)
{
	expect_arguments(options, 1, "one add-on");
	expect_no_run_options(options);
	std::unique_ptr<AddOn> addOn = find_add_on(options.arguments[0], add_on_folder(options));
	BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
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
	}
	return kExitSuccess;
}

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

int run_add_on(const CommandOptions& options)
{
	expect_arguments(options, 3, "ADDON INPUT OUTPUT");
	const std::string& input = options.arguments[1];
	const std::string& output = options.arguments[2];

	std::unique_ptr<AddOn> addOn = find_add_on(options.arguments[0], add_on_folder(options));
	std::unique_ptr<BBitmap> layer = read_png(input);
	std::unique_ptr<Selection> selection;
	if (!options.selectionPath.empty()) {
		std::unique_ptr<BBitmap> mask = read_png(options.selectionPath);
		selection = selection_from_mask(*mask, layer->Bounds(), options.selectionPath);
	}

	std::unique_ptr<BBitmap> result;
	{
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
		if (manipulator == nullptr)
			throw RunError(addOn->FileName() + " made no manipulator");
		if (is_interactive(manipulator.get())) {
			result = run_interactive(static_cast<WindowGUIManipulator&>(*manipulator),
				std::move(layer), selection.get(), options.actions, options.preview, options.rough,
				addOn->FileName(), progress_stream(options));
		} else if (!options.actions.empty() || options.preview || options.rough) {
			throw UsageError(addOn->FileName()
				+ " works in one shot and has no settings: "
				  "--set, --click, --preview and --rough do not apply");
		} else {
			result = run_one_shot(*manipulator, std::move(layer), selection.get(),
				addOn->FileName(), progress_stream(options));
		}
	}
	write_png(output, *result);
	return kExitSuccess;
}

}  // namespace

const char* usage_text()
{
	return kUsage;
}

CommandOptions parse_command_line(int argc, const char* const* argv)
{
	CommandOptions options;
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		if (argument == "--help" || argument == "-h") {
			options.command = "help";
			return options;
		} else if (argument == "--addons") {
			options.addOnFolder = take_value(argc, argv, &i);
		} else if (argument == "--selection") {
			options.selectionPath = take_value(argc, argv, &i);
		} else if (argument == "--set") {
			options.actions.push_back({UserAction::kSet, take_value(argc, argv, &i)});
		} else if (argument == "--click") {
			options.actions.push_back({UserAction::kClick, take_value(argc, argv, &i)});
		} else if (argument == "--preview") {
			options.preview = true;
		} else if (argument == "--rough") {
			options.rough = true;
		} else if (argument == "--progress") {
			options.progress = ProgressMode::kOn;
		} else if (argument == "--no-progress") {
			options.progress = ProgressMode::kOff;
		} else if (argument.size() > 1 && argument[0] == '-') {
			throw UsageError("unknown option " + argument + "; see addon-host --help");
		} else if (options.command.empty()) {
			options.command = argument;
		} else {
			options.arguments.push_back(argument);
		}
	}
	if (options.command.empty())
		throw UsageError("no command given; the commands are list, describe and run");
	if (options.command != "list" && options.command != "describe" && options.command != "run"
		&& options.command != "help") {
		throw UsageError(
			"unknown command '" + options.command + "'; the commands are list, describe and run");
	}
	return options;
}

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
		return run_add_on(options);
	} catch (const UsageError& error) {
		print_error(error.what());
		return kExitUsage;
	} catch (const AddOnError& error) {
		print_error(error.what());
		return kExitAddOn;
	} catch (const ImageError& error) {
		print_error(error.what());
		return kExitImage;
	} catch (const RunError& error) {
		print_error(error.what());
		return kExitFailure;
	} catch (const std::bad_alloc&) {
		print_error("out of memory");
		return kExitFailure;
	}
}

}  // namespace host
