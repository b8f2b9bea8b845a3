// Standard output captured around the calls into add-ons, into a file without a name, so that
// no reader thread is needed and nothing blocks however much an add-on prints.
#include <AddOnPrints.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace host {

namespace {

// The process's one capture: standard output is one descriptor for every thread.
struct Capture {
	std::mutex lock;
	PrintSink sink;
	int depth = 0;                 // CapturedPrints alive
	int paused = 0;                // UncapturedPrints alive
	int saved = -1;                // standard output as it was
	int file = -1;                 // where it goes meanwhile
	std::set<std::string> addOns;  // the add-ons called since the capture began
};

Capture& capture()
{
	static Capture the;
	return the;
}

// A file without a name in the temporary folder, or -1.
int unnamed_file()
{
	const char* base = std::getenv("TMPDIR");
	std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
	int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (file >= 0)
		return file;
	std::string pattern = folder + "/addon-host-prints-XXXXXX";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	file = mkostemp(name.data(), O_CLOEXEC);
	if (file >= 0)
		unlink(name.data());
	return file;
}

// Everything written into `file`, split into lines; a last line without a break counts.
std::vector<std::string> lines_of(int file)
{
	std::vector<std::string> lines;
	std::string line;
	char buffer[65536];
	ssize_t got;
	off_t offset = 0;
	while ((got = pread(file, buffer, sizeof(buffer), offset)) > 0) {
		offset += got;
		for (ssize_t i = 0; i < got; i++) {
			if (buffer[i] == '\n') {
				lines.push_back(std::move(line));
				line.clear();
			} else {
				line += buffer[i];
			}
		}
	}
	if (!line.empty())
		lines.push_back(std::move(line));
	return lines;
}

}  // namespace

void set_print_sink(PrintSink sink)
{
	std::lock_guard<std::mutex> guard(capture().lock);
	capture().sink = std::move(sink);
}

CapturedPrints::CapturedPrints(const std::string& addOn)
{
	Capture& the = capture();
	std::lock_guard<std::mutex> guard(the.lock);
	if (!the.sink)
		return;
	if (the.depth == 0) {
		int file = unnamed_file();
		if (file < 0)
			return;
		std::fflush(stdout);
		int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
		if (saved < 0 || dup2(file, STDOUT_FILENO) < 0) {
			if (saved >= 0)
				close(saved);
			close(file);
			return;
		}
		the.saved = saved;
		the.file = file;
		the.addOns.clear();
	}
	the.depth++;
	the.addOns.insert(addOn);
	fActive = true;
}

CapturedPrints::~CapturedPrints()
{
	if (!fActive)
		return;
	Capture& the = capture();
	std::vector<std::string> lines;
	std::string addOn;
	PrintSink sink;
	{
		std::lock_guard<std::mutex> guard(the.lock);
		if (--the.depth > 0)
			return;
		std::fflush(stdout);
		dup2(the.saved, STDOUT_FILENO);
		close(the.saved);
		lines = lines_of(the.file);
		close(the.file);
		the.saved = the.file = -1;
		addOn = the.addOns.size() == 1 ? *the.addOns.begin() : std::string();
		sink = the.sink;
	}
	// Outside the lock: the sink may wait for a lock of its own (Python's).
	for (const std::string& line : lines)
		sink(addOn, line);
}

UncapturedPrints::UncapturedPrints()
{
	Capture& the = capture();
	std::lock_guard<std::mutex> guard(the.lock);
	if (the.depth == 0)
		return;
	if (the.paused++ == 0) {
		std::fflush(stdout);
		dup2(the.saved, STDOUT_FILENO);
	}
}

UncapturedPrints::~UncapturedPrints()
{
	Capture& the = capture();
	std::lock_guard<std::mutex> guard(the.lock);
	if (the.paused == 0)
		return;
	if (--the.paused == 0 && the.depth > 0) {
		std::fflush(stdout);
		dup2(the.file, STDOUT_FILENO);
	}
}

}  // namespace host
