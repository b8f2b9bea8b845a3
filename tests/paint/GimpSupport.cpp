/*
 * Runs Scheme scripts in a console GIMP: the shared helpers and the caller's script go into one
 * file in the profile, GIMP loads it in batch mode, and what the script noted is picked out of the
 * standard error. Programs that must outlive a call are started with their output sent to files,
 * which can be read while they run. For these a process id above 0 means a child still to be
 * reaped, and the destructors kill and reap it. The picture functions at the end work on bitmaps
 * as rows of 32-bit words.
 */
#include "GimpSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

namespace {

// "plug-ins" has to be among these, because the constructor makes its link inside that folder.
const char* const kDataFolders[] = {"brushes", "gradients", "patterns", "palettes", "plug-ins"};

// Changes the test process's own environment and puts nothing back, so a name set for one run
// keeps its value in later runs until it is set again.
void set_environment(const std::vector<std::string>& environment)
{
	for (const std::string& entry : environment) {
		// Only the first '=' divides name from value, so "A=b=c" gives A the value "b=c".
		size_t equals = entry.find('=');
		setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
	}
}

}  // namespace

GimpProfile::GimpProfile()
{
	for (const char* folder : kDataFolders)
		mkdir(fFolder.File(folder).c_str(), 0755);
	write_file(fFolder.File("gimprc"), "");
	// A failed link is recorded with ADD_FAILURE, since the ASSERT macros return from the function
	// and cannot be used in a constructor; the object is still made.
	if (symlink(GIMP_PLUG_IN_FOLDER, fFolder.File("plug-ins/addon-host-gimp").c_str()) != 0)
		ADD_FAILURE() << "cannot link the plug-in into " << fFolder.Path();
}

ProcessResult run_gimp_script(const GimpProfile& profile, const std::string& script,
	const std::vector<std::string>& environment)
{
	// The path goes into a Scheme string unescaped below, so it must hold no quote or backslash.
	std::string path = profile.File("script.scm");
	write_file(path, std::string(kSchemeHelpers) + script);
	// The profile comes first, so an entry of the caller's for the same name wins.
	set_environment({"GIMP2_DIRECTORY=" + profile.Path()});
	set_environment(environment);
	// The batch commands run in order: the script is loaded, then the second command ends GIMP,
	// which would otherwise stay running. -i, -d and -f leave out the interface, the brushes and
	// other data, and the fonts.
	return run_program(GIMP_CONSOLE,
		{"-i", "-d", "-f", "-b", "(load \"" + path + "\")", "-b", "(gimp-quit 0)"});
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part)
{
	std::vector<std::string> found;
	std::istringstream stream(text);
	std::string line;
	while (std::getline(stream, line)) {
		if (line.find(part) != std::string::npos)
			found.push_back(line);
	}
	return found;
}

std::vector<std::string> script_notes(const ProcessResult& result)
{
	// Must match the "note " that the Scheme helper puts before its text: from "script-fu-Warning:
	// note ok" the text "ok" is kept.
	const std::string kMark = "script-fu-Warning: note ";
	std::vector<std::string> notes;
	for (const std::string& line : lines_with(result.err, kMark))
		notes.push_back(line.substr(line.find(kMark) + kMark.size()));
	return notes;
}

namespace {

const std::chrono::milliseconds kPoll(50);

void end_process(int pid)
{
	// kill() takes 0 and negative ids as process groups or as every process it may signal, so an
	// id of no child must stop here.
	if (pid <= 0)
		return;
	kill(pid, SIGKILL);
	// SIGKILL cannot be caught, so this wait ends soon; it reaps the child, which would otherwise
	// stay as a zombie.
	waitpid(pid, nullptr, 0);
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::string& program,
	const std::vector<std::string>& arguments)
{
	fPid = start_program("", program, arguments, fStreams.File("out"), fStreams.File("err"));
	if (fPid < 0)
		ADD_FAILURE() << "cannot start " << program;
}

BackgroundProgram::~BackgroundProgram()
{
	// Runs before fStreams is destroyed, so the program has ended before the folder of its output
	// goes. After Finish the id is -1 and nothing is done.
	end_process(fPid);
}

ProcessResult BackgroundProgram::Finish(int seconds)
{
	ProcessResult result;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	int status = 0;
	// Polls with WNOHANG, since a blocking waitpid could not keep the deadline. A program that
	// never started skips the loop.
	while (fPid > 0) {
		pid_t ended = waitpid(fPid, &status, WNOHANG);
		if (ended == fPid) {
			// Forgotten once reaped: the system may give the number to another process, which the
			// destructor would then kill.
			fPid = -1;
			// As in a shell: exit code 3 gives 3, and an end by signal 11 gives 128 + 11 = 139.
			result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			break;
		}
		if (std::chrono::steady_clock::now() > deadline) {
			ADD_FAILURE() << "the program did not end within " << seconds << " seconds";
			end_process(fPid);
			fPid = -1;
			break;
		}
		std::this_thread::sleep_for(kPoll);
	}
	result.out = read_file(fStreams.File("out"));
	result.err = read_file(fStreams.File("err"));
	return result;
}

std::string BackgroundProgram::Errors() const
{
	return read_file(fStreams.File("err"));
}

std::string BackgroundProgram::Output() const
{
	return read_file(fStreams.File("out"));
}

VirtualDisplay::VirtualDisplay(int width, int height)
{
	// Xvfb picks a free display and writes its number on standard output (-displayfd 1).
	TempFolder streams;
	fPid = start_program("", XVFB_PROGRAM,
		{"-displayfd", "1", "-screen", "0",
			std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
		streams.File("out"), streams.File("err"));
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (fPid > 0 && std::chrono::steady_clock::now() < deadline) {
		std::string number = read_file(streams.File("out"));
		// The line end shows that the whole number is there; without it "9" could be the first
		// half of "99". "99" and a line end become ":99".
		if (!number.empty() && number.back() == '\n') {
			number.pop_back();
			fName = ":" + number;
			return;
		}
		std::this_thread::sleep_for(kPoll);
	}
	ADD_FAILURE() << "Xvfb did not start: " << read_file(streams.File("err"));
}

VirtualDisplay::~VirtualDisplay()
{
	end_process(fPid);
}

bool find_picture(const BBitmap& whole, const BBitmap& part, int32* x, int32* y)
{
	int32 wholeWidth = width_of(whole), wholeHeight = height_of(whole);
	int32 width = width_of(part), height = height_of(part);
	std::vector<uint32> big = words_of(whole), small = words_of(part);
	// Tries each place row by row from the top left, so the first match wins. For 10 rows and a
	// part of 4, top runs from 0 to 6; a part larger than the whole is never tried. When nothing
	// matches, x and y stay unset.
	for (int32 top = 0; top + height <= wholeHeight; top++) {
		for (int32 left = 0; left + width <= wholeWidth; left++) {
			bool same = true;
			for (int32 row = 0; row < height && same; row++) {
				same = std::equal(&small[(size_t)row * width], &small[(size_t)row * width] + width,
					&big[(size_t)(top + row) * wholeWidth + left]);
			}
			if (same) {
				*x = left;
				*y = top;
				return true;
			}
		}
	}
	return false;
}

std::vector<uint32> colour_words(const BBitmap& bitmap, bool alpha)
{
	std::vector<uint32> words = words_of(bitmap);
	// Sets every alpha to 255 so that it cannot make a difference: 0x00336699 and 0xFF336699 both
	// become 0xFF336699.
	if (!alpha) {
		for (uint32& word : words)
			word |= 0xFF000000;
	}
	return words;
}

// Handler 1 sends messages to the console, where script_notes finds them. Antialiasing and
// feathering are off so that a selection takes a pixel wholly or not at all. The fixed plasma seed
// 7 makes the same picture each time. save-mask doubles the base type to get the layer type
// without alpha (gray, 1, gives 2), fills the whole mask black, then fills white, which the
// selection limits. In run-procedure the name is looked up inside the catch, so an unknown
// procedure notes "failed" like one that raises an error, and the script goes on.
const char* const kSchemeHelpers = R"scheme(
(gimp-message-set-handler 1)
(gimp-context-set-antialias FALSE)
(gimp-context-set-feather FALSE)
(define (note text) (gimp-message (string-append "note " text)))

(define (make-image kind)
  (let* ((image (car (gimp-image-new 56 44 RGB)))
         (alpha (equal? kind "rgba"))
         (layer (car (gimp-layer-new image 40 30 (if alpha RGBA-IMAGE RGB-IMAGE) "layer" 100
                                     LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image layer 0 0)
    (gimp-layer-set-offsets layer 5 7)
    (plug-in-plasma RUN-NONINTERACTIVE image layer 7 2.0)
    (if alpha
        (begin
          (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 30 10 12 20)
          (gimp-drawable-edit-clear layer)
          (gimp-selection-none image)))
    (if (equal? kind "gray") (gimp-image-convert-grayscale image))
    (if (equal? kind "u16") (gimp-image-convert-precision image PRECISION-U16-GAMMA))
    (if (equal? kind "float") (gimp-image-convert-precision image PRECISION-FLOAT-GAMMA))
    (if (equal? kind "indexed") (gimp-image-convert-indexed image CONVERT-DITHER-NONE
                                  CONVERT-PALETTE-GENERATE 16 FALSE FALSE ""))
    (list image layer)))

(define (select-area image shape)
  (cond ((equal? shape "rectangle")
         (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 12 14 21 13))
        ((equal? shape "polygon")
         (gimp-image-select-polygon image CHANNEL-OP-REPLACE 10
                                    #(8.0 9.0 41.0 12.0 31.0 35.0 13.0 29.0 20.0 20.0)))
        (else (gimp-selection-none image))))

(define (save image drawable path)
  (file-png-save2 RUN-NONINTERACTIVE image drawable path path 0 9 0 0 0 0 0 0 1))

(define (save-mask image layer path)
  (let* ((type (* 2 (car (gimp-image-base-type image))))
         (mask (car (gimp-layer-new image (car (gimp-drawable-width layer))
                                    (car (gimp-drawable-height layer)) type "mask" 100
                                    LAYER-MODE-NORMAL)))
         (offsets (gimp-drawable-offsets layer)))
    (gimp-image-insert-layer image mask 0 0)
    (gimp-layer-set-offsets mask (car offsets) (cadr offsets))
    (gimp-context-set-foreground '(0 0 0))
    (gimp-drawable-fill mask FILL-FOREGROUND)
    (gimp-drawable-edit-fill mask FILL-WHITE)
    (save image mask path)
    (gimp-image-remove-layer image mask)))

(define (duplicate-of made)
  (let ((image (car (gimp-image-duplicate (car made)))))
    (list image (car (gimp-image-get-active-layer image)))))

(define (run-procedure procedure mode image layer settings clicks)
  (note (if (catch #f (begin ((eval (string->symbol procedure)) mode image layer settings clicks)
                             #t))
            "ok" "failed")))
)scheme";

}  // namespace test
