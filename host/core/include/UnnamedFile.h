// A file without a name in the temporary folder, for what a run writes and reads back (the
// add-ons' prints, a batch's children's output): nothing of it is left however the run ends.
#ifndef HOST_UNNAMED_FILE_H
#define HOST_UNNAMED_FILE_H

namespace host {

// Opens a file without a name in $TMPDIR (else /tmp) for reading and writing, closed on exec.
// Where the file system makes no files without a name, a named one whose name, starting with
// `prefix` ("addon-host-batch"), is removed at once. -1 with errno set when none can be made.
int unnamed_temporary_file(const char* prefix);

}  // namespace host

#endif
