#include "InksplitterManipulator.h"

#include "InksplitterManipulatorView.h"
#include "PlateSeparation.h"

#include <AddOnExports.h>
#include <BandThreads.h>

#include <algorithm>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Inksplitter…";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Starts adjusting the image saturation.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new InksplitterManipulator(bitmap);
}

namespace {

// A pass reads the plate alone, so records with one plate give the same pixels.
bool same_plate(const InksplitterManipulatorSettings& a, const InksplitterManipulatorSettings& b)
{
	return a.plate == b.plate;
}

}  // namespace

InksplitterManipulator::InksplitterManipulator(BBitmap* bitmap)
	: drawn(previous_settings),
	  source_bitmap(NULL),
	  target_bitmap(NULL)
{
	SetPreviewBitmap(bitmap);
}

InksplitterManipulator::~InksplitterManipulator() {}

ManipulatorSettings* InksplitterManipulator::ReturnSettings()
{
	return new InksplitterManipulatorSettings(settings);
}

const char* InksplitterManipulator::ReturnName()
{
	return "Inksplitter";
}

const char* InksplitterManipulator::ReturnHelpString()
{
	return "Use the slider to set the image saturation.";
}

void InksplitterManipulator::MouseDown(BPoint, uint32, BView*, bool) {}

int32 InksplitterManipulator::PreviewBitmap(Selection*, bool, BRegion* updated_region)
{
	if (preview.preview_bitmap == NULL)
		return 0;
	if (updated_region != NULL)
		updated_region->Set(preview.preview_bitmap->Bounds());
	source_bitmap = preview.preview_copy;
	target_bitmap = preview.preview_bitmap;
	// Read once: a change arriving during the pass applies to the next preview.
	InksplitterManipulatorSettings used = settings;
	separate_colors(used);
	drawn.Drew(used);
	return 1;
}

BBitmap* InksplitterManipulator::ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap,
	Selection*, BStatusBar*)
{
	InksplitterManipulatorSettings* given = dynamic_cast<InksplitterManipulatorSettings*>(s);
	if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
		return NULL;
	if (bitmap == preview.preview_bitmap && drawn.Shows(*given, same_plate))
		return bitmap;
	PassBitmaps pass = choose_pass_bitmaps(preview, bitmap);
	source_bitmap = pass.source;
	target_bitmap = pass.target;
	settings.plate = given->plate;
	separate_colors(settings);
	if (target_bitmap == preview.preview_bitmap)
		drawn.Drew(settings);
	return target_bitmap;
}

void InksplitterManipulator::Reset(Selection*)
{
	preview.Restore();
	drawn.Forget();
}

void InksplitterManipulator::SetPreviewBitmap(BBitmap* bitmap)
{
	if (bitmap != preview.preview_bitmap)
		drawn.Forget();
	preview.Set(*this, bitmap);
}

void InksplitterManipulator::ChangeSettings(ManipulatorSettings* s)
{
	if (InksplitterManipulatorSettings* given = dynamic_cast<InksplitterManipulatorSettings*>(s))
		settings.plate = given->plate;
}

BView* InksplitterManipulator::MakeConfigurationView(const BMessenger& target)
{
	return configuration_view_once(config_view, this, target, &settings);
}

void InksplitterManipulator::separate_colors(const InksplitterManipulatorSettings& used)
{
	// The pass needs two 32-bit bitmaps; it covers the words that both hold.
	if (source_bitmap == NULL || target_bitmap == NULL || !is_32_bit(source_bitmap)
		|| !is_32_bit(target_bitmap))
		return;
	size_t count = (size_t)std::min(source_bitmap->BitsLength(), target_bitmap->BitsLength()) / 4;
	// Each word is separated on its own: runs of words are shared among the threads.
	const uint32* source = static_cast<const uint32*>(source_bitmap->Bits());
	uint32* target = static_cast<uint32*>(target_bitmap->Bits());
	run_item_runs((int64)count, processor_count(), [&](int64 begin, int64 end) {
		separate_plate(source + begin, target + begin, (size_t)(end - begin), used.plate);
	});
}
