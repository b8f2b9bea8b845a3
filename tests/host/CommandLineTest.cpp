// The command as a process: what it refuses, with which status and message, what it writes,
// and that a failed run leaves no output behind and no run touches its input.
#include "TestCommon.h"

#include <HostErrors.h>
#include <MaskSelection.h>
#include <PngFile.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <sys/stat.h>

namespace {

// A folder with a good input image and room for the output.
struct Workspace {
	// The members initialise in the order written, and both paths are built from `folder`, so
	// `folder` has to stay first. The paths only name files: `in.png` is written by the
	// constructor, `out.png` by the run under test.
	test::TempFolder folder;
	std::string input = folder.File("in.png");
	std::string output = folder.File("out.png");
	// One flat opaque colour, 4 wide and 3 high. The table relies on that size: a click at x = 4
	// is the first column outside, and a 3 x 3 mask does not fit. It also relies on green and blue
	// differing, so that a gray result can be told from the input.
	Workspace() { imageio::write_png(input, *test::make_bitmap(4, 3, 0xFF336699)); }
};

// What a run leaves in its folder besides what was there.
enum class Written {
	kNothing,           // no output
	kInput,             // an output with the input's pixels
	kLikeReference,     // an output with the pixels of the case's reference run
	kInputOutsideMask,  // the input's pixels outside the mask, the reference run's inside
};

using Arguments = std::vector<std::string>;

// One row of the table. `arguments` runs inside the test, before the folder is listed, so the
// files it makes count as already there. A row whose `written` is kLikeReference or
// kInputOutsideMask must set `reference`, because check_output() calls it without testing for
// null.
struct CommandCase {
	std::string what;
	// Makes the files the case needs and returns the arguments; the command runs in the
	// workspace's folder.
	std::function<Arguments(Workspace&)> arguments;
	// In the table 0 is success, 2 a command line that is refused, 3 an add-on that cannot be
	// found or loaded, and 4 a file, image or folder that cannot be used.
	int status;
	// Matched as a substring, so a row may give just the telling part. A run that succeeds can
	// have one too: the cut PNG and the black masks end with status 0 and a message.
	std::string message;  // in the one line on standard error; empty: nothing on it
	Written written = Written::kNothing;
	// The arguments of the run whose output, written to the path given, the case's is
	// compared with.
	std::function<Arguments(Workspace&, const std::string&)> reference = nullptr;
};

// `damage` changes the bytes in memory and the result goes into the workspace under `name`, so the
// PngSuite file itself stays as it is for the other cases.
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

// The options go behind the input and output, so a plain word among them is parsed as a further
// file name. The "one word too many" case uses this: `extra` becomes the fourth word.
Arguments run_add_on(Workspace& w, const std::string& addOn, const Arguments& options)
{
	Arguments arguments = {"run", addOn, w.input, w.output};
	arguments.insert(arguments.end(), options.begin(), options.end());
	return arguments;
}

// The add-on for the ambiguous menu case: its "Mode" menu has both a "Second" and a "second" item.
const char* const kProbe = PROBE_ADD_ON;
// Far over the 80 characters that a message quotes. The expected messages hold 80 times x and then
// the three UTF-8 bytes of an ellipsis.
const std::string kLongLabel(500, 'x');

// Fields left out at the end of a row keep their defaults: nothing written and no reference run.
// The lambdas run only when their case does, each time with a fresh Workspace.
const CommandCase kCases[] = {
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
	{"truncated PNG, read as far as it goes",
		[](Workspace& w) {
			return run_grayscale(w,
				damaged_copy(w, "cut.png", [](std::string& d) { d.resize(d.size() / 2); }));
		},
		0, "cut.png: the file is truncated", Written::kLikeReference,
		// The same cut file, from another folder: the output is written and the same each run
		// (the pixels the reader gives are checked against libpng's in PngFileTest).
		[](Workspace&, const std::string& output) {
			std::string data = test::read_file(test::pngsuite_path("basn2c08.png"));
			data.resize(data.size() / 2);
			// The copy goes beside the reference output, as out.png.cut.png. Written into the
			// workspace it would fail the case, because the test lists that folder after
			// check_output() and expects out.png as the one new entry.
			std::string input = output + ".cut.png";
			test::write_file(input, data);
			return Arguments{"run", "grayscale", input, output};
		}},
	{"bad CRC",
		[](Workspace& w) {
			// In a PNG the signature takes bytes 0 to 7 and the IHDR chunk bytes 8 to 32, the last
			// four being its CRC. Byte 30 lies in that CRC, so the header fields stay valid and
			// only the checksum is wrong.
			return run_grayscale(w, damaged_copy(w, "crc.png", [](std::string& d) { d[30] ^= 1; }));
		},
		4, "damaged PNG"},
	{"absurd size in the header",
		[](Workspace& w) {
			return run_grayscale(w, damaged_copy(w, "huge.png", [](std::string& d) {
				// 100000 is 0x000186A0, most significant byte first as PNG stores it. The casts
				// are needed because 0x86 and 0xA0 do not fit a signed char, and braces refuse a
				// narrowing conversion.
				const char side[4] = {0x00, 0x01, (char)0x86, (char)0xA0};  // 100000
				// Bytes 16 to 19 hold the width and 20 to 23 the height, so one pass sets both
				// sides.
				for (int i = 0; i < 4; i++)
					d[16 + i] = d[20 + i] = side[i];
				// The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes
				// from offset 12. Without a matching CRC the file would be refused as damaged, and
				// the size limit would not be tested.
				uint32 crc = crc32(0, reinterpret_cast<const Bytef*>(d.data() + 12), 17);
				// Stores the CRC at bytes 29 to 32, most significant byte first: the shifts are
				// 24, 16, 8 and 0.
				for (int i = 0; i < 4; i++)
					d[29 + i] = (char)(crc >> (24 - 8 * i));
			}));
		},
		4, "beyond the limit"},
	{"mask of another size",
		[](Workspace& w) {
			// Only the width differs, 3 against 4, so a check of the height alone would let this
			// mask through.
			imageio::write_png(w.folder.File("mask.png"), *test::make_bitmap(3, 3, 0xFFFFFFFF));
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
			// The listing after the run must equal the one before it, so the case also shows that
			// the missing folders are not created on the way.
			return std::vector<std::string>{"run", "grayscale", w.input,
				w.folder.File("no/such/folder/out.png")};
		},
		4, "cannot write"},
	{"output folder not writable",
		[](Workspace& w) {
			// /proc takes no new files even from root, so the case holds when the tests run as
			// root, where a folder with its write permission removed would not.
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
			// The file exists, so the path is found and the failure comes from loading it.
			test::write_file(w.folder.File("fake.so"), "text");
			return std::vector<std::string>{"run", w.folder.File("fake.so"), w.input, w.output};
		},
		3, "cannot load add-on"},
	{"no command", [](Workspace&) { return std::vector<std::string>{}; }, 2,
		"no command given; the commands are list, describe, run and serve"},
	{"unknown command", [](Workspace&) { return std::vector<std::string>{"frobnicate"}; }, 2,
		"unknown command 'frobnicate'"},
	{"serve without an image", [](Workspace&) { return std::vector<std::string>{"serve"}; }, 2,
		"serve takes IMAGE: IMAGE is missing"},
	{"serve of a file that is no image",
		[](Workspace& w) {
			test::write_file(w.folder.File("text.png"), "no image");
			return std::vector<std::string>{"serve", w.folder.File("text.png")};
		},
		4, "not a PNG"},
	{"serve with a port out of range",
		[](Workspace& w) {
			// Above 65535, the highest port number.
			return std::vector<std::string>{"serve", w.input, "--port", "70000"};
		},
		2, "--port"},
	{"a port for run",
		[](Workspace& w) {
			auto args = run_grayscale(w, w.input);
			args.insert(args.end(), {"--port", "8080"});
			return args;
		},
		2, "--port belongs to serve, not to run"},
	{"run options for serve",
		[](Workspace& w) {
			return std::vector<std::string>{"serve", w.input, "--set", "Block Size=4"};
		},
		2, "--set belongs to run, not to serve"},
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
		2,
		"no control \"Block Sise\"; did you mean \"Block Size\"? The controls are \"Block "
		"Size\", \"Reduce Resolution\""},
	{"control label far from every one",
		[](Workspace& w) {
			return run_add_on(w, "dedotter", {"--set", "Volume=3"});
		},
		2, "no control \"Volume\"; the controls are \"Block Size\", \"Reduce Resolution\""},
	{"add-on one letter off",
		[](Workspace& w) {
			// The expected text stops after the first three names, so a new add-on that sorts
			// behind them does not break this case.
			return Arguments{"run", "greyscale", w.input, w.output};
		},
		3,
		"no add-on named 'greyscale' in " ADDON_FOLDER "; did you mean grayscale? The add-ons "
		"are: contourer, dedotter, grayscale,"},
	{"control label one letter short",
		[](Workspace& w) {
			return run_add_on(w, "reducer", {"--set", "Palete Size=4"});
		},
		2, "no control \"Palete Size\"; did you mean \"Palette Size\"? The controls are"},
	{"option with two letters swapped",
		[](Workspace& w) {
			return run_add_on(w, "grayscale", {"--formta", "png"});
		},
		2, "unknown option --formta; did you mean --format? See addon-host --help"},
	{"menu item one letter off",
		[](Workspace& w) {
			return run_add_on(w, "inksplitter", {"--set", "Select C-M-Y-K:=Magneta"});
		},
		2, "\"Select C-M-Y-K:\" has no item \"Magneta\"; did you mean \"Magenta\"? The items are"},
	{"format one letter off",
		[](Workspace& w) {
			// With `-` as output there is no extension to take the format from, so the value of
			// --format decides. The refusal must also leave standard output empty, which the test
			// checks for each case.
			return Arguments{"run", "grayscale", w.input, "-", "--format", "pgn"};
		},
		2, "--format takes png, jpg, webp, tif, heic, avif or jxl, not \"pgn\"; did you mean png?"},
	{"output extension one letter off",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", w.input, w.folder.File("out.pgn")};
		},
		2, "has no known extension; did you mean .png? The known ones are .png,"},
	{"output extension of a format the suggestions once missed",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", w.input, w.folder.File("out.jxk")};
		},
		2, "has no known extension; did you mean .jxl? The known ones are .png,"},
	{"format one letter off a format the suggestions once missed",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", w.input, "-", "--format", "avis"};
		},
		2, "not \"avis\"; did you mean avif?"},
	{"command one letter off", [](Workspace&) { return Arguments{"lsit"}; }, 2,
		"unknown command 'lsit'; did you mean list? The commands are"},
	{"setting for a one-shot add-on later in a chain",
		[](Workspace& w) {
			// Options after a --then belong to the add-on it names. Stages count from 1 with the
			// add-on right after `run`, so teq is stage 2 here.
			return run_add_on(w, "contourer", {"--then", "teq", "--set", "Block Size=4"});
		},
		2, "stage 2 (teq): Teq works in one shot and has no settings: --set does not apply"},
	{"unknown control label in a chain's third add-on",
		[](Workspace& w) {
			return run_add_on(w, "grayscale",
				{"--then", "teq", "--then", "dedotter", "--set", "Block Sise=3"});
		},
		2, "stage 3 (dedotter): no control \"Block Sise\"; did you mean \"Block Size\"?"},
	{"unknown add-on later in a chain",
		[](Workspace& w) {
			return run_add_on(w, "grayscale", {"--then", "greyscale"});
		},
		3, "stage 2 (greyscale): no add-on named 'greyscale'"},
	{"badly formed click in a chain's second add-on",
		[](Workspace& w) {
			return run_add_on(w, "grayscale", {"--then", "dedotter", "--click", "1,two"});
		},
		2, "stage 2 (dedotter): --click \"1,two\": \"two\" is not a number"},
	{"click outside the image in a chain's first add-on",
		[](Workspace& w) {
			// The image is 4 pixels wide, so x = 9 is outside. In a chain the first add-on is
			// expected to carry its stage number as well.
			return run_add_on(w, "dedotter", {"--click", "9,1", "--then", "grayscale"});
		},
		2, "stage 1 (dedotter): --click 9,1 lies outside the image"},
	{"a word after a chain's add-on",
		[](Workspace& w) {
			return run_add_on(w, "grayscale", {"--then", "teq", "extra"});
		},
		2, "stage 2 (teq): \"extra\" is one word too many"},
	{"--then without an add-on",
		[](Workspace& w) { return run_add_on(w, "grayscale", {"--then"}); }, 2,
		"--then needs a value"},
	{"a chain for describe",
		[](Workspace&) {
			return Arguments{"describe", "grayscale", "--then", "teq"};
		},
		2, "--then belongs to run, not to describe"},
	{"skip and overwrite together",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", w.input, "--output-dir", "out", "--overwrite",
				"--skip-existing"};
		},
		2, "--overwrite and --skip-existing exclude each other"},
	{"skipping for a single file",
		[](Workspace& w) { return run_add_on(w, "grayscale", {"--skip-existing"}); }, 2,
		"--skip-existing belongs to a run of many inputs with --output-dir"},
	{"output folder below a file",
		[](Workspace& w) {
			// The path is relative to the workspace, where in.png is a regular file, so no folder
			// can be made below it.
			return Arguments{"run", "grayscale", w.input, "--output-dir", "in.png/results"};
		},
		4, "cannot make the folder in.png/results: Not a directory"},
	{"add-on by its menu label in another letter case",
		[](Workspace& w) {
			// The reference run asks for the same add-on as `histostretcher`; equal pixels show
			// that label and name lead to the same one.
			return Arguments{"run", "stretch histogram", w.input, w.output};
		},
		0, "", Written::kLikeReference,
		[](Workspace& w, const std::string& output) {
			return Arguments{"run", "histostretcher", w.input, output};
		}},
	{"unknown control value",
		[](Workspace& w) {
			return std::vector<std::string>{"run", "dedotter", w.input, w.output, "--set",
				"Reduce Resolution=maybe"};
		},
		2, "\"Reduce Resolution\" takes on or off"},
	{"click outside the image",
		[](Workspace& w) {
			// The edge of the range: columns run from 0 to 3, so x = 4 is the first one refused,
			// while y = 1 is valid.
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
	{"label longer than 80 characters",
		[](Workspace& w) {
			return run_add_on(w, "dedotter", {"--set", kLongLabel + "=1"});
		},
		2, "no control \"" + std::string(80, 'x') + "\xE2\x80\xA6\"; the controls are"},
	{"value longer than 80 characters",
		[](Workspace& w) {
			return run_add_on(w, "dedotter", {"--set", "Reduce Resolution=" + kLongLabel});
		},
		2,
		"\"Reduce Resolution\" takes on or off, not \"" + std::string(80, 'x') + "\xE2\x80\xA6\""},
	{"label with a line break",
		[](Workspace& w) {
			// The message shows the line break as a backslash and an n. Printed raw it would split
			// the message, and the test allows exactly one line on standard error.
			return run_add_on(w, "dedotter", {"--set", "Block\nSize=1"});
		},
		2, "no control \"Block\\nSize\""},
	{"click at NaN",
		[](Workspace& w) {
			// strtod() and its relatives accept "NaN" and "inf" as numbers, and comparisons with
			// NaN are false, so a range check alone is not enough to rely on for refusing it.
			return run_add_on(w, "dedotter", {"--click", "NaN,NaN"});
		},
		2, "--click \"NaN,NaN\": \"NaN\" is not a number"},
	{"click at infinity",
		[](Workspace& w) {
			return run_add_on(w, "dedotter", {"--click", "1,inf"});
		},
		2, "--click \"1,inf\": \"inf\" is not a number"},
	{"click at garbage",
		[](Workspace& w) {
			// The text starts with a valid number; the case shows that the whole of it has to be
			// one.
			return run_add_on(w, "dedotter", {"--click", "1x,2"});
		},
		2, "--click \"1x,2\": \"1x\" is not a number"},
	{"click with an unknown button",
		[](Workspace& w) {
			return run_add_on(w, "dedotter", {"--click", "1,2,middle"});
		},
		2, "the button is primary or secondary, not \"middle\""},
	{"empty output",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", w.input, ""};
		},
		2, "run takes ADDON INPUT OUTPUT: OUTPUT is an empty name"},
	{"empty input",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", "", w.output};
		},
		2, "run takes ADDON INPUT OUTPUT: INPUT is an empty name"},
	{"empty mask",
		[](Workspace& w) {
			return run_add_on(w, "grayscale", {"--selection", ""});
		},
		2, "--selection needs a mask file, not an empty name"},
	{"mask given twice",
		[](Workspace& w) {
			// The input serves as a mask of the right size, so the repetition is the only thing to
			// refuse.
			return run_add_on(w, "grayscale", {"--selection", w.input, "--selection", w.input});
		},
		2, "--selection is given twice"},
	{"one word too many", [](Workspace& w) { return run_add_on(w, "grayscale", {"extra"}); }, 2,
		"run takes ADDON INPUT OUTPUT, and \"extra\" is one word too many (4 given); for several "
		"inputs give the folder of their results: run ADDON INPUT... --output-dir DIR"},
	{"format read only",
		[](Workspace& w) {
			return Arguments{"run", "grayscale", w.input, "-", "--format", "gif"};
		},
		2, "--format \"gif\": GIF is read, not written; write png (or webp) instead"},
	{"progress on and off",
		[](Workspace& w) {
			return run_add_on(w, "grayscale", {"--progress", "--no-progress"});
		},
		2, "--progress and --no-progress exclude each other"},
	{"run option given to describe",
		[](Workspace& w) {
			return Arguments{"describe", "grayscale", "--selection", w.input};
		},
		2, "--selection belongs to run, not to describe"},
	{"file that looks like an option",
		[](Workspace& w) {
			// The file really exists, so the refusal comes from the leading dashes and not from a
			// missing input.
			imageio::write_png(w.folder.File("--weird.png"), *imageio::read_png(w.input));
			return Arguments{"run", "grayscale", "--weird.png", w.output};
		},
		2, "unknown option --weird.png"},
	{"-- ends the options",
		[](Workspace& w) {
			// The file holds the same pixels as in.png, which is why the reference run can read
			// in.png instead.
			imageio::write_png(w.folder.File("--weird.png"), *imageio::read_png(w.input));
			return Arguments{"run", "grayscale", "--", "--weird.png", w.output};
		},
		0, "", Written::kLikeReference,
		[](Workspace& w, const std::string& output) {
			return Arguments{"run", "grayscale", w.input, output};
		}},
	{"menu item in another letter case",
		[](Workspace& w) {
			return run_add_on(w, "inksplitter", {"--set", "Select C-M-Y-K:=black"});
		},
		0, "", Written::kLikeReference,
		[](Workspace& w, const std::string& output) {
			return Arguments{"run", "inksplitter", w.input, output, "--set",
				"Select C-M-Y-K:=blacK"};
		}},
	{"control label in another letter case",
		[](Workspace& w) {
			return run_add_on(w, "inksplitter", {"--set", "select c-m-y-k:=MAGENTA"});
		},
		0, "", Written::kLikeReference,
		[](Workspace& w, const std::string& output) {
			return Arguments{"run", "inksplitter", w.input, output, "--set",
				"Select C-M-Y-K:=Magenta"};
		}},
	{"menu items that differ only in letter case",
		[](Workspace& w) {
			// "SECOND" equals neither item exactly and both of them when case is ignored, so there
			// is no single match to fall back on.
			return run_add_on(w, kProbe, {"--set", "Mode=SECOND"});
		},
		2,
		"\"Mode\" has several items that differ from \"SECOND\" only in letter case: "
		"\"Second\", \"second\"; give one of them exactly"},
	{"mask that selects nothing, with a setting for a one-shot add-on",
		[](Workspace& w) {
			// A black mask alone ends with status 0 and an unchanged image, as mask_cases() shows.
			// Here the wrong setting must still be reported, so the options have to be checked
			// before that shortcut is taken.
			imageio::write_png(w.folder.File("mask.png"), *test::make_bitmap(4, 3, 0xFF000000));
			return run_add_on(w, "grayscale",
				{"--selection", w.folder.File("mask.png"), "--set", "Block Size=4"});
		},
		2, "has no settings"},
};

// A 24 x 16 input of many colours that each add-on changes.
void write_pattern_input(Workspace& w)
{
	// Replaces the 4 x 3 input of the Workspace. This happens while the case builds its arguments,
	// so the test's copy of the input's bytes is taken from the new picture.
	imageio::write_png(w.input, *test::make_bitmap(24, 16, [](int32 x, int32 y) {
		// The masks wrap large values round instead of clamping them. At x = 23, y = 15 red is 275
		// & 0xFF = 19, green 225 and blue 2455 & 0xFF = 151.
		return test::argb(255, (uint32)(x * 10 + y * 3) & 0xFF, (uint32)(y * 15) & 0xFF,
			(uint32)(x * y * 7 + 40) & 0xFF);
	}));
}

// Writes a mask of the pattern's size that selects where `selected(x, y)` is true.
void write_mask(Workspace& w, const std::function<bool(int32, int32)>& selected)
{
	// Pure white and pure black lie far from the threshold of 128 that mask_of() applies, so no
	// pixel of the mask is a borderline case.
	imageio::write_png(w.folder.File("mask.png"),
		*test::make_bitmap(24, 16, [&selected](int32 x, int32 y) {
			return selected(x, y) ? test::argb(255, 255, 255, 255) : test::argb(255, 0, 0, 0);
		}));
}

// Every mask for each one-shot add-on that honoured the selection already and each that did
// not: all black, all white and the left half.
std::vector<CommandCase> mask_cases()
{
	// Grayscale leaves the unselected pixels alone itself; the other four treat every pixel.
	static const char* const kAddOns[] = {"grayscale", "teq", "reducer", "dedotter", "inksplitter"};
	std::vector<CommandCase> cases;
	for (std::string name : kAddOns) {
		// Builds the `arguments` callback of a case. Name and predicate are captured by value
		// because the callback runs long after this loop has ended.
		auto masked = [name](std::function<bool(int32, int32)> selected) {
			return [name, selected](Workspace& w) {
				write_pattern_input(w);
				write_mask(w, selected);
				return run_add_on(w, name, {"--selection", w.folder.File("mask.png")});
			};
		};
		// The same add-on without the mask. It reads the pattern, because the case's own
		// arguments, which write it, are built first.
		auto reference = [name](Workspace& w, const std::string& output) {
			return Arguments{"run", name, w.input, output};
		};
		cases.push_back({name + " with a black mask", masked([](int32, int32) { return false; }), 0,
			"mask.png selects no pixel; the image is written unchanged", Written::kInput});
		cases.push_back({name + " with a white mask", masked([](int32, int32) { return true; }), 0,
			"", Written::kLikeReference, reference});
		// Columns 0 to 11 of 24 are selected. They are compared with the reference run, the other
		// twelve with the input.
		cases.push_back({name + " with a half mask", masked([](int32 x, int32) { return x < 12; }),
			0, "", Written::kInputOutsideMask, reference});
	}
	return cases;
}

std::vector<CommandCase> all_cases()
{
	std::vector<CommandCase> cases(std::begin(kCases), std::end(kCases));
	std::vector<CommandCase> masks = mask_cases();
	cases.insert(cases.end(), masks.begin(), masks.end());
	return cases;
}

// The selection of the mask after --selection in `arguments`, as the host reads it.
std::vector<bool> mask_of(const Arguments& arguments)
{
	// Needs `--selection` and its path in the arguments, which holds for the half mask cases that
	// reach this. The path must be a full one, since the test's own process opens it, outside the
	// workspace's folder.
	auto option = std::find(arguments.begin(), arguments.end(), "--selection");
	std::vector<bool> selected;
	for (uint32 word : test::words_of(*imageio::read_png(*(option + 1)))) {
		// Alpha is left out and the division drops the remainder: a sum of 383 gives 127 and is
		// unselected, 384 gives 128 and is selected.
		uint32 sum = ((word >> 16) & 0xFF) + ((word >> 8) & 0xFF) + (word & 0xFF);
		selected.push_back(sum / 3 >= 128);
	}
	return selected;
}

// Checks the output of a case that writes one against the input and its reference run.
void check_output(const CommandCase& c, Workspace& w, const Arguments& arguments)
{
	std::vector<uint32> input = test::words_of(*imageio::read_png(w.input));
	std::vector<uint32> output = test::words_of(*imageio::read_png(w.output));
	// Compared with the input directly, so these cases need no reference run.
	if (c.written == Written::kInput) {
		EXPECT_EQ(output, input);
		return;
	}
	// A folder of its own keeps the reference's out.png apart from the case's output and out of
	// the workspace's listing.
	test::TempFolder referenceFolder;
	std::string referenceOutput = referenceFolder.File("out.png");
	test::ProcessResult reference =
		test::run_addon_host_in(w.folder.Path(), c.reference(w, referenceOutput));
	// A failed ASSERT leaves only this function; the calling test goes on with its remaining
	// checks.
	ASSERT_EQ(reference.status, 0) << reference.err;
	std::vector<uint32> expected = test::words_of(*imageio::read_png(referenceOutput));
	if (c.written == Written::kLikeReference) {
		EXPECT_EQ(output, expected);
		return;
	}
	std::vector<bool> selected = mask_of(arguments);
	// The loop below indexes the mask by the input's pixels, so the sizes must agree before it
	// starts.
	ASSERT_EQ(selected.size(), input.size());
	bool changesInside = false, changesOutside = false;
	for (size_t i = 0; i < input.size(); i++) {
		// `expected` comes from the run without a mask, so a selected pixel must look as if there
		// had been no mask, and an unselected one as if there had been no run.
		EXPECT_EQ(output[i], selected[i] ? expected[i] : input[i]) << "pixel " << i;
		(selected[i] ? changesInside : changesOutside) |= expected[i] != input[i];
	}
	// Without the mask the add-on changes pixels on both sides, so the case shows something.
	EXPECT_TRUE(changesInside && changesOutside);
}

// Names a case in the test's report.
void PrintTo(const CommandCase& c, std::ostream* stream)
{
	*stream << c.what;
}

class CommandLineCaseTest : public testing::TestWithParam<CommandCase> {};

}  // namespace

TEST_P(CommandLineCaseTest, SaysWhatWasWrongWritesWhatItShouldAndKeepsTheInput)
{
	const CommandCase& c = GetParam();
	Workspace w;
	// Must come before the two snapshots below: the callback writes the case's files and may
	// replace the input.
	std::vector<std::string> arguments = c.arguments(w);
	std::string inputBefore = test::read_file(w.input);
	std::vector<std::string> filesBefore = test::folder_entries(w.folder.Path());

	test::ProcessResult run = test::run_addon_host_in(w.folder.Path(), arguments);

	EXPECT_EQ(run.status, c.status) << run.err;
	if (c.message.empty()) {
		EXPECT_EQ(run.err, "");
	} else {
		// rfind() from position 0 can match only at the start, so this tests for a prefix.
		EXPECT_EQ(run.err.rfind("addon-host: ", 0), 0u) << run.err;
		EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
		EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
	}
	// Holds for the cases with `-` as output too, because each of those is refused before an image
	// is written.
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(test::read_file(w.input), inputBefore);
	std::vector<std::string> filesAfter = filesBefore;  // no temporary left
	if (c.written != Written::kNothing) {
		// The lists are compared element by element, so the new name has to be sorted into its
		// place.
		filesAfter.push_back("out.png");
		std::sort(filesAfter.begin(), filesAfter.end());
		check_output(c, w, arguments);
	}
	EXPECT_EQ(test::folder_entries(w.folder.Path()), filesAfter);
	EXPECT_EQ(test::file_exists(w.output), c.written != Written::kNothing);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineCaseTest, testing::ValuesIn(all_cases()),
	[](const testing::TestParamInfo<CommandCase>& info) {
		// googletest takes only letters, digits and underscores in these names and wants each one
		// unique, so two descriptions must differ in more than punctuation. "-- ends the options"
		// becomes "___ends_the_options". The cast is there because isalnum() is undefined for
		// negative values.
		std::string name = info.param.what;
		for (char& c : name)
			c = std::isalnum((unsigned char)c) ? c : '_';
		return name;
	});

TEST(CommandLineTest, SixteenBitAndPaletteInputsWork)
{
	// PngSuite pictures in 16-bit colour, 8-bit palette, 1-bit gray and 16-bit colour with alpha,
	// each 32 x 32. Only the status and the width are checked here, not the pixels.
	for (const char* name : {"basn2c16.png", "basn3p08.png", "basn0g01.png", "basn6a16.png"}) {
		Workspace w;
		test::ProcessResult run =
			test::run_addon_host({"run", "grayscale", test::pngsuite_path(name), w.output});
		EXPECT_EQ(run.status, 0) << name << ": " << run.err;
		EXPECT_EQ(test::width_of(*imageio::read_png(w.output)), 32) << name;
	}
}

TEST(CommandLineTest, OutputMayBeTheInput)
{
	Workspace w;
	// With one path for both, the input has to be read completely before the output takes its
	// place.
	test::ProcessResult run = test::run_addon_host({"run", "grayscale", w.input, w.input});
	ASSERT_EQ(run.status, 0) << run.err;
	// The input has green 0x66 and blue 0x99, so equal channels show that the file now holds the
	// result.
	uint32 gray = test::word_at(*imageio::read_png(w.input), 0, 0);
	EXPECT_EQ(gray & 0xFF, (gray >> 8) & 0xFF);
	EXPECT_EQ(test::folder_entries(w.folder.Path()), std::vector<std::string>{"in.png"});
}

TEST(CommandLineTest, FailedRunKeepsAnEarlierOutput)
{
	Workspace w;
	// Not an image on purpose: any write to the file, even an emptying one before the input is
	// read, would change this text.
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
	// The progress goes to standard error, since standard output carries the image itself when the
	// output is `-`.
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, "");
	EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
}

TEST(CommandLineTest, AddOnIsFoundByFileLabelOrName)
{
	for (const char* request :
		{"grayscale", "GRAYSCALE", "Grayscale", ADDON_FOLDER "/Grayscale.so"}) {
		// A new folder for each request, so an out.png from the request before cannot stand in for
		// a missing one.
		Workspace w;
		test::ProcessResult run = test::run_addon_host({"run", request, w.input, w.output});
		EXPECT_EQ(run.status, 0) << request << ": " << run.err;
	}
	test::ProcessResult list = test::run_addon_host({"list"});
	EXPECT_EQ(list.status, 0);
	EXPECT_NE(list.out.find("Grayscale.so"), std::string::npos);
	// Cuts the list down to the rest of Grayscale's own line, so the text of another add-on cannot
	// satisfy the checks that follow.
	std::string grayscale = list.out.substr(list.out.find("Grayscale.so"));
	grayscale = grayscale.substr(0, grayscale.find('\n'));
	EXPECT_NE(grayscale.find("\"Grayscale\""), std::string::npos) << grayscale;
	EXPECT_NE(grayscale.find("COLOR_ADD_ON (4)"), std::string::npos) << grayscale;
	EXPECT_NE(grayscale.find("version 8  converts the layer, or the selection, to gray; its help: "
							 "Converts the active layer to grayscale."),
		std::string::npos)
		<< grayscale;
}

TEST(CommandLineTest, DescribeSaysWhatInterferenceClicksPlace)
{
	test::ProcessResult run = test::run_addon_host({"describe", "interference"});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find("clicks:      --click X,Y moves the first wave centre to pixel X,Y"),
		std::string::npos)
		<< run.out;
	EXPECT_NE(run.out.find(
				  "clicks:      --click X,Y,secondary moves the second wave centre to pixel X,Y"),
		std::string::npos)
		<< run.out;
}

TEST(MaskSelectionTest, AResultOfAnotherSizeCannotKeepTheUnselectedPixels)
{
	std::unique_ptr<BBitmap> input = test::make_bitmap(4, 3, 0xFF336699);
	// Columns 2 and 3 stay unselected, so there are pixels that would have to be copied back from
	// the input.
	std::unique_ptr<Selection> selection =
		test::make_selection(4, 3, [](int32 x, int32) { return x < 2; });
	std::unique_ptr<BBitmap> larger = test::make_bitmap(5, 3, 0xFF000000);
	EXPECT_THROW(host::keep_unselected(*input, *selection, larger.get(), "probe"), host::RunError);
	// The result is changed in place, so the refusal must come before the first pixel is written:
	// all 5 x 3 = 15 words are still black.
	EXPECT_EQ(test::words_of(*larger), std::vector<uint32>(15, 0xFF000000));
}
