// The browser page's files (host/serve/web), built into the program.
#ifndef HOST_WEB_FILES_H
#define HOST_WEB_FILES_H

#include <cstddef>
#include <string>

namespace host {

struct WebFile {
	const char* path;  // "/index.html"
	const char* type;  // its Content-Type
	const unsigned char* data;
	size_t size;
};

extern const WebFile kWebFiles[];
extern const size_t kWebFileCount;

// The file served at `path`, or nullptr.
inline const WebFile* find_web_file(const std::string& path)
{
	for (size_t i = 0; i < kWebFileCount; i++) {
		if (path == kWebFiles[i].path)
			return &kWebFiles[i];
	}
	return nullptr;
}

}  // namespace host

#endif
