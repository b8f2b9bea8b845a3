// The command line's help as one table (its commands, options and notes) and what is made from
// it: the --help text, the man page and the bash and zsh completion scripts.
#ifndef HOST_COMMAND_HELP_H
#define HOST_COMMAND_HELP_H

#include <string>
#include <vector>

namespace host {

// What an option's value is, for completion.
enum class OptionValue {
	kNone,     // the option takes no value
	kFolder,   // a folder
	kFile,     // a file
	kSetting,  // LABEL=VALUE of the add-on's controls (from `describe`)
	kChoice,   // one of OptionHelp::choices
	kAddOn,    // an add-on's name (from `list`)
	kOther,    // a number, a point, a text: nothing to offer
};

struct OptionHelp {
	const char* name;   // "--set"
	const char* value;  // its value's name in the help ("LABEL=VALUE"), "" for none
	OptionValue kind;
	bool repeatable;                   // may be given more than once
	std::vector<std::string> choices;  // for kChoice
	// The help text, one entry a line as --help prints it; the man page joins them.
	std::vector<std::string> lines;
	// The commands it belongs to, separated by spaces.
	const char* commands = "run";
};

struct CommandHelp {
	const char* name;  // "run"
	const char* term;  // "run ADDON INPUT OUTPUT", as the list of commands shows it
	std::vector<std::string> lines;
};

// The commands a user may give, in the order of the help.
std::vector<std::string> command_names();

// The options of the table, in the order of the help.
const std::vector<OptionHelp>& option_table();

// The text of --help.
std::string help_text();

// The short help of one command (`addon-host run --help`): its usage, what it does and its
// options, each in a sentence. Empty for a command that is none of command_names().
std::string command_help_text(const std::string& command);

// True when `option` (its name, "--set") belongs to `command`.
bool option_belongs_to(const OptionHelp& option, const std::string& command);

// The man page addon-host(1) in troff, for `version`.
std::string man_page(const std::string& version);

// The completion script for `shell` ("bash" or "zsh"); empty for another shell.
std::string completion_script(const std::string& shell);

}  // namespace host

#endif
