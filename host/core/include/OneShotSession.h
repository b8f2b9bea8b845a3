// Drives a one-shot manipulator as the paint program does: one ManipulateBitmap call on a
// host thread, with a status bar in a window whose thread runs.
#ifndef HOST_ONE_SHOT_SESSION_H
#define HOST_ONE_SHOT_SESSION_H

#include <TerminalStatusBar.h>

#include <Bitmap.h>
#include <Manipulator.h>

#include <cstdio>
#include <memory>
#include <string>

namespace host {

// Runs `manipulator` on `layer` and returns the result: the layer itself, changed in place,
// or the new bitmap the manipulator returned. Progress is drawn on `progress` unless it is
// NULL, and told to `observer` when it is set. Throws RunError when the manipulator returns no
// bitmap.
std::unique_ptr<BBitmap> run_one_shot(Manipulator& manipulator, std::unique_ptr<BBitmap> layer,
	Selection* selection, const std::string& label, FILE* progress,
	const ProgressObserver& observer = nullptr);

// The bitmap a session writes, from what ManipulateBitmap returned for `layer`: the layer
// itself, or a new bitmap that the host now owns. Throws RunError, naming `label`, for NULL.
std::unique_ptr<BBitmap> take_result(BBitmap* result, std::unique_ptr<BBitmap> layer,
	const std::string& label);

}  // namespace host

#endif
