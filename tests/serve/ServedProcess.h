// addon-host serve IMAGE as a process on any free port, with the address it printed.
#ifndef TESTS_SERVED_PROCESS_H
#define TESTS_SERVED_PROCESS_H

#include "TestCommon.h"

#include <string>
#include <vector>

namespace test {

class ServedProcess {
public:
	// Starts the server with `environment` ("NAME=value") added to the test's own, and waits
	// at most `seconds` for its address; port stays 0 when it ended or printed none.
	explicit ServedProcess(const std::string& image,
		const std::vector<std::string>& environment = {}, int seconds = 60);

	bool Serving() const { return port > 0; }
	int Pid() const { return fProcess.Pid(); }
	// True while the process runs (a process that ended is not waited for yet).
	bool Alive() const;
	// Its resident memory, in KiB, from /proc; -1 when it has ended.
	long ResidentKilobytes() const;
	// Sends SIGTERM and waits at most `seconds` for the end.
	ProcessResult Stop(int seconds = 60);
	// Waits at most `seconds` for an end that it comes to by itself.
	ProcessResult Finish(int seconds = 60) { return fProcess.Finish(seconds); }

	int port = 0;
	std::string token;

private:
	AddonHostProcess fProcess;
};

}  // namespace test

#endif
