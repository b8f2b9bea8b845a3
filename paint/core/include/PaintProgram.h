// What a paint program's adapter fills in for the paint host: the active layer and its
// selection in, the result out as one undo step, progress and a message line, and a place for
// the dialog. Everything else (the loader, the run, the sessions, the masks rule) is the host's.
#ifndef PAINT_PAINT_PROGRAM_H
#define PAINT_PAINT_PROGRAM_H

#include <LayerPixels.h>

#include <string>
#include <vector>

namespace paint {

class DialogSession;

class PaintProgram {
public:
	virtual ~PaintProgram() = default;

	// The active layer's pixels, with its offsets in the image.
	virtual LayerPixels ReadLayer() = 0;
	// The selection over the active layer: one byte a pixel of the layer's size, row by row, a
	// pixel selected where it is at least 128; empty when nothing is selected (the whole layer
	// is worked on).
	virtual std::vector<uint8> ReadSelection() = 0;
	// Writes `result`, of the layer's size, to the layer as one undo step.
	virtual void WriteResult(const LayerPixels& result) = 0;
	// The part of a run done, 0 to 1; called on the thread that started the run.
	virtual void ShowProgress(float fraction) = 0;
	// One line for the user: why nothing was written.
	virtual void ShowMessage(const std::string& text) = 0;
};

// The program's window for an interactive add-on's dialog.
class DialogPlace {
public:
	virtual ~DialogPlace() = default;
	// Shows the dialog of `session` until the user accepts (true) or cancels (false). The
	// place operates the session as the user works the dialog; it neither accepts nor cancels
	// it.
	virtual bool Show(DialogSession& session) = 0;
};

}  // namespace paint

#endif
