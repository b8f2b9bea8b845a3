// Replacing a file safely. The new contents are written to a file without a name (or, where
// the file system cannot make one, under a hidden temporary name) and put in place by one
// rename once they are complete, so a reader sees either the old file or the whole new one;
// or, where the result may not replace a file, by one link that fails if a file has the name.
#ifndef IMAGEIO_OUTPUT_FILE_H
#define IMAGEIO_OUTPUT_FILE_H

#include <ImageErrors.h>

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace imageio {

// Throws ImageError when `path` names something other than a regular file or a symbolic link
// (a folder, a device, a FIFO, a socket), or when its folder cannot be reached. A symbolic link
// is replaced, never followed; a missing file is fine.
void check_output_path(const std::string& path);

// "a folder", "a character device", "a FIFO", ... for the kind of file of a stat mode.
const char* kind_of_file(mode_t mode);

// Whether a result may take the place of a file that has its name.
enum class Replace {
	kAllowed,  // an existing file is replaced (its permission bits kept)
	kNever,    // an existing file keeps its place, even one that appears while writing
};

// Thrown where Replace::kNever finds a file (of any kind) at the target, before the write or
// at its final step; the caller says what the user can do about it.
class TargetExists : public ImageError {
public:
	explicit TargetExists(const std::string& target)
		: ImageError("cannot write " + target + ": a file of that name exists"),
		  fTarget(target)
	{
	}
	const std::string& Target() const { return fTarget; }

private:
	std::string fTarget;
};

// The file being written in place of `target`; removed unless committed.
class OutputFile {
public:
	// Checks `target` as check_output_path does and opens the unfinished file beside it; with
	// Replace::kNever, throws TargetExists when a file has that name already.
	explicit OutputFile(const std::string& target, Replace replace = Replace::kAllowed);
	~OutputFile();
	OutputFile(const OutputFile&) = delete;
	OutputFile& operator=(const OutputFile&) = delete;

	FILE* File() const { return fFile; }
	const std::string& Target() const { return fTarget; }

	// Flushes, syncs and closes the file and renames it over the target, after checking the
	// target again. An existing regular target's permission bits are kept; a new file gets
	// 0666 less the umask. With Replace::kNever the file is linked in place only where no file
	// has the name at that moment (the link itself decides, so a file that appeared meanwhile
	// keeps its place) and TargetExists is thrown otherwise. Throws ImageError with the
	// system's reason.
	void Commit();

	// "cannot write TARGET: " and the text of `error` (an errno value).
	std::string Failure(int error) const;

private:
	void CommitUnnamed();
	void CommitNamed();
	void LinkUnnamed();
	void RenameNamedIfFree();

	std::string fTarget;
	std::string fFolder;
	Replace fReplace;
	std::string fTemporaryPath;  // empty for a file without a name
	FILE* fFile = nullptr;
	bool fCommitted = false;
};

// For the program's handling of SIGINT, SIGTERM and SIGHUP: waits for any commit in progress,
// removes the temporary file of every OutputFile not yet committed and keeps any other from
// being made or committed. Call only on the way to ending the process.
void abandon_unfinished_outputs();

}  // namespace imageio

#endif
