// The view toolkit that configuration views are built from: geometry, visibility, colours and
// the text metric; controls, check boxes and menus sending their messages to their targets in
// a running window.
#include "MessageRecorder.h"

#include <CheckBox.h>
#include <Control.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint32 kPicked = 'Pick';
const uint32 kToggled = 'Togl';

// A running window holding a recorder; controls are added beside it.
class RunningWindow {
public:
	RunningWindow()
	{
		window = new BWindow(BRect(0, 0, 200, 200), "toolkit", B_TITLED_WINDOW, 0);
		recorder = new test::MessageRecorder;
		window->AddChild(recorder);
		window->Show();
	}
	~RunningWindow()
	{
		window->Lock();
		window->Quit();
	}
	void Add(BView* view)
	{
		window->Lock();
		window->AddChild(view);
		window->Unlock();
	}
	BWindow* window;
	test::MessageRecorder* recorder;
};

}  // namespace

TEST(ToolkitTest, GeometryVisibilityColoursAndTextMetric)
{
	BView parent(BRect(10, 20, 109, 69), "parent", B_FOLLOW_NONE, 0);
	BView* child = new BView(BRect(0, 0, 9, 9), "child", B_FOLLOW_NONE, 0);
	parent.AddChild(child);
	child->MoveTo(5, 6);
	child->ResizeBy(10, 0);
	EXPECT_EQ(child->Frame(), BRect(5, 6, 24, 15));
	EXPECT_EQ(child->Bounds(), BRect(0, 0, 19, 9));

	// Hiding nests, and a child is hidden while its parent is.
	parent.Hide();
	parent.Hide();
	EXPECT_TRUE(child->IsHidden());
	parent.Show();
	EXPECT_TRUE(parent.IsHidden());
	parent.Show();
	EXPECT_FALSE(child->IsHidden());

	child->SetHighColor(128, 0, 0);
	child->SetViewColor(parent.ViewColor());
	EXPECT_EQ(child->HighColor(), (rgb_color{128, 0, 0, 255}));
	EXPECT_EQ(child->ViewColor(), parent.ViewColor());

	// Half the font size a character; "…" is one character of three bytes.
	EXPECT_FLOAT_EQ(parent.StringWidth("Block Size"), 60.0f);
	EXPECT_FLOAT_EQ(parent.StringWidth("Dedotter\xE2\x80\xA6"), 54.0f);
	parent.SetFontSize(16.0f);
	EXPECT_FLOAT_EQ(parent.StringWidth("ab"), 16.0f);
	EXPECT_FLOAT_EQ(parent.StringWidth(nullptr), 0.0f);

	BStringView text(BRect(0, 0, 0, 0), "busy", "Reducing in progress");
	text.ResizeToPreferred();
	EXPECT_FLOAT_EQ(text.Bounds().Width(), 120.0f);
	EXPECT_FLOAT_EQ(text.Bounds().Height(), 15.0f);
}

TEST(ToolkitTest, ControlsSendTheirMessageToTheirTarget)
{
	RunningWindow running;
	BCheckBox* box = new BCheckBox(BRect(0, 0, 50, 20), "box", "Box", new BMessage(kToggled));
	BCheckBox* loose = new BCheckBox(BRect(0, 0, 50, 20), "loose", "Loose", new BMessage(kToggled));
	running.Add(box);
	running.Add(loose);

	running.window->Lock();
	EXPECT_EQ(box->SetTarget(running.recorder), B_OK);
	box->MouseDown(BPoint(1, 1));  // a click ticks the box and sends the message
	EXPECT_EQ(box->Value(), B_CONTROL_ON);
	box->SetValue(B_CONTROL_OFF);  // setting a value sends nothing
	box->SetEnabled(false);
	box->MouseDown(BPoint(1, 1));
	EXPECT_EQ(box->Value(), B_CONTROL_OFF);
	running.window->Unlock();
	EXPECT_EQ(running.recorder->Flush(), std::vector<uint32>{kToggled});

	// Without a target of its own, a control in a window sends to the window.
	BLooper* looper = nullptr;
	EXPECT_EQ(loose->Messenger().Target(&looper), running.window);
	EXPECT_EQ(looper, running.window);

	// A handler that is in no looper is no target.
	BHandler stray("stray");
	BCheckBox alone(BRect(0, 0, 1, 1), "alone", "Alone", new BMessage(kToggled));
	EXPECT_EQ(alone.SetTarget(&stray), B_BAD_VALUE);
	EXPECT_NE(alone.Invoke(), B_OK);
}

TEST(ToolkitTest, RadioMenuMarksOneItemAndLabelsTheField)
{
	RunningWindow running;
	BPopUpMenu* menu = new BPopUpMenu("SELECT", true, true, B_ITEMS_IN_COLUMN);
	const char* labels[] = {"Cyan", "Magenta", "Yellow", "blacK"};
	for (int32 i = 0; i < 4; i++) {
		BMessage* message = new BMessage(kPicked);
		message->AddInt32("value", i);
		menu->AddItem(new BMenuItem(labels[i], message));
	}
	BMenuField* field = new BMenuField(BRect(4, 4, 100, 24), "field", "Plate:", menu);
	EXPECT_STREQ(field->MenuItem()->Label(), "SELECT");
	menu->ItemAt(3)->SetMarked(true);
	EXPECT_STREQ(field->MenuItem()->Label(), "blacK");
	field->SetDivider(30);
	EXPECT_FLOAT_EQ(field->Divider(), 30.0f);
	EXPECT_EQ(field->Menu(), menu);
	running.Add(field);

	running.window->Lock();
	EXPECT_EQ(menu->SetTargetForItems(running.recorder), B_OK);
	menu->FindItem("Magenta")->Invoke();
	EXPECT_EQ(menu->FindMarked(), menu->ItemAt(1));
	EXPECT_FALSE(menu->ItemAt(3)->IsMarked());
	EXPECT_STREQ(field->MenuItem()->Label(), "Magenta");
	menu->FindItem("Magenta")->Invoke();  // the marked item still sends
	running.window->Unlock();
	EXPECT_EQ(running.recorder->Flush(), (std::vector<uint32>{kPicked, kPicked}));
	EXPECT_EQ(running.recorder->LastValue(), 1);

	// Out of radio mode, marks are independent.
	BMenu plain("plain");
	plain.AddItem(new BMenuItem("a", nullptr));
	plain.AddItem(new BMenuItem("b", nullptr), 0);
	plain.ItemAt(0)->SetMarked(true);
	plain.ItemAt(1)->SetMarked(true);
	EXPECT_STREQ(plain.ItemAt(0)->Label(), "b");
	EXPECT_TRUE(plain.ItemAt(0)->IsMarked() && plain.ItemAt(1)->IsMarked());
	EXPECT_EQ(plain.FindItem("c"), nullptr);
	EXPECT_NE(plain.ItemAt(0)->Invoke(), B_OK);  // no message
}
