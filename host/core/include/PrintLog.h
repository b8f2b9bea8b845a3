// Standard output sent to a log file in the temporary folder, so that what add-ons print
// does not push a terminal's own lines (the address of `serve`) out of view.
#ifndef HOST_PRINT_LOG_H
#define HOST_PRINT_LOG_H

#include <string>

namespace host {

class PrintLog {
public:
	// Makes the log file $TMPDIR/addon-host-serve-XXXXXX.log (/tmp without TMPDIR); throws
	// imageio::ImageError when it cannot.
	PrintLog();
	// Stops, and removes the log when nothing was printed into it.
	~PrintLog();
	PrintLog(const PrintLog&) = delete;
	PrintLog& operator=(const PrintLog&) = delete;

	const std::string& Path() const { return fPath; }
	// From now on, until Stop, standard output goes into the log.
	void Start();
	// Puts standard output back.
	void Stop();

private:
	std::string fPath;
	int fLog = -1;
	int fSaved = -1;
};

}  // namespace host

#endif
