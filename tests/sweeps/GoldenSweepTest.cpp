// Every add-on the loader finds, run on the bundled sample with a list of settings, compared
// with stored digests: the results are defined to the bit.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

struct GoldenRun {
	std::string digest;
	std::string addOn;
	std::string sample;
	std::vector<std::string> options;
	int32 line;
};

// Splits on spaces, keeping double-quoted words whole ("Block Size=6").
std::vector<std::string> words_of_line(const std::string& line)
{
	std::vector<std::string> words;
	std::string word;
	bool quoted = false, inWord = false;
	for (char c : line) {
		if (c == '"') {
			quoted = !quoted;
			inWord = true;
		} else if (c == ' ' && !quoted) {
			if (inWord)
				words.push_back(word);
			word.clear();
			inWord = false;
		} else {
			word += c;
			inWord = true;
		}
	}
	if (inWord)
		words.push_back(word);
	return words;
}

std::vector<GoldenRun> golden_runs()
{
	std::vector<GoldenRun> runs;
	std::ifstream file(GOLDEN_LIST);
	std::string line;
	for (int32 number = 1; std::getline(file, line); number++) {
		if (line.empty() || line[0] == '#')
			continue;
		std::vector<std::string> words = words_of_line(line);
		if (words.size() < 3) {
			ADD_FAILURE() << GOLDEN_LIST << ":" << number << ": too few words";
			continue;
		}
		runs.push_back({words[0], words[1], words[2],
			std::vector<std::string>(words.begin() + 3, words.end()), number});
	}
	return runs;
}

// The mask after each --selection is named in the list by its path below tests/data.
void with_mask_paths(std::vector<std::string>* arguments)
{
	for (size_t i = 0; i + 1 < arguments->size(); i++) {
		if ((*arguments)[i] == "--selection")
			(*arguments)[i + 1] = std::string(TEST_DATA_FOLDER) + "/" + (*arguments)[i + 1];
	}
}

std::string lower(std::string text)
{
	for (char& c : text)
		c = (char)std::tolower((unsigned char)c);
	return text;
}

}  // namespace

TEST(GoldenSweepTest, EveryAddOnMatchesItsDigests)
{
	std::vector<GoldenRun> runs = golden_runs();
	mkdir(GOLDEN_ACTUAL_FOLDER, 0755);
	for (const GoldenRun& run : runs) {
		SCOPED_TRACE("golden.txt:" + std::to_string(run.line) + " " + run.addOn);
		test::TempFolder folder;
		std::string output = folder.File("out.png");
		std::vector<std::string> arguments = {"run", run.addOn, test::sample_path(run.sample),
			output, "--no-progress"};
		arguments.insert(arguments.end(), run.options.begin(), run.options.end());
		with_mask_paths(&arguments);
		test::ProcessResult result = test::run_addon_host(arguments);
		ASSERT_EQ(result.status, 0) << result.err;
		std::string digest = test::digest_of(*imageio::read_png(output));
		if (digest != run.digest) {
			std::string actual = std::string(GOLDEN_ACTUAL_FOLDER) + "/line"
				+ std::to_string(run.line) + "-" + run.addOn + ".png";
			rename(output.c_str(), actual.c_str());
			ADD_FAILURE() << "digest " << digest << ", expected " << run.digest
						  << "; the image is in " << actual;
		}
	}
}

// An add-on without a line is run on each bundled sample with its own settings, and the failure
// names the digest and the image, so that tools/update-golden.py can add its lines once the
// images are checked.
TEST(GoldenSweepTest, EveryBuiltAddOnHasAGoldenRun)
{
	std::vector<GoldenRun> runs = golden_runs();
	mkdir(GOLDEN_ACTUAL_FOLDER, 0755);
	for (const std::string& name : test::built_add_on_names()) {
		bool listed = std::any_of(runs.begin(), runs.end(),
			[&](const GoldenRun& run) { return lower(run.addOn) == lower(name); });
		if (listed)
			continue;
		for (const char* sample : {"coffee.png", "astronaut.png"}) {
			std::string actual =
				std::string(GOLDEN_ACTUAL_FOLDER) + "/new-" + lower(name) + "-" + sample;
			test::ProcessResult result = test::run_addon_host(
				{"run", lower(name), test::sample_path(sample), actual, "--no-progress"});
			if (result.status != 0) {
				ADD_FAILURE() << name << " has no line in " << GOLDEN_LIST << " and fails on "
							  << sample << ": " << result.err;
				continue;
			}
			ADD_FAILURE() << name << " has no line in " << GOLDEN_LIST << "; digest "
						  << test::digest_of(*imageio::read_png(actual)) << " on " << sample
						  << "; the image is in " << actual;
		}
	}
}
