// A run of an add-on on a paint program's active layer: the settings and clicks as text, the
// host's in-memory run on a thread of its own while the program shows its progress, and the
// result written or one message.
#ifndef PAINT_PAINT_RUN_H
#define PAINT_PAINT_RUN_H

#include <PaintProgram.h>

#include <AddOnLoader.h>
#include <SessionInputs.h>
#include <TerminalStatusBar.h>

#include <functional>
#include <string>

namespace paint {

// The settings and clicks of a run as text: `settings` holds Label=Value lines as --set takes
// them, `clicks` X,Y[,secondary] lines as --click takes them; empty lines are skipped. The
// settings come first, in order, then the clicks. Throws host::UsageError for a line that is
// neither.
host::SessionInputs parse_run_text(const std::string& settings, const std::string& clicks);

// The actions of `inputs` back as text, the settings' lines in `settings` and the clicks' in
// `clicks`, as parse_run_text reads them.
void run_text(const host::SessionInputs& inputs, std::string* settings, std::string* clicks);

// Runs `work` on a thread of its own, telling `show` on the calling thread, every few
// hundredths of a second, the latest part done that `work` told its observer. Rethrows what
// `work` threw.
void run_with_progress(const std::function<void(const host::ProgressObserver&)>& work,
	const std::function<void(float)>& show);

// Runs `addOn` on the program's active layer with its selection, as `addon-host run` runs it
// on the layer's file with the selection saved as a mask, and writes the result; progress goes
// to the program. A failure (a setting the add-on does not take, no result) is one message and
// leaves the layer untouched. Returns true when the result was written.
bool run_add_on(PaintProgram& program, const host::AddOn& addOn, const host::SessionInputs& inputs);

// Runs an interactive `addOn` through its dialog in `place`: the dialog opens with `initial`
// done, and on acceptance the result is written. `done` is set to what the user did, for the
// next run's last values. Failures are one message, as in run_add_on. Returns true when the
// result was written.
bool run_with_dialog(PaintProgram& program, const host::AddOn& addOn, DialogPlace& place,
	const host::SessionInputs& initial, host::SessionInputs* done);

}  // namespace paint

#endif
