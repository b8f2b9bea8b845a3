// The options of a run turned back into the words the command line takes, for the process
// that a batch runs each file in: every option of the help's table that a single run takes,
// each written by one entry here, so that the parser, the help and this stay one table.
#ifndef HOST_OPTION_ARGUMENTS_H
#define HOST_OPTION_ARGUMENTS_H

#include <CommandHelp.h>
#include <CommandOptions.h>

#include <string>
#include <vector>

namespace host {

// The words that give a single run the options of `options` that each file of a batch takes
// (the table's options in its order, the chain's stages last), without the command and its
// ADDON, INPUT and OUTPUT.
std::vector<std::string> option_arguments(const CommandOptions& options);

// True when `option` is one a batch gives to each file's run; false for the batch's own
// (--output-dir, --jobs, ...) and for those of other commands.
bool passes_to_each_file(const OptionHelp& option);

}  // namespace host

#endif
