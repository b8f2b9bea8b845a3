/*
 * Holds a text and reports its one-line size as the preferred size.
 */
#include <StringView.h>

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
	uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  fText(text != NULL ? text : "")
{
}

BStringView::~BStringView() = default;

void BStringView::GetPreferredSize(float* width, float* height)
{
	// Either pointer may be NULL to skip that measure.
	if (width != NULL)
		*width = StringWidth(fText.c_str());
	if (height != NULL)
		*height = LineHeight();
}
