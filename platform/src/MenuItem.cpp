/*
 * A menu entry that sends its message when invoked and may own a submenu, whose name becomes its
 * label; a new mark is reported to the containing menu.
 */
#include <Menu.h>
#include <MenuItem.h>

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
	: BInvoker(message, NULL, NULL),
	  fLabel(label != NULL ? label : ""),
	  fShortcut(shortcut),
	  fModifiers(modifiers)
{
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
	: BInvoker(message, NULL, NULL),
	  fShortcut(0),
	  fModifiers(0),
	  fSubmenu(submenu)
{
	if (submenu != NULL) {
		fLabel = submenu->Name();
		// Lets the submenu change this label when one of its items is marked.
		submenu->fSuperitem = this;
	}
}

BMenuItem::~BMenuItem()
{
	delete fSubmenu;
}

void BMenuItem::SetLabel(const char* label)
{
	fLabel = label != NULL ? label : "";
}

void BMenuItem::SetMarked(bool marked)
{
	fMarked = marked;
	if (marked && fMenu != nullptr)
		fMenu->_ItemMarked(this);
}

status_t BMenuItem::Invoke(BMessage* message)
{
	if (!fEnabled)
		return B_ERROR;
	// The mark is set before the message goes out; a disabled item gets neither.
	if (fMenu != nullptr && fMenu->IsRadioMode())
		SetMarked(true);
	return BInvoker::Invoke(message);
}
