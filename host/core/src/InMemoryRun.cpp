#include <InMemoryRun.h>

#include <HostErrors.h>
#include <InteractiveSession.h>
#include <MaskSelection.h>
#include <OneShotSession.h>

namespace host {

MaskedLayer::MaskedLayer(const BBitmap& layer, const BBitmap* mask, const std::string& maskName)
{
	if (mask == nullptr)
		return;
	selection = selection_from_mask(*mask, layer.Bounds(), maskName);
	input = std::make_unique<BBitmap>(&layer);
}

void MaskedLayer::KeepUnselected(BBitmap* result, const std::string& label) const
{
	if (selection != nullptr)
		keep_unselected(*input, *selection, result, label);
}

bool MaskedLayer::SelectsNothing() const
{
	return selection != nullptr && selection->IsEmpty();
}

std::unique_ptr<Manipulator> instantiate(const AddOn& addOn, BBitmap* layer)
{
	std::unique_ptr<Manipulator> manipulator = addOn.Instantiate(layer);
	if (manipulator == nullptr)
		throw RunError(addOn.FileName() + " made no manipulator");
	return manipulator;
}

LayerResult run_on_layer(const AddOn& addOn, std::unique_ptr<BBitmap> layer,
	const LayerRun& request)
{
	MaskedLayer masked(*layer, request.mask, request.maskName);
	const std::string& label = addOn.FileName();
	LayerResult result;
	{
		std::unique_ptr<Manipulator> manipulator = instantiate(addOn, layer.get());
		if (auto* interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get())) {
			result.bitmap = run_interactive(*interactive, std::move(layer), masked.selection.get(),
				request.session, label, request.progress, request.observer);
		} else if (const char* option = first_interactive_option(request.session)) {
			throw UsageError(
				label + " works in one shot and has no settings: " + option + " does not apply");
		} else {
			result.bitmap = run_one_shot(*manipulator, std::move(layer), masked.selection.get(),
				label, request.progress, request.observer);
		}
	}
	masked.KeepUnselected(result.bitmap.get(), label);
	result.selectedNothing = masked.SelectsNothing();
	return result;
}

}  // namespace host
