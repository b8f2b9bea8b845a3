// An interactive add-on to copy for a new one: a configuration view with one menu, a live
// preview drawn from an untouched copy of the preview bitmap, and the final pass. The slots
// are the support library's (InteractiveManipulator.h); the add-on writes its labels and its
// drawing. See CONTRIBUTING.md, "Adding an add-on".
#ifndef INTERACTIVE_SKELETON_MANIPULATOR_H
#define INTERACTIVE_SKELETON_MANIPULATOR_H

#include "InteractiveSkeletonManipulatorSettings.h"

#include <InteractiveManipulator.h>

class InteractiveSkeletonManipulatorView;

class InteractiveSkeletonManipulator
	: public CopyDrawingManipulator<InteractiveSkeletonManipulator,
		  InteractiveSkeletonManipulatorSettings, InteractiveSkeletonManipulatorView> {
public:
	// Takes `bitmap` as the preview bitmap (not owned) and keeps an untouched copy of it.
	explicit InteractiveSkeletonManipulator(BBitmap* bitmap);
	~InteractiveSkeletonManipulator() override;

	const char* ReturnName() override;
	const char* ReturnHelpString() override;

private:
	friend CopyDrawingManipulator;

	// One pass from `source` into `target` with the channel of `used`: two different 32-bit
	// bitmaps of one bounds.
	void draw(BBitmap* source, BBitmap* target, const InteractiveSkeletonManipulatorSettings& used);
};

#endif
