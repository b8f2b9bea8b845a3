// What the addon-host command line asks for, once parsed: the command, its words and every
// option's value. The parser (CommandLine.h) makes it; a batch (Batch.h) runs a file with it.
#ifndef HOST_COMMAND_OPTIONS_H
#define HOST_COMMAND_OPTIONS_H

#include <SessionInputs.h>

#include <string>
#include <vector>

namespace host {

enum class ProgressMode { kAuto, kOn, kOff };

// A later add-on of a chain, `--then ADDON [its options]`: it runs on the result of the one
// before it.
struct ChainStage {
	std::string addOn;
	std::string selectionPath;
	SessionInputs session;
};

struct CommandOptions {
	std::string command;  // "list", "describe", "run", "serve", "help" or "version"
	std::vector<std::string> arguments;
	bool json = false;        // list, describe: the records of AddOnRecord.h as JSON
	std::string addOnFolder;  // --addons; empty: ADDON_HOST_ADDONS, then the program's own
	std::string selectionPath;
	// The first add-on's: --set LABEL=VALUE and --click X,Y[,secondary] in command-line
	// order, --preview, --rough (the mask is selectionPath).
	SessionInputs session;
	// The add-ons after the first, in order, each with the options that follow its --then.
	std::vector<ChainStage> then;
	bool quiet = false;    // no progress, no notes, no add-on prints: errors and warnings only
	bool verbose = false;  // each stage's time, and what the add-ons print, on standard error
	// What the add-ons print goes to standard output (a batch's file, whose standard output the
	// batch collects); given by the batch alone.
	bool printsToStandardOutput = false;
	ProgressMode progress = ProgressMode::kAuto;
	int quality = 0;             // --quality 1-100; 0 when not given
	bool failOnWarning = false;  // a decoder's warning fails the run
	int page = 0;                // --page N, 1-based; 0 when not given
	bool strip = false;          // --strip: no metadata but the colour profile
	bool stripProfile = false;   // --strip-profile: no colour profile either
	// Many inputs: `run ADDON INPUT... --output-dir DIR`.
	std::string outputFolder;
	std::string suffix;
	std::string format;  // "png", "jpg", "webp", "tif", "avif", "heic", "jxl"; empty: the input's
	int jobs = 1;        // files at once; 0 one per processor
	bool overwrite = false;
	bool skipExisting = false;  // leave a file whose result exists, counted as done
	// Given by a batch to each file's run without --overwrite: OUTPUT never takes the place of
	// a file, even one that appears while the run works.
	bool neverReplace = false;
	// serve IMAGE [--port N] [--open]
	int port = 0;
	bool open = false;
};

}  // namespace host

#endif
