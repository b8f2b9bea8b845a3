/*
 * Sends standard output to a temporary log file between Start and Stop. It swaps the file
 * descriptor, so writes that bypass stdio are caught too. A negative fSaved means nothing is
 * diverted.
 */
#include <PrintLog.h>

#include <ImageErrors.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

PrintLog::PrintLog()
{
	const char* base = std::getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp")
		+ "/addon-host-serve-XXXXXX.log";
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	// The 4 is the length of ".log"; the call writes the final name into the buffer.
	fLog = mkostemps(name.data(), 4, O_CLOEXEC);
	if (fLog < 0) {
		throw imageio::ImageError(
			"cannot make a log file for the add-ons' prints: " + std::string(std::strerror(errno)));
	}
	fPath = name.data();
}

PrintLog::~PrintLog()
{
	Stop();
	struct stat status;
	// A log that received nothing is removed; one with prints stays on disk.
	if (fstat(fLog, &status) == 0 && status.st_size == 0)
		unlink(fPath.c_str());
	close(fLog);
}

void PrintLog::Start()
{
	if (fSaved >= 0)
		return;
	// Text buffered before the switch still belongs to the real output.
	std::fflush(stdout);
	fSaved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
	if (fSaved >= 0)
		dup2(fLog, STDOUT_FILENO);
}

void PrintLog::Stop()
{
	if (fSaved < 0)
		return;
	std::fflush(stdout);
	dup2(fSaved, STDOUT_FILENO);
	close(fSaved);
	fSaved = -1;
}

}  // namespace host
