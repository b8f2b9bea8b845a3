// The command's sink for what add-ons print.
#include <CommandPrints.h>

#include <AddOnPrints.h>

#include <cstdio>
#include <string>

namespace host {

CommandPrints::CommandPrints(PrintsTo where)
{
	// Even dropped, the lines are captured: nothing an add-on prints reaches the terminal, nor
	// an image on standard output.
	set_print_sink([where](const std::string& addOn, const std::string& line) {
		switch (where) {
			case PrintsTo::kStandardError:
				if (addOn.empty())
					std::fprintf(stderr, "%s\n", line.c_str());
				else
					std::fprintf(stderr, "%s: %s\n", addOn.c_str(), line.c_str());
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
}

}  // namespace host
