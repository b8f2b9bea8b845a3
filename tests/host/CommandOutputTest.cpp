// What the command shows on a terminal: what the add-ons print shown only with --verbose (and
// never inside an image on standard output), notes left out with --quiet, each command's own
// --help, and list --json and describe --json with one record shape.
#include "ProfileBytes.h"
#include "TestCommon.h"

#include <ImageFile.h>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>

namespace {

using Arguments = std::vector<std::string>;
using nlohmann::json;

// addon-host run with `arguments` and its temporary folder (where its log goes) `temporary`.
test::ProcessResult run_with_temporary(const std::string& temporary, const Arguments& arguments)
{
	// env puts TMPDIR into the environment of the program it starts, so the test process's own
	// environment stays as it is.
	Arguments all = {"TMPDIR=" + temporary, ADDON_HOST_PROGRAM};
	all.insert(all.end(), arguments.begin(), arguments.end());
	return test::run_program("/usr/bin/env", all);
}

size_t count_of(const std::string& text, const std::string& part)
{
	size_t count = 0;
	// The search resumes one character past the last match's start, so overlapping matches count
	// too: "aa" is found twice in "aaa".
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		count++;
	return count;
}

TEST(CommandOutputTest, WhatAnAddOnPrintsIsShownOnlyWithVerbose)
{
	test::TempFolder folder;
	// A folder of its own beside out.png, so that listing it later shows only what the runs put
	// there and not the images they wrote.
	std::string temporary = folder.File("tmp");
	mkdir(temporary.c_str(), 0700);
	Arguments reducer = {"run", "reducer", test::sample_path("coffee.png"), folder.File("out.png"),
		"--set", "Dither Mode=N-Candidate"};

	test::ProcessResult run = run_with_temporary(temporary, reducer);
	ASSERT_EQ(run.status, 0) << run.err;
	// A plain run must leave both streams empty; this is the baseline that the verbose and quiet
	// runs are compared with.
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "");

	Arguments verbose = reducer;
	verbose.push_back("--verbose");
	test::ProcessResult shown = run_with_temporary(temporary, verbose);
	ASSERT_EQ(shown.status, 0) << shown.err;
	EXPECT_EQ(shown.out, "");
	// The leading newline ties each match to the start of a line, so a prefix in the middle of a
	// line does not count. A lower bound is enough, as the exact number of lines depends on the
	// image and the algorithm.
	EXPECT_GT(count_of(shown.err, "\nReducer: color:"), 100u);
	EXPECT_GT(count_of(shown.err, "\nReducer: \tcandidate:"), 100u);

	Arguments quiet = reducer;
	quiet.push_back("--quiet");
	test::ProcessResult silent = run_with_temporary(temporary, quiet);
	EXPECT_EQ(silent.status, 0) << silent.err;
	EXPECT_EQ(silent.out, "");
	EXPECT_EQ(silent.err, "");
	// Checked after the plain, verbose and quiet runs, which share the folder, so a file left by
	// any of the three fails here.
	EXPECT_EQ(test::folder_entries(temporary), std::vector<std::string>{}) << "a file left";

	// The Interference's stop watch likewise.
	Arguments waves = {"run", "interference", test::sample_path("coffee.png"),
		folder.File("waves.png")};
	test::ProcessResult quietWaves = run_with_temporary(temporary, waves);
	// The joined text is empty only when both streams are, so one comparison covers them.
	EXPECT_EQ(quietWaves.out + quietWaves.err, "");
	waves.push_back("--verbose");
	test::ProcessResult shownWaves = run_with_temporary(temporary, waves);
	ASSERT_EQ(shownWaves.status, 0) << shownWaves.err;
	EXPECT_EQ(shownWaves.out, "");
	EXPECT_NE(shownWaves.err.find("Interference: StopWatch"), std::string::npos) << shownWaves.err;
}

TEST(CommandOutputTest, TheImageOnStandardOutputHoldsNothingElse)
{
	test::TempFolder folder;
	std::string temporary = folder.File("tmp");
	mkdir(temporary.c_str(), 0700);
	// The empty string stands for a run without an extra option; it is kept out of the arguments
	// below, where it would count as an empty one.
	for (const char* extra : {"", "--verbose"}) {
		SCOPED_TRACE(extra);
		Arguments arguments = {"run", "reducer", test::sample_path("coffee.png"), "-", "--set",
			"Dither Mode=N-Candidate"};
		if (*extra != '\0')
			arguments.push_back(extra);
		test::ProcessResult run = run_with_temporary(temporary, arguments);
		ASSERT_EQ(run.status, 0) << run.err;
		// Standard output is the image itself here, so it is saved and decoded like any other
		// file.
		test::write_file(folder.File("piped.png"), run.out);
		// One word for each pixel of the 600 x 400 sample, 240000 in all.
		EXPECT_EQ(test::words_of(*imageio::read_image(folder.File("piped.png")).bitmap).size(),
			600u * 400u);
		// A decoder may ignore bytes after the image's end, so a successful read alone would not
		// show that printed text stayed out; the raw bytes are searched as well.
		EXPECT_EQ(run.out.find("color:"), std::string::npos);
	}
}

// A colour TIFF with an sRGB profile: Grayscale's gray result is written with a gray profile
// made from it, and the command says so in a note.
std::string colour_input_with_profile(const test::TempFolder& folder)
{
	imageio::EncodeOptions options;
	options.iccProfile = test::profile_bytes(cmsCreate_sRGBProfile());
	std::string path = folder.File("colour.tif");
	// Red reaches 7 * 25 = 175 and green 7 while blue stays 9, so the channels differ and fit in
	// eight bits.
	imageio::write_image(path, imageio::ImageFormat::kTiff,
		*test::make_bitmap(8, 8, [](int32 x, int32 y) { return test::argb(255, x * 25, y, 9); }),
		options);
	return path;
}

TEST(CommandOutputTest, QuietLeavesOutNotesButNotWarnings)
{
	test::TempFolder folder;
	std::string input = colour_input_with_profile(folder);
	// The run without --quiet proves that this input does cause the note; otherwise the empty
	// output of the quiet run would show nothing.
	test::ProcessResult noted =
		test::run_addon_host({"run", "grayscale", input, folder.File("gray.jpg")});
	ASSERT_EQ(noted.status, 0) << noted.err;
	EXPECT_NE(noted.err.find("gray output: written with a gray profile"), std::string::npos)
		<< noted.err;
	test::ProcessResult quiet =
		test::run_addon_host({"run", "grayscale", input, folder.File("gray.jpg"), "--quiet"});
	ASSERT_EQ(quiet.status, 0) << quiet.err;
	EXPECT_EQ(quiet.out + quiet.err, "");

	// A damaged input's warning stays.
	std::string png = test::read_file(test::sample_path("coffee.png"));
	// Half of the bytes keep the PNG's signature and header but cut the rest short, so the file is
	// recognised and its damage is found while reading.
	test::write_file(folder.File("cut.png"), png.substr(0, png.size() / 2));
	test::ProcessResult warned = test::run_addon_host(
		{"run", "grayscale", folder.File("cut.png"), folder.File("o.png"), "--quiet"});
	// Damage of this kind is a warning and not a failure: the status stays 0, and the message
	// naming the file appears despite --quiet.
	EXPECT_EQ(warned.status, 0) << warned.err;
	EXPECT_NE(warned.err.find("cut.png: "), std::string::npos) << warned.err;
}

TEST(CommandOutputTest, ListJsonHoldsTheRecordsThatDescribeJsonGives)
{
	test::ProcessResult listed = test::run_addon_host({"list", "--json"});
	ASSERT_EQ(listed.status, 0) << listed.err;
	json records = json::parse(listed.out);
	ASSERT_TRUE(records.is_array());
	std::vector<std::string> files;
	for (const json& record : records) {
		SCOPED_TRACE(record.dump());
		// Stops at a record that reports an error, before its fields are read: at() throws for a
		// missing key.
		ASSERT_FALSE(record.contains("error"));
		files.push_back(record.at("file"));
		for (const char* field : {"path", "label", "help", "summary", "category", "name", "kind"})
			EXPECT_TRUE(record.at(field).is_string()) << field;
		EXPECT_TRUE(record.at("version").is_number_integer());
		EXPECT_TRUE(record.at("category_code").is_number_integer());
		EXPECT_EQ(record.at("interactive"), record.at("kind") == "interactive");
		// Both sides are booleans: an interactive add-on must have a dialog help string, and one
		// of another kind must not have a string there.
		EXPECT_EQ(record.at("dialog_help").is_string(), record.at("interactive").get<bool>());
		if (!record.at("interactive").get<bool>()) {
			EXPECT_TRUE(record.at("controls").empty());
		}
		for (const json& control : record.at("controls")) {
			for (const char* field : {"label", "kind", "values", "shown"})
				EXPECT_TRUE(control.at(field).is_string()) << field;
		}
		test::ProcessResult described =
			test::run_addon_host({"describe", record.at("file"), "--json"});
		ASSERT_EQ(described.status, 0) << described.err;
		// Parsed values are compared, so spacing and the order of keys in the two outputs do not
		// matter.
		EXPECT_EQ(json::parse(described.out), record);
	}
	// Comparing whole vectors also catches a missing, repeated or misplaced add-on, which the
	// checks on single records cannot.
	EXPECT_EQ(files, test::built_add_on_names());

	// The host's own line stands beside the exported help text.
	json dedotter = json::parse(test::run_addon_host({"describe", "dedotter", "--json"}).out);
	EXPECT_EQ(dedotter.at("help"), "Starts adjusting the image saturation.");
	EXPECT_EQ(dedotter.at("summary"), "removes dither patterns by block means (sliding or tiles)");

	test::ProcessResult wrong =
		test::run_addon_host({"run", "grayscale", "a.png", "b.png", "--json"});
	EXPECT_EQ(wrong.status, 2);
	EXPECT_EQ(wrong.err, "addon-host: --json belongs to list and describe, not to run\n");
}

TEST(CommandOutputTest, EachCommandHasAHelpOfItsOwn)
{
	test::ProcessResult whole = test::run_addon_host({"--help"});
	ASSERT_EQ(whole.status, 0);
	struct Case {
		const char* command;
		std::vector<const char*> has;
		std::vector<const char*> lacks;
	};
	const Case cases[] = {
		{"list", {"--json", "--addons"}, {"--set", "--port"}},
		{"describe", {"--json", "--addons"}, {"--set", "--port"}},
		{"run", {"--set", "--click", "--then", "--output-dir", "--quiet"}, {"--json", "--port"}},
		{"serve", {"--port", "--open", "--addons"}, {"--set", "--json"}},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(row.command);
		test::ProcessResult help = test::run_addon_host({row.command, "--help"});
		ASSERT_EQ(help.status, 0) << help.err;
		// rfind with position 0 can match only at the very start, so this is a prefix test; the
		// space after the command keeps a longer name from passing.
		EXPECT_EQ(help.out.rfind(std::string("Usage:\n  addon-host ") + row.command + " ", 0), 0u)
			<< help.out;
		// Keeps a command from simply printing the whole help: with 4000 characters in that, its
		// own must stay under 3000.
		EXPECT_LT(help.out.size(), whole.out.size() * 3 / 4);
		// The newline, two spaces and closing space match an option's own entry in the list, not a
		// mention of it in running text or a longer option that starts alike.
		for (const char* option : row.has)
			EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos)
				<< option;
		for (const char* option : row.lacks)
			EXPECT_EQ(help.out.find(std::string("\n  ") + option + " "), std::string::npos)
				<< option;
		EXPECT_EQ(test::run_addon_host({"help", row.command}).out, help.out);
	}
	// --help wins over the other arguments: in.png is never made and no output is named, yet the
	// help of run comes out.
	EXPECT_EQ(test::run_addon_host({"run", "grayscale", "in.png", "--help"}).out,
		test::run_addon_host({"run", "--help"}).out);
	test::ProcessResult unknown = test::run_addon_host({"help", "lsit"});
	EXPECT_EQ(unknown.status, 2);
	EXPECT_NE(unknown.err.find("did you mean list?"), std::string::npos) << unknown.err;
}

}  // namespace
