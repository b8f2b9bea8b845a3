// What a caller of the manipulator class family relies on, over every add-on built (the nine,
// any new one, and the skeletons of addons/_template): the slot order of the virtuals, the
// default slots, the factory's unread host_info, the exported label arrays, and the layout of
// the configuration views.
#include "TestCommon.h"

#include <InterferenceManipulatorSettings.h>

#include <AddOnCatalog.h>

#include <AddOnExports.h>
#include <Manipulator.h>
#include <Message.h>
#include <StringView.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

// The vtable index of a virtual member function, read from its pointer-to-member: on this ABI
// the pointer holds 1 + the byte offset of the slot. The destructor takes indices 0 and 1, so
// the first virtual after it is at 2.
template <class Member>
int32 slot_of(Member member)
{
	static_assert(sizeof(Member) == 2 * sizeof(uintptr_t), "a pointer to member function");
	uintptr_t raw[2];
	std::memcpy(raw, &member, sizeof(raw));
	EXPECT_EQ(raw[0] & 1, 1u) << "not a virtual function";
	return (int32)((raw[0] - 1) / sizeof(void*));
}

struct SlotRow {
	const char* name;
	int32 slot;
	int32 expected;
};

TEST(ContractTest, TheVirtualsKeepTheirSlots)
{
	typedef BBitmap* (Manipulator::*OneShotRun)(BBitmap*, Selection*, BStatusBar*);
	typedef BBitmap* (
		GUIManipulator::*FinalRun)(ManipulatorSettings*, BBitmap*, Selection*, BStatusBar*);
	const SlotRow rows[] = {
		{"ManipulateBitmap(bitmap, selection, status_bar)",
			slot_of(static_cast<OneShotRun>(&Manipulator::ManipulateBitmap)), 2},
		{"ReturnSettings", slot_of(&Manipulator::ReturnSettings), 3},
		{"ReturnName", slot_of(&Manipulator::ReturnName), 4},
		{"MouseDown", slot_of(&GUIManipulator::MouseDown), 5},
		{"PreviewBitmap", slot_of(&GUIManipulator::PreviewBitmap), 6},
		{"ManipulateBitmap(settings, bitmap, selection, status_bar)",
			slot_of(static_cast<FinalRun>(&GUIManipulator::ManipulateBitmap)), 7},
		{"Draw", slot_of(&GUIManipulator::Draw), 8},
		{"Reset", slot_of(&GUIManipulator::Reset), 9},
		{"SetPreviewBitmap", slot_of(&GUIManipulator::SetPreviewBitmap), 10},
		{"ManipulatorCursor", slot_of(&GUIManipulator::ManipulatorCursor), 11},
		{"ReturnHelpString", slot_of(&GUIManipulator::ReturnHelpString), 12},
		{"ChangeSettings", slot_of(&GUIManipulator::ChangeSettings), 13},
		{"ReadSettings", slot_of(&GUIManipulator::ReadSettings), 14},
		{"WriteSettings", slot_of(&GUIManipulator::WriteSettings), 15},
		{"Save", slot_of(&GUIManipulator::Save), 16},
		{"Restore", slot_of(&GUIManipulator::Restore), 17},
		{"MakeConfigurationView", slot_of(&WindowGUIManipulator::MakeConfigurationView), 18},
	};
	for (const SlotRow& row : rows)
		EXPECT_EQ(row.slot, row.expected) << row.name;
}

// What the nine add-ons export and answer, pinned; an add-on not in this table is held to the
// contract alone.
struct KnownAddOn {
	const char* file;
	const char* menuLabel;
	const char* menuHelp;
	int32 category;
	const char* returnName;
	const char* helpString;  // NULL for a one-shot add-on
};

const KnownAddOn kKnownAddOns[] = {
	{"Reducer", "Reducer…", "Starts adjusting the image brightness.", COLOR_ADD_ON, "Reducer",
		"Change the parameters of color reduction."},
	{"Dedotter", "Dedotter…", "Starts adjusting the image saturation.", COLOR_ADD_ON, "Dedotter",
		"Use the slider to set the image saturation."},
	{"Interference", "Interference…", "Makes an interference-pattern on the active layer.",
		GENERATOR_ADD_ON, "Interference",
		"Click on the image to move the wave centers and adjust wave-lengths. "},
	{"Inksplitter", "Inksplitter…", "Starts adjusting the image saturation.", COLOR_ADD_ON,
		"Inksplitter", "Use the slider to set the image saturation."},
	{"Contourer", "Detects Edges", "Detects the edges in the image.", EDGE_FILTER_ADD_ON,
		"Detect Edges", nullptr},
	{"Histostretcher", "Stretch Histogram",
		"Improves the contrast of the active layer by stretching its histogram.", COLOR_ADD_ON,
		"Stretch Histogram", nullptr},
	{"Radialwarper", "LogPolar Mapper", "Maps image to it's polar coordinate representation.",
		GEOMETRIC_ADD_ON, "LogPolar Mapper", nullptr},
	{"Grayscale", "Grayscale", "Converts the active layer to grayscale.", COLOR_ADD_ON, "Grayscale",
		nullptr},
	{"Teq", "Adaptive Histogram Equalization",
		"Improves the contrast of the active layer by equalizing its histogram locally.",
		COLOR_ADD_ON, "Adaptive Histogram Equalization", nullptr},
};

const KnownAddOn* known_add_on(const std::string& file)
{
	for (const KnownAddOn& known : kKnownAddOns) {
		if (file == known.file)
			return &known;
	}
	return nullptr;
}

typedef test::BuiltAddOn AddOnRow;

// Every add-on the tests take (the add-on folder, and those of ADDON_HOST_ADDONS) and the
// skeletons, found through the loader's own listing.
std::vector<AddOnRow> built_add_ons()
{
	return test::built_add_ons({SKELETON_ADDON_FOLDER});
}

std::vector<AddOnRow> interactive_add_ons()
{
	std::vector<AddOnRow> rows;
	for (const AddOnRow& row : built_add_ons()) {
		if (row.interactive)
			rows.push_back(row);
	}
	return rows;
}

TEST(ContractTest, EveryPinnedAddOnAndBothSkeletonsAreBuilt)
{
	std::vector<AddOnRow> rows = built_add_ons();
	auto built = [&rows](const std::string& file) {
		return std::any_of(rows.begin(), rows.end(),
			[&file](const AddOnRow& row) { return row.file == file; });
	};
	for (const KnownAddOn& known : kKnownAddOns)
		EXPECT_TRUE(built(known.file)) << known.file;
	EXPECT_TRUE(built("OneShotSkeleton"));
	EXPECT_TRUE(built("InteractiveSkeleton"));
}

// The add-on's own shared object, opened a second time (the loader's handle is private), for
// its exported symbols.
class SharedObject {
public:
	explicit SharedObject(const std::string& path)
		: fHandle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
	{
	}
	~SharedObject()
	{
		if (fHandle != nullptr)
			dlclose(fHandle);
	}
	SharedObject(const SharedObject&) = delete;
	SharedObject& operator=(const SharedObject&) = delete;

	void* Symbol(const char* name) const { return fHandle ? dlsym(fHandle, name) : nullptr; }

	// The size the symbol table gives `name`, or 0.
	size_t SymbolSize(const char* name) const
	{
		Dl_info info;
		void* entry = nullptr;
		void* address = Symbol(name);
		if (address == nullptr || dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0
			|| entry == nullptr)
			return 0;
		return static_cast<const ElfW(Sym)*>(entry)->st_size;
	}

private:
	void* fHandle;
};

class ContractTest : public testing::TestWithParam<AddOnRow> {
protected:
	void SetUp() override
	{
		std::string error;
		addOn = host::load_add_on(GetParam().path, &error);
		ASSERT_NE(addOn, nullptr) << error;
		layer = test::make_bitmap(5, 4, 0xFF204060);
		manipulator = addOn->Instantiate(layer.get());
		ASSERT_NE(manipulator, nullptr);
	}
	void TearDown() override
	{
		manipulator.reset();  // before the add-on is unloaded
		addOn.reset();
	}

	// The function in vtable index `slot` of the manipulator, called as the host's compiled
	// code calls it: with the object as its first argument.
	template <class Function>
	Function Slot(int32 slot) const
	{
		void** table = *reinterpret_cast<void***>(manipulator.get());
		return reinterpret_cast<Function>(table[slot]);
	}

	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<BBitmap> layer;
	std::unique_ptr<Manipulator> manipulator;
};

TEST_P(ContractTest, EachSlotReachesTheAddOnsOwnOperation)
{
	typedef const char* (*StringSlot)(Manipulator*);
	typedef ManipulatorSettings* (*SettingsSlot)(Manipulator*);
	const KnownAddOn* known = known_add_on(GetParam().file);
	EXPECT_EQ(addOn->InterfaceVersion(), ADD_ON_API_VERSION);
	if (known != nullptr) {
		EXPECT_EQ(addOn->MenuLabel(), known->menuLabel);
		EXPECT_EQ(addOn->HelpText(), known->menuHelp);
		EXPECT_EQ(addOn->Category(), known->category);
	}
	const char* returnName = Slot<StringSlot>(4)(manipulator.get());
	ASSERT_NE(returnName, nullptr);
	if (known != nullptr)
		EXPECT_STREQ(returnName, known->returnName);
	else
		EXPECT_GT(std::strlen(returnName), 0u);
	std::unique_ptr<ManipulatorSettings> settings(Slot<SettingsSlot>(3)(manipulator.get()));
	// A one-shot add-on answers no settings and is no GUIManipulator; an interactive one is a
	// WindowGUIManipulator with settings and a help text.
	bool interactive = known != nullptr
		? known->helpString != nullptr
		: dynamic_cast<GUIManipulator*>(manipulator.get()) != nullptr;
	if (!interactive) {
		EXPECT_EQ(settings, nullptr);
		EXPECT_EQ(dynamic_cast<GUIManipulator*>(manipulator.get()), nullptr);
		return;
	}
	EXPECT_NE(settings, nullptr);
	ASSERT_NE(dynamic_cast<WindowGUIManipulator*>(manipulator.get()), nullptr);
	const char* help = Slot<StringSlot>(12)(manipulator.get());
	ASSERT_NE(help, nullptr);
	if (known != nullptr)
		EXPECT_STREQ(help, known->helpString);
	else
		EXPECT_GT(std::strlen(help), 0u);
}

// The slots after the first four, which only the interactive add-ons have.
class InteractiveContractTest : public ContractTest {};

TEST_P(InteractiveContractTest, DefaultSlotsAnswerEmptyAndChangeNothing)
{
	auto* gui = dynamic_cast<GUIManipulator*>(manipulator.get());
	ASSERT_NE(gui, nullptr);
	std::vector<uint32> before = test::words_of(*layer);
	EXPECT_EQ(gui->ManipulateBitmap(layer.get(), nullptr, nullptr), layer.get());
	EXPECT_EQ(gui->Draw(nullptr, 1.0f).CountRects(), 0);
	EXPECT_EQ(gui->ManipulatorCursor(), nullptr);
	EXPECT_EQ(gui->ReadSettings(nullptr), B_OK);
	EXPECT_EQ(gui->WriteSettings(nullptr), B_OK);
	BMessage archive('test');
	EXPECT_EQ(gui->Save(archive), B_OK);
	EXPECT_EQ(archive.CountNames(), 0);
	EXPECT_EQ(gui->Restore(archive), B_OK);
	EXPECT_EQ(test::words_of(*layer), before);
}

TEST_P(ContractTest, ExportsLabelArraysOf255BytesAndAFactoryThatIgnoresHostInfo)
{
	SharedObject object(addOn->Path());
	EXPECT_EQ(object.SymbolSize("name"), (size_t)ADD_ON_LABEL_LENGTH);
	EXPECT_EQ(object.SymbolSize("menu_help_string"), (size_t)ADD_ON_LABEL_LENGTH);
	EXPECT_EQ(ADD_ON_LABEL_LENGTH, 255);
	typedef Manipulator* (*Factory)(BBitmap*, void*);
	auto factory = reinterpret_cast<Factory>(object.Symbol("instantiate_add_on"));
	ASSERT_NE(factory, nullptr);
	std::unique_ptr<Manipulator> made(factory(layer.get(), nullptr));
	ASSERT_NE(made, nullptr);
	const KnownAddOn* known = known_add_on(GetParam().file);
	EXPECT_STREQ(made->ReturnName(), known ? known->returnName : manipulator->ReturnName());
}

// A test name holds letters, digits and underscores only.
std::string test_name(const testing::TestParamInfo<AddOnRow>& info)
{
	std::string name = info.param.file;
	for (char& c : name) {
		if (!std::isalnum((unsigned char)c))
			c = '_';
	}
	return name;
}

INSTANTIATE_TEST_SUITE_P(AddOns, ContractTest, testing::ValuesIn(built_add_ons()), test_name);
INSTANTIATE_TEST_SUITE_P(AddOns, InteractiveContractTest, testing::ValuesIn(interactive_add_ons()),
	test_name);

// The configuration views in a shown window, as the host places them.
class ShownView {
public:
	ShownView(WindowGUIManipulator& manipulator)
		: fWindow(new BWindow(BRect(0, 0, 399, 299), "view", B_TITLED_WINDOW, 0))
	{
		fView = manipulator.MakeConfigurationView(BMessenger());
		fWindow->Lock();
		fWindow->AddChild(fView);
		fWindow->Show();
		fWindow->Unlock();
	}
	~ShownView()
	{
		fWindow->Lock();
		fView->RemoveSelf();  // the manipulator owns the view
		fWindow->Quit();
	}
	ShownView(const ShownView&) = delete;
	ShownView& operator=(const ShownView&) = delete;

	BView* View() const { return fView; }

private:
	BWindow* fWindow;
	BView* fView;
};

struct ViewRow {
	const char* file;
	BRect bounds;
};

TEST(ContractTest, ConfigurationViewsHaveTheirSizes)
{
	const ViewRow rows[] = {
		{"Reducer", BRect(0, 0, 252, 104)},
		{"Dedotter", BRect(0, 0, 146, 49)},
		{"Inksplitter", BRect(0, 0, 196, 28)},
	};
	for (const ViewRow& row : rows) {
		std::unique_ptr<host::AddOn> addOn = test::load_built_add_on(row.file);
		ASSERT_NE(addOn, nullptr);
		auto layer = test::make_bitmap(3, 3);
		std::unique_ptr<Manipulator> made = addOn->Instantiate(layer.get());
		auto& manipulator = dynamic_cast<WindowGUIManipulator&>(*made);
		ShownView shown(manipulator);
		EXPECT_EQ(shown.View()->Bounds(), row.bounds) << row.file;
	}
}

TEST(ContractTest, ReducerBusyLabelIsHiddenDarkRedSixteenPointsUnderTheMenus)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Reducer");
	ASSERT_NE(addOn, nullptr);
	auto layer = test::make_bitmap(3, 3);
	std::unique_ptr<Manipulator> made = addOn->Instantiate(layer.get());
	ShownView shown(dynamic_cast<WindowGUIManipulator&>(*made));
	auto* busy = dynamic_cast<BStringView*>(shown.View()->FindView("busy"));
	ASSERT_NE(busy, nullptr);
	EXPECT_STREQ(busy->Text(), "Reducing in progress");
	EXPECT_EQ(busy->Frame(), BRect(14, 80, 266, 100));
	EXPECT_EQ(busy->FontSize(), 16.0f);
	rgb_color high = busy->HighColor();
	EXPECT_EQ((int)high.red, 128);
	EXPECT_EQ((int)high.green, 0);
	EXPECT_EQ((int)high.blue, 0);
	EXPECT_EQ((int)high.alpha, 255);
	rgb_color own = busy->ViewColor(), parent = shown.View()->ViewColor();
	EXPECT_EQ(std::memcmp(&own, &parent, sizeof(own)), 0);
	EXPECT_TRUE(busy->IsHidden());
}

TEST(ContractTest, InterferenceClickUpdatesItsShownViewWithoutWaitingForItsWindow)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Interference");
	ASSERT_NE(addOn, nullptr);
	auto layer = test::make_bitmap(8, 6);
	std::unique_ptr<Manipulator> made = addOn->Instantiate(layer.get());
	auto& manipulator = dynamic_cast<WindowGUIManipulator&>(*made);
	ShownView shown(manipulator);
	// The press hands the new centres to the view, which is in a running window: the call
	// returns, with the centre moved, and the view shows no control for it.
	manipulator.MouseDown(BPoint(2, 3), B_PRIMARY_MOUSE_BUTTON, nullptr, true);
	std::unique_ptr<ManipulatorSettings> settings(manipulator.ReturnSettings());
	ASSERT_NE(settings, nullptr);
	// The record is the add-on's own type; its class is hidden in the add-on, so no run-time
	// type test across the boundary.
	const auto& centres = *static_cast<InterferenceManipulatorSettings*>(settings.get());
	EXPECT_EQ(centres.center_1, BPoint(2, 3));
	EXPECT_EQ(shown.View()->CountChildren(), 0);
}

}  // namespace
