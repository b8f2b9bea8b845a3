// Many inputs in one command: `addon-host run ADDON INPUT... --output-dir DIR`. Each input is
// run by a process of its own (the same program, one file at a time), up to N at once, so that
// one file's failure, or crash, leaves the others alone.
#ifndef HOST_BATCH_H
#define HOST_BATCH_H

#include <BatchFiles.h>
#include <CommandOptions.h>

#include <cstdio>
#include <string>
#include <vector>

namespace host {

// Runs every file of the batch that `options` describe (options.arguments: ADDON, then the
// inputs) with `program` (this program's path), `jobs` processes at once. Each failure is one
// line on standard error naming its input; progress of the whole batch goes to `progress`
// unless it is NULL. Returns the highest exit status of the files.
int run_batch(const CommandOptions& options, const std::string& program, int jobs, FILE* progress);

// The line for a batch's input whose result `output` exists and may not be replaced, whether
// found before its run or when the run's result was put in place.
std::string existing_result_line(const std::string& output);

// For the program's handling of an ending signal: sends `signal` to every process of a running
// batch, waits for their ends (each removes its unfinished output) and starts no more.
void end_batch_files(int signal);

}  // namespace host

#endif
