// The option table's options written back as words, one writer an option.
#include <OptionArguments.h>

#include <cstring>
#include <map>

namespace host {

namespace {

typedef std::vector<std::string> Words;

// The options of one add-on of a chain: the first, or one after --then.
struct Stage {
	const std::string* selectionPath;
	const SessionInputs* session;
};

typedef void (*OptionWriter)(const CommandOptions& options, Words* words);
typedef void (*StageWriter)(const Stage& stage, Words* words);

void add_flag(bool given, const char* name, Words* words)
{
	if (given)
		words->push_back(name);
}

// The options that belong to the add-on they follow, in the table's order. --set and --click
// keep their order among themselves, which is the order they are done in.
const std::map<std::string, StageWriter>& stage_writers()
{
	static const std::map<std::string, StageWriter> kWriters = {
		{"--selection",
			[](const Stage& stage, Words* words) {
				if (!stage.selectionPath->empty())
					words->insert(words->end(), {"--selection", *stage.selectionPath});
			}},
		{"--set",
			[](const Stage& stage, Words* words) {
				// Settings and clicks in the order given: both are written here.
				for (const UserAction& action : stage.session->actions) {
					words->insert(words->end(),
						{action.kind == UserAction::kSet ? "--set" : "--click", action.text});
				}
			}},
		{"--click", [](const Stage&, Words*) {}},  // with --set, in their order
		{"--preview",
			[](const Stage& stage, Words* words) {
				add_flag(stage.session->preview, "--preview", words);
			}},
		{"--rough",
			[](const Stage& stage, Words* words) {
				add_flag(stage.session->rough, "--rough", words);
			}},
	};
	return kWriters;
}

// The options of the whole run that each file's run takes.
const std::map<std::string, OptionWriter>& run_writers()
{
	static const std::map<std::string, OptionWriter> kWriters = {
		{"--addons",
			[](const CommandOptions& options, Words* words) {
				if (!options.addOnFolder.empty())
					words->insert(words->end(), {"--addons", options.addOnFolder});
			}},
		{"--quiet",
			[](const CommandOptions& options, Words* words) {
				add_flag(options.quiet, "--quiet", words);
			}},
		{"--verbose",
			[](const CommandOptions& options, Words* words) {
				add_flag(options.verbose, "--verbose", words);
			}},
		{"--quality",
			[](const CommandOptions& options, Words* words) {
				if (options.quality > 0)
					words->insert(words->end(), {"--quality", std::to_string(options.quality)});
			}},
		{"--page",
			[](const CommandOptions& options, Words* words) {
				if (options.page > 0)
					words->insert(words->end(), {"--page", std::to_string(options.page)});
			}},
		{"--strip",
			[](const CommandOptions& options, Words* words) {
				add_flag(options.strip, "--strip", words);
			}},
		{"--strip-profile",
			[](const CommandOptions& options, Words* words) {
				add_flag(options.stripProfile, "--strip-profile", words);
			}},
		{"--fail-on-warning",
			[](const CommandOptions& options, Words* words) {
				add_flag(options.failOnWarning, "--fail-on-warning", words);
			}},
	};
	return kWriters;
}

}  // namespace

bool passes_to_each_file(const OptionHelp& option)
{
	return stage_writers().count(option.name) != 0 || run_writers().count(option.name) != 0
		|| std::strcmp(option.name, "--then") == 0;
}

std::vector<std::string> option_arguments(const CommandOptions& options)
{
	Words words;
	for (const OptionHelp& option : option_table()) {
		auto run = run_writers().find(option.name);
		if (run != run_writers().end())
			run->second(options, &words);
	}
	std::vector<std::pair<std::string, Stage>> stages = {
		{"", {&options.selectionPath, &options.session}}};
	for (const ChainStage& stage : options.then)
		stages.push_back({stage.addOn, {&stage.selectionPath, &stage.session}});
	for (const auto& [addOn, stage] : stages) {
		if (!addOn.empty())
			words.insert(words.end(), {"--then", addOn});
		for (const OptionHelp& option : option_table()) {
			auto writer = stage_writers().find(option.name);
			if (writer != stage_writers().end())
				writer->second(stage, &words);
		}
	}
	return words;
}

}  // namespace host
