// The pop-up menus of labelled whole-number choices that the configuration views offer: each
// item carries a message of the menu's code with its choice's value in one int32 field.
#ifndef SUPPORT_CHOICE_MENU_H
#define SUPPORT_CHOICE_MENU_H

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>

#include <cstddef>

struct MenuChoice {
	const char* label;
	int32 value;
};

// A radio-mode pop-up menu named `name`, labelled by its marked item, with one item per choice
// in order, each carrying a new message of `code` with the choice's value in `field`. The
// caller owns the menu (a menu field that takes it owns it then).
template <size_t count>
BPopUpMenu* make_choice_menu(const char* name, const MenuChoice (&choices)[count], uint32 code,
	const char* field)
{
	BPopUpMenu* menu = new BPopUpMenu(name, true, true, B_ITEMS_IN_COLUMN);
	for (const MenuChoice& choice : choices) {
		BMessage* message = new BMessage(code);
		message->AddInt32(field, choice.value);
		menu->AddItem(new BMenuItem(choice.label, message));
	}
	return menu;
}

// Marks the item of `menu` whose choice has `value`, wherever it stands; when no choice has
// it, the item of the choice with `fallback`.
template <size_t count>
void mark_choice(BMenu* menu, const MenuChoice (&choices)[count], int32 value, int32 fallback)
{
	for (int32 pass = 0; pass < 2; pass++) {
		int32 wanted = pass == 0 ? value : fallback;
		for (size_t i = 0; i < count; i++) {
			if (choices[i].value != wanted)
				continue;
			if (BMenuItem* item = menu->ItemAt((int32)i))
				item->SetMarked(true);
			return;
		}
	}
}

#endif
