/*
 * Builds the tests' inputs, loads add-ons through the host's loader, runs programs and reads back
 * what they made. The bitmap makers all end in the overload that takes a pattern, and results are
 * compared as 32-bit words or as a digest. Child processes write their output to files in a
 * TempFolder, so a full pipe cannot block them. run_program_in waits without a limit for what
 * start_program started, while AddonHostProcess polls against a deadline and owns its process
 * until Finish has reaped it. A file that cannot be read or a process that cannot start is
 * recorded as a test failure, and the helper still returns.
 */
#include "TestCommon.h"

#include <AddOnCatalog.h>
#include <PngFile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

TempFolder::TempFolder()
{
	const char* base = std::getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/addon-test-XXXXXX";
	// mkdtemp writes the generated name over the X's, so it needs a writable buffer with its own
	// terminator.
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	if (mkdtemp(name.data()) == nullptr)
		ADD_FAILURE() << "cannot make a temporary folder";
	fPath = name.data();
}

TempFolder::~TempFolder()
{
	// FTW_DEPTH visits a folder after its contents, so remove() finds it empty; FTW_PHYS keeps the
	// walk from following symbolic links, so a link is removed and its target stays. The walk
	// stops at the first entry that cannot be removed.
	nftw(
		fPath.c_str(),
		[](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
		FTW_DEPTH | FTW_PHYS);
}

std::unique_ptr<BBitmap> make_bitmap(int32 width, int32 height, uint32 fill)
{
	return make_bitmap(width, height, [fill](int32, int32) { return fill; });
}

std::unique_ptr<BBitmap> make_bitmap(int32 width, int32 height, const std::vector<uint32>& words)
{
	// at() throws when there are fewer than width * height words; surplus words are ignored.
	return make_bitmap(width, height,
		[&words, width](int32 x, int32 y) { return words.at((size_t)y * width + x); });
}

std::unique_ptr<BBitmap> make_bitmap(int32 width, int32 height,
	const std::function<uint32(int32, int32)>& pattern)
{
	// The corners of a BRect are inclusive: 32 pixels span 0 to 31. width_of and height_of add the
	// 1 back.
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
	uint32* bits = static_cast<uint32*>(bitmap->Bits());
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++)
			bits[(size_t)y * width + x] = pattern(x, y);
	}
	return bitmap;
}

int32 width_of(const BBitmap& bitmap)
{
	return bitmap.Bounds().IntegerWidth() + 1;
}

int32 height_of(const BBitmap& bitmap)
{
	return bitmap.Bounds().IntegerHeight() + 1;
}

uint32 word_at(const BBitmap& bitmap, int32 x, int32 y)
{
	const uint32* bits = static_cast<const uint32*>(bitmap.Bits());
	// The row length comes from the bitmap in bytes, and a pixel is 4 bytes, so dividing by 4
	// gives the step between rows in words.
	return bits[(size_t)y * (bitmap.BytesPerRow() / 4) + x];
}

std::vector<uint32> words_of(const BBitmap& bitmap)
{
	const uint32* bits = static_cast<const uint32*>(bitmap.Bits());
	return std::vector<uint32>(bits, bits + bitmap.BitsLength() / 4);
}

std::unique_ptr<Selection> make_selection(int32 width, int32 height,
	const std::function<bool(int32, int32)>& selected)
{
	std::vector<uint8> bytes((size_t)width * height);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++)
			bytes[(size_t)y * width + x] = selected(x, y) ? 1 : 0;
	}
	auto selection = std::make_unique<Selection>(BRect(0, 0, width - 1, height - 1));
	selection->SelectMask(bytes.data(), width);
	return selection;
}

std::vector<std::string> add_on_folders()
{
	return host::add_on_folders("", ADDON_FOLDER);
}

namespace {

// "Grayscale" for ".../Grayscale.so".
std::string file_name_of(const std::string& path)
{
	// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole string is taken.
	std::string base = path.substr(path.rfind('/') + 1);
	// Drops the three characters of ".so" unchecked, so the path must end in it: 12 characters of
	// "Grayscale.so" leave 9.
	return base.substr(0, base.size() - 3);
}

}  // namespace

std::unique_ptr<host::AddOn> load_built_add_on(const std::string& name)
{
	// The build's folder is the fallback when no folder holds the add-on, so the loader's error
	// then names a definite path.
	std::string path = std::string(ADDON_FOLDER) + "/" + name + ".so";
	for (const std::string& folder : add_on_folders()) {
		if (file_exists(folder + "/" + name + ".so")) {
			path = folder + "/" + name + ".so";
			break;
		}
	}
	std::string error;
	std::unique_ptr<host::AddOn> addOn = host::load_add_on(path, &error);
	EXPECT_NE(addOn, nullptr) << error;
	return addOn;
}

std::vector<std::string> built_add_on_names()
{
	std::vector<std::string> names;
	for (const std::string& file : host::list_add_on_files(add_on_folders()))
		names.push_back(file_name_of(file));
	return names;
}

std::vector<BuiltAddOn> built_add_ons(const std::vector<std::string>& more)
{
	std::vector<std::string> folders = add_on_folders();
	folders.insert(folders.end(), more.begin(), more.end());
	std::vector<BuiltAddOn> addOns;
	for (const std::string& path : host::list_add_on_files(folders)) {
		std::string error;
		std::unique_ptr<host::AddOn> addOn = host::load_add_on(path, &error);
		if (addOn == nullptr)
			continue;
		// One pixel is enough, since the manipulator is made only to learn its type and no pass is
		// run.
		std::unique_ptr<BBitmap> pixel = make_bitmap(1, 1);
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(pixel.get());
		bool interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get()) != nullptr;
		manipulator.reset();  // before the add-on is unloaded
		addOns.push_back({file_name_of(path), path, interactive});
	}
	return addOns;
}

ProcessResult run_addon_host(const std::vector<std::string>& arguments)
{
	return run_program(ADDON_HOST_PROGRAM, arguments);
}

bool file_exists(const std::string& path)
{
	// Succeeds for a folder as well as for a file, and follows symbolic links.
	struct stat status;
	return stat(path.c_str(), &status) == 0;
}

std::string read_file(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	if (!file) {
		ADD_FAILURE() << "cannot open " << path;
		return std::string();
	}
	return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& contents)
{
	std::ofstream file(path, std::ios::binary);
	file << contents;
}

std::vector<std::string> folder_entries(const std::string& folder)
{
	std::vector<std::string> entries;
	if (DIR* directory = opendir(folder.c_str())) {
		while (dirent* entry = readdir(directory)) {
			if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
				entries.push_back(entry->d_name);
		}
		closedir(directory);
	}
	// readdir gives entries in no particular order; sorting lets tests compare the list directly.
	// A folder that cannot be opened gives an empty list.
	std::sort(entries.begin(), entries.end());
	return entries;
}

std::string digest_of(const BBitmap& bitmap)
{
	uint64 hash = 1469598103934665603ull;
	auto mix = [&hash](uint8 byte) {
		hash ^= byte;
		hash *= 1099511628211ull;
	};
	// The size is mixed in ahead of the pixels, so a 2 x 8 and a 4 x 4 bitmap with the same bytes
	// get different digests.
	int32 size[2] = {width_of(bitmap), height_of(bitmap)};
	for (size_t i = 0; i < sizeof(size); i++)
		mix(reinterpret_cast<const uint8*>(size)[i]);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	for (int32 i = 0; i < bitmap.BitsLength(); i++)
		mix(bits[i]);
	// Sixteen digits, padded with zeros on the left, and the terminator.
	char text[17];
	std::snprintf(text, sizeof(text), "%016llx", (unsigned long long)hash);
	return text;
}

std::string sample_path(const std::string& name)
{
	return std::string(SAMPLES_FOLDER) + "/" + name;
}

std::string pngsuite_path(const std::string& name)
{
	return std::string(PNGSUITE_FOLDER) + "/" + name;
}

ProcessResult run_program(const std::string& program, const std::vector<std::string>& arguments)
{
	return run_program_in("", program, arguments);
}

ProcessResult run_addon_host_in(const std::string& folder,
	const std::vector<std::string>& arguments)
{
	return run_program_in(folder, ADDON_HOST_PROGRAM, arguments);
}

int start_program(const std::string& folder, const std::string& program,
	const std::vector<std::string>& arguments, const std::string& outPath,
	const std::string& errPath)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// File actions run in the order they are added: both files are opened before the change of
	// folder, so relative output paths are resolved from the caller's folder.
	posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
	if (!folder.empty())
		posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

	// `all` owns the characters that argv points to, so it must be complete before the pointers
	// are taken and must live until the spawn.
	std::vector<std::string> all = {program};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(argument.data());
	argv.push_back(nullptr);

	pid_t child = -1;
	if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
		child = -1;
	posix_spawn_file_actions_destroy(&actions);
	return child;
}

ProcessResult run_program_in(const std::string& folder, const std::string& program,
	const std::vector<std::string>& arguments)
{
	TempFolder streams;
	std::string outPath = streams.File("out"), errPath = streams.File("err");
	ProcessResult result;
	pid_t child = start_program(folder, program, arguments, outPath, errPath);
	if (child < 0) {
		ADD_FAILURE() << "cannot start " << program;
		return result;
	}
	int status = 0;
	waitpid(child, &status, 0);
	// An exit status of 3 gives 3; an end by signal 11 gives 139.
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	result.out = read_file(outPath);
	result.err = read_file(errPath);
	return result;
}

namespace {

const int kPollMilliseconds = 5;

}  // namespace

AddonHostProcess::AddonHostProcess(const std::vector<std::string>& arguments,
	size_t addressSpaceLimit, const std::vector<std::string>& environment)
{
	// Everything the child needs is made before fork: after it, only calls that are safe
	// in a child of a threaded process.
	std::string outPath = fFolder.File("out"), errPath = fFolder.File("err");
	std::vector<std::string> all = {ADDON_HOST_PROGRAM};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	// The added variables come before the inherited ones, so a getenv that takes the first match
	// finds the caller's value when both set a name. The copy is needed because envp holds
	// pointers to writable characters.
	std::vector<std::string> variables = environment;
	std::vector<char*> envp;
	for (std::string& variable : variables)
		envp.push_back(variable.data());
	for (char** variable = environ; *variable != nullptr; variable++)
		envp.push_back(*variable);
	envp.push_back(nullptr);
	struct rlimit limit = {addressSpaceLimit, addressSpaceLimit};
	// The close-on-exec flag closes these descriptors when the program starts; the duplicates that
	// dup2 makes as 1 and 2 do not carry it and stay open.
	int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

	fPid = fork();
	if (fPid == 0) {
		if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
			_exit(127);
		// Set in the child, so the test's own process keeps its limits.
		if (addressSpaceLimit > 0 && setrlimit(RLIMIT_AS, &limit) != 0)
			_exit(127);
		execve(argv[0], argv.data(), envp.data());
		// Reached only when execve fails. _exit skips the test process's exit handlers and
		// buffered output, which the fork copied; Finish then reports status 127.
		_exit(127);
	}
	close(out);
	close(err);
	if (fPid < 0)
		ADD_FAILURE() << "cannot start " << ADDON_HOST_PROGRAM;
}

AddonHostProcess::~AddonHostProcess()
{
	// Still positive only when Finish has not reaped the process. The wait after the kill leaves
	// no zombie, and fFolder is removed after this body, once nothing writes there.
	if (fPid > 0) {
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}
}

void AddonHostProcess::Signal(int signal)
{
	// The guard matters because kill with -1 would signal every process the user may signal.
	if (fPid > 0)
		kill(fPid, signal);
}

ProcessResult AddonHostProcess::Finish(int seconds)
{
	ProcessResult result;
	if (fPid <= 0)
		return result;
	int status = 0;
	int waited = 0;
	// With WNOHANG waitpid returns 0 while the child runs. Only the sleeps are counted, so 120
	// seconds are 24000 polls of 5 ms and the real wait is slightly longer.
	while (waitpid(fPid, &status, WNOHANG) == 0) {
		if (waited >= seconds * 1000) {
			ADD_FAILURE() << "addon-host still runs after " << seconds << " s; killed";
			kill(fPid, SIGKILL);
			waitpid(fPid, &status, 0);
			break;
		}
		usleep(kPollMilliseconds * 1000);
		waited += kPollMilliseconds;
	}
	// The system may reuse a reaped process id, so it is forgotten here: Signal and the destructor
	// then do nothing, and a second Finish returns the default result with status -1.
	fPid = -1;
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	result.out = read_file(fFolder.File("out"));
	result.err = read_file(fFolder.File("err"));
	return result;
}

ProcessResult run_addon_host_limited(const std::vector<std::string>& arguments,
	size_t addressSpaceLimit, int seconds, const std::vector<std::string>& environment)
{
	return AddonHostProcess(arguments, addressSpaceLimit, environment).Finish(seconds);
}

std::vector<int> children_of(int parent)
{
	std::vector<int> children;
	DIR* proc = opendir("/proc");
	while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
		// Names that are not numbers, such as "self", give 0 and are skipped.
		int pid = std::atoi(entry->d_name);
		if (pid <= 0)
			continue;
		std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
		std::string line;
		std::getline(stat, line);
		// The command name stands in parentheses and may itself hold spaces or parentheses, so the
		// fields are read after the last one: "42 (a) b) S 7" gives state S and parent 7. A
		// process that ended in the meantime leaves the line empty and is skipped.
		size_t close = line.rfind(')');
		int ppid = 0;
		char state = 0;
		if (close != std::string::npos
			&& std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2
			&& ppid == parent)
			children.push_back(pid);
	}
	if (proc != nullptr)
		closedir(proc);
	return children;
}

}  // namespace test
