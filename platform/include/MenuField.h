// A label followed by a pop-up menu; the divider is where the menu starts, from the field's
// left edge.
#ifndef _MENU_FIELD_H
#define _MENU_FIELD_H

#include <Menu.h>
#include <MenuItem.h>
#include <View.h>

#include <string>

class _EXPORT BMenuField : public BView {
public:
	// Takes ownership of `menu`.
	BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BMenuField() override;

	BMenu* Menu() const { return fMenu; }
	// The item that opens the menu: its label is what the field shows.
	BMenuItem* MenuItem() const { return fMenuItem; }

	void SetLabel(const char* label) { fLabel = label != NULL ? label : ""; }
	const char* Label() const { return fLabel.c_str(); }
	void SetDivider(float divider) { fDivider = divider; }
	float Divider() const { return fDivider; }

	// The label, the divider's gap and the widest item, one line high plus a margin.
	void GetPreferredSize(float* width, float* height) override;

private:
	std::string fLabel;
	BMenu* fMenu;
	BMenuItem* fMenuItem;  // owns fMenu
	float fDivider;
};

#endif
