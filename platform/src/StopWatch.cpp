/*
 * Measures the time since construction or the last Reset, on the system_time clock, and prints it
 * on destruction unless silent.
 */
#include <StopWatch.h>

#include <cinttypes>
#include <cstdio>

BStopWatch::BStopWatch(const char* name, bool silent)
	: fName(name != NULL ? name : ""),
	  fSilent(silent),
	  fStart(system_time())
{
}

BStopWatch::~BStopWatch()
{
	if (!fSilent)
		std::printf("StopWatch \"%s\": %" PRId64 " usecs.\n", fName.c_str(), ElapsedTime());
}

bigtime_t BStopWatch::ElapsedTime() const
{
	return system_time() - fStart;
}

void BStopWatch::Reset()
{
	fStart = system_time();
}
