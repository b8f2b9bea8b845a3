// Running GIMP headless for the paint tests: a private profile whose plug-ins folder links to
// the built plug-in, Script-Fu run in gimp-console, and the Scheme helpers the scripts share.
#ifndef TESTS_PAINT_GIMP_SUPPORT_H
#define TESTS_PAINT_GIMP_SUPPORT_H

#include <TestCommon.h>

#include <Bitmap.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

// A fresh GIMP profile folder (GIMP2_DIRECTORY): an empty gimprc, the data folders GIMP
// writes to, and plug-ins/addon-host-gimp linked to the build's plug-in folder.
class GimpProfile {
public:
	GimpProfile();
	const std::string& Path() const { return fFolder.Path(); }
	std::string File(const std::string& name) const { return fFolder.File(name); }

private:
	TempFolder fFolder;
};

// Runs `script` (Scheme, loaded from a file in the profile) in gimp-console with the profile
// and `environment` ("NAME=value") added, then quits GIMP.
ProcessResult run_gimp_script(const GimpProfile& profile, const std::string& script,
	const std::vector<std::string>& environment = {});

// What the script said with (note "..."): the texts in order.
std::vector<std::string> script_notes(const ProcessResult& result);

// The lines of `text` that hold `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part);

// Scheme for the scripts: (note TEXT); (make-image KIND) for "rgb", "rgba", "gray", "u16",
// "float" and "indexed", a 56 x 44 image holding one 40 x 30 plasma layer at offsets 5, 7,
// returning (image layer); (duplicate-of MADE), a copy of what make-image made;
// (select-area IMAGE SHAPE) for "none", "rectangle" and "polygon"; (save IMAGE DRAWABLE PATH)
// as PNG with the colour of transparent pixels; (save-mask IMAGE LAYER PATH), the selection
// over the layer, white where selected; and (run-procedure PROC MODE IMAGE LAYER SETTINGS
// CLICKS), which notes "ok" or "failed".
extern const char* const kSchemeHelpers;

// A program started in the background, its output kept in files; killed if it still runs when
// the object goes.
class BackgroundProgram {
public:
	BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments);
	~BackgroundProgram();
	BackgroundProgram(const BackgroundProgram&) = delete;
	BackgroundProgram& operator=(const BackgroundProgram&) = delete;

	// Waits at most `seconds` for the end; a program that takes longer is killed and fails the
	// test.
	ProcessResult Finish(int seconds);
	// Its standard error and its standard output so far.
	std::string Errors() const;
	std::string Output() const;

private:
	TempFolder fStreams;
	int fPid = -1;
};

// Xvfb on a display number of its own choosing, of width x height at 24 bits; ended with the
// object.
class VirtualDisplay {
public:
	VirtualDisplay(int width, int height);
	~VirtualDisplay();
	VirtualDisplay(const VirtualDisplay&) = delete;
	VirtualDisplay& operator=(const VirtualDisplay&) = delete;

	// ":N", or empty when Xvfb did not start.
	const std::string& Name() const { return fName; }

private:
	int fPid = -1;
	std::string fName;
};

// Where `part` lies in `whole`, pixel for pixel; false when nowhere.
bool find_picture(const BBitmap& whole, const BBitmap& part, int32* x, int32* y);

// The colour words of a 32-bit bitmap, alpha left out when `alpha` is false.
std::vector<uint32> colour_words(const BBitmap& bitmap, bool alpha);

}  // namespace test

#endif
