// An entry of a menu: a label and a model message, optionally marked, or a submenu.
#ifndef _MENU_ITEM_H
#define _MENU_ITEM_H

#include <Invoker.h>

#include <string>

class BMenu;

class _EXPORT BMenuItem : public BInvoker {
public:
	// Takes ownership of `message`.
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	// An item that opens `submenu`, labelled with the submenu's name; owns `submenu`.
	explicit BMenuItem(BMenu* submenu, BMessage* message = NULL);
	~BMenuItem() override;

	virtual void SetLabel(const char* label);
	const char* Label() const { return fLabel.c_str(); }

	// In a radio-mode menu, marking an item unmarks the others.
	virtual void SetMarked(bool marked);
	bool IsMarked() const { return fMarked; }

	virtual void SetEnabled(bool enabled) { fEnabled = enabled; }
	bool IsEnabled() const { return fEnabled; }

	// The menu the item is in, and the submenu it opens.
	BMenu* Menu() const { return fMenu; }
	BMenu* Submenu() const { return fSubmenu; }

	// What picking the item does: in a radio-mode menu the item is marked; then the message is
	// sent to the target. A disabled item does nothing.
	status_t Invoke(BMessage* message = NULL) override;

private:
	friend class BMenu;

	std::string fLabel;
	char fShortcut;
	uint32 fModifiers;
	bool fMarked = false;
	bool fEnabled = true;
	BMenu* fMenu = nullptr;
	BMenu* fSubmenu = nullptr;
};

#endif
