/*
 * Supplies the entry points, the labels and the drawing step of the channel-keeping add-on. The
 * base class holds the bitmaps and settings and calls draw, which hands the pixel work to
 * keep_channel.
 */
#include "InteractiveSkeletonManipulator.h"

#include "InteractiveSkeletonManipulatorView.h"
#include "InteractiveSkeletonPass.h"

#include <AddOnExports.h>

#include <algorithm>

// The five symbols the host looks up: the menu label and help, the kind, the interface version
// and the factory.
extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Interactive Skeleton…";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Starts keeping one colour channel of the layer.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new InteractiveSkeletonManipulator(bitmap);
}

InteractiveSkeletonManipulator::InteractiveSkeletonManipulator(BBitmap* bitmap)
	: CopyDrawingManipulator(bitmap)
{
}

InteractiveSkeletonManipulator::~InteractiveSkeletonManipulator() {}

const char* InteractiveSkeletonManipulator::ReturnName()
{
	return "Interactive Skeleton";
}

const char* InteractiveSkeletonManipulator::ReturnHelpString()
{
	return "Pick the colour channel to keep.";
}

void InteractiveSkeletonManipulator::draw(BBitmap* source, BBitmap* target,
	const InteractiveSkeletonManipulatorSettings& used)
{
	// The smaller buffer sets the word count, so the pass stays inside both: lengths of 64 and 48
	// bytes give 12 words. The pixels are walked as one run, without regard to rows, so any row
	// padding is masked too.
	size_t count = (size_t)std::min(source->BitsLength(), target->BitsLength()) / 4;
	keep_channel(static_cast<const uint32*>(source->Bits()), static_cast<uint32*>(target->Bits()),
		count, used.channel);
}
