/*
 * Mirrors a status bar as a text line on a stream, rewriting it in place only when the rounded
 * percentage changes.
 */
#include <TerminalStatusBar.h>

#include <string>

namespace host {

namespace {

const int32 kBarWidth = 40;

}  // namespace

TerminalStatusBar::TerminalStatusBar(const char* label, FILE* stream)
	: BStatusBar(BRect(0, 0, 299, 30), "status_bar", label),
	  fStream(stream)
{
}

void TerminalStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	BStatusBar::Update(delta, text, trailingText);
	_Draw();
}

void TerminalStatusBar::_Draw()
{
	if (fStream == nullptr || MaxValue() <= 0)
		return;
	// Adding 0.5 rounds to the nearest percent: 1 of 3 gives 33, and 33 * 40 / 100 fills 13 cells.
	int32 percent = (int32)(100.0f * CurrentValue() / MaxValue() + 0.5f);
	if (percent == fDrawnPercent)
		return;
	fDrawnPercent = percent;
	int32 filled = percent * kBarWidth / 100;
	std::string bar(filled, '#');
	bar.append(kBarWidth - filled, '-');
	std::fprintf(fStream, "\r%s [%s] %3d%%", Label(), bar.c_str(), (int)percent);
	std::fflush(fStream);
}

void TerminalStatusBar::Finish()
{
	// A negative fDrawnPercent means no line is open, so a second call adds no newline.
	if (fStream != nullptr && fDrawnPercent >= 0) {
		std::fputc('\n', fStream);
		std::fflush(fStream);
	}
	fDrawnPercent = -1;
}

}  // namespace host
