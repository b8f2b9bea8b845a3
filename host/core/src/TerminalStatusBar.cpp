/*
 * Draws progress as one text line, redrawn in place on a terminal or written once at the end to
 * another stream. Update moves the value, tells the observer the fraction done and redraws the
 * bar; ShowActivity shows elapsed time only until the first Update; Finish may write a closing
 * line, after which nothing more is drawn. fMutex guards the drawing state these calls share, and
 * the observer is called without it.
 */
#include <TerminalStatusBar.h>

#include <algorithm>
#include <utility>
#include <unistd.h>

namespace host {

namespace {

const int32 kBarWidth = 40;

// `percent` must be 0 to 100, since both counts become string lengths. The division rounds down:
// 99 gives 3960 / 100 = 39 marks and one dash, so only 100 fills the bar.
std::string bar_line(const char* label, int32 percent)
{
	int32 filled = percent * kBarWidth / 100;
	char number[8];
	std::snprintf(number, sizeof(number), "%3d%%", (int)percent);
	return std::string(label) + " [" + std::string(filled, '#')
		+ std::string(kBarWidth - filled, '-') + "] " + number;
}

std::string timed_line(const std::string& label, const char* what, double seconds)
{
	char time[32];
	std::snprintf(time, sizeof(time), "%.1f s", seconds);
	return label + " " + what + time;
}

}  // namespace

TerminalStatusBar::TerminalStatusBar(const char* label, FILE* stream, ProgressObserver observer)
	: BStatusBar(BRect(0, 0, 299, 30), "status_bar", label),
	  fStream(stream),
	  fObserver(std::move(observer)),
	  fRedraws(stream != nullptr && isatty(fileno(stream))),
	  fName(label != nullptr ? label : "")
{
}

void TerminalStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	BStatusBar::Update(delta, text, trailingText);
	// Outside the lock: the observer may take its time, and never calls back into the bar.
	if (fObserver && MaxValue() > 0)
		fObserver(std::min(1.0f, std::max(0.0f, CurrentValue() / MaxValue())));
	std::lock_guard<std::mutex> guard(fMutex);
	// Set even when nothing is drawn, because Finish chooses between the bar and the timed line by
	// it.
	fReported = true;
	if (!fRedraws || fFinished || MaxValue() <= 0)
		return;
	int32 percent = _Percent();
	if (percent == fDrawnPercent)
		return;
	fDrawnPercent = percent;
	_WriteLine(bar_line(Label(), percent), false);
}

void TerminalStatusBar::ShowActivity(double seconds)
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (!fRedraws || fReported || fFinished)
		return;
	fActivityShown = true;
	_WriteLine(timed_line(fName, "working, ", seconds), false);
}

void TerminalStatusBar::Finish(bool succeeded, double seconds)
{
	bool reported;
	{
		std::lock_guard<std::mutex> guard(fMutex);
		reported = fReported;
	}
	// The deltas of a run that succeeded may sum to a little less than the whole.
	if (fObserver && succeeded && reported && MaxValue() > 0 && CurrentValue() < MaxValue())
		fObserver(1.0f);
	std::lock_guard<std::mutex> guard(fMutex);
	if (fStream == nullptr || fFinished)
		return;
	fFinished = true;
	if (fReported && MaxValue() > 0) {
		// A failed run never shows 100%, however far it got.
		int32 percent = succeeded ? 100 : std::min(_Percent(), (int32)99);
		_WriteLine(bar_line(Label(), percent) + (succeeded ? "" : " stopped"), true);
	} else if (fActivityShown || !fRedraws) {
		// A terminal on which no activity was shown gets no line; a stream that is not redrawn
		// still gets this one.
		_WriteLine(timed_line(fName, succeeded ? "done, " : "stopped after ", seconds), true);
	}
}

int32 TerminalStatusBar::_Percent() const
{
	// Adding 0.5 before the cast rounds to the nearest: 996 of 1000 gives 100.1, so 100. Callers
	// check MaxValue() > 0 first, as it is the divisor.
	return (int32)(100.0f * CurrentValue() / MaxValue() + 0.5f);
}

void TerminalStatusBar::_WriteLine(const std::string& text, bool last)
{
	if (fRedraws) {
		// Spaces cover what is left of a longer line drawn before.
		std::string padding(fDrawnLength > text.size() ? fDrawnLength - text.size() : 0, ' ');
		std::fprintf(fStream, "\r%s%s", text.c_str(), padding.c_str());
		fDrawnLength = last ? 0 : text.size();
	} else {
		std::fputs(text.c_str(), fStream);
	}
	if (last)
		std::fputc('\n', fStream);
	std::fflush(fStream);
}

}  // namespace host
