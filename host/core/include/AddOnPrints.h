// What add-ons print on standard output (the Reducer's statistics, a stop watch's times), kept
// off the terminal: while a call into an add-on runs, file descriptor 1 goes to a file without a
// name, and once the call is over its lines are handed to the process's sink (a log, standard
// error, Python's logging), each with the add-on that printed it.
#ifndef HOST_ADD_ON_PRINTS_H
#define HOST_ADD_ON_PRINTS_H

#include <functional>
#include <string>

namespace host {

// Takes one line an add-on printed, without its line break. `addOn` is the file name of the
// add-on that printed it ("Reducer"), or empty when calls into several add-ons overlapped.
typedef std::function<void(const std::string& addOn, const std::string& line)> PrintSink;

// Sets the process's sink; an empty one (the default) leaves standard output alone. Set it
// while no CapturedPrints lives.
void set_print_sink(PrintSink sink);

// Captures standard output while it lives, for calls into the add-on `addOn`. Scopes may
// overlap on several threads: standard output is redirected while any lives, and the lines are
// handed to the sink, on the thread that ends the last, once none does. Without a sink, or when
// no file can be made to hold the prints, it does nothing.
class CapturedPrints {
public:
	explicit CapturedPrints(const std::string& addOn);
	~CapturedPrints();
	CapturedPrints(const CapturedPrints&) = delete;
	CapturedPrints& operator=(const CapturedPrints&) = delete;

private:
	bool fActive = false;
};

// Puts standard output back while it lives, inside a CapturedPrints (for a caller's own code
// that runs during an add-on's call, such as a progress callback that prints).
class UncapturedPrints {
public:
	UncapturedPrints();
	~UncapturedPrints();
	UncapturedPrints(const UncapturedPrints&) = delete;
	UncapturedPrints& operator=(const UncapturedPrints&) = delete;
};

}  // namespace host

#endif
