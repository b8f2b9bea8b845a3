// Batches as processes: stopped by a signal they leave only complete results, no temporary
// file and no process; run again with --skip-existing they finish as an uninterrupted run
// would; --jobs 0 follows the processors the batch may run on; each file's prints come in a
// block after its result line with --verbose; a failure line names its file once, escaped.
#include "TestCommon.h"

#include <ImageFile.h>
#include <PngFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Arguments = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// How long a test waits for a batch to reach the state it looks for.
const auto kDeadline = std::chrono::seconds(60);

void write_picture(const std::string& path, int32 shift)
{
	imageio::write_png(path, *test::make_bitmap(48, 32, [shift](int32 x, int32 y) {
		return test::argb(255, (x * 5 + shift) & 0xFF, (y * 7) & 0xFF, (x * y + shift) & 0xFF);
	}));
}

// Polls `done` until it is true or the deadline passes; returns its last answer.
bool wait_until(const std::function<bool()>& done)
{
	auto start = Clock::now();
	while (!done()) {
		if (Clock::now() - start > kDeadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

// True when no process `pid` runs any more (a zombie waiting for its reaping counts as ended).
bool has_ended(int pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	if (!std::getline(stat, line))
		return true;
	size_t close = line.rfind(')');
	return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A folder with four inputs of which the third is a named pipe nobody writes to: a batch run
// one file at a time finishes the first two and then waits in the third, as long as the test
// wants, with no timing in it.
struct StuckBatch {
	test::TempFolder folder;
	std::string temporary = folder.File("tmp");
	std::string output = folder.File("out/nested");
	Arguments arguments = {"run", "contourer"};

	StuckBatch()
	{
		mkdir(temporary.c_str(), 0700);
		for (const char* name : {"a.png", "b.png", "d.png"})
			write_picture(folder.File(name), name[0]);
		mkfifo(folder.File("c.png").c_str(), 0600);
		for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
			arguments.push_back(folder.File(name));
		arguments.insert(arguments.end(), {"--output-dir", output, "--jobs", "1", "--then", "teq"});
	}

	// Starts the batch, waits until it has written the first two results and waits in the
	// third, then sends `signal`. Returns the batch's result; `children` gets the processes it
	// had running.
	test::ProcessResult StopWith(int signal, std::vector<int>* children)
	{
		// The batch keeps a signal ignored that it was started with ignored (as a background
		// job is, by some shells).
		if (signal != SIGKILL)
			std::signal(signal, SIG_DFL);
		test::AddonHostProcess batch(arguments, 0, {"TMPDIR=" + temporary});
		bool stuck = wait_until([&] {
			*children = test::children_of(batch.Pid());
			return test::file_exists(output + "/b.png") && !children->empty();
		});
		EXPECT_TRUE(stuck) << "the batch did not reach its third file";
		batch.Signal(signal);
		return batch.Finish();
	}
};

// Writes `contents` into the FIFO at `path` once a reader has opened it (a batch's file waiting
// for its input); false when none does before the deadline.
bool feed_fifo(const std::string& path, const std::string& contents)
{
	int fifo = -1;
	if (!wait_until([&] {
			fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
			return fifo >= 0;
		}))
		return false;
	fcntl(fifo, F_SETFL, 0);
	bool written = ::write(fifo, contents.data(), contents.size()) == (ssize_t)contents.size();
	close(fifo);
	return written;
}

class BatchSignalTest : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(BatchSignalTest, LeavesOnlyCompleteResultsNoTemporaryFileAndNoProcess)
{
	int signal = GetParam();
	StuckBatch stuck;
	std::vector<int> children;
	test::ProcessResult result = stuck.StopWith(signal, &children);
	EXPECT_EQ(result.status, 128 + signal) << result.err;
	if (signal != SIGKILL) {
		EXPECT_NE(result.err.find("addon-host: stopped: 2 of 4 written; run the same command "
								  "again with --skip-existing to finish\n"),
			std::string::npos)
			<< result.err;
	}

	EXPECT_TRUE(wait_until([&] {
		return std::all_of(children.begin(), children.end(), has_ended);
	})) << "a file's process outlived the batch";
	for (int child : children) {
		if (!has_ended(child))
			kill(child, SIGKILL);  // not to leave it waiting for the pipe after the test
	}
	EXPECT_EQ(test::folder_entries(stuck.temporary), std::vector<std::string>{});
	EXPECT_EQ(test::folder_entries(stuck.output), (std::vector<std::string>{"a.png", "b.png"}));
	for (const char* name : {"a.png", "b.png"})
		EXPECT_NO_THROW(imageio::read_image(stuck.output + "/" + name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignalTest,
	testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL),
	[](const testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

TEST(BatchTest, RunAgainWithSkipExistingItEqualsAnUninterruptedRun)
{
	StuckBatch stuck;
	std::vector<int> children;
	ASSERT_EQ(stuck.StopWith(SIGTERM, &children).status, 128 + SIGTERM);

	// The pipe becomes a picture; the same command with --skip-existing finishes the batch.
	unlink(stuck.folder.File("c.png").c_str());
	write_picture(stuck.folder.File("c.png"), 'c');
	Arguments again = stuck.arguments;
	again.insert(again.end(), {"--skip-existing", "--verbose"});
	test::ProcessResult resumed = test::run_addon_host(again);
	ASSERT_EQ(resumed.status, 0) << resumed.err;
	EXPECT_NE(resumed.err.find("2 files to run, 2 kept as they are, 1 at once"), std::string::npos)
		<< resumed.err;
	EXPECT_NE(resumed.err.find("addon-host: --skip-existing keeps 2 results that exist: "
				  + stuck.output + "/a.png, " + stuck.output + "/b.png\n"),
		std::string::npos)
		<< resumed.err;

	Arguments whole = stuck.arguments;
	std::string reference = stuck.folder.File("whole");
	std::replace(whole.begin(), whole.end(), stuck.output, reference);
	ASSERT_EQ(test::run_addon_host(whole).status, 0);
	for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
		EXPECT_EQ(test::read_file(stuck.output + "/" + name),
			test::read_file(reference + "/" + name))
			<< name;
	}
}

TEST(BatchTest, JobsZeroRunsAsManyFilesAsTheProcessorsItMayRunOn)
{
	test::TempFolder folder;
	Arguments arguments = {"-c", "0,1", ADDON_HOST_PROGRAM, "run", "grayscale"};
	for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
		write_picture(folder.File(name), name[0]);
		arguments.push_back(name);
	}
	arguments.insert(arguments.end(), {"--output-dir", "out", "--jobs", "0", "--verbose"});
	test::ProcessResult run = test::run_program_in(folder.Path(), "/usr/bin/taskset", arguments);
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.err.find("5 files to run, 0 kept as they are, 2 at once"), std::string::npos)
		<< run.err;
	EXPECT_EQ(test::folder_entries(folder.File("out")).size(), 5u);

	// Three inputs that wait for a writer: two processes start, and no third until one ends.
	cpu_set_t saved, two;
	ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
	CPU_ZERO(&two);
	CPU_SET(0, &two);
	CPU_SET(1, &two);
	ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
	Arguments waiting = {"run", "grayscale"};
	for (const char* name : {"p.png", "q.png", "r.png"}) {
		mkfifo(folder.File(name).c_str(), 0600);
		waiting.push_back(folder.File(name));
	}
	waiting.insert(waiting.end(), {"--output-dir", folder.File("waiting"), "--jobs", "0"});
	test::AddonHostProcess batch(waiting);
	sched_setaffinity(0, sizeof(saved), &saved);
	EXPECT_TRUE(wait_until([&] { return test::children_of(batch.Pid()).size() >= 2; }));
	EXPECT_EQ(test::children_of(batch.Pid()).size(), 2u);
	batch.Signal(SIGTERM);
	EXPECT_EQ(batch.Finish().status, 128 + SIGTERM);
}

// Each file: its result line, then its prints, indented, in one block; returns the number of
// printed lines under each result line.
std::map<std::string, int> printed_blocks(const std::string& text)
{
	std::istringstream lines(text);
	std::string line, current;
	std::map<std::string, int> printed;
	while (std::getline(lines, line)) {
		if (line.rfind("  ", 0) == 0) {
			EXPECT_FALSE(current.empty()) << text;
			printed[current]++;
		} else {
			current = line;
			EXPECT_EQ(printed.count(current), 0u) << "two blocks for " << current;
			printed[current] = 0;
		}
	}
	return printed;
}

TEST(BatchTest, WhatAddOnsPrintComesAfterEachResultLineOnlyWithVerbose)
{
	test::TempFolder folder;
	Arguments arguments = {"run", "reducer", "a.png", "b.png", "--output-dir", "out", "--jobs", "2",
		"--set", "Palette Mode=GLA Palette", "--set", "Palette Size=4"};
	write_picture(folder.File("a.png"), 1);
	write_picture(folder.File("b.png"), 90);
	auto run_batch = [&](const Arguments& more) {
		Arguments all = arguments;
		all.insert(all.end(), more.begin(), more.end());
		return test::run_addon_host_in(folder.Path(), all);
	};

	// By default the terminal gets the result lines alone.
	test::ProcessResult run = run_batch({});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(printed_blocks(run.out),
		(std::map<std::string, int>{{"a.png: out/a.png", 0}, {"b.png: out/b.png", 0}}));
	EXPECT_EQ(run.err, "");

	test::ProcessResult shown = run_batch({"--overwrite", "--verbose"});
	EXPECT_EQ(shown.status, 0) << shown.err;
	std::map<std::string, int> printed = printed_blocks(shown.out);
	EXPECT_EQ(printed.size(), 2u) << shown.out;
	EXPECT_GT(printed["a.png: out/a.png"], 0) << shown.out;
	EXPECT_GT(printed["b.png: out/b.png"], 0) << shown.out;
	EXPECT_NE(shown.out.find("  Still improving\n"), std::string::npos) << shown.out;
	for (const char* stage : {"read a.png: ", "a.png: Reducer: ", "write out/a.png: ",
			 "read b.png: ", "b.png: Reducer: ", "write out/b.png: "})
		EXPECT_NE(shown.err.find(std::string("addon-host: ") + stage), std::string::npos)
			<< stage << "\n"
			<< shown.err;

	test::ProcessResult silent = run_batch({"--overwrite", "--quiet", "--progress"});
	EXPECT_EQ(silent.status, 0) << silent.err;
	EXPECT_EQ(silent.out, "");
	EXPECT_EQ(silent.err, "");
}

TEST(BatchTest, ProgressTellsTheTimeLeftAndTheEndTheFilesWrittenOfAll)
{
	test::TempFolder folder;
	for (const char* name : {"a.png", "b.png", "c.png"})
		write_picture(folder.File(name), name[0]);
	test::write_file(folder.File("d.png"), "not an image");
	test::ProcessResult run = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", "a.png", "b.png", "c.png", "d.png", "--output-dir", "out",
			"--progress"});
	EXPECT_EQ(run.status, 4);
	// Not a terminal: a line each time a file is done, with the time left once one is.
	EXPECT_NE(run.err.find("1 of 4 files done, 1 running, "), std::string::npos) << run.err;
	EXPECT_NE(run.err.find(" s left; now "), std::string::npos) << run.err;
	EXPECT_NE(run.err.find("addon-host: 3 of 4 written, 1 failed\n"), std::string::npos) << run.err;
}

TEST(BatchTest, AFailureLineNamesItsFileOnceWithControlCharactersEscaped)
{
	test::TempFolder folder;
	std::string name = "bad\nname\033.png";
	test::write_file(folder.File(name), "hello");
	test::ProcessResult run = test::run_addon_host_in(folder.Path(),
		{"run", "grayscale", name, "--output-dir", "out", "--quiet"});
	EXPECT_EQ(run.status, 4);
	EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
	EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
	std::string shown = "bad\\nname\\033.png";
	size_t first = run.err.find(shown);
	ASSERT_NE(first, std::string::npos) << run.err;
	EXPECT_EQ(run.err.find(shown, first + 1), std::string::npos) << run.err;
}

namespace {

// Runs a batch of one input, a FIFO named a.png, into `out` with `options`; once the file's run
// waits on its input (past the batch's own check), another file takes the name a.png in `out`,
// then the input is fed.
test::ProcessResult race_for_the_name(const test::TempFolder& folder, const std::string& out,
	const Arguments& options)
{
	write_picture(folder.File("picture.png"), 1);
	std::string picture = test::read_file(folder.File("picture.png"));
	std::string input = folder.File("a.png");
	unlink(input.c_str());
	unlink((out + "/a.png").c_str());
	mkfifo(input.c_str(), 0600);
	Arguments arguments = {"run", "grayscale", input, "--output-dir", out};
	arguments.insert(arguments.end(), options.begin(), options.end());
	test::AddonHostProcess batch(arguments);
	int fifo = -1;
	EXPECT_TRUE(wait_until([&] {
		fifo = open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
		return fifo >= 0;
	}));
	test::write_file(out + "/a.png", "someone else's");
	if (fifo >= 0) {
		fcntl(fifo, F_SETFL, 0);
		EXPECT_EQ(::write(fifo, picture.data(), picture.size()), (ssize_t)picture.size());
		close(fifo);
	}
	return batch.Finish();
}

}  // namespace

TEST(BatchTest, AResultThatAppearsWhileTheFileRunsIsKeptAndTheFileEndsAsIfItWasThere)
{
	test::TempFolder folder;
	std::string out = folder.File("out");
	test::ProcessResult raced = race_for_the_name(folder, out, {});
	EXPECT_EQ(raced.status, 4) << raced.err;
	EXPECT_EQ(test::read_file(out + "/a.png"), "someone else's");
	EXPECT_EQ(test::folder_entries(out), std::vector<std::string>{"a.png"});

	// The same status and line as when the file is there before the batch starts.
	mkdir(folder.File("again").c_str(), 0700);
	write_picture(folder.File("again/a.png"), 1);
	test::ProcessResult there =
		test::run_addon_host({"run", "grayscale", folder.File("again/a.png"), "--output-dir", out});
	EXPECT_EQ(there.status, 4);
	std::string reason =
		": " + out + "/a.png exists; --overwrite replaces it, --skip-existing keeps it\n";
	std::string closing = "addon-host: 0 of 1 written, 1 failed\n";
	EXPECT_EQ(raced.err, "addon-host: " + folder.File("a.png") + reason + closing);
	EXPECT_EQ(there.err, "addon-host: " + folder.File("again/a.png") + reason + closing);
	EXPECT_EQ(raced.out, folder.File("a.png") + ": failed\n");

	// With --skip-existing it is kept and the file counts as done, as one there before would.
	test::ProcessResult skipped = race_for_the_name(folder, out, {"--skip-existing"});
	EXPECT_EQ(skipped.status, 0) << skipped.err;
	EXPECT_EQ(skipped.err, "");
	EXPECT_EQ(skipped.out, "");
	EXPECT_EQ(test::read_file(out + "/a.png"), "someone else's");

	// With --overwrite the result replaces it.
	test::ProcessResult replaced = race_for_the_name(folder, out, {"--overwrite"});
	EXPECT_EQ(replaced.status, 0) << replaced.err;
	EXPECT_NO_THROW(imageio::read_image(out + "/a.png"));
}

TEST(BatchTest, TwoBatchesIntoOneFolderEachWriteOnlyWhatTheyReportWritten)
{
	test::TempFolder folder;
	std::string out = folder.File("out");
	// Batch A and batch B each read x.png and y.png from pipes of their own, A's pictures not
	// B's; the test lets B finish x first and A finish y first.
	std::map<std::string, std::string> pictures;
	for (const char* batch : {"a", "b"}) {
		mkdir(folder.File(batch).c_str(), 0700);
		for (const char* name : {"x.png", "y.png"}) {
			std::string input = folder.File(std::string(batch) + "/" + name);
			write_picture(input + ".source", batch[0] + name[0]);
			pictures[input] = test::read_file(input + ".source");
			unlink((input + ".source").c_str());
			mkfifo(input.c_str(), 0600);
		}
	}
	auto arguments = [&](const char* batch) {
		return Arguments{"run", "grayscale", folder.File(std::string(batch) + "/x.png"),
			folder.File(std::string(batch) + "/y.png"), "--output-dir", out, "--jobs", "2"};
	};
	test::AddonHostProcess a(arguments("a")), b(arguments("b"));
	auto feed = [&](const char* batch, const char* name) {
		std::string input = folder.File(std::string(batch) + "/" + name);
		return feed_fifo(input, pictures[input]);
	};
	ASSERT_TRUE(feed("b", "x.png"));
	ASSERT_TRUE(wait_until([&] { return test::file_exists(out + "/x.png"); }));
	ASSERT_TRUE(feed("a", "y.png"));
	ASSERT_TRUE(wait_until([&] { return test::file_exists(out + "/y.png"); }));
	ASSERT_TRUE(feed("a", "x.png"));
	ASSERT_TRUE(feed("b", "y.png"));
	test::ProcessResult resultA = a.Finish(), resultB = b.Finish();
	EXPECT_EQ(resultA.status, 4) << resultA.err;
	EXPECT_EQ(resultB.status, 4) << resultB.err;

	// What each batch says it wrote is on disk, whole: x is B's, y is A's.
	auto expected = [&](const char* batch, const char* name) {
		std::string input = folder.File(std::string(batch) + "/" + name);
		test::write_file(folder.File("alone.png"), pictures[input]);
		test::ProcessResult alone = test::run_addon_host(
			{"run", "grayscale", folder.File("alone.png"), folder.File("expected.png")});
		EXPECT_EQ(alone.status, 0) << alone.err;
		return test::read_file(folder.File("expected.png"));
	};
	EXPECT_EQ(test::read_file(out + "/x.png"), expected("b", "x.png"));
	EXPECT_EQ(test::read_file(out + "/y.png"), expected("a", "y.png"));
	EXPECT_EQ(test::folder_entries(out), (std::vector<std::string>{"x.png", "y.png"}));
	EXPECT_NE(resultB.out.find(folder.File("b/x.png") + ": " + out + "/x.png"), std::string::npos)
		<< resultB.out;
	EXPECT_NE(resultB.out.find(folder.File("b/y.png") + ": failed"), std::string::npos)
		<< resultB.out;
	EXPECT_NE(resultA.out.find(folder.File("a/y.png") + ": " + out + "/y.png"), std::string::npos)
		<< resultA.out;
	EXPECT_NE(resultA.out.find(folder.File("a/x.png") + ": failed"), std::string::npos)
		<< resultA.out;
	EXPECT_NE(resultA.err.find(out + "/x.png exists; --overwrite replaces it"), std::string::npos)
		<< resultA.err;
}
