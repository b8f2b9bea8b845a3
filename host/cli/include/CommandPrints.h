// Where the command sends what the add-ons print (their statistics, a stop watch's times), so
// that a terminal shows the command's own lines: nowhere by default and with --quiet, on
// standard error with --verbose, and, for a file of a batch run with --verbose, on standard
// output, where the batch collects it.
#ifndef HOST_COMMAND_PRINTS_H
#define HOST_COMMAND_PRINTS_H

namespace host {

enum class PrintsTo { kNowhere, kStandardError, kStandardOutput };

class CommandPrints {
public:
	// Makes itself the process's print sink (set_print_sink) while it lives.
	explicit CommandPrints(PrintsTo where);
	~CommandPrints();
	CommandPrints(const CommandPrints&) = delete;
	CommandPrints& operator=(const CommandPrints&) = delete;
};

}  // namespace host

#endif
