// The host as another program loads it: the command line's entry, in a library of its own, for
// a program that links nothing of ours.
#include <CommandLine.h>

extern "C" __attribute__((visibility("default"))) int clash_host_run_command_line(int argc,
	const char* const* argv)
{
	return host::run_command_line(argc, argv);
}
