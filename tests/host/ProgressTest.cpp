// Progress on standard error: in a log, one line per finished run; on a terminal, a bar
// redrawn in place and, while an add-on reports nothing, a line saying that it is at work.
// Every bar of a run that succeeded ends at 100%, and no failed run shows 100%.
#include "TestCommon.h"

#include <AppDefs.h>
#include <Message.h>
#include <ProgressWindow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long a test waits for text it expects on a terminal before it fails.
const auto kPatience = std::chrono::seconds(60);

std::vector<std::string> lines_of(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(text.substr(start, end - start));
	return lines;
}

bool ends_with(const std::string& text, const std::string& end)
{
	return text.size() >= end.size()
		&& text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct LogCase {
	std::vector<std::string> arguments;  // after INPUT OUTPUT
	const char* start;
	const char* end;
};

// Contourer's reports sum to less than the whole (it drops those that find the window busy);
// Teq and Reducer report nothing and end with their time.
const LogCase kLogCases[] = {
	{{"grayscale"}, "Grayscale [########################################] ", "100%"},
	{{"contourer"}, "Contourer [########################################] ", "100%"},
	{{"radialwarper"}, "Radialwarper [", "] 100%"},
	{{"teq"}, "Teq done, ", " s"},
	{{"reducer", "--set", "Palette Size=16", "--set", "Palette Mode=GLA Palette"}, "Reducer done, ",
		" s"},
};

TEST(ProgressTest, LogGetsOneLinePerRun)
{
	test::TempFolder folder;
	for (const LogCase& c : kLogCases) {
		std::vector<std::string> arguments = {"run", c.arguments[0],
			test::sample_path("coffee.png"), folder.File("out.png")};
		arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
		arguments.push_back("--progress");
		test::ProcessResult run = test::run_addon_host(arguments);
		ASSERT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
		std::vector<std::string> lines = lines_of(run.err);
		ASSERT_EQ(lines.size(), 1u) << run.err;
		EXPECT_TRUE(ends_with(run.err, "\n")) << run.err;
		EXPECT_EQ(lines[0].rfind(c.start, 0), 0u) << lines[0];
		EXPECT_TRUE(ends_with(lines[0], c.end)) << lines[0];
	}
}

TEST(ProgressTest, LogGetsNothingWithoutTheOption)
{
	test::TempFolder folder;
	for (const char* addOn : {"contourer", "teq"}) {
		test::ProcessResult run = test::run_addon_host(
			{"run", addOn, test::sample_path("coffee.png"), folder.File("out.png")});
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(run.err, "") << addOn;
	}
}

// A file that is not a terminal, for a progress window to write on.
class LogFile {
public:
	LogFile() : fFile(std::tmpfile()) { EXPECT_NE(fFile, nullptr); }
	~LogFile() { std::fclose(fFile); }
	LogFile(const LogFile&) = delete;
	LogFile& operator=(const LogFile&) = delete;

	FILE* File() const { return fFile; }
	std::string Text()
	{
		std::rewind(fFile);
		std::string text;
		for (int c; (c = std::fgetc(fFile)) != EOF;)
			text += (char)c;
		return text;
	}

private:
	FILE* fFile;
};

// What a progress window on a log wrote by the time it was gone, `run` done while it lasted.
std::string log_of(const std::function<void(host::ProgressWindow&)>& run)
{
	LogFile log;
	{
		host::ProgressWindow window("Probe", log.File());
		run(window);
	}
	return log.Text();
}

// Posts `count` reports of `delta` each, as an add-on does from its own thread.
void report(host::ProgressWindow& window, int count, float delta)
{
	BStatusBar* bar = window.StatusBar();
	for (int i = 0; i < count; i++) {
		BMessage message(B_UPDATE_STATUS_BAR);
		message.AddFloat("delta", delta);
		bar->Window()->PostMessage(&message, bar);
	}
}

struct EndCase {
	const char* what;
	int reports;
	bool succeeded;
	const char* line;
};

const EndCase kEndCases[] = {
	{"float deltas short of the whole", 997, true,
		"Probe [########################################] 100%\n"},
	{"failed halfway", 500, false,
		"Probe [####################--------------------]  50% stopped\n"},
	{"failed at the very end", 1000, false,
		"Probe [#######################################-]  99% stopped\n"},
};

TEST(ProgressTest, BarEndsAtOneHundredOnlyForSuccess)
{
	for (const EndCase& c : kEndCases) {
		std::string log = log_of([&c](host::ProgressWindow& window) {
			report(window, c.reports, 0.1f);
			window.SetSucceeded(c.succeeded);
		});
		EXPECT_EQ(log, c.line) << c.what;
	}
	std::string silent = log_of([](host::ProgressWindow&) {});
	EXPECT_EQ(silent.rfind("Probe done, ", 0), 0u) << silent;
	EXPECT_TRUE(ends_with(silent, " s\n")) << silent;

	// An add-on that throws has failed, though nobody said so.
	LogFile log;
	try {
		host::ProgressWindow window("Probe", log.File());
		report(window, 300, 0.1f);
		throw std::runtime_error("add-on failed");
	} catch (const std::runtime_error&) {
	}
	EXPECT_EQ(log.Text(), "Probe [############----------------------------]  30% stopped\n");
}

// A pseudo-terminal: the test reads at the master what a program writes on the slave.
class PseudoTerminal {
public:
	PseudoTerminal()
	{
		fMaster = posix_openpt(O_RDWR | O_NOCTTY);
		EXPECT_GE(fMaster, 0);
		EXPECT_EQ(grantpt(fMaster), 0);
		EXPECT_EQ(unlockpt(fMaster), 0);
		fSlave = std::fopen(ptsname(fMaster), "w");
		EXPECT_NE(fSlave, nullptr);
	}
	~PseudoTerminal()
	{
		if (fSlave != nullptr)
			std::fclose(fSlave);
		close(fMaster);
	}

	FILE* Slave() const { return fSlave; }

	// Reads until what was read contains `text`; false when it did not come in time.
	bool ReadUntil(const std::string& text)
	{
		auto deadline = std::chrono::steady_clock::now() + kPatience;
		while (fRead.find(text) == std::string::npos) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			pollfd ready = {fMaster, POLLIN, 0};
			if (poll(&ready, 1, 100) <= 0)
				continue;
			char buffer[4096];
			ssize_t count = read(fMaster, buffer, sizeof(buffer));
			if (count <= 0)
				return false;
			fRead.append(buffer, (size_t)count);
		}
		return true;
	}

	const std::string& Read() const { return fRead; }

private:
	int fMaster = -1;
	FILE* fSlave = nullptr;
	std::string fRead;
};

TEST(ProgressTest, TerminalShowsActivityUntilProgressIsReported)
{
	{
		PseudoTerminal terminal;
		{
			host::ProgressWindow window("Probe", terminal.Slave());
			// The test plays an add-on that reports nothing for as long as it takes.
			ASSERT_TRUE(terminal.ReadUntil("\rProbe working, ")) << terminal.Read();
		}
		// The line ends with the run's time and a new line.
		ASSERT_TRUE(terminal.ReadUntil("\rProbe done, ")) << terminal.Read();
		ASSERT_TRUE(terminal.ReadUntil("\n")) << terminal.Read();
	}
	{
		PseudoTerminal terminal;
		{
			host::ProgressWindow window("Probe", terminal.Slave());
			ASSERT_TRUE(terminal.ReadUntil("\rProbe working, ")) << terminal.Read();
			report(window, 990, 0.1f);
			window.Flush();
			ASSERT_TRUE(terminal.ReadUntil("]  99%")) << terminal.Read();
		}
		ASSERT_TRUE(terminal.ReadUntil("100%")) << terminal.Read();
		ASSERT_TRUE(terminal.ReadUntil("\n")) << terminal.Read();
		// Once the bar is drawn, the activity line never comes back.
		std::string afterBar = terminal.Read().substr(terminal.Read().find("] "));
		EXPECT_EQ(afterBar.find("working"), std::string::npos) << terminal.Read();
	}
}

TEST(ProgressTest, TerminalBarIsRedrawnInPlace)
{
	test::TempFolder folder;
	std::string program = ADDON_HOST_PROGRAM, input = test::sample_path("coffee.png"),
				output = folder.File("out.png");
	std::vector<char*> argv = {program.data(), const_cast<char*>("run"),
		const_cast<char*>("contourer"), input.data(), output.data(), nullptr};
	int master = -1;
	pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
	ASSERT_GE(child, 0);
	if (child == 0) {
		execv(argv[0], argv.data());
		_exit(127);
	}
	std::string read;
	auto deadline = std::chrono::steady_clock::now() + kPatience;
	while (std::chrono::steady_clock::now() < deadline) {
		pollfd ready = {master, POLLIN, 0};
		if (poll(&ready, 1, 100) <= 0)
			continue;
		char buffer[4096];
		ssize_t count = ::read(master, buffer, sizeof(buffer));
		if (count <= 0)
			break;  // the program ended and closed the terminal
		read.append(buffer, (size_t)count);
	}
	int status = 0;
	waitpid(child, &status, 0);
	close(master);
	ASSERT_TRUE(WIFEXITED(status)) << read;
	EXPECT_EQ(WEXITSTATUS(status), 0) << read;
	// A bar drawn several times over itself, ending at 100% and a new line (the terminal turns
	// the newline into \r\n).
	EXPECT_GT(std::count(read.begin(), read.end(), '\r'), 3) << read;
	EXPECT_EQ(read.find("Contourer ["), 1u) << read;
	EXPECT_TRUE(ends_with(read, "] 100%\r\n")) << read;
	EXPECT_TRUE(test::file_exists(output));
}

}  // namespace
