#include "LibraryMessages.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace imageio {

namespace {

// No more of what was caught is read back than one line could use.
const size_t kMostReadBack = 4096;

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

LibraryMessages::LibraryMessages() : fLock(gCapturing)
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
	Restore();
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
	char text[kMostReadBack];
	ssize_t got = pread(fCaught, text, sizeof text, 0);
	close(fCaught);
	fCaught = -1;
	std::string caught(text, got > 0 ? (size_t)got : 0);
	size_t start = 0;
	while (start < caught.size()) {
		size_t end = caught.find('\n', start);
		std::string line = plain_words(caught.substr(start, end - start));
		if (!line.empty())
			return line;
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return std::string();
}

}  // namespace imageio
