// Files without a name in the temporary folder: what a process or an add-on writes is kept in
// one while it works, and nothing of it is left behind however the program ends.
#ifndef HOST_UNNAMED_FILES_H
#define HOST_UNNAMED_FILES_H

#include <string>

namespace host {

// A file without a name in the temporary folder ($TMPDIR, else /tmp), open for reading and
// writing and closed on exec; `use` ("batch", "prints") names the short-lived file made where
// the file system cannot make files without a name. -1 with errno set when none can be made.
int unnamed_temporary_file(const char* use);

// Everything written into `file`, from its start (its offset is left as it is).
std::string contents_of(int file);

}  // namespace host

#endif
