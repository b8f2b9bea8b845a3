#include <Batch.h>

#include <OptionArguments.h>

#include <HostErrors.h>
#include <ImageFile.h>
#include <MessageText.h>
#include <PngFile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/prctl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

const char* const kErrorPrefix = "addon-host: ";
const int kShellSignalBase = 128;
const double kSecondsInMinute = 60;
// The most kept results that the line of --skip-existing names.
const size_t kKeptNamesShown = 3;

// The arguments of the single-file run of `file`: the batch's options without the batch's own.
std::vector<std::string> file_arguments(const CommandOptions& options, const BatchFile& file)
{
	std::vector<std::string> arguments = {"run", "--no-progress"};
	// The check before the run is for a quick message; the final link of the result decides.
	if (!options.overwrite)
		arguments.push_back("--never-replace");
	// With --verbose what a file's add-ons print comes back to the batch on its standard output.
	if (options.verbose && !options.quiet)
		arguments.push_back("--prints-to-stdout");
	std::vector<std::string> given = option_arguments(options);
	arguments.insert(arguments.end(), given.begin(), given.end());
	arguments.insert(arguments.end(), {"--", options.arguments[0], file.input, file.output});
	return arguments;
}

// A file without a name in the temporary folder ($TMPDIR, else /tmp), open for reading and
// writing: nothing of it is left when the batch ends, however it ends. -1 with errno set when
// none can be made.
int unnamed_temporary_file()
{
	const char* base = std::getenv("TMPDIR");
	std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
	int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (file >= 0)
		return file;
	// A file system that cannot make files without a name: a named one, its name removed at
	// once.
	std::string pattern = folder + "/addon-host-batch-XXXXXX";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	file = mkostemp(name.data(), O_CLOEXEC);
	if (file >= 0)
		unlink(name.data());
	return file;
}

// What a file's process wrote into `file`, from its start.
std::string contents_of(int file)
{
	std::string contents;
	char buffer[65536];
	ssize_t got;
	off_t offset = 0;
	while ((got = pread(file, buffer, sizeof(buffer), offset)) > 0) {
		contents.append(buffer, (size_t)got);
		offset += got;
	}
	return contents;
}

// A child process running one file; its standard output and error go to files of their own.
struct Child {
	pid_t pid = -1;
	size_t file = 0;
	int output = -1;
	int errors = -1;
};

// Waits for the end of the process (the ending signals are taken by a thread of their own, so
// none interrupts this).
[[noreturn]] void hold()
{
	while (true)
		pause();
}

// How far the running batch has come, for the line that closes a stopped one.
struct BatchTally {
	std::atomic<bool> running{false};
	std::atomic<bool> quiet{false};
	std::atomic<size_t> total{0};
	std::atomic<size_t> written{0};  // results complete, those kept by --skip-existing too
};

BatchTally& batch_tally()
{
	static BatchTally tally;
	return tally;
}

// "8 of 24 written", for the closing lines.
std::string written_text(size_t written, size_t total)
{
	return std::to_string(written) + " of " + std::to_string(total) + " written";
}

int status_of(int waitStatus)
{
	if (WIFEXITED(waitStatus))
		return WEXITSTATUS(waitStatus);
	return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : kExitFailure;
}

// The processes of the batch that runs, so that an ending signal reaches them too: a batch
// stopped by a signal leaves no file of its own half done, nor one still being written.
class RunningChildren {
public:
	// Starts a child by `spawn` and keeps its process id; once stopping, waits for the end.
	template <class Spawn>
	pid_t Start(Spawn spawn)
	{
		HoldIfStopping();
		std::lock_guard<std::mutex> guard(fLock);
		if (fStopping)
			hold();
		pid_t pid = spawn();
		if (pid > 0)
			fPids.insert(pid);
		return pid;
	}
	// Reaps the child `pid` that has ended (seen by waitid with WNOWAIT) and counts its result
	// if it wrote one; returns its wait status. Under the lock, so that Stop counts every
	// child once: those ended before it here, the rest itself. Once stopping, waits for the
	// end of the process.
	int Reap(pid_t pid)
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fStopping)
			hold();
		int status = 0;
		waitpid(pid, &status, 0);
		if (fPids.erase(pid) != 0 && status_of(status) == kExitSuccess)
			batch_tally().written++;
		return status;
	}
	// Once Stop has begun, the thread that runs the batch waits here for the end of the
	// process, which the thread that stops it brings by the signal: the batch must not end
	// with a status of its own first.
	void HoldIfStopping()
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fStopping)
			hold();
	}
	// Sends `signal` to every child and waits until each has ended; no child starts after.
	void Stop(int signal)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStopping = true;
		for (pid_t pid : fPids)
			kill(pid, signal);
		BatchTally& tally = batch_tally();
		for (pid_t pid : fPids) {
			// A child that finished its file before the signal reached it counts as written.
			int status = 0;
			if (waitpid(pid, &status, 0) == pid && status_of(status) == kExitSuccess)
				tally.written++;
		}
		fPids.clear();
		if (tally.running && !tally.quiet) {
			std::fprintf(stderr,
				"\r\033[K%sstopped: %s; run the same command again with "
				"--skip-existing to finish\n",
				kErrorPrefix, written_text(tally.written, tally.total).c_str());
		}
	}

private:
	std::mutex fLock;
	std::set<pid_t> fPids;
	bool fStopping = false;
};

RunningChildren& running_children()
{
	static RunningChildren children;
	return children;
}

void close_files(const Child& child)
{
	if (child.output >= 0)
		close(child.output);
	if (child.errors >= 0)
		close(child.errors);
}

// Starts `program` with `arguments` for the file at `file`. The child ends when the batch
// does, however it ends: the kernel sends it SIGTERM when the batch's thread that started it
// is gone, and a child whose parent was gone before that was set ends at once. SIGTERM in the
// child removes its unfinished output, as in any run.
Child start_child(const std::string& program, const std::vector<std::string>& arguments,
	size_t file)
{
	Child child;
	child.file = file;
	child.output = unnamed_temporary_file();
	child.errors = child.output >= 0 ? unnamed_temporary_file() : -1;
	if (child.errors < 0) {
		std::string reason = std::strerror(errno);
		close_files(child);
		throw imageio::ImageError("cannot make a temporary file for a file's messages: " + reason);
	}
	// Everything the child needs is made before fork: after it, only calls that are safe in
	// a child of a threaded process.
	std::vector<std::string> all = {program};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	pid_t parent = getpid();
	int failed = 0;
	try {
		child.pid = running_children().Start([&] {
			pid_t pid = fork();
			if (pid == 0) {
				if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
					_exit(kShellSignalBase + SIGTERM);
				if (dup2(child.output, STDOUT_FILENO) < 0 || dup2(child.errors, STDERR_FILENO) < 0)
					_exit(kExitFailure);
				execve(argv[0], argv.data(), environ);
				_exit(kExitFailure);
			}
			failed = pid < 0 ? errno : 0;
			return pid;
		});
	} catch (...) {
		close_files(child);
		throw;
	}
	if (failed != 0) {
		close_files(child);
		throw RunError("cannot start " + program + ": " + std::strerror(failed));
	}
	return child;
}

// The lines of a finished file's standard error, without the program's name. Each is one line
// already: the child escaped what it printed.
std::vector<std::string> messages_of(const std::string& text)
{
	std::istringstream stream(text);
	std::vector<std::string> lines;
	std::string line;
	while (std::getline(stream, line)) {
		if (line.compare(0, std::strlen(kErrorPrefix), kErrorPrefix) == 0)
			line.erase(0, std::strlen(kErrorPrefix));
		if (!line.empty())
			lines.push_back(line);
	}
	return lines;
}

// The batch's progress: files done of all, those running, the time since it began.
class BatchProgress {
public:
	BatchProgress(FILE* stream, size_t total)
		: fStream(stream),
		  fTerminal(stream != nullptr && isatty(fileno(stream))),
		  fTotal(total),
		  fStart(std::chrono::steady_clock::now())
	{
	}

	// `done` files of all are done, `ran` of them by this batch (not kept as they were).
	void Show(size_t done, size_t ran, size_t running, const std::string& current)
	{
		if (fStream == nullptr)
			return;
		double seconds =
			std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
		// The time left at the pace of the files run so far.
		std::string left;
		if (ran > 0 && done < fTotal) {
			char estimate[48];
			double remaining = seconds / (double)ran * (double)(fTotal - done);
			if (remaining >= kSecondsInMinute) {
				std::snprintf(estimate, sizeof(estimate), ", about %d min %02d s left",
					(int)(remaining / kSecondsInMinute), (int)remaining % (int)kSecondsInMinute);
			} else {
				std::snprintf(estimate, sizeof(estimate), ", about %.0f s left", remaining);
			}
			left = estimate;
		}
		char line[200];
		std::snprintf(line, sizeof(line), "%zu of %zu files done, %zu running, %.1f s%s%s%s", done,
			fTotal, running, seconds, left.c_str(), current.empty() ? "" : "; now ",
			one_line(current).c_str());
		if (fTerminal)
			std::fprintf(fStream, "\r\033[K%s", line);
		else if (done > fShown || done == fTotal)
			std::fprintf(fStream, "%s\n", line);
		fShown = done;
		std::fflush(fStream);
	}

	// A message line on the same stream, not over the progress line.
	void Clear()
	{
		if (fStream != nullptr && fTerminal)
			std::fprintf(fStream, "\r\033[K");
	}

	void Finish()
	{
		if (fStream != nullptr && fTerminal)
			std::fputc('\n', fStream);
	}

private:
	FILE* fStream;
	bool fTerminal;
	size_t fTotal;
	size_t fShown = 0;
	std::chrono::steady_clock::time_point fStart;
};

// One line about `file` on standard error: the message, led by the input's name unless it
// names it already. The name is escaped as every message escapes it, so that a name with a
// line break or an escape character shows once, on one line.
void report(const BatchFile& file, const std::string& message)
{
	std::string name = one_line(file.input);
	std::string line = message.find(name) != std::string::npos ? message : name + ": " + message;
	std::fprintf(stderr, "%s%s\n", kErrorPrefix, one_line(line).c_str());
}

// The result line of a finished file on standard output and, with --verbose, after it what its
// add-ons printed, each line indented.
void show_result(const BatchFile& file, int status, const std::string& printed)
{
	std::string line = status == kExitSuccess ? one_line(file.input) + ": " + one_line(file.output)
											  : one_line(file.input) + ": failed";
	std::printf("%s\n", line.c_str());
	std::istringstream stream(printed);
	std::string printedLine;
	while (std::getline(stream, printedLine))
		std::printf("  %s\n", one_line(printedLine).c_str());
	std::fflush(stdout);
}

// The status of a file that must not run: its output is the output of an earlier file, or
// exists and may not be replaced. 0 when it may run.
int refusal(const BatchFile& file, bool overwrite, std::set<std::string>* outputs)
{
	if (!outputs->insert(file.output).second) {
		report(file,
			"another input's result is also " + file.output
				+ "; give each input a name of its own");
		return kExitImage;
	}
	struct stat status;
	if (!overwrite && lstat(file.output.c_str(), &status) == 0) {
		report(file, existing_result_line(file.output));
		return kExitImage;
	}
	return kExitSuccess;
}

// Makes `folder` and the folders above it that are missing, as mkdir -p does. Throws
// ImageError saying why one cannot be made, or that a part of the path is no folder.
void make_folders(const std::string& folder)
{
	struct stat status;
	if (stat(folder.c_str(), &status) == 0) {
		if (!S_ISDIR(status.st_mode))
			throw imageio::ImageError("cannot write into " + folder + ": not a folder");
		return;
	}
	for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
		std::string part = folder.substr(0, end);
		if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0777) != 0
			&& errno != EEXIST) {
			throw imageio::ImageError(
				"cannot make the folder " + part + ": " + std::string(std::strerror(errno)));
		}
		if (end == std::string::npos)
			break;
	}
	if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
		throw imageio::ImageError("cannot write into " + folder + ": not a folder");
}

}  // namespace

std::string existing_result_line(const std::string& output)
{
	return output + " exists; --overwrite replaces it, --skip-existing keeps it";
}

void end_batch_files(int signal)
{
	running_children().Stop(signal);
}

int run_batch(const CommandOptions& options, const std::string& program, int jobs,
	FILE* progressStream)
{
	std::vector<std::string> inputs(options.arguments.begin() + 1, options.arguments.end());
	std::vector<BatchFile> files =
		batch_files(inputs, options.outputFolder, options.suffix, options.format);
	make_folders(options.outputFolder);

	int worst = kExitSuccess;
	std::set<std::string> outputs;
	std::vector<size_t> runnable;
	std::vector<std::string> kept;
	for (size_t i = 0; i < files.size(); i++) {
		struct stat status;
		if (options.skipExisting && lstat(files[i].output.c_str(), &status) == 0
			&& outputs.insert(files[i].output).second) {
			// Results are written whole or not at all, so one that exists is finished.
			kept.push_back(files[i].output);
			continue;
		}
		int refused = refusal(files[i], options.overwrite, &outputs);
		worst = std::max(worst, refused);
		if (refused == kExitSuccess)
			runnable.push_back(i);
	}
	jobs = (int)std::min((size_t)jobs, std::max<size_t>(1, runnable.size()));
	if (options.verbose) {
		std::fprintf(stderr, "%s%zu files to run, %zu kept as they are, %d at once\n", kErrorPrefix,
			runnable.size(), kept.size(), jobs);
	}
	if (!kept.empty() && !options.quiet) {
		std::string names;
		for (size_t i = 0; i < kept.size() && i < kKeptNamesShown; i++)
			names += (i == 0 ? "" : ", ") + one_line(kept[i]);
		if (kept.size() > kKeptNamesShown)
			names += " and " + std::to_string(kept.size() - kKeptNamesShown) + " more";
		std::fprintf(stderr, "%s--skip-existing keeps %zu result%s that exist%s: %s\n",
			kErrorPrefix, kept.size(), kept.size() == 1 ? "" : "s", kept.size() == 1 ? "s" : "",
			names.c_str());
	}
	BatchTally& tally = batch_tally();
	tally.total = files.size();
	tally.written = kept.size();
	tally.quiet = options.quiet;
	tally.running = true;

	BatchProgress progress(progressStream, files.size());
	std::map<pid_t, Child> running;
	size_t next = 0, done = files.size() - runnable.size(), ran = 0;
	while (next < runnable.size() || !running.empty()) {
		while (next < runnable.size() && running.size() < (size_t)jobs) {
			size_t index = runnable[next++];
			Child child = start_child(program, file_arguments(options, files[index]), index);
			running[child.pid] = child;
		}
		progress.Show(done, ran, running.size(),
			base_name(files[running.begin()->second.file].input));
		// The child is left waitable, and reaped under the children's lock: a child ended by
		// the signal that stops the batch is not reported as a failure, nor does the batch end
		// with a status of its own when the stopping thread took the child.
		siginfo_t ended = {};
		if (waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) != 0) {
			int error = errno;
			running_children().HoldIfStopping();
			if (error == EINTR)
				continue;
			break;
		}
		pid_t pid = ended.si_pid;
		int waitStatus = running_children().Reap(pid);
		auto found = running.find(pid);
		if (found == running.end())
			continue;
		Child child = found->second;
		running.erase(found);
		done++;
		ran++;
		int fileStatus = status_of(waitStatus);
		std::vector<std::string> messages = messages_of(contents_of(child.errors));
		std::string printed = contents_of(child.output);
		close_files(child);
		progress.Clear();
		// With --skip-existing, a result that another program made while this file ran is
		// kept as one found before would have been: the file counts as done.
		if (options.skipExisting && fileStatus == kExitImage && !messages.empty()
			&& messages.back() == existing_result_line(files[child.file].output)) {
			tally.written++;
			continue;
		}
		worst = std::max(worst, fileStatus);
		if (!options.quiet)
			show_result(files[child.file], fileStatus, printed);
		if (fileStatus != kExitSuccess) {
			report(files[child.file],
				messages.empty() ? "failed with status " + std::to_string(fileStatus)
								 : messages.back());
		} else {
			for (const std::string& message : messages)
				report(files[child.file], message);
		}
	}
	progress.Show(done, ran, 0, "");
	progress.Finish();
	tally.running = false;
	// Refused files (an existing result) count as failed too.
	size_t failed = files.size() - tally.written;
	if (failed > 0 && !options.quiet) {
		std::fprintf(stderr, "%s%s, %zu failed\n", kErrorPrefix,
			written_text(tally.written, files.size()).c_str(), failed);
	}
	return worst;
}

}  // namespace host
