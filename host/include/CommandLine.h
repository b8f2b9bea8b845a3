// The addon-host command: list, describe and run add-ons on PNG files.
#ifndef HOST_COMMAND_LINE_H
#define HOST_COMMAND_LINE_H

#include <string>
#include <vector>

namespace host {

enum class ProgressMode { kAuto, kOn, kOff };

// One --set LABEL=VALUE or --click X,Y[,secondary], its form checked.
struct UserAction {
	enum Kind { kSet, kClick } kind = kSet;
	std::string text;   // as given, for messages
	std::string label;  // --set
	std::string value;
	float x = 0;  // --click, finite
	float y = 0;
	bool secondary = false;
};

struct CommandOptions {
	std::string command;  // "list", "describe", "run", "serve" or "help"
	std::vector<std::string> arguments;
	std::string addOnFolder;  // empty: the folder beside the program
	std::string selectionPath;
	// --set LABEL=VALUE and --click X,Y[,secondary], in command-line order.
	std::vector<UserAction> actions;
	bool preview = false;
	bool rough = false;
	ProgressMode progress = ProgressMode::kAuto;
	int quality = 0;            // --quality 1-100; 0 when not given
	int page = 0;               // --page N, 1-based; 0 when not given
	bool strip = false;         // --strip: no metadata but the colour profile
	bool stripProfile = false;  // --strip-profile: no colour profile either
	// Many inputs: `run ADDON INPUT... --output-dir DIR`.
	std::string outputFolder;
	std::string suffix;
	std::string format;  // "png", "jpg", "webp", "tif", "avif", "heic", "jxl"; empty: the input's
	int jobs = 1;        // files at once; 0 one per processor
	bool overwrite = false;
	// serve IMAGE [--port N] [--open]
	int port = 0;
	bool open = false;
};

// Parses argv; throws UsageError for anything it does not understand.
CommandOptions parse_command_line(int argc, const char* const* argv);

// Runs the command and returns its exit status; errors are one line on standard error.
int run_command_line(int argc, const char* const* argv);

const char* usage_text();

}  // namespace host

#endif
