// The server as a process, watched through its output and /proc.
#include "ServedProcess.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

namespace test {

namespace {

const std::chrono::milliseconds kPoll(10);

// The field `name` of /proc/PID/status, or "" when the process is gone.
std::string status_field(int pid, const std::string& name)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);) {
		// The colon is part of the comparison, so a field whose name merely begins with this one
		// does not match. The value keeps its leading blank.
		if (line.compare(0, name.size() + 1, name + ":") == 0)
			return line.substr(name.size() + 1);
	}
	return std::string();
}

}  // namespace

ServedProcess::ServedProcess(const std::string& image, const std::vector<std::string>& environment,
	int seconds)
	: fProcess({"serve", image}, 0, environment)
{
	const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (std::chrono::steady_clock::now() < end) {
		std::smatch found;
		// Kept in a variable because the matches point into it.
		std::string printed = fProcess.OutSoFar();
		if (std::regex_search(printed, found, address)) {
			port = std::stoi(found[1]);
			token = found[2];
			return;
		}
		// Looked at after the output, so an address printed just before the end is still found; a
		// process that ended without one is not waited for any longer.
		if (!Alive())
			return;
		std::this_thread::sleep_for(kPoll);
	}
}

bool ServedProcess::Alive() const
{
	std::string state = status_field(Pid(), "State");
	// A process that ended but was not waited for still has its /proc entry, in state Z.
	return !state.empty() && state.find('Z') == std::string::npos;
}

long ServedProcess::ResidentKilobytes() const
{
	std::string resident = status_field(Pid(), "VmRSS");
	// atol skips the leading blank and stops before the unit.
	return resident.empty() ? -1 : std::atol(resident.c_str());
}

ProcessResult ServedProcess::Stop(int seconds)
{
	fProcess.Signal(SIGTERM);
	return fProcess.Finish(seconds);
}

}  // namespace test
