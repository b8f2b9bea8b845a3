// The loader against real shared objects: the built add-ons load; broken ones each give their
// own clear reason, through the API and through the command line (exit status 3, no output).
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>

namespace {

// Only joins the text, without looking at the disk: "version" becomes Broken_version.so inside
// BROKEN_ADDON_FOLDER.
std::string broken(const std::string& kind)
{
	return std::string(BROKEN_ADDON_FOLDER) + "/Broken_" + kind + ".so";
}

// The reason is a fragment to be searched for in the message, so the wording around it may change
// without breaking the tests.
struct BrokenCase {
	std::string path;
	const char* reason;
};

// Writes Text.so into the caller's folder, which must therefore outlive the use of the returned
// paths. Missing.so is never created, so that its path names no file.
std::vector<BrokenCase> broken_cases(const test::TempFolder& folder)
{
	test::write_file(folder.File("Text.so"), "this is not a shared object\n");
	return {
		{broken("missing_factory"), "does not export 'instantiate_add_on'"},
		{broken("version"), "has interface version 7, expected 8"},
		{broken("label"), "'name' is not NUL-terminated within its 255 bytes"},
		{broken("category"), "has unknown category 9"},
		{folder.File("Text.so"), "cannot load add-on"},
		{folder.File("Missing.so"), "cannot load add-on"},
	};
}

}  // namespace

TEST(LoaderTest, BuiltAddOnLoadsWithItsLabels)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Grayscale");
	ASSERT_NE(addOn, nullptr);
	EXPECT_EQ(addOn->FileName(), "Grayscale");
	EXPECT_EQ(addOn->MenuLabel(), "Grayscale");
	EXPECT_EQ(addOn->HelpText(), "Converts the active layer to grayscale.");
	EXPECT_EQ(addOn->Category(), COLOR_ADD_ON);
	EXPECT_EQ(addOn->InterfaceVersion(), 8);
}

TEST(LoaderTest, EachBrokenObjectGivesItsReason)
{
	test::TempFolder folder;
	for (const BrokenCase& c : broken_cases(folder)) {
		// Fresh for each case, so that a reason left by the previous object cannot satisfy the
		// search.
		std::string error;
		EXPECT_EQ(host::load_add_on(c.path, &error), nullptr) << c.path;
		EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
	}
}

TEST(LoaderTest, CommandLineRefusesBrokenObjects)
{
	test::TempFolder folder;
	std::string input = folder.File("in.png");
	imageio::write_png(input, *test::make_bitmap(2, 2));
	for (const BrokenCase& c : broken_cases(folder)) {
		// The same path serves every case: a file left by one would also fail the check in those
		// after it.
		std::string output = folder.File("out.png");
		test::ProcessResult run = test::run_addon_host({"run", c.path, input, output});
		EXPECT_EQ(run.status, 3) << c.path;
		// Searching backwards from position 0 can match only at the very start, which makes this a
		// prefix test.
		EXPECT_EQ(run.err.rfind("addon-host: ", 0), 0u) << run.err;
		EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
		EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
		EXPECT_FALSE(test::file_exists(output)) << c.path;
	}
}

TEST(LoaderTest, ListShowsWhyAnAddOnDoesNotLoad)
{
	test::ProcessResult run = test::run_addon_host({"list", "--addons", BROKEN_ADDON_FOLDER});
	// Listing succeeds even with add-ons that do not load, whereas running one of them exits with
	// 3.
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find("Broken_version.so"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("does not load: "), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("interface version 7"), std::string::npos) << run.out;
}
