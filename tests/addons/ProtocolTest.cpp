// The protocol every interactive add-on keeps with the host, over every interactive add-on built
// (the add-on folder, those of ADDON_HOST_ADDONS, and the skeleton), with a table: each add-on
// has a row that names it, a control whose change brings the settings-changed notice, and what
// it departs in. An add-on without a row is run as one with no control that departs in nothing,
// and EveryInteractiveAddOnHasARow names it.
#include "TestCommon.h"

#include <LooperTasks.h>
#include <ViewControls.h>

#include <AddOnTypes.h>
#include <Looper.h>
#include <Message.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using test::make_bitmap;
using test::words_of;

struct ProtocolRow {
	std::string addOn;
	// A control of the view, by label, and a value that changes what the add-on draws; NULL
	// for a view without controls.
	const char* control;
	const char* value;
	// Departures: a new view from every MakeConfigurationView; ManipulateBitmap always draws
	// into the bitmap it is given and returns it.
	bool newViewEachCall;
	bool drawsIntoGivenBitmap;
	std::string path;  // of the built add-on; filled from the build
};

void PrintTo(const ProtocolRow& row, std::ostream* out)
{
	*out << row.addOn;
}

const ProtocolRow kRows[] = {
	{"Dedotter", "Block Size", "6", false, false, ""},
	{"Reducer", "Palette Size", "16", false, false, ""},
	{"Interference", nullptr, nullptr, true, true, ""},
	{"Inksplitter", "Select C-M-Y-K:", "Magenta", false, false, ""},
	{"InteractiveSkeleton", "Keep Channel:", "Green", false, false, ""},
};

const ProtocolRow* row_of(const std::string& addOn)
{
	for (const ProtocolRow& row : kRows) {
		if (row.addOn == addOn)
			return &row;
	}
	return nullptr;
}

// The rows of the interactive add-ons built, that `wanted` keeps.
std::vector<ProtocolRow> built_rows(bool (*wanted)(const ProtocolRow&))
{
	std::vector<ProtocolRow> rows;
	for (const test::BuiltAddOn& built : test::built_add_ons({SKELETON_ADDON_FOLDER})) {
		if (!built.interactive)
			continue;
		const ProtocolRow* known = row_of(built.file);
		ProtocolRow row =
			known != nullptr ? *known : ProtocolRow{built.file, nullptr, nullptr, false, false, ""};
		row.path = built.path;
		if (wanted(row))
			rows.push_back(row);
	}
	return rows;
}

bool every_row(const ProtocolRow&)
{
	return true;
}

bool keeps_its_preview(const ProtocolRow& row)
{
	return !row.drawsIntoGivenBitmap;
}

bool has_a_control(const ProtocolRow& row)
{
	return row.control != nullptr;
}

TEST(ProtocolTableTest, EveryInteractiveAddOnHasARow)
{
	for (const ProtocolRow& row : built_rows(every_row)) {
		EXPECT_NE(row_of(row.addOn), nullptr)
			<< row.addOn << " has no row in kRows of " << __FILE__
			<< ": it was run as an add-on without controls or departures";
	}
}

// A 9 x 7 layer of varied colours, opaque and not, so that every pass changes it.
std::unique_ptr<BBitmap> varied_layer()
{
	return make_bitmap(9, 7, [](int32 x, int32 y) {
		return test::argb((x * 37 + y * 11) & 0xFF, (x * 53) & 0xFF, (y * 71 + x * x) & 0xFF,
			(x * y * 29 + 7) & 0xFF);
	});
}

// The host's end of the view's messenger: counts notices and keeps the manipulator's
// settings as they were when each arrived.
class NoticeRecorder : public BLooper {
public:
	explicit NoticeRecorder(WindowGUIManipulator* manipulator)
		: BLooper("notice recorder"),
		  fManipulator(manipulator)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != HS_MANIPULATOR_FINISHED) {
			BLooper::MessageReceived(message);
			return;
		}
		std::lock_guard<std::mutex> guard(fMutex);
		fSettingsAtNotice.emplace_back(fManipulator->ReturnSettings());
		fChanged.notify_all();
	}

	// Waits up to two seconds for the first notice; returns how many arrived.
	size_t WaitForNotice()
	{
		std::unique_lock<std::mutex> guard(fMutex);
		fChanged.wait_for(guard, std::chrono::seconds(2),
			[this] { return !fSettingsAtNotice.empty(); });
		return fSettingsAtNotice.size();
	}

	size_t Count()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fSettingsAtNotice.size();
	}

	ManipulatorSettings* FirstSettings()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fSettingsAtNotice.front().get();
	}

private:
	WindowGUIManipulator* fManipulator;
	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<std::unique_ptr<ManipulatorSettings>> fSettingsAtNotice;
};

class ProtocolTest : public testing::TestWithParam<ProtocolRow> {
protected:
	void SetUp() override
	{
		std::string error;
		addOn = host::load_add_on(GetParam().path, &error);
		ASSERT_NE(addOn, nullptr) << error;
		layer = varied_layer();
		original = words_of(*layer);
		std::unique_ptr<Manipulator> made = addOn->Instantiate(layer.get());
		manipulator.reset(dynamic_cast<WindowGUIManipulator*>(made.release()));
		ASSERT_NE(manipulator, nullptr);
		selection = std::make_unique<Selection>(layer->Bounds());
	}
	void TearDown() override
	{
		manipulator.reset();  // before the add-on is unloaded
		addOn.reset();
	}

	// The result of the current settings on a copy of the original layer.
	std::vector<uint32> ResultWith(ManipulatorSettings* settings)
	{
		std::unique_ptr<BBitmap> other = varied_layer();
		BBitmap* result =
			manipulator->ManipulateBitmap(settings, other.get(), selection.get(), nullptr);
		std::vector<uint32> words = words_of(*result);
		if (result != other.get())
			delete result;
		return words;
	}

	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<BBitmap> layer;
	std::vector<uint32> original;
	std::unique_ptr<WindowGUIManipulator> manipulator;
	std::unique_ptr<Selection> selection;
};

TEST_P(ProtocolTest, MissingOrForeignSettingsAndMissingBitmapGiveNull)
{
	struct ForeignSettings : ManipulatorSettings {};
	ForeignSettings foreign;
	std::unique_ptr<ManipulatorSettings> own(manipulator->ReturnSettings());
	EXPECT_EQ(manipulator->ManipulateBitmap(nullptr, layer.get(), selection.get(), nullptr),
		nullptr);
	EXPECT_EQ(manipulator->ManipulateBitmap(&foreign, layer.get(), selection.get(), nullptr),
		nullptr);
	EXPECT_EQ(manipulator->ManipulateBitmap(own.get(), nullptr, selection.get(), nullptr), nullptr);
	manipulator->ChangeSettings(&foreign);
	manipulator->ChangeSettings(nullptr);
	EXPECT_EQ(words_of(*layer), original);
	// The one-shot slot leaves the bitmap alone.
	EXPECT_EQ(manipulator->ManipulateBitmap(layer.get(), selection.get(), nullptr), layer.get());
	EXPECT_EQ(words_of(*layer), original);
}

// The add-ons that accept what their preview shows as it is (all but those that draw into the
// bitmap on every acceptance).
class PreviewKeepingProtocolTest : public ProtocolTest {};

// The add-ons whose view has a control.
class ControlProtocolTest : public ProtocolTest {};

TEST_P(PreviewKeepingProtocolTest, AcceptingWhatThePreviewShowsReturnsItUntouched)
{
	BRegion updated;
	manipulator->PreviewBitmap(selection.get(), true, &updated);
	EXPECT_NE(words_of(*layer), original);
	// A mark that a recomputation would overwrite.
	static_cast<uint32*>(layer->Bits())[0] = 0x12345678;
	std::vector<uint32> previewed = words_of(*layer);
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), layer.get(), selection.get(), nullptr),
		layer.get());
	EXPECT_EQ(words_of(*layer), previewed);
}

TEST_P(ProtocolTest, AnotherBitmapIsLeftAloneAndANewOneReturned)
{
	std::unique_ptr<BBitmap> other = varied_layer();
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	BBitmap* result =
		manipulator->ManipulateBitmap(settings.get(), other.get(), selection.get(), nullptr);
	ASSERT_NE(result, nullptr);
	if (GetParam().drawsIntoGivenBitmap) {
		EXPECT_EQ(result, other.get());
	} else {
		std::unique_ptr<BBitmap> owned(result);
		EXPECT_NE(result, other.get());
		EXPECT_NE(result, layer.get());
		EXPECT_EQ(words_of(*other), original);
		EXPECT_EQ(result->Bounds(), other->Bounds());
		EXPECT_EQ(result->ColorSpace(), B_RGB32);
	}
	EXPECT_EQ(words_of(*layer), original);
}

TEST_P(ProtocolTest, ResetRestoresTheLayerAfterPreviews)
{
	BRegion updated;
	manipulator->PreviewBitmap(selection.get(), true, &updated);
	manipulator->PreviewBitmap(selection.get(), true, &updated);
	EXPECT_NE(words_of(*layer), original);
	manipulator->Reset(selection.get());
	EXPECT_EQ(words_of(*layer), original);
}

TEST_P(ProtocolTest, SetPreviewBitmapKeepsTheCopyForTheSameBitmapAndDropsItForNull)
{
	BRegion updated;
	manipulator->PreviewBitmap(selection.get(), true, &updated);
	// The same bitmap again: the copy stays the original, not the previewed layer.
	manipulator->SetPreviewBitmap(layer.get());
	manipulator->Reset(selection.get());
	EXPECT_EQ(words_of(*layer), original);

	manipulator->PreviewBitmap(selection.get(), true, &updated);
	std::vector<uint32> previewed = words_of(*layer);
	manipulator->SetPreviewBitmap(nullptr);
	manipulator->Reset(selection.get());  // no copy: nothing to restore
	EXPECT_EQ(words_of(*layer), previewed);
	if (!GetParam().drawsIntoGivenBitmap) {
		// The layer is no longer the preview bitmap: accepting on it gives a new bitmap.
		std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
		BBitmap* result =
			manipulator->ManipulateBitmap(settings.get(), layer.get(), selection.get(), nullptr);
		EXPECT_NE(result, layer.get());
		delete result;
	}
}

TEST_P(ProtocolTest, ConfigurationViewIsMadeOnceUnlessTheAddOnDeparts)
{
	BLooper* host = new BLooper("host");
	host->Run();
	BView* first = manipulator->MakeConfigurationView(BMessenger(host));
	ASSERT_NE(first, nullptr);
	BView* second = manipulator->MakeConfigurationView(BMessenger(host));
	if (GetParam().newViewEachCall) {
		EXPECT_NE(second, first);  // the manipulator keeps and deletes both
	} else {
		EXPECT_EQ(second, first);
	}
	host->Lock();
	host->Quit();
}

TEST_P(ControlProtocolTest, ViewChangesTheSettingsBeforeItSendsOneNotice)
{
	std::unique_ptr<ManipulatorSettings> before(manipulator->ReturnSettings());
	NoticeRecorder* recorder = new NoticeRecorder(manipulator.get());
	host::LooperTasks recorderTasks;
	recorder->AddHandler(&recorderTasks);
	recorder->Run();
	BView* view = manipulator->MakeConfigurationView(BMessenger(recorder));
	BWindow* window = new BWindow(view->Frame(), "configuration", B_TITLED_WINDOW, 0);
	host::LooperTasks tasks;
	window->AddChild(view);
	window->AddHandler(&tasks);
	window->Show();

	tasks.Run([&] {
		host::operate_control(view, GetParam().control, GetParam().value, GetParam().addOn.c_str());
	});
	EXPECT_EQ(recorder->WaitForNotice(), 1u);
	tasks.Run([] {});          // nothing else is still on its way from the window,
	recorderTasks.Run([] {});  // and every notice it posted has been handled
	EXPECT_EQ(recorder->Count(), 1u);
	// The settings the manipulator held when the notice arrived are the new ones.
	EXPECT_NE(ResultWith(recorder->FirstSettings()), ResultWith(before.get()));

	window->Lock();
	view->RemoveSelf();  // the manipulator owns the view
	window->RemoveHandler(&tasks);
	window->Quit();
	recorder->Lock();
	recorder->RemoveHandler(&recorderTasks);
	recorder->Quit();
}

// A new preview bitmap shows no drawn result yet: an add-on that accepts a drawn preview as it
// is must draw the new one on acceptance, not return it untouched.
TEST_P(PreviewKeepingProtocolTest, AcceptingOnANewPreviewBitmapDrawsIt)
{
	auto layer_with = [](uint32 seed) {
		return make_bitmap(9, 7, [seed](int32 x, int32 y) {
			return test::argb((x * 37 + y * 11 + seed) & 0xFF, (x * 53 + seed) & 0xFF,
				(y * 71 + x * x) & 0xFF, (x * y * 29 + 7) & 0xFF);
		});
	};
	std::unique_ptr<BBitmap> second = layer_with(90);
	std::unique_ptr<BBitmap> pristine = layer_with(90);
	BRegion updated;
	ASSERT_EQ(manipulator->PreviewBitmap(selection.get(), true, &updated), 1);

	manipulator->SetPreviewBitmap(second.get());
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	std::unique_ptr<BBitmap> expected(
		manipulator->ManipulateBitmap(settings.get(), pristine.get(), selection.get(), nullptr));
	ASSERT_NE(expected, nullptr);
	ASSERT_NE(words_of(*expected), words_of(*pristine));  // the pass changes this layer
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), second.get(), selection.get(), nullptr),
		second.get());
	EXPECT_EQ(words_of(*second), words_of(*expected));
}

std::string test_name(const testing::TestParamInfo<ProtocolRow>& info)
{
	return info.param.addOn;
}

INSTANTIATE_TEST_SUITE_P(InteractiveAddOns, ProtocolTest, testing::ValuesIn(built_rows(every_row)),
	test_name);
INSTANTIATE_TEST_SUITE_P(InteractiveAddOns, PreviewKeepingProtocolTest,
	testing::ValuesIn(built_rows(keeps_its_preview)), test_name);
INSTANTIATE_TEST_SUITE_P(InteractiveAddOns, ControlProtocolTest,
	testing::ValuesIn(built_rows(has_a_control)), test_name);

}  // namespace
