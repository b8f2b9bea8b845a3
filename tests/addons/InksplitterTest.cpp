// The Inksplitter: its plates to the bit through the loader and through addon-host on PNG
// files, its acceptance bookkeeping, and its menu view.
#include "TestCommon.h"

#include <InksplitterManipulatorSettings.h>

#include <LooperTasks.h>
#include <PngFile.h>

#include <AddOnTypes.h>
#include <Looper.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using test::argb;
using test::make_bitmap;
using test::words_of;

const uint32 kWhite = argb(255, 255, 255, 255);

// White, black, pure red with alpha 0x80 and (10, 200, 100) with alpha 0.
const std::vector<uint32> kSource = {kWhite, argb(255, 0, 0, 0), argb(0x80, 255, 0, 0),
	argb(0, 10, 200, 100)};

struct PlateCase {
	int32 plate;
	std::vector<uint32> expected;  // the plate of each word of kSource
};

void PrintTo(const PlateCase& plateCase, std::ostream* out)
{
	*out << "plate " << plateCase.plate;
}

const std::vector<uint32> kBlackPlate = {kWhite, argb(255, 0, 0, 0), argb(0x80, 255, 255, 255),
	argb(0, 200, 200, 200)};

// Each ink printed on white: 255 - (M - channel) in its own channel, M the largest channel.
const PlateCase kPlateCases[] = {
	{0, {kWhite, kWhite, argb(0x80, 255, 255, 255), argb(0, 65, 255, 255)}},
	{1, {kWhite, kWhite, argb(0x80, 255, 0, 255), argb(0, 255, 255, 255)}},
	{2, {kWhite, kWhite, argb(0x80, 255, 255, 0), argb(0, 255, 255, 155)}},
	{3, kBlackPlate},
	{7, kBlackPlate},
	{-1, kBlackPlate},
};

int32& plate_of(ManipulatorSettings* settings)
{
	return static_cast<InksplitterManipulatorSettings*>(settings)->plate;
}

class InksplitterTest : public testing::Test {
protected:
	void SetUp() override
	{
		addOn = test::load_built_add_on("Inksplitter");
		ASSERT_NE(addOn, nullptr);
		layer = make_bitmap(4, 1, kSource);
		manipulator.reset(
			static_cast<WindowGUIManipulator*>(addOn->Instantiate(layer.get()).release()));
	}
	void TearDown() override
	{
		manipulator.reset();  // before the add-on is unloaded
		addOn.reset();
	}

	// A record of the add-on's own type showing `plate`.
	std::unique_ptr<ManipulatorSettings> Plate(int32 plate)
	{
		std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
		plate_of(settings.get()) = plate;
		return settings;
	}

	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<BBitmap> layer;
	std::unique_ptr<WindowGUIManipulator> manipulator;
};

class InksplitterPlates : public InksplitterTest, public testing::WithParamInterface<PlateCase> {};

TEST_P(InksplitterPlates, ThroughTheLoader)
{
	const PlateCase& plateCase = GetParam();
	std::unique_ptr<ManipulatorSettings> settings = Plate(plateCase.plate);
	// Into a new bitmap, the source left alone; then as a preview into the layer.
	std::unique_ptr<BBitmap> other = make_bitmap(4, 1, kSource);
	std::unique_ptr<BBitmap> result(
		manipulator->ManipulateBitmap(settings.get(), other.get(), nullptr, nullptr));
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(words_of(*result), plateCase.expected);
	EXPECT_EQ(words_of(*other), kSource);

	manipulator->ChangeSettings(settings.get());
	BRegion updated;
	EXPECT_EQ(manipulator->PreviewBitmap(nullptr, true, &updated), 1);
	EXPECT_EQ(updated.Frame(), layer->Bounds());
	EXPECT_EQ(words_of(*layer), plateCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InksplitterPlates, testing::ValuesIn(kPlateCases));

TEST_F(InksplitterTest, AcceptingTheDefaultPlateAtOnceSeparates)
{
	// No preview was drawn: the layer still shows the image, not the black plate.
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	EXPECT_EQ(manipulator->ManipulateBitmap(settings.get(), layer.get(), nullptr, nullptr),
		layer.get());
	EXPECT_EQ(words_of(*layer), kBlackPlate);

	// After Reset the layer shows the image again, so accepting draws once more.
	manipulator->Reset(nullptr);
	EXPECT_EQ(words_of(*layer), kSource);
	manipulator->ManipulateBitmap(settings.get(), layer.get(), nullptr, nullptr);
	EXPECT_EQ(words_of(*layer), kBlackPlate);
}

TEST_F(InksplitterTest, AcceptanceComparesWithTheLastPreview)
{
	manipulator->ChangeSettings(Plate(1).get());
	BRegion updated;
	manipulator->PreviewBitmap(nullptr, true, &updated);
	EXPECT_EQ(words_of(*layer), kPlateCases[1].expected);

	// Another plate than the preview's is drawn from the untouched copy.
	EXPECT_EQ(manipulator->ManipulateBitmap(Plate(2).get(), layer.get(), nullptr, nullptr),
		layer.get());
	EXPECT_EQ(words_of(*layer), kPlateCases[2].expected);
	std::unique_ptr<ManipulatorSettings> now(manipulator->ReturnSettings());
	EXPECT_EQ(plate_of(now.get()), 2);
}

TEST_F(InksplitterTest, SelectionIsNotConsulted)
{
	std::unique_ptr<Selection> half =
		test::make_selection(4, 1, [](int32 x, int32) { return x < 2; });
	BRegion updated;
	manipulator->PreviewBitmap(half.get(), false, &updated);
	EXPECT_EQ(words_of(*layer), kBlackPlate);
	EXPECT_EQ(updated.Frame(), layer->Bounds());
}

// The host's end of a view's messenger: counts settings-changed notices.
class NoticeCounter : public BLooper {
public:
	NoticeCounter() : BLooper("notice counter") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == HS_MANIPULATOR_FINISHED)
			count++;
		else
			BLooper::MessageReceived(message);
	}
	std::atomic<int> count{0};
};

// The view of a manipulator, in a window whose thread runs, with a notice counter as host.
class InksplitterViewTest : public InksplitterTest {
protected:
	void Show()
	{
		counter = new NoticeCounter;
		counter->AddHandler(&counterTasks);
		counter->Run();
		view = manipulator->MakeConfigurationView(BMessenger(counter));
		window = new BWindow(view->Frame(), "configuration", B_TITLED_WINDOW, 0);
		window->AddChild(view);
		window->AddHandler(&windowTasks);
		window->Show();
	}
	void TearDown() override
	{
		if (window != nullptr) {
			window->Lock();
			view->RemoveSelf();  // the manipulator owns the view
			window->RemoveHandler(&windowTasks);
			window->Quit();
			counter->Lock();
			counter->RemoveHandler(&counterTasks);
			counter->Quit();
		}
		InksplitterTest::TearDown();
	}

	// Sends `message` to the view and waits until it and every notice it sent were handled.
	void Deliver(BMessage message)
	{
		BMessenger(view).SendMessage(&message);
		windowTasks.Run([] {});
		counterTasks.Run([] {});
	}

	BMenuField* Field() { return dynamic_cast<BMenuField*>(view->FindView("cmyk_menu_field")); }

	NoticeCounter* counter = nullptr;
	BView* view = nullptr;
	BWindow* window = nullptr;
	host::LooperTasks windowTasks;
	host::LooperTasks counterTasks;
};

TEST_F(InksplitterViewTest, NewViewShowsTheBlackPlateInItsLaidOutMenu)
{
	BView* made = manipulator->MakeConfigurationView(BMessenger());
	BMenuField* field = dynamic_cast<BMenuField*>(made->FindView("cmyk_menu_field"));
	ASSERT_NE(field, nullptr);
	EXPECT_STREQ(field->Label(), "Select C-M-Y-K:");
	BMenu* menu = field->Menu();
	ASSERT_EQ(menu->CountItems(), 4);
	const char* labels[] = {"Cyan", "Magenta", "Yellow", "blacK"};
	for (int32 i = 0; i < 4; i++) {
		EXPECT_STREQ(menu->ItemAt(i)->Label(), labels[i]);
		int32 value = -1;
		EXPECT_EQ(menu->ItemAt(i)->Message()->FindInt32("value", &value), B_OK);
		EXPECT_EQ(value, i);
	}
	EXPECT_TRUE(menu->IsRadioMode());
	EXPECT_STREQ(menu->FindMarked()->Label(), "blacK");
	EXPECT_STREQ(field->MenuItem()->Label(), "blacK");

	float labelWidth = made->StringWidth("Select C-M-Y-K:");
	EXPECT_EQ(field->Frame(), BRect(4, 4, labelWidth + made->StringWidth("Magenta") + 60, 24));
	EXPECT_EQ(field->Divider(), labelWidth + 20);
	EXPECT_EQ(made->Bounds().Width(), field->Bounds().Width() + 8);
	EXPECT_EQ(made->Bounds().Height(), 28);
}

TEST_F(InksplitterViewTest, ViewMarksThePlateTheSettingsHold)
{
	const struct {
		int32 plate;
		const char* shown;
	} cases[] = {{2, "Yellow"}, {0, "Cyan"}, {7, "blacK"}};
	for (const auto& c : cases) {
		manipulator.reset(
			static_cast<WindowGUIManipulator*>(addOn->Instantiate(layer.get()).release()));
		manipulator->ChangeSettings(Plate(c.plate).get());
		BView* made = manipulator->MakeConfigurationView(BMessenger());
		BMenuField* field = dynamic_cast<BMenuField*>(made->FindView("cmyk_menu_field"));
		EXPECT_STREQ(field->Menu()->FindMarked()->Label(), c.shown);
		EXPECT_STREQ(field->MenuItem()->Label(), c.shown);
	}
}

TEST_F(InksplitterViewTest, PlateMessageWithoutValueIsDropped)
{
	Show();
	Deliver(BMessage('Menc'));
	EXPECT_EQ(counter->count, 0);
	std::unique_ptr<ManipulatorSettings> settings(manipulator->ReturnSettings());
	EXPECT_EQ(plate_of(settings.get()), 3);

	BMessage picked('Menc');
	picked.AddInt32("value", 2);
	Deliver(picked);
	EXPECT_EQ(counter->count, 1);
	settings.reset(manipulator->ReturnSettings());
	EXPECT_EQ(plate_of(settings.get()), 2);
}

struct HostCase {
	std::vector<std::string> options;
	int32 plate;
};

TEST(InksplitterHostTest, MenuPicksThePlateAndTheDefaultIsBlack)
{
	const HostCase cases[] = {
		{{}, 3}, {{"--set", "Select C-M-Y-K:=Magenta"}, 1},
		{{"--set", "cmyk_menu_field=Yellow", "--set", "Select C-M-Y-K:=Cyan"}, 0},
		{{"--set", "Select C-M-Y-K:=Black"}, 3},  // letter case aside, one item matches
	};
	test::TempFolder folder;
	imageio::write_png(folder.File("in.png"), *make_bitmap(4, 1, kSource));
	for (const HostCase& c : cases) {
		std::vector<std::string> arguments = {"run", "inksplitter", folder.File("in.png"),
			folder.File("out.png")};
		arguments.insert(arguments.end(), c.options.begin(), c.options.end());
		test::ProcessResult run = test::run_addon_host(arguments);
		ASSERT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(words_of(*imageio::read_png(folder.File("out.png"))),
			kPlateCases[c.plate].expected)
			<< "plate " << c.plate;
	}

	test::ProcessResult wrong = test::run_addon_host({"run", "inksplitter", folder.File("in.png"),
		folder.File("wrong.png"), "--set", "Select C-M-Y-K:=Key"});
	EXPECT_EQ(wrong.status, 2);
	EXPECT_NE(wrong.err.find("\"Cyan\", \"Magenta\", \"Yellow\", \"blacK\""), std::string::npos)
		<< wrong.err;
}

}  // namespace
