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
{
	SetPreviewBitmap(bitmap);
}

InteractiveSkeletonManipulator::~InteractiveSkeletonManipulator() {}

ManipulatorSettings* InteractiveSkeletonManipulator::ReturnSettings()
{
	return new InteractiveSkeletonManipulatorSettings(settings);
}

const char* InteractiveSkeletonManipulator::ReturnName()
{
	return "Interactive Skeleton";
}

const char* InteractiveSkeletonManipulator::ReturnHelpString()
{
	return "Pick the colour channel to keep.";
}

void InteractiveSkeletonManipulator::MouseDown(BPoint, uint32, BView*, bool) {}

int32 InteractiveSkeletonManipulator::PreviewBitmap(Selection*, bool, BRegion* updated_region)
{
	if (preview.preview_bitmap == NULL)
		return 0;
	if (updated_region != NULL)
		updated_region->Set(preview.preview_bitmap->Bounds());
	// Read once: a change arriving during the pass applies to the next preview.
	InteractiveSkeletonManipulatorSettings used = settings;
	keep(preview.preview_copy, preview.preview_bitmap, used);
	return 1;
}

BBitmap* InteractiveSkeletonManipulator::ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap,
	Selection*, BStatusBar*)
{
	auto* given = dynamic_cast<InteractiveSkeletonManipulatorSettings*>(s);
	if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
		return NULL;
	PassBitmaps pass = choose_pass_bitmaps(preview, bitmap);
	settings.channel = given->channel;
	keep(pass.source, pass.target, settings);
	return pass.target;
}

void InteractiveSkeletonManipulator::Reset(Selection*)
{
	preview.Restore();
}

void InteractiveSkeletonManipulator::SetPreviewBitmap(BBitmap* bitmap)
{
	preview.Set(*this, bitmap);
}

void InteractiveSkeletonManipulator::ChangeSettings(ManipulatorSettings* s)
{
	if (auto* given = dynamic_cast<InteractiveSkeletonManipulatorSettings*>(s))
		settings.channel = given->channel;
}

BView* InteractiveSkeletonManipulator::MakeConfigurationView(const BMessenger& target)
{
	return configuration_view_once(config_view, this, target, &settings);
}

void InteractiveSkeletonManipulator::keep(BBitmap* source, BBitmap* target,
	const InteractiveSkeletonManipulatorSettings& used)
{
	// The pass needs two 32-bit bitmaps; it covers the words that both hold.
	if (source == NULL || target == NULL || !is_32_bit(source) || !is_32_bit(target))
		return;
	size_t count = (size_t)std::min(source->BitsLength(), target->BitsLength()) / 4;
	keep_channel(static_cast<const uint32*>(source->Bits()), static_cast<uint32*>(target->Bits()),
		count, used.channel);
}
