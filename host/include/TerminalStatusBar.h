// A status bar that also draws its progress as a bar on a terminal stream.
#ifndef HOST_TERMINAL_STATUS_BAR_H
#define HOST_TERMINAL_STATUS_BAR_H

#include <StatusBar.h>

#include <cstdio>

namespace host {

class TerminalStatusBar : public BStatusBar {
public:
	// Draws on `stream` when `stream` is not NULL; otherwise only keeps the value.
	TerminalStatusBar(const char* label, FILE* stream);

	void Update(float delta, const char* text = NULL, const char* trailingText = NULL) override;
	// Ends the drawn line, if one was drawn.
	void Finish();

private:
	void _Draw();

	FILE* fStream;
	int32 fDrawnPercent = -1;
};

}  // namespace host

#endif
