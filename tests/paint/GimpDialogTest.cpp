// The plug-in's dialog in GIMP under Xvfb, worked with xdotool as a user works it: it opens in
// interactive mode showing the layer, a changed setting or a click on the preview shows the
// preview `addon-host run --preview` makes with the same setting or click (found pixel for
// pixel in a screenshot), OK writes what the preview showed and one undo takes it back, Reset
// shows the layer again, Cancel leaves the layer as it was.
// The screenshots stay in the build folder.
#include "GimpSupport.h"

#include <PngFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace test {
namespace {

const int kLayerWidth = 120;
const int kLayerHeight = 90;
const int kWaitSeconds = 60;

// A GIMP with its own display and profile, running `procedure` interactively on a plasma layer
// saved first as in.png; once the dialog closes the layer is saved as out.png, and once the
// test says go, again as undone.png; then GIMP quits.
class DialogRun {
public:
	DialogRun(int screenWidth, int screenHeight, const std::string& procedure)
		: fDisplay(screenWidth, screenHeight)
	{
		setenv("DISPLAY", fDisplay.Name().c_str(), 1);
		setenv("GIMP2_DIRECTORY", fProfile.Path().c_str(), 1);
		std::string width = std::to_string(kLayerWidth), height = std::to_string(kLayerHeight);
		std::string script = std::string(kSchemeHelpers) + "(let* ((image (car (gimp-image-new "
			+ width + " " + height + " RGB)))\n" + "       (layer (car (gimp-layer-new image "
			+ width + " " + height + " RGB-IMAGE \"layer\" 100 LAYER-MODE-NORMAL))))\n"
			+ "  (gimp-image-insert-layer image layer 0 0)\n"
			+ "  (plug-in-plasma RUN-NONINTERACTIVE image layer 7 2.0)\n" + "  (save image layer \""
			+ In() + "\")\n" + "  (gimp-display-new image)\n" + "  (gimp-displays-flush)\n"
			+ "  (run-procedure \"" + procedure + "\" RUN-INTERACTIVE image layer \"\" \"\")\n"
			+ "  (save image layer \"" + Out() + "\")\n"
			+ "  (note \"saved\")\n"
			// The test's go, a file, before the layer is saved once more as undone.png.
			+ "  (let wait () (if (= 0 (car (file-glob \"" + Go() + "\" 0))) (wait)))\n"
			+ "  (save image layer \"" + Undone() + "\"))\n";
		write_file(fProfile.File("dialog.scm"), script);
		fGimp = std::make_unique<BackgroundProgram>(GIMP_PROGRAM,
			std::vector<std::string>{"-n", "-d", "-f", "-s", "-b",
				"(load \"" + fProfile.File("dialog.scm") + "\")", "-b", "(gimp-quit 1)"});
	}

	std::string In() const { return fProfile.File("in.png"); }
	std::string Out() const { return fProfile.File("out.png"); }
	std::string Undone() const { return fProfile.File("undone.png"); }
	std::string Go() const { return fProfile.File("go"); }

	// Waits until GIMP or a plug-in has written `text` on the standard error, or with
	// `output` on the standard output, at most kWaitSeconds.
	bool WaitForText(const std::string& text, bool output = false)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
		while (std::chrono::steady_clock::now() < deadline) {
			std::string written = output ? fGimp->Output() : fGimp->Errors();
			if (written.find(text) != std::string::npos)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return false;
	}
	// Waits until the script has noted `text`, at most kWaitSeconds.
	bool WaitForNote(const std::string& text) { return WaitForText("note " + text); }
	// What GIMP and its plug-ins have written on the standard output so far.
	std::string Output() const { return fGimp->Output(); }
	std::string File(const std::string& name) const { return fProfile.File(name); }

	// Waits for the window titled `title`; its id, or empty.
	std::string Window(const std::string& title)
	{
		ProcessResult found = run_program(TIMEOUT_PROGRAM,
			{std::to_string(kWaitSeconds), XDOTOOL_PROGRAM, "search", "--sync", "--onlyvisible",
				"--name", title});
		return found.out.substr(0, found.out.find('\n'));
	}

	void Xdotool(const std::vector<std::string>& arguments)
	{
		ProcessResult done = run_program(XDOTOOL_PROGRAM, arguments);
		EXPECT_EQ(done.status, 0) << done.err;
	}

	std::unique_ptr<BBitmap> Screenshot(const std::string& path)
	{
		ProcessResult shot =
			run_program(IMPORT_PROGRAM, {"-display", fDisplay.Name(), "-window", "root", path});
		if (shot.status != 0)
			return nullptr;
		return imageio::read_png(path);
	}

	// Takes screenshots until one shows `picture`, at most kWaitSeconds; keeps the last at
	// `path`. Sets where it lies.
	bool WaitForPicture(const BBitmap& picture, const std::string& path, int32* x, int32* y)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
		while (std::chrono::steady_clock::now() < deadline) {
			std::unique_ptr<BBitmap> shot = Screenshot(path);
			if (shot != nullptr && find_picture(*shot, picture, x, y))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(200));
		}
		return false;
	}

	// Takes screenshots until one differs from `shown`, at most kWaitSeconds; keeps the last at
	// `path`.
	bool WaitForChange(const BBitmap& shown, const std::string& path)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
		while (std::chrono::steady_clock::now() < deadline) {
			std::unique_ptr<BBitmap> shot = Screenshot(path);
			if (shot != nullptr && words_of(*shot) != words_of(shown))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(200));
		}
		return false;
	}

	ProcessResult Finish() { return fGimp->Finish(kWaitSeconds * 2); }

private:
	VirtualDisplay fDisplay;
	GimpProfile fProfile;
	std::unique_ptr<BackgroundProgram> fGimp;
};

std::string artefact(const std::string& name)
{
	mkdir(ARTEFACT_FOLDER, 0755);
	return std::string(ARTEFACT_FOLDER) + "/" + name;
}

std::unique_ptr<BBitmap> command_result(const std::vector<std::string>& arguments,
	const std::string& output)
{
	ProcessResult run = run_addon_host(arguments);
	EXPECT_EQ(run.status, 0) << run.err;
	return imageio::read_png(output);
}

#define SKIP_WITHOUT_DISPLAY_TOOLS()                                                               \
	if (std::string(DIALOG_TOOLS_MISSING) != "")                                                   \
	GTEST_SKIP() << "skipped for want of " DIALOG_TOOLS_MISSING

TEST(Dialog, ShowsTheSettingsPreviewAndOkWritesIt)
{
	SKIP_WITHOUT_DISPLAY_TOOLS();
	DialogRun run(1280, 800, "plug-in-addon-host-dedotter");
	std::string window = run.Window("Dedotter");
	ASSERT_FALSE(window.empty()) << run.Finish().err;
	// The image's window, found while GIMP is idle: once the dialog is closed the script waits
	// for the test's go by asking GIMP without a pause.
	std::string image = run.Window("Untitled");
	ASSERT_FALSE(image.empty()) << run.Finish().err;
	int32 x, y;
	ASSERT_TRUE(run.WaitForPicture(*imageio::read_png(run.In()),
		artefact("gimp-dialog-1280x800.png"), &x, &y))
		<< "the dialog does not show the layer";

	std::string preview = run.File("preview.png"), result = run.File("result.png");
	auto expectedPreview =
		command_result({"run", "dedotter", run.In(), preview, "--set", "Block Size=9", "--preview"},
			preview);
	auto expected =
		command_result({"run", "dedotter", run.In(), result, "--set", "Block Size=9"}, result);
	// The first control has the focus, its text selected.
	run.Xdotool({"windowfocus", "--sync", window});
	run.Xdotool({"type", "9"});
	run.Xdotool({"key", "Tab"});
	EXPECT_TRUE(
		run.WaitForPicture(*expectedPreview, artefact("gimp-dialog-1280x800-changed.png"), &x, &y))
		<< "the preview does not show Block Size 9";
	run.Xdotool({"windowfocus", "--sync", window});
	run.Xdotool({"key", "alt+o"});
	// One Ctrl+Z in the image's window takes the whole run back.
	ASSERT_TRUE(run.WaitForNote("saved"));
	run.Xdotool({"windowfocus", "--sync", image});
	std::unique_ptr<BBitmap> before = run.Screenshot(run.File("before-undo.png"));
	ASSERT_NE(before, nullptr);
	run.Xdotool({"key", "ctrl+z"});
	// The canvas redrawn after the key: GIMP has taken it.
	EXPECT_TRUE(run.WaitForChange(*before, artefact("gimp-undone.png")));
	write_file(run.Go(), "");
	ProcessResult gimp = run.Finish();
	EXPECT_EQ(script_notes(gimp), (std::vector<std::string>{"ok", "saved"})) << gimp.err;
	EXPECT_EQ(words_of(*imageio::read_png(run.Undone())), words_of(*imageio::read_png(run.In())))
		<< "one undo does not restore the layer";
	auto written = imageio::read_png(run.Out());
	EXPECT_EQ(words_of(*written), words_of(*expected));
	EXPECT_EQ(words_of(*written), words_of(*expectedPreview)) << "OK wrote other pixels than shown";
}

TEST(Dialog, ClicksOnThePreviewResetAndCancelLeaveTheLayer)
{
	SKIP_WITHOUT_DISPLAY_TOOLS();
	DialogRun run(800, 600, "plug-in-addon-host-interference");
	std::string window = run.Window("Interference");
	ASSERT_FALSE(window.empty()) << run.Finish().err;
	int32 x, y;
	ASSERT_TRUE(run.WaitForPicture(*imageio::read_png(run.In()),
		artefact("gimp-dialog-800x600.png"), &x, &y))
		<< "the dialog does not show the layer";

	std::string preview = run.File("preview.png");
	auto expectedPreview = command_result({"run", "interference", run.In(), preview, "--click",
											  "30,20", "--click", "70,50,secondary", "--preview"},
		preview);
	// A press on a pixel is that pixel's point, as --click takes it.
	run.Xdotool({"mousemove", std::to_string(x + 30), std::to_string(y + 20), "click", "1"});
	// Shift makes a click secondary (the right button opens the preview's own menu).
	run.Xdotool({"mousemove", std::to_string(x + 70), std::to_string(y + 50), "keydown", "shift",
		"click", "1", "keyup", "shift"});
	int32 shownX, shownY;
	EXPECT_TRUE(run.WaitForPicture(*expectedPreview, artefact("gimp-dialog-800x600-clicked.png"),
		&shownX, &shownY))
		<< "the preview does not show the waves of the two clicks";
	// Reset shows the layer as it was again.
	run.Xdotool({"windowfocus", "--sync", window});
	run.Xdotool({"key", "alt+r"});
	EXPECT_TRUE(run.WaitForPicture(*imageio::read_png(run.In()), artefact("gimp-dialog-reset.png"),
		&shownX, &shownY))
		<< "Reset does not show the layer as it was";
	run.Xdotool({"key", "Escape"});
	write_file(run.Go(), "");
	ProcessResult gimp = run.Finish();
	EXPECT_EQ(script_notes(gimp), (std::vector<std::string>{"ok", "saved"})) << gimp.err;
	EXPECT_EQ(words_of(*imageio::read_png(run.Out())), words_of(*imageio::read_png(run.In())));
}

// The gated add-on's previews wait, while its Wait box is on, until the test opens their gate;
// the plug-in tells of the changes and previews it takes, as GLib's debug messages, on GIMP's
// standard output.
TEST(Dialog, AnswersWhileASlowPreviewComputesAndOkWritesTheLastSettings)
{
	SKIP_WITHOUT_DISPLAY_TOOLS();
	TempFolder gates;
	const std::string gate = gates.File("gate");
	setenv("ADDON_HOST_ADDONS", PAINT_GATED_FOLDER, 1);
	setenv("GATED_ADD_ON_GATE", gate.c_str(), 1);
	setenv("G_MESSAGES_DEBUG", "addon-host-gimp", 1);
	DialogRun run(1280, 800, "plug-in-addon-host-gated");
	std::string window = run.Window("Gated");
	ASSERT_FALSE(window.empty()) << run.Finish().err;
	int32 x, y;
	ASSERT_TRUE(
		run.WaitForPicture(*imageio::read_png(run.In()), artefact("gimp-gated-open.png"), &x, &y))
		<< "the dialog does not show the layer";

	// Wait, the first control, is turned on: its preview waits at the gate.
	run.Xdotool({"windowfocus", "--sync", window});
	run.Xdotool({"key", "space"});
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
	while (access((gate + ".waiting").c_str(), F_OK) != 0
		&& std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	// The number field and the menu take their changes while it waits.
	run.Xdotool({"key", "Tab"});
	run.Xdotool({"type", "5"});
	run.Xdotool({"key", "Tab", "Down"});
	EXPECT_TRUE(run.WaitForText("Level=5 waits for the preview under way", true)) << run.Output();
	EXPECT_TRUE(run.WaitForText("Tint=Green waits for the preview under way", true))
		<< run.Output();
	write_file(gate, "");

	std::string preview = run.File("preview.png"), result = run.File("result.png");
	const std::vector<std::string> settings = {"--set", "Wait=on", "--set", "Level=5", "--set",
		"Tint=Green"};
	std::vector<std::string> previewRun = {"run", "gated", run.In(), preview, "--preview"};
	previewRun.insert(previewRun.end(), settings.begin(), settings.end());
	std::vector<std::string> resultRun = {"run", "gated", run.In(), result};
	resultRun.insert(resultRun.end(), settings.begin(), settings.end());
	auto expectedPreview = command_result(previewRun, preview);
	auto expected = command_result(resultRun, result);
	EXPECT_TRUE(run.WaitForPicture(*expectedPreview, artefact("gimp-gated-last.png"), &x, &y))
		<< "the preview does not show the last settings";
	EXPECT_TRUE(run.WaitForText("a preview of 2 changes shown", true)) << run.Output();
	run.Xdotool({"windowfocus", "--sync", window});
	run.Xdotool({"key", "alt+o"});
	ASSERT_TRUE(run.WaitForNote("saved"));
	write_file(run.Go(), "");
	ProcessResult gimp = run.Finish();
	EXPECT_EQ(script_notes(gimp), (std::vector<std::string>{"ok", "saved"})) << gimp.err;
	EXPECT_EQ(words_of(*imageio::read_png(run.Out())), words_of(*expected));
}

}  // namespace
}  // namespace test
