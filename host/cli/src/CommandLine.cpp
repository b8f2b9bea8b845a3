#include <CommandLine.h>

#include <BrowserServer.h>

#include <AddOnCatalog.h>
#include <AddOnDescription.h>
#include <AddOnRecord.h>
#include <AddOnSummary.h>
#include <AddOnPrints.h>
#include <Batch.h>
#include <CommandHelp.h>
#include <CommandPrints.h>
#include <HostErrors.h>
#include <ImageCodecs.h>
#include <ImageFile.h>
#include <InMemoryRun.h>
#include <InputFile.h>
#include <InteractiveSession.h>
#include <MessageText.h>
#include <NearestChoice.h>
#include <OutputFile.h>
#include <PngFile.h>
#include <BitmapMemory.h>
#include <Processors.h>
#include <Version.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

const char* const kProgramName = "addon-host";

// JPEG and lossy WebP quality when --quality is not given.
const int kDefaultQuality = 90;

// The highest TCP port.
const int kMaxPort = 65535;

// The highest page --page takes.
const int kMaxPage = 1000000;

// The most files a batch runs at once.
const int kMaxJobs = 1024;

// The options that go with the add-on they follow in a chain (the first, or the one after the
// last --then).
const char* const kStageOptions[] = {"--selection", "--set", "--click", "--preview", "--rough"};

// The names of the words that run takes, in order.
const char* const kRunArguments[] = {"ADDON", "INPUT", "OUTPUT"};

void print_error(const std::string& message)
{
	std::fprintf(stderr, "%s: %s\n", kProgramName, one_line(message).c_str());
}

// A line that says what was done in place of what was asked (a profile made, a page chosen);
// --quiet leaves it out, as it leaves errors and warnings.
void print_note(const CommandOptions& options, const std::string& message)
{
	if (!options.quiet)
		print_error(message);
}

// Where what the add-ons print goes for `options`: shown only with --verbose.
PrintsTo prints_to(const CommandOptions& options)
{
	if (options.quiet || !options.verbose)
		return PrintsTo::kNowhere;
	return options.printsToStandardOutput ? PrintsTo::kStandardOutput : PrintsTo::kStandardError;
}

bool is_stage_option(const std::string& argument)
{
	for (const char* option : kStageOptions) {
		if (argument == option)
			return true;
	}
	return false;
}

// The message for an option that is none of the help's.
std::string unknown_option(const std::string& argument)
{
	std::vector<std::string> names;
	for (const OptionHelp& option : option_table())
		names.push_back(option.name);
	std::string nearest = did_you_mean(argument, names);
	return "unknown option " + shortened(argument) + nearest + (nearest.empty() ? "; see" : " See")
		+ " addon-host --help (after -- a word may start " + "with '-')";
}

std::string take_value(int argc, const char* const* argv, int* index)
{
	const char* option = argv[*index];
	if (*index + 1 >= argc)
		throw UsageError(std::string(option) + " needs a value");
	return argv[++*index];
}

// The value of an option that names a file or folder, given once (`value` is where it goes,
// empty until then); `what` says what it names.
void take_path(int argc, const char* const* argv, int* index, const char* what, std::string* value)
{
	std::string option = argv[*index];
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
	if (text.empty() || *end != '\0' || value < minimum || value > maximum) {
		throw UsageError(option + " takes a whole number from " + std::to_string(minimum) + " to "
			+ std::to_string(maximum) + ", not " + host::quoted(text));
	}
	return (int)value;
}

// The format a --format value names, as its usual extension without the dot.
std::string format_option(const std::string& text)
{
	const imageio::Codec* codec = imageio::codec_of(imageio::format_of_extension("." + text));
	if (codec != nullptr && codec->write != nullptr)
		return codec->extensions[0] + 1;
	if (codec != nullptr) {
		throw UsageError("--format " + host::quoted(text) + ": " + codec->name
			+ " is read, not written; write png (or webp) instead");
	}
	std::vector<std::string> written = imageio::usual_written_extensions();
	std::string names;
	for (size_t i = 0; i < written.size(); i++)
		names += (i == 0 ? "" : i + 1 == written.size() ? " or " : ", ") + written[i];
	throw UsageError(
		"--format takes " + names + ", not " + host::quoted(text) + did_you_mean(text, written));
}

void set_progress(ProgressMode mode, CommandOptions* options)
{
	if (options->progress != ProgressMode::kAuto && options->progress != mode)
		throw UsageError("--progress and --no-progress exclude each other; give one");
	options->progress = mode;
}

std::vector<std::string> add_on_folder(const CommandOptions& options)
{
	return add_on_folders(options.addOnFolder);
}

// Checks that `options` has `count` arguments, none of them empty; `names` are their names.
void expect_arguments(const CommandOptions& options, size_t count, const char* const* names)
{
	std::string form = options.command + " takes";
	for (size_t i = 0; i < count; i++)
		form += std::string(" ") + names[i];
	if (count == 0)
		form += " no arguments";
	size_t given = options.arguments.size();
	if (given > count && options.command == "run") {
		// Several inputs without the folder their results go to.
		throw UsageError(form + ", and " + host::quoted(options.arguments[count])
			+ " is one word too many (" + std::to_string(given) + " given); for several inputs"
			+ " give the folder of their results: run ADDON INPUT... --output-dir DIR");
	}
	if (given > count) {
		throw UsageError(form + "; " + host::quoted(options.arguments[count])
			+ " is one word too many" + " (" + std::to_string(given) + " given)");
	}
	if (given < count) {
		throw UsageError(form + ": " + names[given] + " is missing (" + std::to_string(given)
			+ " given); see addon-host --help");
	}
	for (size_t i = 0; i < count; i++) {
		if (options.arguments[i].empty())
			throw UsageError(form + ": " + names[i] + " is an empty name");
	}
}

// What leads the messages of the stage at `index` of a chain: "stage 2 (teq): ".
std::string stage_prefix(size_t index, const std::string& name)
{
	return "stage " + std::to_string(index + 1) + " (" + shortened(name) + "): ";
}

// Runs `body` and returns what it returns; an error it throws is thrown again, of the same
// kind, with `prefix` before its message.
template <class Body>
auto in_stage(const std::string& prefix, Body body) -> decltype(body())
{
	if (prefix.empty())
		return body();
	try {
		return body();
	} catch (const UsageError& error) {
		throw UsageError(prefix + error.what());
	} catch (const AddOnError& error) {
		throw AddOnError(prefix + error.what());
	} catch (const imageio::ImageError& error) {
		throw imageio::ImageError(prefix + error.what());
	} catch (const RunError& error) {
		throw RunError(prefix + error.what());
	}
}

// The first option given that only a run of many inputs takes, or NULL.
const char* first_batch_option(const CommandOptions& options)
{
	if (!options.suffix.empty())
		return "--suffix";
	if (!options.format.empty())
		return "--format";
	if (options.jobs != 1)
		return "--jobs";
	if (options.overwrite)
		return "--overwrite";
	if (options.skipExisting)
		return "--skip-existing";
	return nullptr;
}

// The first option given that only run takes, or NULL.
const char* first_run_option(const CommandOptions& options)
{
	if (!options.selectionPath.empty())
		return "--selection";
	if (const char* option = first_interactive_option(options.session))
		return option;
	if (!options.then.empty())
		return "--then";
	if (options.quiet)
		return "--quiet";
	if (options.verbose)
		return "--verbose";
	if (const char* option = first_batch_option(options))
		return option;
	if (!options.outputFolder.empty())
		return "--output-dir";
	if (options.quality != 0)
		return "--quality";
	if (options.failOnWarning)
		return "--fail-on-warning";
	if (options.page != 0)
		return "--page";
	if (options.strip)
		return "--strip";
	if (options.stripProfile)
		return "--strip-profile";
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

// `text` followed by spaces up to `width` characters on screen; a UTF-8 sequence ("…") takes
// one place.
std::string padded(const std::string& text, size_t width)
{
	size_t shown = 0;
	for (unsigned char c : text)
		shown += (c & 0xC0) != 0x80;
	return text + std::string(shown < width ? width - shown : 0, ' ');
}

// The manipulator of `addOn` described, with what it prints kept off the terminal.
AddOnDescription quiet_description(const AddOn& addOn)
{
	CapturedPrints captured(addOn.FileName());
	return describe_manipulator(addOn);
}

int list_add_ons(const CommandOptions& options)
{
	expect_arguments(options, 0, nullptr);
	expect_no_run_options(options);
	std::vector<std::string> folders = add_on_folder(options);
	std::vector<std::string> files = list_add_on_files(folders);
	if (files.empty()) {
		print_error("no add-ons in " + folders_text(folders));
		return kExitAddOn;
	}
	CommandPrints prints(PrintsTo::kNowhere);
	nlohmann::json records = nlohmann::json::array();
	for (const std::string& file : files) {
		std::string fileName = file.substr(file.rfind('/') + 1);
		std::string error;
		std::unique_ptr<AddOn> addOn = load_add_on(file, &error);
		if (addOn == nullptr) {
			if (options.json)
				records.push_back(failed_add_on_record(file, error));
			else
				std::printf("%-20s does not load: %s\n", fileName.c_str(), error.c_str());
			continue;
		}
		if (options.json) {
			try {
				records.push_back(add_on_record(*addOn, quiet_description(*addOn)));
			} catch (const RunError& failure) {
				records.push_back(failed_add_on_record(file, failure.what()));
			}
			continue;
		}
		std::string category = std::string(category_name(addOn->Category())) + " ("
			+ std::to_string(addOn->Category()) + ")";
		// The host's line first, then the add-on's own help, which for some speaks of another
		// tool.
		std::printf("%-20s %s %s  version %d  %s; its help: %s\n", fileName.c_str(),
			padded("\"" + addOn->MenuLabel() + "\"", 34).c_str(), padded(category, 22).c_str(),
			(int)addOn->InterfaceVersion(), add_on_summary(*addOn).c_str(),
			addOn->HelpText().c_str());
	}
	if (options.json)
		std::printf("%s\n", records.dump(2).c_str());
	return kExitSuccess;
}

// What a click does in an add-on that `describe` can tell about, by its ReturnName().
struct ClickUse {
	const char* manipulator;
	const char* primary;  // NULL: the add-on does nothing with clicks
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

void describe_clicks(const std::string& manipulatorName)
{
	for (const ClickUse& use : kClickUses) {
		if (manipulatorName != use.manipulator)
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
	expect_arguments(options, 1, kRunArguments);
	expect_no_run_options(options);
	std::unique_ptr<AddOn> addOn = find_add_on(options.arguments[0], add_on_folder(options));
	CommandPrints prints(PrintsTo::kNowhere);
	AddOnDescription description = quiet_description(*addOn);
	if (options.json) {
		std::printf("%s\n", add_on_record(*addOn, description).dump(2).c_str());
		return kExitSuccess;
	}
	std::printf("file:        %s\n", addOn->Path().c_str());
	std::printf("menu label:  %s\n", addOn->MenuLabel().c_str());
	std::printf("menu help:   %s\n", addOn->HelpText().c_str());
	std::printf("summary:     %s\n", add_on_summary(*addOn).c_str());
	std::printf("category:    %s (%d)\n", category_name(addOn->Category()), (int)addOn->Category());
	std::printf("version:     %d\n", (int)addOn->InterfaceVersion());
	std::printf("name:        %s\n", description.name.c_str());
	std::printf("kind:        %s\n", description.interactive ? "interactive" : "one-shot");
	if (!description.interactive)
		return kExitSuccess;
	std::printf("help:        %s\n", description.help.c_str());
	if (description.controls.empty())
		std::printf("controls:    none\n");
	for (const ControlDescription& control : description.controls) {
		std::printf("control:     \"%s\" (%s) takes %s; shows %s\n", control.label.c_str(),
			control.kind.c_str(), control.values.c_str(), control.shown.c_str());
	}
	describe_clicks(description.name);
	return kExitSuccess;
}

FILE* progress_stream(const CommandOptions& options)
{
	if (options.quiet)
		return nullptr;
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
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		throw RunError("cannot find this program's own file to run the batch with");
	return std::string(path, (size_t)length);
}

// One add-on of a run: the first, or one after --then.
struct RunStage {
	std::string name;  // as the user gave it
	std::unique_ptr<AddOn> addOn;
	std::string selectionPath;
	const SessionInputs* session;
	std::string prefix;  // "stage N (name): " in a chain, else empty
};

// The stages of the run that `options` describe, their add-ons found, so that a wrong name is
// refused before any image is read.
std::vector<RunStage> run_stages(const CommandOptions& options)
{
	std::vector<RunStage> stages;
	stages.push_back({options.arguments[0], nullptr, options.selectionPath, &options.session, ""});
	for (const ChainStage& stage : options.then)
		stages.push_back({stage.addOn, nullptr, stage.selectionPath, &stage.session, ""});
	for (size_t i = 0; i < stages.size(); i++) {
		if (stages.size() > 1)
			stages[i].prefix = stage_prefix(i, stages[i].name);
		stages[i].addOn = in_stage(stages[i].prefix,
			[&] { return find_add_on(stages[i].name, add_on_folder(options)); });
	}
	return stages;
}

int run_many(const CommandOptions& options)
{
	if (options.arguments.size() < 2)
		throw UsageError("run with --output-dir takes ADDON INPUT...: no INPUT is given");
	for (size_t i = 1; i < options.arguments.size(); i++) {
		if (options.arguments[i].empty())
			throw UsageError("run with --output-dir: an INPUT is an empty name");
	}
	// Found once here, so that a wrong name is one line, not one a file.
	run_stages(options);
	int jobs = options.jobs > 0 ? options.jobs : (int)available_processors();
	return run_batch(options, program_path(), jobs, progress_stream(options));
}

// Each warning of the reader of `path` as one line naming the file; with --fail-on-warning
// the first one fails the run instead, before anything is written.
void report_warnings(const imageio::DecodedImage& image, const std::string& path, bool fail)
{
	std::string what = path == imageio::kStandardStream ? "standard input" : path;
	for (const std::string& warning : image.warnings) {
		if (fail)
			throw imageio::ImageError(what + ": " + warning + " (--fail-on-warning)");
		print_error(what + ": " + warning);
	}
}

// Runs one stage on `layer` and returns its result; `notes` gets what is said after writing.
std::unique_ptr<BBitmap> run_stage(const RunStage& stage, std::unique_ptr<BBitmap> layer,
	bool failOnWarning, FILE* progress, std::vector<std::string>* notes)
{
	LayerRun request;
	request.session = *stage.session;
	request.progress = progress;
	imageio::DecodedImage mask;
	if (!stage.selectionPath.empty()) {
		mask = imageio::read_image(stage.selectionPath);
		report_warnings(mask, stage.selectionPath, failOnWarning);
		request.mask = mask.bitmap.get();
		request.maskName = stage.selectionPath;
	}
	LayerResult result;
	{
		CapturedPrints captured(stage.addOn->FileName());
		result = run_on_layer(*stage.addOn, std::move(layer), request);
	}
	if (result.selectedNothing) {
		notes->push_back(stage.prefix + stage.selectionPath
			+ " selects no pixel; the image is written unchanged");
	}
	return std::move(result.bitmap);
}

// Seconds since `start`.
double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With --verbose, one line on standard error: how long `what` took.
void print_time(const CommandOptions& options, const std::string& what,
	std::chrono::steady_clock::time_point start)
{
	if (!options.verbose)
		return;
	char milliseconds[32];
	std::snprintf(milliseconds, sizeof(milliseconds), "%.1f ms", seconds_since(start) * 1000);
	print_error(what + ": " + milliseconds);
}

int run_add_on(const CommandOptions& options)
{
	if (!options.outputFolder.empty())
		return run_many(options);
	expect_arguments(options, 3, kRunArguments);
	const std::string& inputPath = options.arguments[1];
	const std::string& output = options.arguments[2];
	const char* batchOption = first_batch_option(options);
	bool formatOfStream = output == imageio::kStandardStream && options.suffix.empty()
		&& options.jobs == 1 && !options.overwrite && !options.skipExisting;
	if (batchOption != nullptr && !formatOfStream) {
		throw UsageError(std::string(batchOption)
			+ " belongs to a run of many inputs with --output-dir"
			+ (options.format.empty() ? "" : " (--format also to - as OUTPUT)"));
	}
	imageio::ImageFormat format =
		imageio::output_format(output, imageio::format_of_extension("." + options.format));
	if (format == imageio::ImageFormat::kUnknown) {
		size_t dot = output.rfind('.');
		std::string nearest = dot == std::string::npos || output.find('/', dot) != std::string::npos
			? ""
			: did_you_mean(output.substr(dot), imageio::written_extensions());
		throw UsageError("OUTPUT " + output + " has no known extension" + nearest
			+ (nearest.empty() ? "; the" : " The") + " known ones are "
			+ imageio::known_extensions());
	}
	if (!imageio::can_write(format)) {
		throw UsageError("OUTPUT " + output + ": " + imageio::format_name(format)
			+ " is read, not written; write .png (or .webp) instead");
	}

	std::vector<RunStage> stages = run_stages(options);
	if (output != imageio::kStandardStream)
		imageio::check_output_path(output);
	// With the image on standard output, what the add-on prints goes to standard error.
	std::unique_ptr<imageio::ImageOutputStream> imageStream;
	if (output == imageio::kStandardStream)
		imageStream = std::make_unique<imageio::ImageOutputStream>();
	CommandPrints prints(prints_to(options));
	FILE* progress = progress_stream(options);

	auto start = std::chrono::steady_clock::now();
	imageio::DecodedImage decoded = imageio::read_image(inputPath, options.page);
	print_time(options, "read " + inputPath, start);
	report_warnings(decoded, inputPath, options.failOnWarning);
	for (const std::string& note : decoded.notes)
		print_error(note);
	if (options.page == 0 && decoded.pageCount > 1)
		print_note(options,
			imageio::page_note(decoded,
				inputPath == imageio::kStandardStream ? std::string("standard input") : inputPath));
	std::unique_ptr<BBitmap> layer = std::move(decoded.bitmap);
	std::vector<std::string> notes;
	for (const RunStage& stage : stages) {
		start = std::chrono::steady_clock::now();
		layer = in_stage(stage.prefix, [&] {
			return run_stage(stage, std::move(layer), options.failOnWarning, progress, &notes);
		});
		print_time(options,
			stage.prefix.empty() ? stage.addOn->FileName()
								 : stage.prefix.substr(0, stage.prefix.size() - 2),
			start);
	}

	// The add-ons' copies of the layer are gone and no bitmap of their size follows: their
	// buffers go back to the system before the writer takes memory of its own.
	release_kept_bitmap_memory();

	imageio::EncodeOptions encoding;
	encoding.quality = options.quality > 0 ? options.quality : kDefaultQuality;
	encoding.lossy = options.quality > 0;
	if (!options.stripProfile)
		encoding.iccProfile = decoded.iccProfile;
	if (!options.strip && !options.stripProfile)
		encoding.metadata = decoded.metadata;
	start = std::chrono::steady_clock::now();
	imageio::WriteReport written;
	if (imageStream != nullptr) {
		written = imageio::write_image_stream(imageStream->Stream(), format, *layer, encoding);
	} else {
		try {
			written = imageio::write_image(output, format, *layer, encoding,
				options.neverReplace ? imageio::Replace::kNever : imageio::Replace::kAllowed);
		} catch (const imageio::TargetExists&) {
			// The same line as when the batch found the file there before the run.
			throw imageio::ImageError(existing_result_line(output));
		}
	}
	print_time(options, "write " + output, start);
	if (!written.profileNote.empty())
		print_note(options, output + ": " + written.profileNote);
	for (const std::string& note : written.notes)
		print_error(note);
	if (written.composited) {
		print_error(
			output + ": JPEG holds no transparency; transparent pixels are composited over white");
	}
	for (const std::string& note : notes)
		print_note(options, note);
	return kExitSuccess;
}

// --help, or a command's own (`run --help`, `help run`).
int print_help(const CommandOptions& options)
{
	if (options.arguments.empty()) {
		std::fputs(usage_text(), stdout);
		return kExitSuccess;
	}
	if (options.arguments.size() > 1)
		throw UsageError("help takes one command, not " + std::to_string(options.arguments.size()));
	std::string text = command_help_text(options.arguments[0]);
	if (text.empty()) {
		std::vector<std::string> names = command_names();
		throw UsageError("no help for " + host::quoted(shortened(options.arguments[0]))
			+ did_you_mean(options.arguments[0], names) + " The commands are list, describe, run"
			+ " and serve");
	}
	std::fputs(text.c_str(), stdout);
	return kExitSuccess;
}

int serve_image(const CommandOptions& options)
{
	static const char* const kServeArguments[] = {"IMAGE"};
	expect_arguments(options, 1, kServeArguments);
	expect_no_run_options(options);
	ServeOptions serving;
	serving.imagePath = options.arguments[0];
	serving.addOnFolders = add_on_folder(options);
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
	static const std::string text = help_text();
	return text.c_str();
}

CommandOptions parse_command_line(int argc, const char* const* argv)
{
	CommandOptions options;
	// Where the options of the stage being read go: the first add-on's until a --then.
	std::string* selectionPath = &options.selectionPath;
	SessionInputs* session = &options.session;
	std::string stage;  // "stage N (ADDON): " after a --then, for its options' messages
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		try {
			if (argument == "--help" || argument == "-h") {
				// After a command, its own help.
				std::string topic = options.command;
				options = CommandOptions();
				options.command = "help";
				if (!topic.empty())
					options.arguments.push_back(topic);
				return options;
			} else if (argument == "--version") {
				options.command = "version";
				return options;
			} else if (argument == "--print-man" || argument == "--print-completion") {
				// Hidden: the build writes the man page and the completion scripts with these.
				options.command = argument.substr(2);
				if (argument == "--print-completion")
					options.arguments.push_back(take_value(argc, argv, &i));
				return options;
			} else if (argument == "--") {
				for (i++; i < argc; i++)
					add_word(argv[i], &options);
			} else if (argument == "--then") {
				std::string addOn = take_value(argc, argv, &i);
				if (addOn.empty() || addOn[0] == '-')
					throw UsageError("--then needs an add-on, not " + host::quoted(addOn));
				options.then.push_back({addOn, "", {}});
				selectionPath = &options.then.back().selectionPath;
				session = &options.then.back().session;
				stage = stage_prefix(options.then.size(), addOn);
			} else if (argument == "--addons") {
				take_path(argc, argv, &i, "a folder", &options.addOnFolder);
			} else if (argument == "--selection") {
				take_path(argc, argv, &i, "a mask file", selectionPath);
			} else if (argument == "--set") {
				session->actions.push_back(parse_setting(take_value(argc, argv, &i)));
			} else if (argument == "--click") {
				session->actions.push_back(parse_click(take_value(argc, argv, &i)));
			} else if (argument == "--preview") {
				session->preview = true;
			} else if (argument == "--rough") {
				session->rough = true;
			} else if (argument == "--progress") {
				set_progress(ProgressMode::kOn, &options);
			} else if (argument == "--no-progress") {
				set_progress(ProgressMode::kOff, &options);
			} else if (argument == "--quiet") {
				options.quiet = true;
			} else if (argument == "--json") {
				options.json = true;
			} else if (argument == "--prints-to-stdout") {
				options.printsToStandardOutput = true;
			} else if (argument == "--verbose") {
				options.verbose = true;
			} else if (argument == "--quality") {
				options.quality = option_number(argument, take_value(argc, argv, &i), 1, 100);
			} else if (argument == "--fail-on-warning") {
				options.failOnWarning = true;
			} else if (argument == "--page") {
				options.page = option_number(argument, take_value(argc, argv, &i), 1, kMaxPage);
			} else if (argument == "--strip") {
				options.strip = true;
			} else if (argument == "--strip-profile") {
				options.stripProfile = true;
			} else if (argument == "--output-dir") {
				take_path(argc, argv, &i, "a folder", &options.outputFolder);
			} else if (argument == "--suffix") {
				options.suffix = take_value(argc, argv, &i);
				if (options.suffix.find('/') != std::string::npos)
					throw UsageError("--suffix is put into file names; it cannot hold a '/'");
			} else if (argument == "--format") {
				options.format = format_option(take_value(argc, argv, &i));
			} else if (argument == "--jobs") {
				options.jobs = option_number(argument, take_value(argc, argv, &i), 0, kMaxJobs);
			} else if (argument == "--overwrite") {
				options.overwrite = true;
			} else if (argument == "--skip-existing") {
				options.skipExisting = true;
			} else if (argument == "--never-replace") {
				// Hidden: a batch gives it to each file's run.
				options.neverReplace = true;
			} else if (argument == "--port") {
				options.port = option_number(argument, take_value(argc, argv, &i), 1, kMaxPort);
			} else if (argument == "--open") {
				options.open = true;
			} else if (argument.size() > 1 && argument[0] == '-') {
				throw UsageError(unknown_option(argument));
			} else if (!stage.empty()) {
				throw UsageError(host::quoted(argument) + " is one word too many: after --then "
					+ options.then.back().addOn + " come only its options");
			} else {
				add_word(argument, &options);
			}
		} catch (const UsageError& error) {
			// The options of a stage, and a word too many after it, name the stage.
			bool stageOption = is_stage_option(argument) || argument[0] != '-';
			throw UsageError((stageOption ? stage : "") + error.what());
		}
	}
	if (options.overwrite && options.skipExisting)
		throw UsageError("--overwrite and --skip-existing exclude each other; give one");
	if (options.command.empty())
		throw UsageError("no command given; the commands are list, describe, run and serve (see "
						 "addon-host --help)");
	if (options.command != "list" && options.command != "describe" && options.command != "run"
		&& options.command != "serve" && options.command != "help") {
		std::string nearest =
			did_you_mean(options.command, {"list", "describe", "run", "serve", "help"});
		throw UsageError("unknown command '" + shortened(options.command) + "'" + nearest
			+ (nearest.empty() ? "; the" : " The") + " commands are list, describe, run and serve");
	}
	if (options.json && options.command != "list" && options.command != "describe")
		throw UsageError("--json belongs to list and describe, not to " + options.command);
	if (options.command != "serve" && (options.port != 0 || options.open)) {
		throw UsageError(std::string(options.open ? "--open" : "--port")
			+ " belongs to serve, not to " + options.command);
	}
	return options;
}

int run_command_line(int argc, const char* const* argv)
{
	try {
		CommandOptions options = parse_command_line(argc, argv);
		if (options.command == "help")
			return print_help(options);
		if (options.command == "version") {
			std::printf("%s %s\n", kProgramName, ADDON_HOST_VERSION);
			return kExitSuccess;
		}
		if (options.command == "print-man") {
			std::fputs(man_page(ADDON_HOST_VERSION).c_str(), stdout);
			return kExitSuccess;
		}
		if (options.command == "print-completion") {
			std::string script = completion_script(options.arguments[0]);
			if (script.empty())
				throw UsageError("--print-completion takes bash or zsh");
			std::fputs(script.c_str(), stdout);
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
		print_error(std::string("internal error: ") + error.what());
		return kExitFailure;
	}
}

}  // namespace host
