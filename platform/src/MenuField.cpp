#include <MenuField.h>

#include <algorithm>

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
	uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  fLabel(label != NULL ? label : ""),
	  fMenu(menu),
	  fMenuItem(new BMenuItem(menu)),
	  fDivider(StringWidth(fLabel.c_str()) + 5.0f)
{
	if (menu != NULL) {
		if (BMenuItem* marked = menu->FindMarked())
			marked->SetMarked(true);  // takes the marked item's label
	}
}

BMenuField::~BMenuField()
{
	delete fMenuItem;
}

void BMenuField::GetPreferredSize(float* width, float* height)
{
	// The pop-up part: the widest item plus room for the arrow, a line high each.
	float widest = 0;
	if (fMenu != nullptr) {
		for (int32 i = 0; i < fMenu->CountItems(); i++)
			widest = std::max(widest, StringWidth(fMenu->ItemAt(i)->Label()));
	}
	if (width != NULL)
		*width = fDivider + widest + 2 * LineHeight();
	if (height != NULL)
		*height = LineHeight() + 5.0f;
}
