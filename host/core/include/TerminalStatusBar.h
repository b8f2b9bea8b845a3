// A status bar that also shows its progress on a stream: redrawn in place on a terminal, one
// line when the run ends anywhere else (a log file, a pipe).
#ifndef HOST_TERMINAL_STATUS_BAR_H
#define HOST_TERMINAL_STATUS_BAR_H

#include <StatusBar.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace host {

// Told the part of the whole a run has reached, 0 to 1, on whatever thread updates the bar.
typedef std::function<void(float fraction)> ProgressObserver;

class TerminalStatusBar : public BStatusBar {
public:
	// Shows progress on `stream` when it is not NULL; otherwise only keeps the value. Each
	// update is also told to `observer` when it is set, and 1 when a reported run succeeds.
	TerminalStatusBar(const char* label, FILE* stream, ProgressObserver observer = nullptr);

	// On a terminal, redraws the bar when its percentage changes. Call it with the window
	// locked, as every BStatusBar update.
	void Update(float delta, const char* text = NULL, const char* trailingText = NULL) override;

	// True when the stream is a terminal, where the line is redrawn in place.
	bool Redraws() const { return fRedraws; }

	// On a terminal, while nothing has been reported, draws "LABEL working, 3.2 s" for the
	// `seconds` the run has lasted. Safe to call from any thread; does nothing once Finish ran.
	void ShowActivity(double seconds);

	// Ends the line of a run that lasted `seconds`. A bar that was reported ends at 100% when
	// the run `succeeded` (its deltas may sum to a little less), and at what it reached,
	// marked stopped, when it did not. A run that reported nothing ends "done" or "stopped"
	// with its time: on a terminal only when its activity line was shown, elsewhere always.
	// Call it once, with the window locked, after the last update.
	void Finish(bool succeeded, double seconds);

private:
	int32 _Percent() const;
	// Writes `text` as the whole line: over the line drawn before on a terminal, ended with a
	// newline when `last`. Called with fMutex held.
	void _WriteLine(const std::string& text, bool last);

	FILE* fStream;
	const ProgressObserver fObserver;
	bool fRedraws;
	const std::string fName;  // the label as made, for the activity line of the timer thread

	std::mutex fMutex;  // guards the members below and writes to fStream
	bool fReported = false;
	bool fActivityShown = false;
	bool fFinished = false;
	int32 fDrawnPercent = -1;
	size_t fDrawnLength = 0;
};

}  // namespace host

#endif
