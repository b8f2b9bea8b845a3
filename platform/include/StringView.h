// A view that shows one line of text.
#ifndef _STRING_VIEW_H
#define _STRING_VIEW_H

#include <View.h>

#include <string>

class _EXPORT BStringView : public BView {
public:
	BStringView(BRect frame, const char* name, const char* text,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	~BStringView() override;

	const char* Text() const { return fText.c_str(); }

	// The text's width and one line's height.
	void GetPreferredSize(float* width, float* height) override;

private:
	std::string fText;
};

#endif
