// The help table against the parser: every option the help, the man page and the completion
// offer is one the command line takes, with a value exactly when the table says so.
#include <CommandHelp.h>
#include <CommandLine.h>
#include <HostErrors.h>

#include <gtest/gtest.h>

namespace {

// A value each kind of option takes.
const char* value_for(const host::OptionHelp& option)
{
	switch (option.kind) {
		case host::OptionValue::kSetting:
			return "Label=value";
		case host::OptionValue::kChoice:
			return option.choices.front();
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

}  // namespace
