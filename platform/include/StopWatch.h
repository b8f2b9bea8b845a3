// Measures elapsed time; unless silent it prints the time when destroyed.
#ifndef _STOP_WATCH_H
#define _STOP_WATCH_H

#include <OS.h>

#include <string>

class _EXPORT BStopWatch {
public:
	explicit BStopWatch(const char* name, bool silent = false);
	virtual ~BStopWatch();

	bigtime_t ElapsedTime() const;
	void Reset();
	const char* Name() const { return fName.c_str(); }

private:
	std::string fName;
	bool fSilent;
	bigtime_t fStart;
};

#endif
