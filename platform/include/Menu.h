// A list of menu items. In radio mode at most one item is marked; a menu that takes its label
// from the marked item shows that item's label in the item that opens it.
#ifndef _MENU_H
#define _MENU_H

#include <View.h>

#include <vector>

class BMenuItem;
class BMessenger;

enum menu_layout {
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN,
	B_ITEMS_IN_MATRIX,
};

class _EXPORT BMenu : public BView {
public:
	explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	// Deletes its items.
	~BMenu() override;

	// Takes ownership of `item`; false when it is NULL or already in a menu.
	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	// Removes `item` without deleting it; the caller owns it again.
	bool RemoveItem(BMenuItem* item);
	// Removes and returns the item at `index`, owned by the caller.
	BMenuItem* RemoveItem(int32 index);

	BMenuItem* ItemAt(int32 index) const;
	int32 CountItems() const { return (int32)fItems.size(); }
	int32 IndexOf(const BMenuItem* item) const;
	// The first item whose label is `label`, or with command `command`; NULL when none is.
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindItem(uint32 command) const;
	BMenuItem* FindMarked() const;

	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const { return fRadioMode; }
	virtual void SetLabelFromMarked(bool on);
	menu_layout Layout() const { return fLayout; }

	// Targets every item, submenus' items included. B_BAD_VALUE when the handler is in no
	// looper.
	status_t SetTargetForItems(BHandler* handler);
	status_t SetTargetForItems(BMessenger messenger);

	// The item that opens this menu, or NULL.

private:
	friend class BMenuItem;

	// Called when `item` is marked: unmarks the others in radio mode and relabels the
	// superitem when the label follows the marked item.
	void _ItemMarked(BMenuItem* item);

	std::vector<BMenuItem*> fItems;
	menu_layout fLayout;
	bool fRadioMode = false;
	bool fLabelFromMarked = false;
	BMenuItem* fSuperitem = nullptr;
};

#endif
