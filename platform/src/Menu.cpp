/*
 * Keeps an ordered list of items that the menu owns until they are removed. A mark set on an item
 * comes back through _ItemMarked(), which clears the other marks in radio mode and can copy the
 * label to the item that opens this menu. Label searches and target changes also descend into
 * submenus.
 */
#include <Menu.h>
#include <MenuItem.h>
#include <Messenger.h>
#include <PopUpMenu.h>

#include <algorithm>
#include <cstring>

BMenu::BMenu(const char* name, menu_layout layout)
	: BView(BRect(0, 0, 0, 0), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	  fLayout(layout)
{
}

BMenu::~BMenu()
{
	for (BMenuItem* item : fItems) {
		item->fMenu = nullptr;
		delete item;
	}
}

bool BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An item that already sits in a menu is refused, since both menus would delete it. An index
	// equal to the count appends.
	if (item == NULL || item->fMenu != nullptr || index < 0 || index > CountItems())
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fMenu = this;
	// An item marked before it was added must still follow the radio and label rules.
	if (item->IsMarked())
		_ItemMarked(item);
	return true;
}

bool BMenu::RemoveItem(BMenuItem* item)
{
	auto found = std::find(fItems.begin(), fItems.end(), item);
	if (item == NULL || found == fItems.end())
		return false;
	fItems.erase(found);
	item->fMenu = nullptr;
	return true;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
	// For a bad index this is NULL, which the other RemoveItem() refuses, so the caller gets NULL.
	BMenuItem* item = ItemAt(index);
	RemoveItem(item);
	return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return NULL;
	return fItems[index];
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
	auto found = std::find(fItems.begin(), fItems.end(), item);
	return found == fItems.end() ? -1 : (int32)(found - fItems.begin());
}

BMenuItem* BMenu::FindItem(const char* label) const
{
	if (label == NULL)
		return NULL;
	for (BMenuItem* item : fItems) {
		if (std::strcmp(item->Label(), label) == 0)
			return item;
		// The search is depth first: a match in this submenu wins over a later item of this menu.
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(label))
				return found;
		}
	}
	return NULL;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : fItems) {
		// Command() is 0 for an item without a message, which must not match a search for 0.
		if (item->Message() != nullptr && item->Command() == command)
			return item;
	}
	return NULL;
}

BMenuItem* BMenu::FindMarked() const
{
	for (BMenuItem* item : fItems) {
		if (item->IsMarked())
			return item;
	}
	return NULL;
}

void BMenu::SetRadioMode(bool on)
{
	fRadioMode = on;
	// Taking the label from the marked item needs radio mode, so the two settings are kept
	// consistent here and in SetLabelFromMarked().
	if (!on)
		fLabelFromMarked = false;
}

void BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
	if (on)
		fRadioMode = true;
	// Applies the new rules to existing marks: if the second and third items are marked in radio
	// mode, the second stays and the third is cleared.
	if (BMenuItem* marked = FindMarked())
		_ItemMarked(marked);
}

status_t BMenu::SetTargetForItems(BHandler* handler)
{
	status_t result = B_OK;
	BMessenger messenger(handler, NULL, &result);
	// Fails before any item's target has changed.
	if (result != B_OK)
		return B_BAD_VALUE;
	return SetTargetForItems(messenger);
}

status_t BMenu::SetTargetForItems(BMessenger messenger)
{
	for (BMenuItem* item : fItems) {
		item->SetTarget(messenger);
		if (item->Submenu() != nullptr)
			item->Submenu()->SetTargetForItems(messenger);
	}
	return B_OK;
}

void BMenu::_ItemMarked(BMenuItem* item)
{
	if (fRadioMode) {
		for (BMenuItem* other : fItems) {
			if (other != item)
				other->fMarked = false;
		}
	}
	if (fLabelFromMarked && fSuperitem != nullptr)
		fSuperitem->SetLabel(item->Label());
}

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
	: BMenu(name, layout)
{
	SetRadioMode(radioMode);
	// Set last, so it wins: radioMode false with labelFromMarked true still ends in radio mode.
	SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;
