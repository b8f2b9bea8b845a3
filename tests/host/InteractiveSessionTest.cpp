// The interactive session of addon-host, run as a process on PNG files with a probe add-on
// whose preview records what the host did: actions in order, each notice answered with a
// preview, no-change sets, rough previews, clicks, acceptance, and the usage errors; the
// session's lock, loaded in this process, with previews in the background. Also the host's
// number control.
#include "TestCommon.h"

#include <AddOnLoader.h>
#include <HostErrors.h>
#include <InteractiveSession.h>
#include <LooperTasks.h>
#include <PngFile.h>

#include <Looper.h>
#include <Message.h>
#include <NumberControl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using test::argb;
using test::word_at;

const uint32 kGray = argb(255, 0x20, 0x20, 0x20);
const int32 kWidth = 6;
const int32 kHeight = 4;

class SessionTest : public testing::Test {
protected:
	void SetUp() override { imageio::write_png(In(), *test::make_bitmap(kWidth, kHeight, kGray)); }
	std::string In() const { return folder.File("in.png"); }
	std::string Out() const { return folder.File("out.png"); }

	test::ProcessResult Run(const std::vector<std::string>& options)
	{
		std::vector<std::string> arguments = {"run", PROBE_ADD_ON, In(), Out()};
		arguments.insert(arguments.end(), options.begin(), options.end());
		return test::run_addon_host(arguments);
	}
	std::unique_ptr<BBitmap> Output() { return imageio::read_png(Out()); }

	test::TempFolder folder;
};

TEST_F(SessionTest, SettingsInARowAreAnsweredWithOnePreviewAfterTheLastAndEachClickWithItsOwn)
{
	test::ProcessResult run = Run({"--preview", "--set", "Loud=on", "--set", "Mode=First", "--set",
		"Count=-7", "--click", "4.9,2.2", "--click", "5,3,secondary"});
	ASSERT_EQ(run.status, 0) << run.err;
	std::unique_ptr<BBitmap> preview = Output();
	// Three previews: one after the three settings (the marked menu item picked again counts
	// as a change), one a click; all in full quality.
	EXPECT_EQ(word_at(*preview, 0, 0), argb(255, 3, 0xFF, 0));
	EXPECT_EQ(word_at(*preview, 1, 0), argb(255, 0, 0, 0xF9));  // -7, low byte
	EXPECT_EQ(word_at(*preview, 2, 0), argb(255, 0, 0, 1));     // an empty selection
	EXPECT_EQ(word_at(*preview, 3, 0), kGray);                  // nothing accepted
	// Clicks land at their truncated coordinates, with their button, as first clicks.
	EXPECT_EQ(word_at(*preview, 4, 2), argb(255, 1, 1, 0));
	EXPECT_EQ(word_at(*preview, 5, 3), argb(255, 2, 1, 0));

	// The previews each run asks for: settings before a click are previewed before it, and the
	// last settings once at the end.
	struct Case {
		std::vector<std::string> actions;
		uint32 previews;
	};
	const Case cases[] = {
		{{"--set", "Loud=on"}, 1},
		{{"--set", "Loud=on", "--set", "Count=3", "--set", "Count=4"}, 1},
		{{"--set", "Loud=on", "--click", "1,1", "--set", "Count=3", "--set", "Count=4"}, 3},
		{{"--click", "1,1", "--click", "2,2"}, 2},
		{{"--set", "Count=0"}, 0},  // what it shows already: no change, no preview
	};
	for (const Case& row : cases) {
		std::vector<std::string> options = {"--preview"};
		options.insert(options.end(), row.actions.begin(), row.actions.end());
		ASSERT_EQ(Run(options).status, 0);
		uint32 word = word_at(*Output(), 0, 0);
		if (row.previews == 0)
			EXPECT_EQ(word, kGray) << "a preview without a change";
		else
			EXPECT_EQ(word >> 16 & 0xFF, row.previews) << row.actions.size();
	}
}

TEST_F(SessionTest, SettingWhatAControlShowsIsNoChange)
{
	test::ProcessResult run =
		Run({"--preview", "--set", "Loud=off", "--set", "Count=0", "--set", "Silent=off"});
	ASSERT_EQ(run.status, 0) << run.err;
	// Not one preview: the layer is as it was read.
	EXPECT_EQ(test::words_of(*Output()), test::words_of(*imageio::read_png(In())));
}

TEST_F(SessionTest, RoughPreviewsThenAcceptanceWithTheSelection)
{
	imageio::write_png(folder.File("mask.png"),
		*test::make_bitmap(kWidth, kHeight,
			[](int32, int32 y) { return y == 0 ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0); }));
	test::ProcessResult run =
		Run({"--rough", "--selection", folder.File("mask.png"), "--set", "mode_menu_field=Second"});
	ASSERT_EQ(run.status, 0) << run.err;
	std::unique_ptr<BBitmap> result = Output();
	EXPECT_EQ(word_at(*result, 0, 0), argb(255, 1, 0, 1));  // one rough preview, mode 1
	EXPECT_EQ(word_at(*result, 2, 0), argb(255, 0, 0, 2));  // the mask's selection
	EXPECT_EQ(word_at(*result, 3, 0), 0xFFACCE7Du);         // accepted
}

TEST_F(SessionTest, AChangeWithoutANoticeIsAnError)
{
	test::ProcessResult run = Run({"--set", "Silent=on"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("addon-host: \"Silent\" changed but no settings-changed notice "
						   "arrived"),
		std::string::npos)
		<< run.err;
	EXPECT_FALSE(test::file_exists(Out()));
}

TEST_F(SessionTest, UnknownLabelsAndValuesAreUsageErrorsThatNameTheChoices)
{
	const struct {
		std::vector<std::string> options;
		const char* message;
	} cases[] = {
		{{"--set", "Volume=3"},
			"no control \"Volume\"; the controls are \"Loud\", \"Silent\", \"Mode\", "
			"\"Count\", \"Slow\""},
		{{"--set", "Count=100"}, "\"Count\" takes whole numbers -99 to 99, not \"100\""},
		{{"--set", "Count=1.5"}, "\"Count\" takes whole numbers -99 to 99, not \"1.5\""},
		{{"--set", "Loud=yes"}, "\"Loud\" takes on or off, not \"yes\""},
		{{"--set", "Mode=Third"},
			"\"Mode\" has no item \"Third\"; the items are \"First\", \"Second\", \"second\""},
		{{"--set", "Loud"}, "--set takes LABEL=VALUE, not \"Loud\""},
		{{"--set", "Loud=on", "--click", "3"}, "--click takes X,Y or X,Y,secondary"},
		{{"--click", "1,x"}, "--click \"1,x\": \"x\" is not a number"},
		{{"--click", "1,2,middle"},
			"--click \"1,2,middle\": the button is primary or secondary, not \"middle\""},
	};
	for (const auto& usage : cases) {
		test::ProcessResult run = Run(usage.options);
		EXPECT_EQ(run.status, 2) << usage.message;
		EXPECT_NE(run.err.find(std::string("addon-host: ") + usage.message), std::string::npos)
			<< run.err;
		EXPECT_FALSE(test::file_exists(Out()));
	}
}

TEST_F(SessionTest, DescribeListsEveryControlWithWhatItShows)
{
	test::ProcessResult run = test::run_addon_host({"describe", PROBE_ADD_ON});
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find(
				  "control:     \"Loud\" (check box) takes on or off; shows off\n"
				  "control:     \"Silent\" (check box) takes on or off; shows off\n"
				  "control:     \"Mode\" (menu) takes \"First\", \"Second\", \"second\"; shows "
				  "\"First\"\n"
				  "control:     \"Count\" (number field) takes whole numbers -99 to 99; shows 0\n"),
		std::string::npos)
		<< run.out;
}

// The probe add-on loaded in this process, with a session on a layer of its own whose previews
// run in the background.
class SessionLockTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string error;
		addOn = host::load_add_on(PROBE_ADD_ON, &error);
		ASSERT_NE(addOn, nullptr) << error;
		manipulator = addOn->Instantiate(layer.get());
		interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get());
		ASSERT_NE(interactive, nullptr);
		session = std::make_unique<host::InteractiveSession>(*interactive, layer.get(), &selection,
			true, "Probe");
		session->PreviewInBackground();
	}
	void TearDown() override { session.reset(); }

	bool BusyShown()
	{
		for (const host::ViewItem& item : session->DescribeView()) {
			if (item.label == "Busy")
				return !item.hidden;
		}
		return false;
	}
	void LetSlowPreviewsEnd()
	{
		BView* view = interactive->MakeConfigurationView(BMessenger());
		view->Window()->PostMessage('Go  ', view);
	}

	std::unique_ptr<BBitmap> layer = test::make_bitmap(kWidth, kHeight, kGray);
	Selection selection{layer->Bounds()};
	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<Manipulator> manipulator;
	WindowGUIManipulator* interactive = nullptr;
	std::unique_ptr<host::InteractiveSession> session;
};

TEST_F(SessionLockTest, ChangesDuringASlowPreviewArePreviewedOnceAfterItWhileTheWindowRuns)
{
	session->Set("Slow", "on");
	// The window shows the busy label that the running preview posted: its thread is free.
	while (!BusyShown())
		std::this_thread::yield();
	std::thread count([this] { session->Set("Count", "5"); });
	std::thread mode([this] { session->Set("Mode", "Second"); });
	while (session->CountWaitingChanges() < 2)
		std::this_thread::yield();
	EXPECT_TRUE(session->IsPreviewing());
	EXPECT_EQ(session->CountPreviews(), 0);
	// Handled by the window before the preview, which waits for it, ends.
	LetSlowPreviewsEnd();
	count.join();
	mode.join();
	session->WaitForPreviews();
	EXPECT_EQ(session->CountPreviews(), 2);
	EXPECT_FALSE(BusyShown());
	session.reset();
	// The second preview showed both changes; both slow previews saw their message handled.
	EXPECT_EQ(word_at(*layer, 0, 0), argb(255, 2, 0xFF, 1));
	EXPECT_EQ(word_at(*layer, 1, 0), argb(255, 0, 0, 5));
	EXPECT_EQ(word_at(*layer, 0, 1), kGray + 2);
}

TEST_F(SessionLockTest, ClicksAndRefusedChangesInTheBackground)
{
	EXPECT_THROW(session->Set("Count", "100"), host::UsageError);
	EXPECT_EQ(session->CountWaitingChanges(), 0);
	session->Click(4, 2, true);
	session->WaitForPreviews();
	EXPECT_EQ(session->CountPreviews(), 1);
	std::unique_ptr<BBitmap> result(session->Accept(nullptr));
	EXPECT_EQ(result.release(), layer.get());
	session.reset();
	EXPECT_EQ(word_at(*layer, 4, 2), argb(255, 2, 1, 0));
	EXPECT_EQ(word_at(*layer, 3, 0), 0xFFACCE7Du);
}

// Counts the messages it receives.
class Counter : public BLooper {
public:
	Counter() : BLooper("counter") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'Numb')
			count++;
	}
	std::atomic<int32> count{0};
};

TEST(NumberControlTest, TypedNumbersWithinItsDigitsInvokeWhenTheyChange)
{
	Counter* counter = new Counter;
	host::LooperTasks tasks;
	counter->AddHandler(&tasks);
	counter->Run();
	Tessaline::Interface::NumberControl number("Block Size", "0", new BMessage('Numb'), 5, false,
		true);
	number.SetTarget(counter);

	EXPECT_TRUE(number.TypeText("00012"));  // leading zeros are digits like any other
	EXPECT_EQ(number.Value(), 12);
	EXPECT_STREQ(number.Text(), "12");
	EXPECT_TRUE(number.TypeText("12"));  // taken, but no change: nothing sent
	for (const char* refused : {"", "-1", "123456", "1e3", " 4", "4 "})
		EXPECT_FALSE(number.TypeText(refused)) << refused;
	EXPECT_EQ(number.Value(), 12);
	EXPECT_TRUE(number.TypeText("99999"));
	number.SetValue(7);  // a value set by the program sends nothing
	EXPECT_STREQ(number.Text(), "7");
	tasks.Run([] {});
	EXPECT_EQ(counter->count, 2);
	EXPECT_EQ(number.MaxNumber(), 99999);
	EXPECT_EQ(number.MinNumber(), 0);

	counter->Lock();
	counter->RemoveHandler(&tasks);
	counter->Quit();
}

}  // namespace
