#include <LayerSession.h>

#include <HostErrors.h>
#include <OneShotSession.h>
#include <ProgressWindow.h>

namespace host {

LayerSession::LayerSession(const AddOn& addOn, std::unique_ptr<BBitmap> layer, const BBitmap* mask,
	const std::string& maskName, bool rough)
	: fLabel(addOn.FileName()),
	  fLayer(std::move(layer)),
	  fMasked(*fLayer, mask, maskName)
{
	fManipulator = instantiate(addOn, fLayer.get());
	auto* interactive = dynamic_cast<WindowGUIManipulator*>(fManipulator.get());
	if (interactive == nullptr)
		throw UsageError(fLabel + " works in one shot and has no settings: it has no session");
	Selection* selection = fMasked.selection.get();
	if (selection == nullptr) {
		fEmptySelection = std::make_unique<Selection>(fLayer->Bounds());
		selection = fEmptySelection.get();
	}
	fSession = std::make_unique<InteractiveSession>(*interactive, fLayer.get(), selection, !rough,
		interactive->ReturnName());
}

LayerSession::~LayerSession()
{
	// The session goes before the manipulator whose view it shows, and both before the layer.
	fSession.reset();
	fManipulator.reset();
}

std::vector<ControlDescription> LayerSession::Controls()
{
	return fSession->DescribeControls();
}

std::vector<ViewItem> LayerSession::View()
{
	return fSession->DescribeView();
}

void LayerSession::Set(const std::string& label, const std::string& value)
{
	fSession->Set(label, value);
}

void LayerSession::Click(const UserAction& click)
{
	check_clicks({click}, fLayer->Bounds());
	fSession->Click(click.x, click.y, click.secondary);
}

std::unique_ptr<BBitmap> LayerSession::Preview()
{
	std::unique_ptr<BBitmap> preview = fSession->CopyLayer();
	fMasked.KeepUnselected(preview.get(), fLabel);
	return preview;
}

LayerResult LayerSession::Accept(FILE* progress, const ProgressObserver& observer)
{
	BBitmap* given = nullptr;
	{
		std::unique_ptr<InteractiveSession> session = std::move(fSession);
		ProgressWindow window(fLabel, progress, observer);
		given = session->Accept(window.StatusBar());
		window.SetSucceeded(given != nullptr);
	}
	LayerResult result;
	result.bitmap = take_result(given, std::move(fLayer), fLabel);
	fMasked.KeepUnselected(result.bitmap.get(), fLabel);
	result.selectedNothing = fMasked.SelectsNothing();
	return result;
}

void LayerSession::Cancel()
{
	fSession->Reset();
	fSession.reset();
}

}  // namespace host
