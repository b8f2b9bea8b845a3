// Our class names inside a program that defines the same ones: a library of such classes is
// loaded into the global scope first (as a paint program's libraries are), then the host as a
// library of its own, loaded with its own libraries first as the Python module loads itself.
// Every add-on, with a selection, through the host's loader, must give the very file that
// `addon-host run` gives in a process of its own; a reference bound to the other program's
// classes ends the process loudly instead.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test {
namespace {

struct ClashCase {
	const char* addOn;
	std::vector<std::string> options;
};

// Every add-on with the mask, and the settings and clicks that make the interactive ones
// preview and work.
const ClashCase kCases[] = {
	{"grayscale", {}},
	{"histostretcher", {}},
	{"contourer", {}},
	{"radialwarper", {}},
	{"teq", {}},
	{"dedotter", {"--set", "Block Size=6", "--set", "Reduce Resolution=on"}},
	{"reducer", {"--set", "Palette Size=8", "--set", "Dither Mode=Floyd-Steinberg EDD"}},
	{"interference", {"--click", "150,120", "--click", "420,260,secondary"}},
	{"inksplitter", {"--set", "Select C-M-Y-K:=Magenta"}},
};

// Names that the other program's library and ours both define, so that the fixture does clash.
const char* const kSharedNames[] = {
	"_ZN9SelectionD1Ev",
	"_ZN9SelectionC1E5BRect",
	"_ZN7BBitmapD1Ev",
	"_ZN8BMessageC1Ej",
	"_ZN11Manipulator15DuplicateBitmapEP7BBitmapib",
	"_ZTI24WindowGUIManipulatorView",
};

const char kSymbolVersion[] = "ADDON_HOST_1";

std::string file_contents(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int run_process(const std::vector<std::string>& arguments)
{
	std::vector<char*> argv;
	for (const std::string& argument : arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);
	pid_t child = 0;
	if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
		return -1;
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

class SymbolClashTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		sOtherProgram = dlopen(CLASHING_CLASSES_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
		sHost = dlopen(CLASH_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
	}

	void SetUp() override
	{
		ASSERT_NE(sOtherProgram, nullptr) << dlerror();
		ASSERT_NE(sHost, nullptr) << dlerror();
		fRun = reinterpret_cast<int (*)(int, const char* const*)>(
			dlsym(sHost, "clash_host_run_command_line"));
		ASSERT_NE(fRun, nullptr);
		char folder[] = "/tmp/symbol-clash-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		fFolder = folder;
	}

	void TearDown() override
	{
		if (!fFolder.empty())
			run_process({"/bin/rm", "-rf", fFolder});
	}

	int RunInside(const std::vector<std::string>& arguments)
	{
		std::vector<const char*> argv;
		for (const std::string& argument : arguments)
			argv.push_back(argument.c_str());
		argv.push_back(nullptr);
		return fRun(static_cast<int>(arguments.size()), argv.data());
	}

	static void* sOtherProgram;
	static void* sHost;
	int (*fRun)(int, const char* const*) = nullptr;
	std::string fFolder;
};

void* SymbolClashTest::sOtherProgram = nullptr;
void* SymbolClashTest::sHost = nullptr;

TEST_F(SymbolClashTest, TheOtherProgramDefinesOurNames)
{
	void* runtime = dlopen(RUNTIME_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
	void* platform = dlopen(PLATFORM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(runtime, nullptr) << "the host did not bring the runtime";
	ASSERT_NE(platform, nullptr) << "the host did not bring the platform";
	for (const char* name : kSharedNames) {
		EXPECT_NE(dlsym(sOtherProgram, name), nullptr) << name;
		bool ours = dlvsym(runtime, name, kSymbolVersion) != nullptr
			|| dlvsym(platform, name, kSymbolVersion) != nullptr;
		EXPECT_TRUE(ours) << name << " is not ours at version " << kSymbolVersion;
	}
	dlclose(runtime);
	dlclose(platform);
}

TEST_F(SymbolClashTest, EveryAddOnWithASelectionGivesTheCommandsFile)
{
	const std::string image = SAMPLES_FOLDER "/coffee.png";
	const std::string mask = MASKS_FOLDER "/coffee-disc.png";
	for (const ClashCase& clashCase : kCases) {
		SCOPED_TRACE(clashCase.addOn);
		const std::string inside = fFolder + "/" + clashCase.addOn + "-inside.png";
		const std::string alone = fFolder + "/" + clashCase.addOn + "-alone.png";
		std::vector<std::string> arguments = {"addon-host", "run", clashCase.addOn, image, inside,
			"--addons", ADDON_FOLDER, "--selection", mask, "--no-progress"};
		arguments.insert(arguments.end(), clashCase.options.begin(), clashCase.options.end());
		ASSERT_EQ(RunInside(arguments), 0);
		arguments[0] = ADDON_HOST_PROGRAM;
		arguments[4] = alone;
		ASSERT_EQ(run_process(arguments), 0);
		std::string expected = file_contents(alone);
		ASSERT_FALSE(expected.empty());
		EXPECT_TRUE(file_contents(inside) == expected) << "the result differs from the command's";
	}
}

}  // namespace
}  // namespace test
