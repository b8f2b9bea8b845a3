// The command's sink for what add-ons print.
#include <CommandPrints.h>

#include <AddOnPrints.h>
#include <MessageText.h>

#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

const char* const kLogPattern = "/addon-host-run-XXXXXX.log";
const int kLogSuffixLength = 4;  // ".log"

}  // namespace

CommandPrints::CommandPrints(PrintsTo where) : fWhere(where)
{
	set_print_sink([this](const std::string& addOn, const std::string& line) {
		std::string text = addOn.empty() ? line : addOn + ": " + line;
		switch (fWhere) {
			case PrintsTo::kLog:
				_Log(text);
				break;
			case PrintsTo::kStandardError:
				std::fprintf(stderr, "%s\n", text.c_str());
				break;
			case PrintsTo::kStandardOutput:
				std::printf("%s\n", line.c_str());
				break;
			case PrintsTo::kNowhere:
				break;
		}
	});
}

CommandPrints::~CommandPrints()
{
	set_print_sink(nullptr);
	if (fLog == nullptr)
		return;
	std::fclose(fLog);
	std::fprintf(stderr, "addon-host: what the add-ons printed (%zu line%s) is in %s\n", fLines,
		fLines == 1 ? "" : "s", one_line(fLogPath).c_str());
}

void CommandPrints::AddBlock(const std::string& heading, const std::string& text)
{
	if (text.empty() || fWhere != PrintsTo::kLog)
		return;
	_Log(heading);
	std::istringstream stream(text);
	std::string line;
	while (std::getline(stream, line))
		_Log("  " + line);
}

void CommandPrints::_Log(const std::string& line)
{
	if (fLog == nullptr && !fFailed) {
		const char* base = std::getenv("TMPDIR");
		std::string pattern =
			std::string(base != nullptr && *base != '\0' ? base : "/tmp") + kLogPattern;
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		int file = mkostemps(name.data(), kLogSuffixLength, O_CLOEXEC);
		fLog = file >= 0 ? fdopen(file, "w") : nullptr;
		if (fLog == nullptr) {
			if (file >= 0)
				close(file);
			fFailed = true;
			std::fprintf(stderr,
				"addon-host: no log can be made in the temporary folder; what "
				"the add-ons print is left out\n");
			return;
		}
		fLogPath = name.data();
	}
	if (fLog == nullptr)
		return;
	std::fprintf(fLog, "%s\n", line.c_str());
	fLines++;
}

}  // namespace host
