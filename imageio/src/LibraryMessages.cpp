#include "LibraryMessages.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace imageio {

namespace {

// No more of what was caught is read back (and passed on) than this.
const size_t kMostReadBack = size_t(1) << 20;

std::mutex gCapturing;

// A file without a name for what is caught; -1 when none can be made.
int unnamed_file()
{
	int file = memfd_create("library-messages", MFD_CLOEXEC);
	if (file >= 0)
		return file;
	FILE* temporary = std::tmpfile();
	if (temporary == nullptr)
		return -1;
	file = dup(fileno(temporary));
	std::fclose(temporary);
	return file;
}

// `line` without a leading "path/file.cc:123: " and the tags libraries put before their words.
std::string plain_words(std::string line)
{
	size_t colon = line.find(": ");
	if (colon != std::string::npos && colon > 0) {
		size_t digits = line.rfind(':', colon - 1);
		bool position = digits != std::string::npos && digits + 1 < colon;
		for (size_t i = digits + 1; position && i < colon; i++)
			position = std::isdigit((unsigned char)line[i]) != 0;
		if (position)
			line.erase(0, colon + 2);
	}
	for (const char* tag : {"JXL_FAILURE: ", "JXL_RETURN_IF_ERROR "}) {
		if (line.compare(0, std::string(tag).size(), tag) == 0)
			line.erase(0, std::string(tag).size());
	}
	while (!line.empty() && (std::isspace((unsigned char)line.back()) || line.back() == '.'))
		line.pop_back();
	while (!line.empty() && std::isspace((unsigned char)line.front()))
		line.erase(0, 1);
	// Control characters of a library's message are not for the terminal.
	for (char& c : line) {
		if (std::iscntrl((unsigned char)c))
			c = ' ';
	}
	return line;
}

}  // namespace

LibraryMessages::LibraryMessages(const char* marker) : fMarker(marker), fLock(gCapturing)
{
	std::fflush(stderr);
	fCaught = unnamed_file();
	if (fCaught < 0)
		return;
	fSaved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
	if (fSaved < 0 || dup2(fCaught, STDERR_FILENO) < 0) {
		if (fSaved >= 0)
			close(fSaved);
		close(fCaught);
		fSaved = fCaught = -1;
	}
}

LibraryMessages::~LibraryMessages()
{
	try {
		Finish();
	} catch (...) {
		Restore();  // out of memory: what was caught is dropped
	}
	if (fCaught >= 0)
		close(fCaught);
}

void LibraryMessages::Restore()
{
	if (fSaved < 0)
		return;
	std::fflush(stderr);
	dup2(fSaved, STDERR_FILENO);
	close(fSaved);
	fSaved = -1;
}

std::string LibraryMessages::Finish()
{
	Restore();
	if (fCaught < 0)
		return std::string();
	std::string caught(kMostReadBack, '\0');
	ssize_t got = pread(fCaught, &caught[0], caught.size(), 0);
	close(fCaught);
	fCaught = -1;
	caught.resize(got > 0 ? (size_t)got : 0);
	std::string first, others;
	for (size_t start = 0; start < caught.size();) {
		size_t end = caught.find('\n', start);
		size_t next = end == std::string::npos ? caught.size() : end + 1;
		std::string line = caught.substr(start, next - start);
		start = next;
		if (fMarker != nullptr && line.find(fMarker) == std::string::npos)
			others += line;
		else if (first.empty())
			first = plain_words(line);
	}
	if (!others.empty()) {
		std::fputs(others.c_str(), stderr);
		std::fflush(stderr);
	}
	return first;
}

}  // namespace imageio
