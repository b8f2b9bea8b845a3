// The help table against the parser: every option the help, the man page and the completion
// offer is one the command line takes, with a value exactly when the table says so.
#include <CommandHelp.h>
#include <CommandLine.h>
#include <HostErrors.h>
#include <OptionArguments.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// A value each kind of option takes.
const char* value_for(const host::OptionHelp& option)
{
	switch (option.kind) {
		case host::OptionValue::kSetting:
			return "Label=value";
		case host::OptionValue::kChoice:
			return option.choices.front().c_str();
		case host::OptionValue::kFolder:
		case host::OptionValue::kFile:
			return "/tmp";
		default:
			return std::string(option.name) == "--click" ? "1,2" : "3";
	}
}

TEST(CommandHelpTest, EveryOptionOfTheTableIsOneTheParserTakes)
{
	for (const host::OptionHelp& option : host::option_table()) {
		SCOPED_TRACE(option.name);
		if (std::string(option.name) == "--")
			continue;
		std::vector<const char*> argv = {"addon-host", "run", option.name};
		if (option.kind != host::OptionValue::kNone)
			argv.push_back(value_for(option));
		try {
			host::parse_command_line((int)argv.size(), argv.data());
		} catch (const host::UsageError& error) {
			// Another rule may refuse the combination (--port belongs to serve); the option
			// and its value are known.
			EXPECT_EQ(std::string(error.what()).find("unknown option"), std::string::npos)
				<< error.what();
			EXPECT_EQ(std::string(error.what()).find("needs a value"), std::string::npos)
				<< error.what();
		}
	}
}

TEST(CommandHelpTest, TheHelpTheManPageAndTheCompletionsNameEveryOption)
{
	std::string help = host::help_text();
	std::string page = host::man_page("1.2.3");
	std::string bash = host::completion_script("bash");
	std::string zsh = host::completion_script("zsh");
	// The man page writes each minus sign as \-.
	for (const host::OptionHelp& option : host::option_table()) {
		std::string name = option.name;
		std::string troffName;
		for (char c : name)
			troffName += c == '-' ? std::string("\\-") : std::string(1, c);
		EXPECT_NE(help.find(name), std::string::npos) << name;
		EXPECT_NE(page.find("\\fB" + troffName + "\\fR"), std::string::npos) << name;
		EXPECT_NE(bash.find(name), std::string::npos) << name;
		if (name != "--") {
			std::string entry = "'" + std::string(option.repeatable ? "*" : "") + name + "[";
			EXPECT_NE(zsh.find(entry), std::string::npos) << name;
		}
	}
	EXPECT_NE(page.find("addon\\-host 1.2.3"), std::string::npos);
	EXPECT_EQ(host::completion_script("fish"), "");
}

// The options that a file of a batch is not given: the batch's own, and those of other
// commands. Every other option of the table must reach the file's process.
const char* const kNotForEachFile[] = {"--output-dir", "--suffix", "--format", "--jobs",
	"--overwrite", "--skip-existing", "--progress", "--no-progress", "--port", "--open", "--json",
	"--help", "--version", "--"};

TEST(CommandHelpTest, EveryOptionOfARunSurvivesTheTripToAFilesProcess)
{
	// Each option a file takes, with a value of its own, in the table's order: the run's
	// options, then the first add-on's, then a chain's second stage.
	std::vector<std::string> runOptions, stageOptions;
	for (const host::OptionHelp& option : host::option_table()) {
		SCOPED_TRACE(option.name);
		bool batchOwn = std::find_if(std::begin(kNotForEachFile), std::end(kNotForEachFile),
							[&](const char* name) { return name == std::string(option.name); })
			!= std::end(kNotForEachFile);
		ASSERT_NE(host::passes_to_each_file(option), batchOwn)
			<< "say whether a batch gives this option to each file";
		std::string name = option.name;
		if (batchOwn || name == "--then" || name == "--click")
			continue;
		bool stage =
			name == "--selection" || name == "--set" || name == "--preview" || name == "--rough";
		std::vector<std::string>& words = stage ? stageOptions : runOptions;
		if (name == "--set") {
			// Settings and clicks interleaved keep their order.
			words.insert(words.end(),
				{"--set", "Dither Mode=N-Candidate", "--click", "3,4", "--set", "Palette Size=9",
					"--click", "5.5,6,secondary"});
			continue;
		}
		words.push_back(name);
		if (option.kind != host::OptionValue::kNone)
			words.push_back(name == "--quality" ? "77" : name == "--page" ? "3" : "/some/" + name);
	}
	std::vector<std::string> given = runOptions;
	given.insert(given.end(), stageOptions.begin(), stageOptions.end());
	given.insert(given.end(), {"--then", "teq", "--selection", "b.png", "--rough"});

	auto parsed = [](const std::vector<std::string>& options) {
		std::vector<const char*> argv = {"addon-host", "run"};
		for (const std::string& word : options)
			argv.push_back(word.c_str());
		for (const char* word : {"--", "reducer", "in.png", "out.png"})
			argv.push_back(word);
		return host::parse_command_line((int)argv.size(), argv.data());
	};
	std::vector<std::string> written = host::option_arguments(parsed(given));
	EXPECT_EQ(written, given);
	EXPECT_EQ(host::option_arguments(parsed(written)), given);
}

}  // namespace
