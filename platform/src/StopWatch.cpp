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

void BStopWatch::Suspend()
{
	if (fSuspendTime == 0)
		fSuspendTime = system_time();
}

void BStopWatch::Resume()
{
	if (fSuspendTime != 0) {
		fStart += system_time() - fSuspendTime;
		fSuspendTime = 0;
	}
}

bigtime_t BStopWatch::Lap()
{
	bigtime_t elapsed = ElapsedTime();
	if (fLap < 9)
		fLaps[++fLap] = elapsed;
	return elapsed;
}

bigtime_t BStopWatch::ElapsedTime() const
{
	bigtime_t now = fSuspendTime != 0 ? fSuspendTime : system_time();
	return now - fStart;
}

void BStopWatch::Reset()
{
	fStart = system_time();
	fSuspendTime = 0;
	fLap = 0;
}
