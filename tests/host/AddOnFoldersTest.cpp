// Where add-ons are taken from: --addons alone, or the folders of ADDON_HOST_ADDONS in order and
// then the program's own; an add-on of an earlier folder hides one of the same file name later.
#include "TestCommon.h"

#include <AddOnCatalog.h>
#include <HostErrors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// ADDON_HOST_ADDONS set to `value` (unset for NULL) for the life of the object.
class AddOnPath {
public:
	explicit AddOnPath(const char* value)
	{
		if (value != nullptr)
			setenv(host::kAddOnPathVariable, value, 1);
		else
			unsetenv(host::kAddOnPathVariable);
	}
	// Unsets rather than restores: a value the test program was started with is lost, and of two
	// nested objects the inner one's end would clear the outer one's value.
	~AddOnPath() { unsetenv(host::kAddOnPathVariable); }
	AddOnPath(const AddOnPath&) = delete;
	AddOnPath& operator=(const AddOnPath&) = delete;
};

void copy_file(const std::string& from, const std::string& to)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary);
	out << in.rdbuf();
}

struct FoldersRow {
	const char* variable;               // NULL: unset
	const char* chosen;                 // --addons, "" when not given
	std::vector<std::string> expected;  // "OWN" stands for the program's own folder
};

TEST(AddOnFoldersTest, ChosenFolderAloneElseTheVariablesFoldersThenTheProgramsOwn)
{
	// Empty entries of the variable are dropped, so "/a::/b:" gives /a, /b and then the program's
	// own folder. A --addons value is one folder and is not split at colons: "/chosen:with colon"
	// stays whole.
	const FoldersRow rows[] = {
		{nullptr, "", {"OWN"}},
		{"", "", {"OWN"}},
		{"/a", "", {"/a", "OWN"}},
		{"/a::/b:", "", {"/a", "/b", "OWN"}},
		{":/a with space:", "", {"/a with space", "OWN"}},
		{"/a:/b", "/chosen", {"/chosen"}},
		{nullptr, "/chosen:with colon", {"/chosen:with colon"}},
	};
	for (const FoldersRow& row : rows) {
		// The trace needs a word for the unset case, because a std::string cannot be built from a
		// null pointer.
		SCOPED_TRACE(std::string(row.variable ? row.variable : "(unset)") + " / " + row.chosen);
		AddOnPath path(row.variable);
		std::vector<std::string> expected = row.expected;
		for (std::string& folder : expected) {
			if (folder == "OWN")
				folder = host::default_add_on_folder();
		}
		EXPECT_EQ(host::add_on_folders(row.chosen), expected);
	}
	// The test runs from the build's bin/, beside the built add-ons.
	EXPECT_EQ(host::default_add_on_folder(), ADDON_FOLDER);
}

TEST(AddOnFoldersTest, AnEarlierFolderHidesAnAddOnOfTheSameNameAndAddsItsOwn)
{
	test::TempFolder first;
	// Hiding goes by file name, not by contents: one copy of Teq takes the name of a built add-on,
	// the other a name the build does not have.
	copy_file(std::string(ADDON_FOLDER) + "/Teq.so", first.File("Grayscale.so"));
	copy_file(std::string(ADDON_FOLDER) + "/Teq.so", first.File("Extra.so"));
	std::vector<std::string> files = host::list_add_on_files({first.Path(), ADDON_FOLDER});
	std::vector<std::string> built = host::list_add_on_files(ADDON_FOLDER);
	// Only Extra.so adds an entry; the copied Grayscale.so takes the place of the built one.
	// Stopping here on a mismatch also keeps the indexing below from running on a list of
	// unexpected length.
	ASSERT_EQ(files.size(), built.size() + 1);
	EXPECT_EQ(files[0], first.File("Extra.so"));
	EXPECT_EQ(files[1], first.File("Grayscale.so"));
	EXPECT_EQ(std::count(files.begin(), files.end(), std::string(ADDON_FOLDER) + "/Grayscale.so"),
		0);

	// By name, the earlier folder's Grayscale.so (a Teq inside) is the one found.
	std::unique_ptr<host::AddOn> found =
		host::find_add_on("grayscale", std::vector<std::string>{first.Path(), ADDON_FOLDER});
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->Path(), first.File("Grayscale.so"));
	// This name comes from the add-on itself, so it shows that the copy's code was loaded and not
	// merely that its path was returned.
	EXPECT_EQ(host::manipulator_name(*found), "Adaptive Histogram Equalization");
}

TEST(AddOnFoldersTest, MissingFoldersAreSkippedUnlessNoneExists)
{
	std::unique_ptr<host::AddOn> found =
		host::find_add_on("reducer", std::vector<std::string>{"/no/such/folder", ADDON_FOLDER});
	ASSERT_NE(found, nullptr);
	try {
		// With no folder left to search the lookup throws instead of returning null. Three names
		// exercise both separators of the message, the comma and the final "and".
		host::find_add_on("reducer", std::vector<std::string>{"/no/a", "/no/b", "/no/c"});
		ADD_FAILURE() << "no error";
	} catch (const host::AddOnError& error) {
		EXPECT_STREQ(error.what(), "add-on folders /no/a, /no/b and /no/c do not exist");
	}
}

TEST(AddOnFoldersTest, TheCommandTakesTheVariablesFoldersAndNamesThemWhenNothingMatches)
{
	test::TempFolder extra;
	// A name the build does not use, so "mine" can be found only through the variable's folder.
	copy_file(std::string(ADDON_FOLDER) + "/Grayscale.so", extra.File("Mine.so"));
	// The processes started below inherit the variable, so this object has to live until the last
	// of them has finished.
	AddOnPath path(extra.Path().c_str());
	test::ProcessResult listed = test::run_addon_host({"list"});
	EXPECT_EQ(listed.status, 0) << listed.err;
	EXPECT_NE(listed.out.find("Mine.so "), std::string::npos) << listed.out;
	// The variable adds to the program's own folder and does not replace it.
	EXPECT_NE(listed.out.find("Reducer.so "), std::string::npos) << listed.out;

	test::ProcessResult ran = test::run_addon_host(
		{"run", "mine", test::sample_path("coffee.png"), extra.File("out.png"), "--no-progress"});
	EXPECT_EQ(ran.status, 0) << ran.err;

	// The same name now fails, since --addons puts the variable's folder out of use; the error
	// must not mention a folder that was not searched.
	test::ProcessResult chosen = test::run_addon_host({"run", "mine",
		test::sample_path("coffee.png"), extra.File("o.png"), "--addons", ADDON_FOLDER});
	EXPECT_EQ(chosen.status, 3);
	EXPECT_EQ(chosen.err.find(extra.Path()), std::string::npos) << chosen.err;

	test::ProcessResult unknown = test::run_addon_host(
		{"run", "nothing", test::sample_path("coffee.png"), extra.File("o.png")});
	EXPECT_EQ(unknown.status, 3);
	// The message names the folders in search order, the variable's before the program's own.
	EXPECT_NE(unknown.err.find(extra.Path() + " and " + ADDON_FOLDER), std::string::npos)
		<< unknown.err;
}

}  // namespace
