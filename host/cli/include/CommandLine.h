// The addon-host command: list, describe and run add-ons on PNG files.
#ifndef HOST_COMMAND_LINE_H
#define HOST_COMMAND_LINE_H

#include <CommandOptions.h>

#include <string>
#include <vector>

namespace host {

// Parses argv; throws UsageError for anything it does not understand.
CommandOptions parse_command_line(int argc, const char* const* argv);

// Runs the command and returns its exit status; errors are one line on standard error.
int run_command_line(int argc, const char* const* argv);

const char* usage_text();

}  // namespace host

#endif
