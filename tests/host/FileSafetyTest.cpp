// The command's files under stress, as a process on real files: runs ended by a signal, outputs
// that are not plain files, inputs that are endless, huge or not files at all, a full disk.
#include "TestCommon.h"

#include <ImageFile.h>
#include <PngFile.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Enough for the command and a small image; far less than a whole large file or an image of
// the host's largest size would need.
const size_t kMemoryLimit = size_t(512) << 20;
// Generous bounds against a hang, not timings.
const int kGuardSeconds = 60;
// Passed to Finish() for the runs on the large image. It is five times kGuardSeconds because
// reading, processing and writing that image each take a while.
const int kSignalRunSeconds = 300;
// Side in pixels of the signal tests' input: 3200 x 3200 is 10,240,000 pixels, about 41 MB at four
// bytes each.
const int32 kLargeSide = 3200;

// The limit for a run: none under the sanitizers, whose shadow memory would not fit.
size_t memory_limit()
{
	return test::kSanitizerBuild ? 0 : kMemoryLimit;
}

// PNG stores its numbers with the highest byte first. The shifts run 24, 16, 8, 0, so 0x01020304
// becomes the bytes 01 02 03 04.
std::string big_endian(uint32 value)
{
	std::string bytes(4, '\0');
	for (int i = 0; i < 4; i++)
		bytes[i] = (char)(value >> (24 - 8 * i));
	return bytes;
}

// One PNG chunk: length, type, data and CRC.
std::string chunk(const std::string& type, const std::string& data)
{
	std::string body = type + data;
	// The CRC covers the type and the data but not the length field, and the length counts the
	// data alone. An IDAT of 16 bytes therefore has 16 in its length field and a CRC over 20
	// bytes.
	uint32 crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
	return big_endian(data.size()) + body + big_endian(crc);
}

// The PNG signature takes 8 bytes. The IHDR chunk takes 25: 4 of length, 4 of type, 13 of data and
// 4 of CRC. Cutting a PNG here leaves it complete up to the point where other chunks may follow.
const size_t kSignatureAndHeaderBytes = 8 + 25;

// A small valid PNG file's bytes.
std::string small_png()
{
	test::TempFolder folder;
	imageio::write_png(folder.File("small.png"), *test::make_bitmap(8, 8, [](int32 x, int32 y) {
		return test::argb(255, x * 30, y * 30, 9);
	}));
	return test::read_file(folder.File("small.png"));
}

// The signature and IHDR of a `side` x `side` RGBA image and the start of its image data.
std::string header_and_start_of_data(uint32 side)
{
	// The explicit length of 5 is needed because the literal holds zero bytes, at which a plain
	// conversion from a C string would stop. With the two sides of four bytes each this makes the
	// 13 bytes that an IHDR holds.
	std::string data = big_endian(side) + big_endian(side) + std::string("\x08\x06\x00\x00\x00", 5);
	return small_png().substr(0, 8) + chunk("IHDR", data) + chunk("IDAT", std::string(16, 'x'));
}

// A small image of 8 x 8 pixels as the host writes it in `format`.
std::string small_image(imageio::ImageFormat format, int32 side = 8)
{
	test::TempFolder folder;
	std::string path = folder.File("small");
	imageio::write_image(path, format,
		*test::make_bitmap(side, side,
			[](int32 x, int32 y) {
				// The remainders keep each channel within a byte when the side is larger than 8:
				// at x = 9 the red value is 270 % 256 = 14.
				return test::argb(255, x * 30 % 256, y * 30 % 256, (x * y) % 256);
			}),
		imageio::EncodeOptions());
	return test::read_file(path);
}

// Writes the lowest `bytes` bytes of the value, lowest first, and drops the rest: (8, 2) gives 08
// 00.
std::string little_endian(uint32 value, int bytes)
{
	std::string text;
	for (int i = 0; i < bytes; i++)
		text += (char)((value >> (8 * i)) & 0xFF);
	return text;
}

// An 8 x 16 gray TIFF put together by hand with its directory first and its eight strips of
// two rows after it, so that cutting the file cuts strips, not the directory.
std::string small_tiff()
{
	const uint32 strips = 8, stripBytes = 16;
	// The file header takes 8 bytes, the entry count 2, the nine entries 12 each and the link to a
	// next directory 4. So the strip offsets start at 122, the strip sizes at 154 and the pixels
	// at 186, and the whole file has 186 + 128 = 314 bytes. Adding an entry means changing the 9
	// here and in the entry count below.
	const uint32 offsets = 8 + 2 + 9 * 12 + 4, counts = offsets + 4 * strips;
	const uint32 data = counts + 4 * strips;
	// Writes the value as four bytes for both types. In little-endian order a short then sits in
	// the first two of them, which is where TIFF expects it.
	auto entry = [](uint16 tag, uint16 type, uint32 count, uint32 value) {
		return little_endian(tag, 2) + little_endian(type, 2) + little_endian(count, 4)
			+ little_endian(value, 4);
	};
	const uint16 kShort = 3, kLong = 4;
	// TIFF wants the entries in ascending order of tag. Tags 273 and 279 have eight 4-byte values
	// each, which do not fit in an entry, so these two hold the position of an array instead of a
	// value.
	std::string file = std::string("II*\0", 4) + little_endian(8, 4) + little_endian(9, 2)
		+ entry(256, kShort, 1, 8) + entry(257, kShort, 1, 16) + entry(258, kShort, 1, 8)
		+ entry(259, kShort, 1, 1) + entry(262, kShort, 1, 1) + entry(273, kLong, strips, offsets)
		+ entry(277, kShort, 1, 1) + entry(278, kShort, 1, 2) + entry(279, kLong, strips, counts)
		+ little_endian(0, 4);
	// Strip i starts at 186 + 16 * i, so the last of the eight starts at 298. The order of these
	// three loops must match the positions computed above.
	for (uint32 i = 0; i < strips; i++)
		file += little_endian(data + i * stripBytes, 4);
	for (uint32 i = 0; i < strips; i++)
		file += little_endian(stripBytes, 4);
	for (uint32 i = 0; i < strips * stripBytes; i++)
		file += (char)(i * 2);
	return file;
}

// A progressive gray JPEG made by libjpeg whose last scan is repeated `copies` times: each is a
// pass over the whole image, which libjpeg decodes with a warning.
std::string jpeg_of_many_scans(int copies)
{
	test::TempFolder folder;
	std::string path = folder.File("scans.jpg");
	FILE* file = std::fopen(path.c_str(), "wb");
	jpeg_compress_struct info;
	jpeg_error_mgr errors;
	// The error handler has to be in place before jpeg_create_compress(), which already reports
	// its own errors through it.
	info.err = jpeg_std_error(&errors);
	jpeg_create_compress(&info);
	jpeg_stdio_dest(&info, file);
	info.image_width = info.image_height = 16;
	info.input_components = 1;
	info.in_color_space = JCS_GRAYSCALE;
	// The defaults depend on the input colour space, so that is set first. The progressive scan
	// script comes after them, since setting the defaults would clear it.
	jpeg_set_defaults(&info);
	jpeg_simple_progression(&info);
	jpeg_start_compress(&info, TRUE);
	std::vector<uint8> row(16);
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++)
			row[x] = (uint8)(x * 16 + y);
		JSAMPROW rows[1] = {row.data()};
		jpeg_write_scanlines(&info, rows, 1);
	}
	jpeg_finish_compress(&info);
	jpeg_destroy_compress(&info);
	std::fclose(file);
	std::string jpeg = test::read_file(path);
	// Finds the last start-of-scan marker. Inside compressed data libjpeg follows each FF byte
	// with a zero, so pixels cannot be mistaken for the marker. Huffman tables defined before the
	// scan stay in force, so the copies need none of their own.
	size_t scan = jpeg.rfind("\xFF\xDA");
	// The 2 left off is the end-of-image marker. It must not be repeated with the scan, or
	// decoding would stop at the first copy; it is put back once after all of them.
	std::string last = jpeg.substr(scan, jpeg.size() - 2 - scan);
	std::string repeated;
	for (int i = 0; i < copies; i++)
		repeated += last;
	return jpeg.substr(0, jpeg.size() - 2) + repeated + "\xFF\xD9";
}

// Uses lstat(), so a symbolic link is reported as a link and not as what it points to. A path
// where nothing exists gives 0, which the symbolic link test also uses to see that a missing
// target stays missing.
mode_t file_type(const std::string& path)
{
	struct stat status;
	return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

mode_t permission_bits(const std::string& path)
{
	struct stat status;
	return lstat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// The mask can be read through umask() only by setting it, so it is zero for a moment and then put
// back. It belongs to the whole process: a file made by another thread in between would get wider
// permissions.
mode_t current_umask()
{
	mode_t mask = umask(0);
	umask(mask);
	return mask;
}

// A child process that opens `fifo` for writing, writes `head`, then `body` over and over
// (forever when `endless`, else once); it ends when the reader goes away.
class FifoFeeder {
public:
	FifoFeeder(const std::string& fifo, const std::string& head, const std::string& body,
		bool endless)
	{
		// The writing happens in a child because opening a FIFO for writing blocks until somebody
		// opens it for reading, and the test itself has yet to start that reader.
		fPid = fork();
		if (fPid == 0) {
			int descriptor = open(fifo.c_str(), O_WRONLY);
			// The child leaves through _exit(), so it does not run the exit handlers or flush the
			// buffered output it inherited from the test process. When the reader has gone, a
			// write raises SIGPIPE, which by default ends the child, or else fails and leads here.
			if (descriptor < 0 || !WriteAll(descriptor, head))
				_exit(1);
			do {
				if (!WriteAll(descriptor, body))
					_exit(1);
			} while (endless);
			_exit(0);
		}
	}
	~FifoFeeder()
	{
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}

private:
	static bool WriteAll(int descriptor, const std::string& data)
	{
		// A write to a FIFO may take only part of the data, so the loop goes on from where the
		// last one stopped. Empty data counts as written without any call, which the cases with an
		// empty head need.
		for (size_t done = 0; done < data.size();) {
			ssize_t count = write(descriptor, data.data() + done, data.size() - done);
			if (count <= 0)
				return false;
			done += count;
		}
		return true;
	}

	pid_t fPid;
};

// Checks that the message begins with `start` and that the error output holds exactly one newline,
// so a second line from a library or a repeated message fails the test. The end of the line is not
// compared.
void expect_one_line(const test::ProcessResult& result, const std::string& start)
{
	EXPECT_EQ(result.err.rfind("addon-host: " + start, 0), 0u) << result.err;
	EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// ---- Runs ended by a signal ----

enum class Moment { kStarting, kReadingInput, kRunningAddOn, kWritingOutput };

struct SignalCase {
	const char* name;
	int signal;
	Moment moment;
};

// Each of the three signals is paired with each of the four moments. The names become part of the
// test names, so they must be unique and hold only letters and digits or underscores.
const SignalCase kSignalCases[] = {
	{"IntStarting", SIGINT, Moment::kStarting},
	{"IntReadingInput", SIGINT, Moment::kReadingInput},
	{"IntRunningAddOn", SIGINT, Moment::kRunningAddOn},
	{"IntWritingOutput", SIGINT, Moment::kWritingOutput},
	{"TermStarting", SIGTERM, Moment::kStarting},
	{"TermReadingInput", SIGTERM, Moment::kReadingInput},
	{"TermRunningAddOn", SIGTERM, Moment::kRunningAddOn},
	{"TermWritingOutput", SIGTERM, Moment::kWritingOutput},
	{"HupStarting", SIGHUP, Moment::kStarting},
	{"HupReadingInput", SIGHUP, Moment::kReadingInput},
	{"HupRunningAddOn", SIGHUP, Moment::kRunningAddOn},
	{"HupWritingOutput", SIGHUP, Moment::kWritingOutput},
};

// The files a process has open, as /proc shows them; empty once it has ended.
std::vector<std::string> open_files(int pid)
{
	std::string folder = "/proc/" + std::to_string(pid) + "/fd";
	std::vector<std::string> targets;
	for (const std::string& entry : test::folder_entries(folder)) {
		char target[PATH_MAX];
		// A descriptor may be closed between listing the folder and reading its link; readlink()
		// then fails and the entry is skipped. The result has no terminating zero, so its length
		// is passed on.
		ssize_t length = readlink((folder + "/" + entry).c_str(), target, sizeof(target));
		if (length > 0)
			targets.emplace_back(target, length);
	}
	return targets;
}

// Waits until `holds` is true of the process's open files; false if it ends first.
bool wait_for_files(int pid, const std::function<bool(const std::vector<std::string>&)>& holds)
{
	// Polls every 200 microseconds without a limit of its own. It ends when the condition holds or
	// when no open file is seen, which is taken to mean that the process has ended. A state that
	// lasts less than one pause can be missed.
	for (;;) {
		std::vector<std::string> files = open_files(pid);
		if (files.empty())
			return false;
		if (holds(files))
			return true;
		usleep(200);
	}
}

// Waits until the process runs addon-host (rather than the test's copy that starts it).
bool wait_for_program(int pid)
{
	// After the fork this link still names the test program and changes only when the child
	// executes addon-host. A signal sent before that would reach the copy of the test and not the
	// command.
	std::string exe = "/proc/" + std::to_string(pid) + "/exe";
	for (;;) {
		char target[PATH_MAX];
		ssize_t length = readlink(exe.c_str(), target, sizeof(target));
		if (length <= 0)
			return false;
		std::string program(target, length);
		// The 11 is the length of "/addon-host". Including the slash keeps a program whose name
		// merely ends in the same letters from matching.
		if (program.size() >= 11 && program.compare(program.size() - 11, 11, "/addon-host") == 0)
			return true;
		usleep(200);
	}
}

// A folder with a large input and an earlier output, and what they hold.
class SignalWorkspace {
public:
	SignalWorkspace()
	{
		test::write_file(fInput, LargeImage());
		test::write_file(fOutput, small_png());
		// The listing is taken after both files are written, so it describes the folder just as
		// the run finds it, and ExpectUnchanged() compares against it.
		fEntries = test::folder_entries(fFolder.Path());
	}

	std::vector<std::string> Arguments() const { return {"run", "contourer", fInput, fOutput}; }

	// Waits for the moment; false if the run ended before it.
	bool WaitFor(int pid, Moment moment) const
	{
		auto reads = [this](const std::vector<std::string>& files) {
			return std::count(files.begin(), files.end(), fInput) > 0;
		};
		// Counts any open file below the folder other than the input as output being written. It
		// does not look for the output's own name, since the data may go to a temporary file
		// first; Linux shows even a file without a name under the folder it was made in.
		auto writes = [this](const std::vector<std::string>& files) {
			return std::any_of(files.begin(), files.end(), [this](const std::string& file) {
				return file.rfind(fFolder.Path() + "/", 0) == 0 && file != fInput;
			});
		};
		switch (moment) {
			case Moment::kStarting:
				return wait_for_program(pid);
			case Moment::kReadingInput:
				return wait_for_files(pid, reads);
			case Moment::kRunningAddOn:
				// Before the input is opened neither file is open either, so the first wait is
				// needed to tell that state from the one wanted here: the input already closed and
				// the output not yet begun.
				return wait_for_files(pid, reads)
					&& wait_for_files(pid, [&](const std::vector<std::string>& files) {
						   return !reads(files) && !writes(files);
					   });
			case Moment::kWritingOutput:
				return wait_for_files(pid, writes);
		}
		return false;
	}

	size_t Entries() const { return test::folder_entries(fFolder.Path()).size(); }

	void ExpectUnchanged() const
	{
		EXPECT_EQ(test::folder_entries(fFolder.Path()), fEntries);
		// The comparisons are made inside EXPECT_TRUE so that a failure prints the short message
		// and not megabytes of image data. The earlier output is compared with a newly encoded
		// small image, which relies on the encoder giving the same bytes each time.
		EXPECT_TRUE(test::read_file(fInput) == LargeImage()) << "the input changed";
		EXPECT_TRUE(test::read_file(fOutput) == small_png()) << "the earlier output changed";
	}

private:
	// A large image with enough detail that reading, the edge detection and writing each
	// take a while.
	static const std::string& LargeImage()
	{
		// Made on first use and then shared by all the signal tests in this process, as encoding
		// so many pixels for each case would be slow.
		static const std::string image = [] {
			test::TempFolder folder;
			imageio::write_png(folder.File("large.png"),
				*test::make_bitmap(kLargeSide, kLargeSide, [](int32 x, int32 y) {
					// The unsigned casts let the products wrap around, where signed ones would
					// overflow. The low 4 bits then add 0 to 15 to red, and 5 higher bits add 0 to
					// 31 to green, so that neighbouring pixels differ.
					uint32 hash = ((uint32)x * 73856093u) ^ ((uint32)y * 19349663u);
					return test::argb(255, (x + (hash & 15)) & 0xFF, (y + (hash >> 8 & 31)) & 0xFF,
						(x ^ y) & 0xFF);
				}));
			return test::read_file(folder.File("large.png"));
		}();
		return image;
	}

	test::TempFolder fFolder;
	std::string fInput = fFolder.File("in.png");
	std::string fOutput = fFolder.File("out.png");
	std::vector<std::string> fEntries;
};

// GoogleTest finds this function by its name and the argument's type and uses it to show the
// parameter. Without it the parameter would be printed as raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os)
{
	*os << c.name;
}

class SignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, EndsWithTheSignalAndLeavesTheFolderAsItWas)
{
	const SignalCase& c = GetParam();
	SignalWorkspace workspace;
	test::AddonHostProcess process(workspace.Arguments());
	ASSERT_TRUE(workspace.WaitFor(process.Pid(), c.moment)) << "the run ended too soon";
	process.Signal(c.signal);
	test::ProcessResult result = process.Finish(kSignalRunSeconds);
	// A run ended by a signal is expected to give 128 plus the signal's number, so SIGINT, which
	// is 2, gives 130.
	EXPECT_EQ(result.status, 128 + c.signal) << result.err;
	workspace.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalTest, testing::ValuesIn(kSignalCases),
	[](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Tries it out, as support depends on the file system and not only on the kernel. The file made
// has no name, so closing it is enough to be rid of it.
bool can_make_unnamed_files(const std::string& folder)
{
	int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
	if (descriptor < 0)
		return false;
	close(descriptor);
	return true;
}

TEST(SignalTest, KillWhileWritingLeavesNothingWhereUnnamedFilesExist)
{
	SignalWorkspace workspace;
	test::TempFolder probe;
	if (!can_make_unnamed_files(probe.Path()))
		GTEST_SKIP() << "the temporary folder's file system cannot make unnamed files";
	test::AddonHostProcess process(workspace.Arguments());
	ASSERT_TRUE(workspace.WaitFor(process.Pid(), Moment::kWritingOutput));
	// SIGKILL cannot be caught, so the command has no chance to clean up. The folder can stay as
	// it was only because the kernel itself frees an unnamed file once its last descriptor is
	// closed.
	process.Signal(SIGKILL);
	EXPECT_EQ(process.Finish(kSignalRunSeconds).status, 128 + SIGKILL);
	workspace.ExpectUnchanged();
}

// The environment that keeps addon-host from making files without a name. The sanitizers'
// runtime must be the first library loaded, so there it is not used.
const std::vector<std::string> kNoUnnamedFiles = {"LD_PRELOAD=" NO_UNNAMED_FILES_LIBRARY};

TEST(SignalTest, RemovesTheNamedTemporaryFileWhereUnnamedFilesCannotBeMade)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "a preloaded library cannot come before the sanitizers' runtime";
	for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
		SignalWorkspace workspace;
		size_t before = workspace.Entries();
		test::AddonHostProcess process(workspace.Arguments(), 0, kNoUnnamedFiles);
		ASSERT_TRUE(workspace.WaitFor(process.Pid(), Moment::kWritingOutput));
		// Shows that the preloaded library had its effect: the folder holds three entries in place
		// of two. Without this check the test would also pass on a run that never made a named
		// file. It must come before the signal, which should lead to the file's removal.
		EXPECT_EQ(workspace.Entries(), before + 1) << "no named temporary file";
		process.Signal(signal);
		EXPECT_EQ(process.Finish(kSignalRunSeconds).status, 128 + signal);
		workspace.ExpectUnchanged();
	}
}

// ---- Outputs that are not regular files ----

struct Workspace {
	// The folder is declared first because the two paths are built from it. Only the input is
	// written; `output` is just a path until a test or the command creates something there.
	test::TempFolder folder;
	std::string input = folder.File("in.png");
	std::string output = folder.File("out.png");
	Workspace() { test::write_file(input, small_png()); }
	std::vector<std::string> Arguments() const { return {"run", "grayscale", input, output}; }
};

struct SpecialOutputCase {
	const char* name;
	// Makes the node at `path`; false when this machine does not allow it.
	std::function<bool(const std::string& path)> make;
	mode_t type;
	const char* kind;
};

const SpecialOutputCase kSpecialOutputs[] = {
	{"CharacterDevice",
		[](const std::string& path) {
			// Making a device node normally needs root, so for other users this fails and the case
			// is skipped.
			return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
		},
		S_IFCHR, "a character device"},
	{"Fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }, S_IFIFO,
		"a FIFO"},
	{"Socket",
		[](const std::string& path) {
			int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
			sockaddr_un address = {};
			address.sun_family = AF_UNIX;
			if (descriptor < 0 || path.size() >= sizeof(address.sun_path))
				return false;
			// copy() adds no terminating zero. It comes from the zeroed address, and the size
			// check above leaves room for at least one.
			path.copy(address.sun_path, path.size());
			bool bound =
				bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
			// Closing the socket does not remove its node from the file system, so the path still
			// names a socket when the command meets it.
			close(descriptor);
			return bound;
		},
		S_IFSOCK, "a socket"},
	{"Folder", [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }, S_IFDIR,
		"a folder"},
};

void PrintTo(const SpecialOutputCase& c, std::ostream* os)
{
	*os << c.name;
}

class SpecialOutputTest : public testing::TestWithParam<SpecialOutputCase> {};

TEST_P(SpecialOutputTest, IsRefusedAndLeftAsItWas)
{
	const SpecialOutputCase& c = GetParam();
	Workspace w;
	if (!c.make(w.output))
		GTEST_SKIP() << "cannot make " << c.kind << " here: " << std::strerror(errno);
	// The time limit matters most for the FIFO: opening one for writing would wait for a reader
	// that never comes.
	test::ProcessResult result = test::run_addon_host_limited(w.Arguments(), 0, kGuardSeconds);
	EXPECT_EQ(result.status, 4);
	expect_one_line(result,
		"cannot write " + w.output + ": it is " + c.kind + ", not a regular file");
	// The node must still be of its own type, so it was not replaced by a regular file, and the
	// listing below shows that no temporary file was left next to it.
	EXPECT_EQ(file_type(w.output), c.type);
	EXPECT_EQ(test::folder_entries(w.folder.Path()),
		(std::vector<std::string>{"in.png", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialOutputTest, testing::ValuesIn(kSpecialOutputs),
	[](const testing::TestParamInfo<SpecialOutputCase>& info) {
		return std::string(info.param.name);
	});

TEST(OutputFileTest, AnExistingOutputKeepsItsPermissionBitsAndANewOneFollowsTheUmask)
{
	// The 0 stands for no earlier output. The other two values differ from the 0644 that a new
	// file gets under the common umask of 022, so there a run that ignored the earlier bits would
	// be noticed.
	for (mode_t earlier : {0600, 0640, 0}) {
		Workspace w;
		if (earlier != 0) {
			test::write_file(w.output, "earlier");
			// Sets the bits explicitly, because those given when a file is created are reduced by
			// the umask and chmod() is not affected by it.
			chmod(w.output.c_str(), earlier);
		}
		EXPECT_EQ(test::run_addon_host(w.Arguments()).status, 0);
		mode_t expected = earlier != 0 ? earlier : 0666 & ~current_umask();
		EXPECT_EQ(permission_bits(w.output), expected) << std::oct << earlier;
		EXPECT_EQ(test::width_of(*imageio::read_png(w.output)), 8);
	}
}

TEST(OutputFileTest, ASymbolicLinkIsReplacedAndItsTargetLeftAlone)
{
	struct LinkCase {
		const char* what;
		std::function<void(const std::string& target)> make;
	};
	const LinkCase cases[] = {
		{"a file", [](const std::string& target) { test::write_file(target, "keep me"); }},
		{"a FIFO", [](const std::string& target) { mkfifo(target.c_str(), 0666); }},
		{"nothing", [](const std::string&) {}},
	};
	for (const LinkCase& c : cases) {
		Workspace w;
		std::string target = w.folder.File("target");
		c.make(target);
		// For the case with no target this is 0, and the same value afterwards shows that the
		// command did not create a file through the dangling link.
		mode_t type = file_type(target);
		ASSERT_EQ(symlink(target.c_str(), w.output.c_str()), 0);
		test::ProcessResult result = test::run_addon_host_limited(w.Arguments(), 0, kGuardSeconds);
		EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
		EXPECT_EQ(file_type(w.output), S_IFREG) << c.what;
		EXPECT_EQ(file_type(target), type) << c.what;
		if (type == S_IFREG) {
			EXPECT_EQ(test::read_file(target), "keep me");
		}
	}
}

// ---- Inputs that cannot be read, or not all at once ----

struct InputCase {
	const char* name;
	// Makes the input in the workspace and returns its path.
	std::function<std::string(Workspace&)> make;
	// The exit status expected of the command.
	int status;
	// The start of the message after "addon-host: " and the input's path.
	const char* message;
	// Whether the case needs the memory limit to run at all.
	bool needsMemoryLimit;
};

// Makes a file of the given size without writing any data: the extended part reads as zeros and
// takes up almost no disk space. A 3 GiB file is thus quick to make, yet far larger than the 512
// MiB memory limit.
std::string sparse_file(Workspace& w, off_t size)
{
	std::string path = w.folder.File("big.bin");
	int descriptor = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
	EXPECT_EQ(ftruncate(descriptor, size), 0);
	close(descriptor);
	return path;
}

// A `*` in a message stands for the input's path, which is known only once the case has made its
// file.
const InputCase kInputs[] = {
	{"DevZero", [](Workspace&) { return std::string("/dev/zero"); }, 4,
		"cannot read /dev/zero: it is a character device", false},
	{"Folder", [](Workspace& w) { return w.folder.Path(); }, 4, "cannot read *: it is a folder",
		false},
	{"HugeFileThatIsNotAPng", [](Workspace& w) { return sparse_file(w, off_t(3) << 30); }, 4,
		"*: not a PNG, JPEG, WebP, TIFF, GIF, HEIF, AVIF or JPEG XL file", false},
	{"HeaderOfAnImageBeyondTheMemoryLimit",
		[](Workspace& w) {
			// At four bytes a pixel, 16000 x 16000 needs 1,024,000,000 bytes, while the limit is
			// 536,870,912. The file itself stays tiny, so it is the size in the header that asks
			// for the memory.
			test::write_file(w.folder.File("wide.png"), header_and_start_of_data(16000));
			return w.folder.File("wide.png");
		},
		4, "*: out of memory while reading the image", true},
	{"ProgressiveJpegOfThousandsOfScans",
		[](Workspace& w) {
			// The 2500 copies go far beyond the 500 scans named in the expected message.
			test::write_file(w.folder.File("scans.jpg"), jpeg_of_many_scans(2500));
			return w.folder.File("scans.jpg");
		},
		4, "*: damaged JPEG file (more than 500 scans", false},
	{"TiffWithADirectoryBeyondAnyImage",
		[](Workspace& w) {
			// The header places the directory at byte 4,026,531,840 of a file that has only 8
			// bytes.
			std::string tiff = std::string("II*\0", 4) + little_endian(0xF0000000u, 4);
			test::write_file(w.folder.File("far.tif"), tiff);
			return w.folder.File("far.tif");
		},
		4, "*: damaged TIFF file (more data than an image of its size holds)", false},
};

void PrintTo(const InputCase& c, std::ostream* os)
{
	*os << c.name;
}

class InputTest : public testing::TestWithParam<InputCase> {};

TEST_P(InputTest, IsRefusedWithAMessage)
{
	const InputCase& c = GetParam();
	if (c.needsMemoryLimit && test::kSanitizerBuild)
		GTEST_SKIP() << "the sanitizers' shadow memory does not fit the memory limit";
	Workspace w;
	std::string input = c.make(w);
	std::string message = c.message;
	if (message.find('*') != std::string::npos)
		message.replace(message.find('*'), 1, input);
	test::ProcessResult result = test::run_addon_host_limited({"run", "grayscale", input, w.output},
		memory_limit(), kGuardSeconds);
	EXPECT_EQ(result.status, c.status);
	expect_one_line(result, message);
	EXPECT_FALSE(test::file_exists(w.output));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputTest, testing::ValuesIn(kInputs),
	[](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// Streams fed through a FIFO: a whole PNG is read like a file; endless ones are refused.
struct StreamCase {
	const char* name;
	// Head and body are functions so that the images are made when a case runs and not while the
	// table is set up at program start.
	std::function<std::string()> head;
	std::function<std::string()> body;
	bool endless;
	int status;
	const char* message;  // after "addon-host: " and the input's path
};

// A small PNG without its IEND chunk, so that more chunks can follow its image data.
std::string small_png_without_end()
{
	std::string png = small_png();
	// The IEND chunk has no data, so it takes 12 bytes: 4 of length, 4 of type and 4 of CRC.
	return png.substr(0, png.size() - 12);
}

// The head is sent once and the body once or without end. Cases with status 0 expect the image to
// be read and whatever follows it to be left alone. In the endless comments the length field FF
// FF, 65535, counts its own two bytes, so 0xFFFD bytes of text follow.
const StreamCase kStreams[] = {
	{"WholePng", [] { return std::string(); }, small_png, false, 0, ""},
	{"EndlessZeros", [] { return std::string(); }, [] { return std::string(1 << 16, '\0'); }, true,
		4, ": not a PNG, JPEG, WebP, TIFF, GIF, HEIF, AVIF or JPEG XL file"},
	{"EndlessChunksBeforeTheImageData",
		[] { return small_png().substr(0, kSignatureAndHeaderBytes); },
		[] { return chunk("tEXt", "Comment\0" + std::string(4000, 'x')); }, true, 4,
		": damaged PNG file (more data than an image of its size holds)"},
	{"EndlessChunksAfterTheImageData", small_png_without_end,
		[] { return chunk("tEXt", "Comment\0" + std::string(4000, 'x')); }, true, 4,
		": damaged PNG file (more data than an image of its size holds)"},
	{"EndlessImageData", small_png_without_end,
		[] { return chunk("IDAT", std::string(4000, 'x')); }, true, 4, ": damaged PNG file ("},
	{"WholeJpeg", [] { return std::string(); },
		[] { return small_image(imageio::ImageFormat::kJpeg); }, false, 0, ""},
	{"JpegGoingOnInZeros",
		[] {
			// Without its last two bytes, the end-of-image marker, the JPEG has no end at which a
			// reader could stop, so it runs on into the zeros.
			std::string jpeg = small_image(imageio::ImageFormat::kJpeg);
			return jpeg.substr(0, jpeg.size() - 2);
		},
		[] { return std::string(1 << 16, '\0'); }, true, 4,
		": damaged JPEG file (more data than an image of its size holds)"},
	{"JpegOfEndlessComments", [] { return std::string("\xFF\xD8"); },
		[] { return std::string("\xFF\xFE\xFF\xFF", 4) + std::string(0xFFFD, 'c'); }, true, 4,
		": damaged JPEG file (more data than an image of its size holds)"},
	{"WebpWithEndlessDataAfterIt", [] { return small_image(imageio::ImageFormat::kWebp); },
		[] { return std::string(1 << 16, '\0'); }, true, 0, ""},
	{"WebpSaidToHoldGigabytes",
		[] {
			// Bytes 4 to 7 of a WebP file hold the size it claims. Here they say 4,294,967,040
			// bytes, nearly 4 GiB.
			std::string webp = small_image(imageio::ImageFormat::kWebp);
			return webp.replace(4, 4, little_endian(0xFFFFFF00u, 4));
		},
		[] { return std::string(1 << 16, '\0'); }, true, 4,
		": damaged WebP file (more data than an image of its size holds)"},
	{"TiffWithEndlessDataAfterIt", small_tiff, [] { return std::string(1 << 16, '\0'); }, true, 0,
		""},
	{"TiffWithItsDirectoryBeyondAnyImage",
		[] { return std::string("II*\0", 4) + little_endian(0xF0000000u, 4); },
		[] { return std::string(1 << 16, '\0'); }, true, 4,
		": damaged TIFF file (more data than an image of its size holds)"},
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
	*os << c.name;
}

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, IsReadFromAFifoWithinTheMemoryLimit)
{
	const StreamCase& c = GetParam();
	Workspace w;
	std::string fifo = w.folder.File("stream.png");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// The FIFO has to exist before the feeder opens it, and the feeder has to be running before
	// the command, which would otherwise find no writer. The feeder is stopped when the test's
	// scope ends, so an endless one does not outlive it.
	FifoFeeder feeder(fifo, c.head(), c.body(), c.endless);
	test::ProcessResult result = test::run_addon_host_limited({"run", "grayscale", fifo, w.output},
		memory_limit(), kGuardSeconds);
	EXPECT_EQ(result.status, c.status) << result.err;
	// Each stream that is accepted carries an image 8 pixels wide, so one check fits them all.
	if (c.status == 0)
		EXPECT_EQ(test::width_of(*imageio::read_png(w.output)), 8);
	else
		expect_one_line(result, fifo + c.message);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest, testing::ValuesIn(kStreams),
	[](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A 1-bit TIFF of 8192 x 8192 pixels in a few kilobytes: read within 1.75 times its decoded
// size (256 MiB), strip by strip, not through a second copy of the whole picture.
TEST(HugeSideTest, OneBitTiffIsReadWithinLessThanTwiceItsDecodedSize)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "the sanitizers' shadow memory does not fit the memory limit";
	Workspace w;
	std::string input = w.folder.File("fax.tif");
	TIFF* tiff = TIFFOpen(input.c_str(), "w");
	ASSERT_NE(tiff, nullptr);
	const uint32 side = 8192;
	TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
	TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
	TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
	TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
	TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
	TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
	TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
	// One bit a pixel makes 8192 / 8 = 1024 bytes a row. Zero bits are white under the photometric
	// value set above, and rows that are all alike shrink to almost nothing in Group 4 coding.
	std::vector<uint8> row(side / 8, 0);
	for (uint32 y = 0; y < side; y++)
		ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
	// Closing writes out the remaining data and the directory, so it must come before the file is
	// measured and read.
	TIFFClose(tiff);
	ASSERT_LT(test::read_file(input).size(), 64u * 1024);
	// 8192 * 8192 * 4 is 256 MiB. A quarter of it times seven gives a limit of 448 MiB, while two
	// whole decoded copies would need 512.
	size_t decoded = (size_t)side * side * 4;
	test::ProcessResult result = test::run_addon_host_limited({"run", "grayscale", input, w.output},
		decoded / 4 * 7, kGuardSeconds);
	EXPECT_EQ(result.status, 0) << result.err;
}

// ---- Damaged inputs that are read as far as they go ----

struct DamageCase {
	const char* name;
	const char* extension;
	std::function<std::string()> make;
	const char* line;  // after "addon-host: " and the input's path
};

const DamageCase kDamage[] = {
	{"TruncatedJpeg", ".jpg",
		[] {
			// An image of side 64, cut to three fifths of its bytes.
			std::string jpeg = small_image(imageio::ImageFormat::kJpeg, 64);
			return jpeg.substr(0, jpeg.size() * 3 / 5);
		},
		": damaged JPEG data (Premature end of JPEG file); the picture may be incomplete"},
	{"TruncatedTiff", ".tif",
		[] {
			std::string tiff = small_tiff();
			// Leaves 314 - 48 - 13 = 253 bytes. The pixels start at 186, so 67 remain: four whole
			// strips of 16 and 3 bytes of the fifth. The last three strips are gone altogether,
			// which gives the 4 of 8 in the message.
			return tiff.substr(0, tiff.size() - 3 * 16 - 13);
		},
		": damaged TIFF data: 4 of 8 strips cannot be read whole ("},
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
	*os << c.name;
}

class DamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, GivesOneLineAndIsWrittenUnlessWarningsFail)
{
	const DamageCase& c = GetParam();
	Workspace w;
	std::string input = w.folder.File(std::string("damaged") + c.extension);
	test::write_file(input, c.make());
	test::ProcessResult result = test::run_addon_host_limited({"run", "grayscale", input, w.output},
		memory_limit(), kGuardSeconds);
	EXPECT_EQ(result.status, 0) << result.err;
	expect_one_line(result, input + c.line);
	EXPECT_TRUE(test::file_exists(w.output));

	// The second run gets an output name of its own, because the first has already left a file at
	// w.output and its presence would say nothing about this run.
	std::string refused = w.folder.File("refused.png");
	result = test::run_addon_host_limited({"run", "grayscale", input, refused, "--fail-on-warning"},
		memory_limit(), kGuardSeconds);
	EXPECT_EQ(result.status, 4);
	expect_one_line(result, input + c.line);
	EXPECT_NE(result.err.find("(--fail-on-warning)"), std::string::npos) << result.err;
	EXPECT_FALSE(test::file_exists(refused));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamageTest, testing::ValuesIn(kDamage),
	[](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// ---- A full disk ----

// A tiny file system mounted on a folder of its own for the test's life, where the machine
// allows it.
class TinyDisk {
public:
	TinyDisk() : fPath(fFolder.File("disk"))
	{
		mkdir(fPath.c_str(), 0755);
		// Only root tries the mount, and even root may be refused, for example in a container. In
		// both cases Mounted() is false and the test is skipped.
		fMounted = geteuid() == 0 && mount("tmpfs", fPath.c_str(), "tmpfs", 0, "size=64k") == 0;
	}
	~TinyDisk()
	{
		// This body runs before the members are destroyed, so the file system is unmounted before
		// fFolder, which holds its mount point, goes away.
		if (fMounted)
			umount(fPath.c_str());
	}
	bool Mounted() const { return fMounted; }
	const std::string& Path() const { return fPath; }

private:
	// Declared before fPath, which the constructor builds from it.
	test::TempFolder fFolder;
	std::string fPath;
	bool fMounted = false;
};

TEST(OutputFileTest, AFullDiskIsNamedAndLeavesNothingThere)
{
	TinyDisk disk;
	if (!disk.Mounted())
		GTEST_SKIP() << "cannot mount a small file system here (needs root)";
	Workspace w;
	// Noise does not compress: its PNG is several times the disk's size.
	imageio::write_png(w.input, *test::make_bitmap(300, 300, [](int32 x, int32 y) {
		// The last multiplication spreads the differences into the high bits, and the top 24 of
		// them become the colour. That is 300 * 300 * 3 = 270,000 bytes of noise against a disk of
		// 65,536.
		uint32 hash = ((uint32)x * 73856093u) ^ ((uint32)y * 19349663u);
		hash *= 2654435761u;
		return 0xFF000000 | (hash >> 8);
	}));
	std::string output = disk.Path() + "/out.png";
	// Starts with one empty environment, the ordinary run. The second entry makes the command use
	// a named temporary file, so both ways of writing meet the full disk.
	std::vector<std::vector<std::string>> environments = {{}};
	if (!test::kSanitizerBuild)
		environments.push_back(kNoUnnamedFiles);
	for (const std::vector<std::string>& environment : environments) {
		test::ProcessResult result =
			test::run_addon_host_limited({"run", "grayscale", w.input, output}, 0, kGuardSeconds,
				environment);
		EXPECT_EQ(result.status, 4);
		expect_one_line(result, "cannot write " + output + ": No space left on device");
		// Checked after each run, so the second one also starts from an empty disk.
		EXPECT_TRUE(test::folder_entries(disk.Path()).empty());
	}
}

TEST(OutputFileTest, ANamedTemporaryFileIsRenamedIntoPlace)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "a preloaded library cannot come before the sanitizers' runtime";
	Workspace w;
	test::write_file(w.output, "earlier");
	// The renamed file is a new one, so these bits reach the final output only if the command
	// carries them over from the earlier file.
	chmod(w.output.c_str(), 0640);
	test::ProcessResult result =
		test::run_addon_host_limited(w.Arguments(), 0, kGuardSeconds, kNoUnnamedFiles);
	EXPECT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(test::width_of(*imageio::read_png(w.output)), 8);
	EXPECT_EQ(permission_bits(w.output), 0640u);
	// Only the input and the output remain, so the temporary name is gone after the rename.
	EXPECT_EQ(test::folder_entries(w.folder.Path()),
		(std::vector<std::string>{"in.png", "out.png"}));
}

}  // namespace
