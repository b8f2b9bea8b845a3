// What users and scripts read: `addon-host --help`, `list` and `describe` for every add-on, compared byte
// for byte with the stored texts in tests/sweeps/strings/. The add-on folder, which differs from
// one build to the next, stands as "ADD-ONS" in them. A text that differs is written to
// build/<preset>/strings-actual/; after reading the difference,
// `build/default/bin/sweep_tests 2>&1 | tools/update-golden.py` takes it.
#include "TestCommon.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>

namespace {

const char* const kAddOnFolderMark = "ADD-ONS";

std::string with_folder_marked(std::string text)
{
	const std::string folder = ADDON_FOLDER;
	for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
		text.replace(at, folder.size(), kAddOnFolderMark);
	return text;
}

std::string lower(std::string text)
{
	for (char& c : text)
		c = (char)std::tolower((unsigned char)c);
	return text;
}

// Runs addon-host with `arguments` and compares its standard output with the stored `file`.
void expect_stored_output(const std::vector<std::string>& arguments, const std::string& file)
{
	std::string command = "addon-host";
	for (const std::string& argument : arguments)
		command += " " + argument;
	SCOPED_TRACE(command);
	test::ProcessResult result = test::run_addon_host(arguments);
	ASSERT_EQ(result.status, 0) << result.err;
	std::string actual = with_folder_marked(result.out);
	std::string stored = std::string(STRINGS_FOLDER) + "/" + file;
	std::string expected = test::file_exists(stored) ? test::read_file(stored) : std::string();
	if (actual == expected)
		return;
	mkdir(STRINGS_ACTUAL_FOLDER, 0755);
	std::string written = std::string(STRINGS_ACTUAL_FOLDER) + "/" + file;
	test::write_file(written, actual);
	ADD_FAILURE() << "the output differs from " << stored << "; the actual output is in "
				  << written;
}

}  // namespace

TEST(StringsSweepTest, HelpAndListAreAsStored)
{
	expect_stored_output({"--help"}, "help.txt");
	expect_stored_output({"list"}, "list.txt");
}

TEST(StringsSweepTest, DescribeShowsEachAddOnAsStored)
{
	for (const std::string& name : test::built_add_on_names())
		expect_stored_output({"describe", name}, "describe-" + lower(name) + ".txt");
}
