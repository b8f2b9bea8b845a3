// The command as a process: what it refuses, with which status and message, and that a failed
// run leaves no output behind and never touches its input.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <sys/stat.h>

namespace {

// A folder with a good input image and room for the output.
struct Workspace {
	test::TempFolder folder;
	std::string input = folder.File("in.png");
	std::string output = folder.File("out.png");
	Workspace() { host::write_png(input, *test::make_bitmap(4, 3, 0xFF336699)); }
};

struct FailureCase {
	const char* what;
	// Makes the files the case needs and returns the arguments.
	std::function<std::vector<std::string>(Workspace&)> arguments;
	int status;
	const char* message;
};

std::string damaged_copy(Workspace& w, const std::string& name,
	const std::function<void(std::string&)>& damage)
{
	std::string data = test::read_file(test::pngsuite_path("basn2c08.png"));
	damage(data);
	std::string path = w.folder.File(name);
	test::write_file(path, data);
	return path;
}

std::vector<std::string> run_grayscale(Workspace& w, const std::string& input)
{
	return {"run", "grayscale", input, w.output};
}

const FailureCase kFailures[] = {
	{"missing input", [](Workspace& w) { return run_grayscale(w, w.folder.File("none.png")); }, 4,
		"cannot read"},
	{"folder as input", [](Workspace& w) { return run_grayscale(w, w.folder.Path()); }, 4,
		"is a folder"},
	{"empty file",
		[](Workspace& w) {
			test::write_file(w.folder.File("empty.png"), "");
			return run_grayscale(w, w.folder.File("empty.png"));
		},
		4, "empty file"},
	{"not a PNG",
		[](Workspace& w) {
			test::write_file(w.folder.File("text.png"), "hello, world\n");
			return run_grayscale(w, w.folder.File("text.png"));
		},
		4, "not a PNG"},
	{"truncated PNG",
		[](Workspace& w) {
			return run_grayscale(w,
				damaged_copy(w, "cut.png", [](std::string& d) { d.resize(d.size() / 2); }));
		},
		4, "damaged PNG"},
	{"bad CRC",
		[](Workspace& w) {
			return run_grayscale(w, damaged_copy(w, "crc.png", [](std::string& d) { d[30] ^= 1; }));
		},
		4, "damaged PNG"},
	{"absurd size in the header",
		[](Workspace& w) {
			return run_grayscale(w, damaged_copy(w, "huge.png", [](std::string& d) {
				const char side[4] = {0x00, 0x01, (char)0x86, (char)0xA0};  // 100000
				for (int i = 0; i < 4; i++)
					d[16 + i] = d[20 + i] = side[i];
				uint32 crc = crc32(0, reinterpret_cast<const Bytef*>(d.data() + 12), 17);
				for (int i = 0; i < 4; i++)
					d[29 + i] = (char)(crc >> (24 - 8 * i));
			}));
		},
		4, "beyond the limit"},
	{"mask of another size",
		[](Workspace& w) {
			host::write_png(w.folder.File("mask.png"), *test::make_bitmap(3, 3, 0xFFFFFFFF));
			auto args = run_grayscale(w, w.input);
			args.insert(args.end(), {"--selection", w.folder.File("mask.png")});
			return args;
		},
		4, "does not fit the image"},
	{"mask that is not a PNG",
		[](Workspace& w) {
			test::write_file(w.folder.File("mask.png"), "no image");
			auto args = run_grayscale(w, w.input);
			args.insert(args.end(), {"--selection", w.folder.File("mask.png")});
			return args;
		},
		4, "not a PNG"},
	{"output folder missing",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "grayscale", w.input,
				w.folder.File("no/such/folder/out.png")};
		},
		4, "cannot write"},
	{"output folder not writable",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "grayscale", w.input, "/proc/out.png"};
		},
		4, "cannot write"},
	{"unknown add-on",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "nosuch", w.input, w.output};
		},
		3, "no add-on named 'nosuch'"},
	{"add-on path not a shared object",
		[](Workspace& w) {
			test::write_file(w.folder.File("fake.so"), "text");
			return std::vector<std::string>{"run", w.folder.File("fake.so"), w.input, w.output};
		},
		3, "cannot load add-on"},
	{"no command", [](Workspace&) { return std::vector<std::string>{}; }, 2, "no command"},
	{"unknown command", [](Workspace&) { return std::vector<std::string>{"frobnicate"}; }, 2,
		"unknown command 'frobnicate'"},
	{"unknown option",
		[](Workspace& w) {
			auto args = run_grayscale(w, w.input);
			args.push_back("--fast");
			return args;
		},
		2, "unknown option --fast"},
	{"option without its value",
		[](Workspace& w) {
			auto args = run_grayscale(w, w.input);
			args.push_back("--selection");
			return args;
		},
		2, "--selection needs a value"},
	{"missing output",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "grayscale", w.input};
		},
		2, "run takes ADDON INPUT OUTPUT"},
	{"unknown control label",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "dedotter", w.input, w.output, "--set",
				"Block Sise=3"};
		},
		2, "no control \"Block Sise\"; the controls are \"Block Size\", \"Reduce Resolution\""},
	{"unknown control value",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "dedotter", w.input, w.output, "--set",
				"Reduce Resolution=maybe"};
		},
		2, "\"Reduce Resolution\" takes on or off"},
	{"click outside the image",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "dedotter", w.input, w.output, "--click", "4,1"};
		},
		2, "--click 4,1 lies outside the image of 4 x 3 pixels"},
	{"click not a number",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "dedotter", w.input, w.output, "--click",
				"1,two"};
		},
		2, "--click takes X,Y or X,Y,secondary"},
	{"settings for a one-shot add-on",
		[](Workspace& w) {
			auto args = run_grayscale(w, w.input);
			args.insert(args.end(), {"--set", "Block Size=4"});
			return args;
		},
		2, "has no settings"},
};

class CommandLineFailureTest : public testing::TestWithParam<FailureCase> {};

}  // namespace

TEST_P(CommandLineFailureTest, SaysWhatWasWrongAndWritesNothing)
{
	const FailureCase& c = GetParam();
	Workspace w;
	std::string inputBefore = test::read_file(w.input);
	std::vector<std::string> arguments = c.arguments(w);
	std::vector<std::string> filesBefore = test::folder_entries(w.folder.Path());

	test::ProcessResult run = test::run_addon_host(arguments);

	EXPECT_EQ(run.status, c.status) << run.err;
	EXPECT_EQ(run.err.rfind("addon-host: ", 0), 0u) << run.err;
	EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
	EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
	EXPECT_EQ(run.out, "");
	EXPECT_FALSE(test::file_exists(w.output));
	EXPECT_EQ(test::folder_entries(w.folder.Path()), filesBefore);  // no temporary left
	EXPECT_EQ(test::read_file(w.input), inputBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineFailureTest, testing::ValuesIn(kFailures),
	[](const testing::TestParamInfo<FailureCase>& info) {
		std::string name = info.param.what;
		for (char& c : name)
			c = std::isalnum((unsigned char)c) ? c : '_';
		return name;
	});

TEST(CommandLineTest, SixteenBitAndPaletteInputsWork)
{
	for (const char* name : {"basn2c16.png", "basn3p08.png", "basn0g01.png", "basn6a16.png"}) {
		Workspace w;
		test::ProcessResult run =
			test::run_addon_host({"run", "grayscale", test::pngsuite_path(name), w.output});
		EXPECT_EQ(run.status, 0) << name << ": " << run.err;
		EXPECT_EQ(test::width_of(*host::read_png(w.output)), 32) << name;
	}
}

TEST(CommandLineTest, OutputMayBeTheInput)
{
	Workspace w;
	test::ProcessResult run = test::run_addon_host({"run", "grayscale", w.input, w.input});
	ASSERT_EQ(run.status, 0) << run.err;
	uint32 gray = test::word_at(*host::read_png(w.input), 0, 0);
	EXPECT_EQ(gray & 0xFF, (gray >> 8) & 0xFF);
	EXPECT_EQ(test::folder_entries(w.folder.Path()), std::vector<std::string>{"in.png"});
}

TEST(CommandLineTest, FailedRunKeepsAnEarlierOutput)
{
	Workspace w;
	test::write_file(w.output, "earlier");
	test::ProcessResult run =
		test::run_addon_host({"run", "grayscale", w.folder.File("none.png"), w.output});
	EXPECT_EQ(run.status, 4);
	EXPECT_EQ(test::read_file(w.output), "earlier");
}

TEST(CommandLineTest, HelpAndRunKeepStandardOutputForTheirOwn)
{
	test::ProcessResult help = test::run_addon_host({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("Usage:", 0), 0u);
	EXPECT_NE(help.out.find("--selection MASK"), std::string::npos);

	Workspace w;
	test::ProcessResult run =
		test::run_addon_host({"run", "grayscale", w.input, w.output, "--progress"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, "");
	EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
}

TEST(CommandLineTest, AddOnIsFoundByFileLabelOrName)
{
	for (const char* request :
		{"grayscale", "GRAYSCALE", "Grayscale", ADDON_FOLDER "/Grayscale.so"}) {
		Workspace w;
		test::ProcessResult run = test::run_addon_host({"run", request, w.input, w.output});
		EXPECT_EQ(run.status, 0) << request << ": " << run.err;
	}
	test::ProcessResult list = test::run_addon_host({"list"});
	EXPECT_EQ(list.status, 0);
	EXPECT_NE(list.out.find("Grayscale.so"), std::string::npos);
	std::string grayscale = list.out.substr(list.out.find("Grayscale.so"));
	grayscale = grayscale.substr(0, grayscale.find('\n'));
	EXPECT_NE(grayscale.find("\"Grayscale\""), std::string::npos) << grayscale;
	EXPECT_NE(grayscale.find("COLOR_ADD_ON (4)"), std::string::npos) << grayscale;
	EXPECT_NE(grayscale.find("version 8  Converts the active layer to grayscale."),
		std::string::npos)
		<< grayscale;
}
