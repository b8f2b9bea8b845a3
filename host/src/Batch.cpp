#include <Batch.h>

#include <HostErrors.h>
#include <ImageCodecs.h>
#include <ImageFile.h>
#include <MessageText.h>
#include <PngFile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

const char* const kErrorPrefix = "addon-host: ";

std::string base_name(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its extension, and the extension with its dot ("" when there is none).
void split_extension(const std::string& name, std::string* stem, std::string* extension)
{
	size_t dot = name.rfind('.');
	if (dot == std::string::npos || dot == 0) {
		*stem = name;
		extension->clear();
		return;
	}
	*stem = name.substr(0, dot);
	*extension = name.substr(dot);
}

// The arguments of the single-file run of `file`: the batch's options without the batch's own.
std::vector<std::string> file_arguments(const CommandOptions& options, const BatchFile& file)
{
	std::vector<std::string> arguments = {"run", "--no-progress"};
	if (!options.addOnFolder.empty())
		arguments.insert(arguments.end(), {"--addons", options.addOnFolder});
	if (!options.selectionPath.empty())
		arguments.insert(arguments.end(), {"--selection", options.selectionPath});
	for (const UserAction& action : options.actions)
		arguments.insert(arguments.end(),
			{action.kind == UserAction::kSet ? "--set" : "--click", action.text});
	if (options.preview)
		arguments.push_back("--preview");
	if (options.rough)
		arguments.push_back("--rough");
	if (options.quality > 0)
		arguments.insert(arguments.end(), {"--quality", std::to_string(options.quality)});
	if (options.page > 0)
		arguments.insert(arguments.end(), {"--page", std::to_string(options.page)});
	if (options.strip)
		arguments.push_back("--strip");
	if (options.stripProfile)
		arguments.push_back("--strip-profile");
	arguments.insert(arguments.end(), {"--", options.arguments[0], file.input, file.output});
	return arguments;
}

// A child process running one file, its standard error kept in a file of its own.
struct Child {
	pid_t pid = -1;
	size_t file = 0;
	std::string errorPath;
};

// A private folder for the children's standard errors, removed with what is in it.
class ErrorFolder {
public:
	ErrorFolder()
	{
		const char* base = std::getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp")
			+ "/addon-host-batch-XXXXXX";
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		if (mkdtemp(name.data()) == nullptr)
			throw imageio::ImageError(
				"cannot make a temporary folder: " + std::string(std::strerror(errno)));
		fPath = name.data();
	}
	~ErrorFolder()
	{
		for (const std::string& file : fFiles)
			unlink(file.c_str());
		rmdir(fPath.c_str());
	}
	ErrorFolder(const ErrorFolder&) = delete;
	ErrorFolder& operator=(const ErrorFolder&) = delete;

	std::string NewFile(size_t index)
	{
		fFiles.push_back(fPath + "/" + std::to_string(index));
		return fFiles.back();
	}

private:
	std::string fPath;
	std::vector<std::string> fFiles;
};

// The processes of the batch that runs, so that an ending signal reaches them too: a batch
// stopped by a signal leaves no file of its own half done, nor one still being written.
class RunningChildren {
public:
	// Starts a child by `spawn` and keeps its process id; throws RunError once stopping.
	template <class Spawn>
	pid_t Start(Spawn spawn)
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fStopping)
			throw RunError("the batch is stopping");
		pid_t pid = spawn();
		fPids.insert(pid);
		return pid;
	}
	void Ended(pid_t pid)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fPids.erase(pid);
	}
	// Sends `signal` to every child and waits until each has ended; no child starts after.
	void Stop(int signal)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStopping = true;
		for (pid_t pid : fPids)
			kill(pid, signal);
		for (pid_t pid : fPids)
			waitpid(pid, nullptr, 0);
		fPids.clear();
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

Child start_child(const std::string& program, const std::vector<std::string>& arguments,
	size_t file, const std::string& errorPath)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
		0600);
	std::vector<std::string> all = {program};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	Child child;
	child.file = file;
	child.errorPath = errorPath;
	int failed = 0;
	try {
		child.pid = running_children().Start([&] {
			pid_t pid = -1;
			failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
			return failed == 0 ? pid : -1;
		});
	} catch (...) {
		posix_spawn_file_actions_destroy(&actions);
		throw;
	}
	posix_spawn_file_actions_destroy(&actions);
	if (failed != 0)
		throw RunError("cannot start " + program + ": " + std::strerror(failed));
	return child;
}

int status_of(int waitStatus)
{
	if (WIFEXITED(waitStatus))
		return WEXITSTATUS(waitStatus);
	return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : kExitFailure;
}

// What a finished child printed on standard error, a line each, without the program's name.
std::vector<std::string> messages_of(const std::string& errorPath)
{
	std::ifstream file(errorPath);
	std::vector<std::string> lines;
	std::string line;
	while (std::getline(file, line)) {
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

	void Show(size_t done, size_t running, const std::string& current)
	{
		if (fStream == nullptr)
			return;
		double seconds =
			std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
		char line[160];
		std::snprintf(line, sizeof(line), "%zu of %zu files done, %zu running, %.1f s%s%s", done,
			fTotal, running, seconds, current.empty() ? "" : "; now ", current.c_str());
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

// One line about `file`: the message, led by the input's name unless it names it already.
void report(const BatchFile& file, const std::string& message)
{
	std::string line =
		message.find(file.input) != std::string::npos ? message : file.input + ": " + message;
	std::fprintf(stderr, "%s%s\n", kErrorPrefix, one_line(line).c_str());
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
		report(file, file.output + " exists; --overwrite replaces it");
		return kExitImage;
	}
	return kExitSuccess;
}

}  // namespace

void end_batch_files(int signal)
{
	running_children().Stop(signal);
}

std::vector<BatchFile> batch_files(const std::vector<std::string>& inputs,
	const std::string& folder, const std::string& suffix, const std::string& format)
{
	std::vector<BatchFile> files;
	for (const std::string& input : inputs) {
		std::string stem, extension;
		split_extension(base_name(input), &stem, &extension);
		if (!format.empty())
			extension = "." + format;
		else if (!imageio::can_write(imageio::format_of_extension(extension)))
			extension = ".png";
		files.push_back({input, folder + "/" + stem + suffix + extension});
	}
	return files;
}

int run_batch(const CommandOptions& options, const std::string& program, int jobs,
	FILE* progressStream)
{
	std::vector<std::string> inputs(options.arguments.begin() + 1, options.arguments.end());
	std::vector<BatchFile> files =
		batch_files(inputs, options.outputFolder, options.suffix, options.format);
	struct stat status;
	if (stat(options.outputFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
		throw imageio::ImageError("cannot write into " + options.outputFolder + ": not a folder");

	int worst = kExitSuccess;
	std::set<std::string> outputs;
	std::vector<size_t> runnable;
	for (size_t i = 0; i < files.size(); i++) {
		int refused = refusal(files[i], options.overwrite, &outputs);
		worst = std::max(worst, refused);
		if (refused == kExitSuccess)
			runnable.push_back(i);
	}

	ErrorFolder errors;
	BatchProgress progress(progressStream, files.size());
	std::map<pid_t, Child> running;
	size_t next = 0, done = files.size() - runnable.size();
	while (next < runnable.size() || !running.empty()) {
		while (next < runnable.size() && running.size() < (size_t)jobs) {
			size_t index = runnable[next++];
			Child child = start_child(program, file_arguments(options, files[index]), index,
				errors.NewFile(index));
			running[child.pid] = child;
		}
		progress.Show(done, running.size(), base_name(files[running.begin()->second.file].input));
		int waitStatus = 0;
		pid_t pid = waitpid(-1, &waitStatus, 0);
		if (pid < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		auto found = running.find(pid);
		if (found == running.end())
			continue;
		Child child = found->second;
		running.erase(found);
		running_children().Ended(pid);
		done++;
		int fileStatus = status_of(waitStatus);
		worst = std::max(worst, fileStatus);
		std::vector<std::string> messages = messages_of(child.errorPath);
		progress.Clear();
		if (fileStatus != kExitSuccess) {
			report(files[child.file],
				messages.empty() ? "failed with status " + std::to_string(fileStatus)
								 : messages.back());
		} else {
			for (const std::string& message : messages)
				report(files[child.file], message);
		}
	}
	progress.Show(done, 0, "");
	progress.Finish();
	return worst;
}

}  // namespace host
