// Measures elapsed time; unless silent it prints the time when destroyed.
#ifndef _STOP_WATCH_H
#define _STOP_WATCH_H

#include <OS.h>

#include <string>

class _EXPORT BStopWatch {
public:
	explicit BStopWatch(const char* name, bool silent = false);
	virtual ~BStopWatch();

	void Suspend();
	void Resume();
	bigtime_t Lap();
	bigtime_t ElapsedTime() const;
	void Reset();
	const char* Name() const { return fName.c_str(); }

private:
	std::string fName;
	bool fSilent;
	bigtime_t fStart;
	bigtime_t fSuspendTime = 0;
	bigtime_t fLaps[10] = {};
	int32 fLap = 0;
};

#endif
