// Where the command sends what the add-ons print (their statistics, a stop watch's times), so
// that a terminal shows the command's own lines: by default a log file in the temporary folder,
// named once at the end; with --verbose standard error; with --quiet nowhere; and, for a file
// of a batch, standard output, where the batch collects it.
#ifndef HOST_COMMAND_PRINTS_H
#define HOST_COMMAND_PRINTS_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace host {

enum class PrintsTo { kLog, kStandardError, kStandardOutput, kNowhere };

class CommandPrints {
public:
	// Makes itself the process's print sink (set_print_sink) while it lives.
	explicit CommandPrints(PrintsTo where);
	// With a log that holds lines, names it in one line on standard error.
	~CommandPrints();
	CommandPrints(const CommandPrints&) = delete;
	CommandPrints& operator=(const CommandPrints&) = delete;

	// Adds a block under `heading` (a batch's file, and what its add-ons printed, indented) to
	// the log; nothing without one.
	void AddBlock(const std::string& heading, const std::string& text);

private:
	void _Log(const std::string& line);

	PrintsTo fWhere;
	FILE* fLog = nullptr;  // made at its first line
	std::string fLogPath;
	size_t fLines = 0;
	bool fFailed = false;  // the log could not be made; its lines are dropped
};

}  // namespace host

#endif
