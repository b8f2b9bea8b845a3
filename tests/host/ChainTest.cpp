// Chains of add-ons in one command (`run A IN OUT --then B ...`): the same pixels as the same
// steps through files, for a single file, a batch and a pipe.
#include "TestCommon.h"

#include <ImageFile.h>
#include <PngFile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Arguments = std::vector<std::string>;

// A 40 x 30 picture of colour ramps, opaque, a little different for each `shift`.
void write_picture(const std::string& path, int32 shift)
{
	imageio::write_png(path, *test::make_bitmap(40, 30, [shift](int32 x, int32 y) {
		return test::argb(255, (x * 6 + shift) & 0xFF, (y * 8 + shift) & 0xFF, (x + y) * 3);
	}));
}

std::vector<uint32> pixels_of(const std::string& path)
{
	return test::words_of(*imageio::read_image(path).bitmap);
}

// One add-on of a chain and the options that follow its name.
struct Step {
	std::string addOn;
	Arguments options;
};

struct Chain {
	std::string what;
	std::vector<Step> steps;
};

const Chain kChains[] = {
	{"edges then adaptive equalization", {{"contourer", {}}, {"teq", {}}}},
	{"three with settings, a mask and a preview",
		{{"grayscale", {}}, {"dedotter", {"--set", "Block Size=3", "--rough", "--preview"}},
			{"reducer", {"--selection", "mask.png", "--set", "Palette Size=8"}}}},
};

// `run` arguments of the chain from `input` to `output`, every step after the first behind
// --then.
Arguments chain_arguments(const Chain& chain, const std::string& input, const std::string& output)
{
	Arguments arguments = {"run", chain.steps[0].addOn, input, output};
	for (size_t i = 0; i < chain.steps.size(); i++) {
		if (i > 0)
			arguments.insert(arguments.end(), {"--then", chain.steps[i].addOn});
		arguments.insert(arguments.end(), chain.steps[i].options.begin(),
			chain.steps[i].options.end());
	}
	return arguments;
}

// The chain's result for `input`, step by step through PNG files in `folder`: the reference.
std::vector<uint32> through_files(const Chain& chain, const test::TempFolder& folder,
	const std::string& input)
{
	std::string from = input;
	for (size_t i = 0; i < chain.steps.size(); i++) {
		std::string to = "step" + std::to_string(i) + ".png";
		Arguments arguments = {"run", chain.steps[i].addOn, from, to};
		arguments.insert(arguments.end(), chain.steps[i].options.begin(),
			chain.steps[i].options.end());
		test::ProcessResult step = test::run_addon_host_in(folder.Path(), arguments);
		EXPECT_EQ(step.status, 0) << step.err;
		from = to;
	}
	return pixels_of(folder.File(from));
}

std::string shell_quoted(const std::string& text)
{
	std::string quoted = "'";
	for (char c : text)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

class ChainTest : public testing::TestWithParam<Chain> {
protected:
	void SetUp() override
	{
		for (int i = 0; i < 3; i++)
			write_picture(fFolder.File("in" + std::to_string(i) + ".png"), i * 40);
		imageio::write_png(fFolder.File("mask.png"), *test::make_bitmap(40, 30, [](int32 x, int32) {
			return x < 20 ? 0xFFFFFFFF : 0xFF000000;
		}));
	}

	test::TempFolder fFolder;
};

void PrintTo(const Chain& chain, std::ostream* stream)
{
	*stream << chain.what;
}

}  // namespace

TEST_P(ChainTest, ASingleFileEqualsTheStepsThroughFiles)
{
	const Chain& chain = GetParam();
	test::ProcessResult run =
		test::run_addon_host_in(fFolder.Path(), chain_arguments(chain, "in0.png", "out.png"));
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(pixels_of(fFolder.File("out.png")), through_files(chain, fFolder, "in0.png"));
}

TEST_P(ChainTest, EachFileOfABatchEqualsTheStepsThroughFiles)
{
	const Chain& chain = GetParam();
	Arguments arguments = chain_arguments(chain, "in0.png", "in1.png");
	arguments.insert(arguments.begin() + 4, "in2.png");
	arguments.insert(arguments.end(), {"--output-dir", "out", "--jobs", "2"});
	test::ProcessResult batch = test::run_addon_host_in(fFolder.Path(), arguments);
	ASSERT_EQ(batch.status, 0) << batch.err;
	for (const char* name : {"in0.png", "in1.png", "in2.png"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(pixels_of(fFolder.File(std::string("out/") + name)),
			through_files(chain, fFolder, name));
	}
}

TEST_P(ChainTest, APipeEqualsTheStepsThroughFiles)
{
	const Chain& chain = GetParam();
	std::string command;
	for (const std::string& word : chain_arguments(chain, "-", "-"))
		command += " " + shell_quoted(word);
	test::ProcessResult pipe = test::run_program_in(fFolder.Path(), "/bin/sh",
		{"-c", shell_quoted(ADDON_HOST_PROGRAM) + command + " < in1.png > piped.png"});
	ASSERT_EQ(pipe.status, 0) << pipe.err;
	EXPECT_EQ(pixels_of(fFolder.File("piped.png")), through_files(chain, fFolder, "in1.png"));
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainTest, testing::ValuesIn(kChains),
	[](const testing::TestParamInfo<Chain>& info) {
		std::string name = info.param.what;
		for (char& c : name)
			c = std::isalnum((unsigned char)c) ? c : '_';
		return name;
	});
