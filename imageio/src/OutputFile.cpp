#include <OutputFile.h>

#include <ImageErrors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imageio {

namespace {

const char* const kTemporaryPrefix = "/.addon-host-";
const int kHiddenNameAttempts = 32;
const mode_t kPermissionBits = 0777;
const mode_t kNewFileMode = 0666;

// Held while a temporary name is made, committed or removed, so that the interrupt handling
// never sees an output half-way between two names.
std::mutex gNamingLock;

// The hidden temporary files of the OutputFiles not yet committed. Never destroyed, so that it
// outlives every static object that could still be writing when the process ends.
std::vector<std::string>& unfinished_names()
{
	static std::vector<std::string>* names = new std::vector<std::string>();
	return *names;
}

void forget_unfinished(const std::string& path)
{
	std::vector<std::string>& names = unfinished_names();
	names.erase(std::remove(names.begin(), names.end(), path), names.end());
}

void remove_unfinished(const std::string& path)
{
	std::lock_guard<std::mutex> lock(gNamingLock);
	unlink(path.c_str());
	forget_unfinished(path);
}

std::string write_failure(const std::string& target, const std::string& reason)
{
	return "cannot write " + target + ": " + reason;
}

std::string folder_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const char* kind_of_file(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a folder";
	if (S_ISCHR(mode))
		return "a character device";
	if (S_ISBLK(mode))
		return "a block device";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISSOCK(mode))
		return "a socket";
	return "not a regular file";
}

namespace {

mode_t new_file_mode()
{
	mode_t mask = umask(0);
	umask(mask);
	return kNewFileMode & ~mask;
}

// The mode the new file takes: an existing regular file's permission bits, or those of a new
// file when there is none or the target is a symbolic link (which is replaced, not followed).
// Throws for anything else at `target`.
mode_t mode_for_target(const std::string& target)
{
	struct stat status;
	if (lstat(target.c_str(), &status) != 0) {
		if (errno == ENOENT)
			return new_file_mode();
		throw ImageError(write_failure(target, std::strerror(errno)));
	}
	if (S_ISREG(status.st_mode))
		return status.st_mode & kPermissionBits;
	if (S_ISLNK(status.st_mode))
		return new_file_mode();
	throw ImageError(write_failure(target,
		std::string("it is ") + kind_of_file(status.st_mode) + ", not a regular file"));
}

// O_TMPFILE is refused with one of these where the file system or kernel cannot make a file
// without a name.
bool cannot_make_unnamed(int error)
{
	return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

std::string random_suffix()
{
	static std::mt19937_64 generator{std::random_device{}()};
	const char* const digits = "0123456789abcdefghijklmnopqrstuvwxyz";
	uint64_t value = generator();
	std::string suffix;
	for (int i = 0; i < 12; i++, value /= 36)
		suffix += digits[value % 36];
	return suffix;
}

}  // namespace

void check_output_path(const std::string& path)
{
	struct stat status;
	std::string folder = folder_of(path);
	if (stat(folder.c_str(), &status) != 0)
		throw ImageError(write_failure(path, std::strerror(errno)));
	if (!S_ISDIR(status.st_mode))
		throw ImageError(write_failure(path, folder + " is not a folder"));
	mode_for_target(path);
}

OutputFile::OutputFile(const std::string& target, Replace replace)
	: fTarget(target),
	  fFolder(folder_of(target)),
	  fReplace(replace)
{
	check_output_path(target);
	struct stat status;
	if (replace == Replace::kNever && lstat(target.c_str(), &status) == 0)
		throw TargetExists(target);
	int descriptor = -1;
#ifdef O_TMPFILE
	descriptor = open(fFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
	if (descriptor < 0 && !cannot_make_unnamed(errno))
		throw ImageError(Failure(errno));
#endif
	if (descriptor < 0) {
		std::lock_guard<std::mutex> lock(gNamingLock);
		std::string pattern = fFolder + kTemporaryPrefix + "XXXXXX";
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		descriptor = mkostemp(name.data(), O_CLOEXEC);
		if (descriptor < 0)
			throw ImageError(Failure(errno));
		fTemporaryPath = name.data();
		unfinished_names().push_back(fTemporaryPath);
	}
	fFile = fdopen(descriptor, "wb");
	if (fFile == nullptr) {
		int error = errno;
		close(descriptor);
		if (!fTemporaryPath.empty())  // the destructor does not run for a failed constructor
			remove_unfinished(fTemporaryPath);
		throw ImageError(Failure(error));
	}
}

OutputFile::~OutputFile()
{
	if (fFile != nullptr)
		std::fclose(fFile);
	if (!fTemporaryPath.empty() && !fCommitted)
		remove_unfinished(fTemporaryPath);
}

std::string OutputFile::Failure(int error) const
{
	return write_failure(fTarget, std::strerror(error));
}

void OutputFile::Commit()
{
	if (std::fflush(fFile) != 0 || fsync(fileno(fFile)) != 0)
		throw ImageError(Failure(errno));
	mode_t mode = fReplace == Replace::kNever ? new_file_mode() : mode_for_target(fTarget);
	if (fchmod(fileno(fFile), mode) != 0)
		throw ImageError(Failure(errno));
	if (fTemporaryPath.empty())
		CommitUnnamed();
	else
		CommitNamed();
	fCommitted = true;
}

// Links the unnamed file at the target itself: link never replaces, so the name is taken only
// if it is free at that moment.
void OutputFile::LinkUnnamed()
{
	int descriptor = fileno(fFile);
	std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
	std::lock_guard<std::mutex> lock(gNamingLock);
	int linked = linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, fTarget.c_str(), AT_SYMLINK_FOLLOW);
	if (linked != 0 && errno == ENOENT)  // no /proc
		linked = linkat(descriptor, "", AT_FDCWD, fTarget.c_str(), AT_EMPTY_PATH);
	int error = errno;
	if (linked != 0 && error == EEXIST)
		throw TargetExists(fTarget);
	if (linked != 0)
		throw ImageError(Failure(error));
	int closed = std::fclose(fFile);
	error = errno;
	fFile = nullptr;
	if (closed != 0) {
		unlink(fTarget.c_str());
		throw ImageError(Failure(error));
	}
}

// Renames the hidden temporary file to the target only if no file has that name; where the
// file system cannot rename so, links it there (which never replaces) and removes the
// temporary name.
void OutputFile::RenameNamedIfFree()
{
	int renamed =
		renameat2(AT_FDCWD, fTemporaryPath.c_str(), AT_FDCWD, fTarget.c_str(), RENAME_NOREPLACE);
	if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
		renamed = link(fTemporaryPath.c_str(), fTarget.c_str());
		if (renamed == 0)
			unlink(fTemporaryPath.c_str());
	}
	if (renamed != 0 && errno == EEXIST)
		throw TargetExists(fTarget);
	if (renamed != 0)
		throw ImageError(Failure(errno));
}

// Gives the file a hidden name, then renames that over the target. link cannot replace a
// file, hence the two steps; the lock keeps the interrupt handling from ending the process
// between them.
void OutputFile::CommitUnnamed()
{
	if (fReplace == Replace::kNever) {
		LinkUnnamed();
		return;
	}
	int descriptor = fileno(fFile);
	std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
	std::lock_guard<std::mutex> lock(gNamingLock);
	std::string hidden;
	for (int attempt = 0; hidden.empty(); attempt++) {
		std::string name = fFolder + kTemporaryPrefix + random_suffix();
		int linked = linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
		if (linked != 0 && errno == ENOENT)  // no /proc
			linked = linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
		if (linked == 0)
			hidden = name;
		else if (errno != EEXIST || attempt + 1 == kHiddenNameAttempts)
			throw ImageError(Failure(errno));
	}
	int closed = std::fclose(fFile);
	int error = errno;
	fFile = nullptr;
	if (closed == 0 && rename(hidden.c_str(), fTarget.c_str()) != 0) {
		closed = -1;
		error = errno;
	}
	if (closed != 0) {
		unlink(hidden.c_str());
		throw ImageError(Failure(error));
	}
}

void OutputFile::CommitNamed()
{
	int closed = std::fclose(fFile);
	fFile = nullptr;
	if (closed != 0)
		throw ImageError(Failure(errno));
	std::lock_guard<std::mutex> lock(gNamingLock);
	if (fReplace == Replace::kNever)
		RenameNamedIfFree();
	else if (rename(fTemporaryPath.c_str(), fTarget.c_str()) != 0)
		throw ImageError(Failure(errno));
	forget_unfinished(fTemporaryPath);
}

void abandon_unfinished_outputs()
{
	// Never unlocked: whatever is writing waits here until the process ends.
	gNamingLock.lock();
	for (const std::string& path : unfinished_names())
		unlink(path.c_str());
}

}  // namespace imageio
