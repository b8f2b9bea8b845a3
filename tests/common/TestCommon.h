// Helpers shared by the tests.
#ifndef TESTS_TEST_COMMON_H
#define TESTS_TEST_COMMON_H

#include <AddOnLoader.h>
#include <Bitmap.h>
#include <Selection.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
	TempFolder();
	~TempFolder();
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	const std::string& Path() const { return fPath; }
	std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
	std::string fPath;
};

// A width x height B_RGB32 bitmap with every word `fill`.
std::unique_ptr<BBitmap> make_bitmap(int32 width, int32 height, uint32 fill = 0xFF000000);
// A bitmap from its words in memory order.
std::unique_ptr<BBitmap> make_bitmap(int32 width, int32 height, const std::vector<uint32>& words);
// A bitmap whose word at (x, y) is `pattern(x, y)`.
std::unique_ptr<BBitmap> make_bitmap(int32 width, int32 height,
	const std::function<uint32(int32, int32)>& pattern);

int32 width_of(const BBitmap& bitmap);
int32 height_of(const BBitmap& bitmap);
uint32 word_at(const BBitmap& bitmap, int32 x, int32 y);
std::vector<uint32> words_of(const BBitmap& bitmap);

// 0xAARRGGBB from its four bytes.
constexpr uint32 argb(uint32 a, uint32 r, uint32 g, uint32 b)
{
	return (a << 24) | (r << 16) | (g << 8) | b;
}

// A selection of a width x height layer holding the pixels where `selected(x, y)` is true.
std::unique_ptr<Selection> make_selection(int32 width, int32 height,
	const std::function<bool(int32, int32)>& selected);

// The folders the tests take add-ons from, as the host takes them: those of ADDON_HOST_ADDONS in
// order (so that a test run on an add-on built elsewhere covers it; CTest unsets the variable),
// then the build's add-on folder.
std::vector<std::string> add_on_folders();

// The add-on <name>.so of the first of add_on_folders() that holds one, loaded through the
// host's loader; fails the test when it does not load.
std::unique_ptr<host::AddOn> load_built_add_on(const std::string& name);

// Every add-on of add_on_folders(), by file name.
std::vector<std::string> built_add_on_names();

// A built add-on: its file name without extension, its path, and whether its manipulator is
// interactive (a WindowGUIManipulator).
struct BuiltAddOn {
	std::string file;
	std::string path;
	bool interactive;
};

inline void PrintTo(const BuiltAddOn& addOn, std::ostream* out)
{
	*out << addOn.path;
}

// Every add-on of add_on_folders() and then of `more` folders (a file name found in an earlier
// folder hides a later one), each loaded once to tell its kind; one that does not load is left
// out (the loader's tests and the contract test name it).
std::vector<BuiltAddOn> built_add_ons(const std::vector<std::string>& more = {});

struct ProcessResult {
	int status = -1;  // exit status, or 128 + signal
	std::string out;
	std::string err;
};

// Runs addon-host with `arguments` and collects its exit status and output.
ProcessResult run_addon_host(const std::vector<std::string>& arguments);

bool file_exists(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

// The files of a folder, without "." and "..", sorted.
std::vector<std::string> folder_entries(const std::string& folder);

// A hex digest of the bitmap's bounds and pixels (FNV-1a, 64 bits).
std::string digest_of(const BBitmap& bitmap);

std::string sample_path(const std::string& name);
std::string pngsuite_path(const std::string& name);

// Starts `program` with `arguments`, its standard output and error written to the files
// `outPath` and `errPath`, in `folder` as the working folder (the caller's when empty); its
// process id, or -1 when it cannot start. The caller waits for it.
int start_program(const std::string& folder, const std::string& program,
	const std::vector<std::string>& arguments, const std::string& outPath,
	const std::string& errPath);
// Runs `program` with `arguments` and collects its exit status and output, as run_addon_host
// does for addon-host.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& arguments);
// As run_program, in `folder` as the working folder (the caller's when empty), so that relative
// paths name files there.
ProcessResult run_program_in(const std::string& folder, const std::string& program,
	const std::vector<std::string>& arguments);
// Runs addon-host as run_addon_host does, in `folder` as its working folder (the caller's when
// empty), so that relative paths name files there.
ProcessResult run_addon_host_in(const std::string& folder,
	const std::vector<std::string>& arguments);

// True in a build with AddressSanitizer or ThreadSanitizer, whose shadow memory does not fit
// in a limited address space.
constexpr bool kSanitizerBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
	true;
#else
	false;
#endif
#else
	false;
#endif

// addon-host started as a process that the test can watch and signal while it runs.
class AddonHostProcess {
public:
	// Starts addon-host with `arguments`; with `addressSpaceLimit` above 0 its address space
	// (RLIMIT_AS) is limited to that many bytes. `environment` ("NAME=value") is added to the
	// test's own.
	explicit AddonHostProcess(const std::vector<std::string>& arguments,
		size_t addressSpaceLimit = 0, const std::vector<std::string>& environment = {});
	// Kills the process if it still runs.
	~AddonHostProcess();
	AddonHostProcess(const AddonHostProcess&) = delete;
	AddonHostProcess& operator=(const AddonHostProcess&) = delete;

	int Pid() const { return fPid; }
	void Signal(int signal);
	// What it has written on standard output and standard error so far.
	std::string OutSoFar() const { return read_file(fFolder.File("out")); }
	std::string ErrSoFar() const { return read_file(fFolder.File("err")); }
	// Waits for the end, at most `seconds`: a run that takes longer is killed and fails the
	// test.
	ProcessResult Finish(int seconds = 120);

private:
	TempFolder fFolder;
	int fPid = -1;
};

// Runs addon-host as AddonHostProcess does and waits at most `seconds` for its end.
ProcessResult run_addon_host_limited(const std::vector<std::string>& arguments,
	size_t addressSpaceLimit, int seconds = 120, const std::vector<std::string>& environment = {});

// The processes whose parent is `parent`, from /proc.
std::vector<int> children_of(int parent);

}  // namespace test

#endif
