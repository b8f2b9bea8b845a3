/*
 * Runs one add-on on a layer the session owns, from construction through optional previews and
 * Accept to TakeResult. Interactive add-ons work through an InteractiveSession, others by a direct
 * ManipulateBitmap call. With a mask, a copy of the input is kept so that unselected pixels can be
 * put back into whatever is handed out.
 */
#include <AddOnSession.h>

#include <HostErrors.h>
#include <MaskSelection.h>

namespace host {

std::unique_ptr<Manipulator> instantiate(const AddOn& addOn, BBitmap* layer)
{
	std::unique_ptr<Manipulator> manipulator = addOn.Instantiate(layer);
	if (manipulator == nullptr)
		throw RunError(addOn.FileName() + " made no manipulator");
	return manipulator;
}

AddOnSession::AddOnSession(const AddOn& addOn, std::unique_ptr<BBitmap> layer, const BBitmap* mask,
	const std::string& maskName, bool fullQuality)
	: fLabel(addOn.FileName()),
	  fLayer(std::move(layer)),
	  fBounds(fLayer->Bounds())
{
	if (mask != nullptr) {
		fMaskSelection = selection_from_mask(*mask, fBounds, maskName);
		// Copied before the manipulator receives the layer, which it may change in place.
		fInput = std::make_unique<BBitmap>(fLayer.get());
	}
	fManipulator = instantiate(addOn, fLayer.get());
	fInteractive = dynamic_cast<WindowGUIManipulator*>(fManipulator.get());
	if (fInteractive == nullptr)
		return;
	// Interactive calls always get a selection: an empty one when the user gave none.
	if (fMaskSelection == nullptr)
		fEmptySelection = std::make_unique<Selection>(fBounds);
	fSession = std::make_unique<InteractiveSession>(*fInteractive, fLayer.get(), _Selection(true),
		fullQuality, fInteractive->ReturnName());
}

AddOnSession::~AddOnSession()
{
	// The session refers to the manipulator, so it has to go first.
	EndSession();
	_EndManipulator();
}

void AddOnSession::EndSession()
{
	fSession.reset();
}

void AddOnSession::_EndManipulator()
{
	fInteractive = nullptr;
	fManipulator.reset();
}

Selection* AddOnSession::_Selection(bool interactive) const
{
	if (fMaskSelection != nullptr)
		return fMaskSelection.get();
	return interactive ? fEmptySelection.get() : nullptr;
}

void AddOnSession::_KeepUnselected(BBitmap* bitmap) const
{
	if (fMaskSelection != nullptr)
		keep_unselected(*fInput, *fMaskSelection, bitmap, fLabel);
}

std::unique_ptr<BBitmap> AddOnSession::Preview()
{
	// Needs an interactive add-on, as fSession is null otherwise.
	std::unique_ptr<BBitmap> preview = fSession->CopyLayer();
	_KeepUnselected(preview.get());
	return preview;
}

BBitmap& AddOnSession::Accept(ProgressWindow& window)
{
	BBitmap* given;
	if (fInteractive != nullptr)
		given = fSession->Accept(window.StatusBar());
	else
		given = fManipulator->ManipulateBitmap(fLayer.get(), _Selection(false), window.StatusBar());
	// Set before the throw, so the window's closing line reports the failure.
	window.SetSucceeded(given != nullptr);
	if (given == nullptr)
		throw RunError(fLabel + " gave no result");
	// A bitmap other than the layer is a new one that this session now owns; the layer itself must
	// not get a second owner.
	if (given != fLayer.get())
		fNewResult.reset(given);
	else
		fNewResult.reset();
	fResult = given;
	_KeepUnselected(fResult);
	return *fResult;
}

BBitmap& AddOnSession::Accept(FILE* progress, const ProgressObserver& observer)
{
	ProgressWindow window(fLabel, progress, observer);
	return Accept(window);
}

LayerResult AddOnSession::TakeResult()
{
	// Both are ended before the layer is moved out, since they were given pointers to it.
	EndSession();
	_EndManipulator();
	LayerResult result;
	if (fResult == nullptr) {
		// Nothing was accepted, so the layer is returned as it stands, with its unselected pixels
		// restored here; Accept has already done that for a result.
		_KeepUnselected(fLayer.get());
		result.bitmap = std::move(fLayer);
	} else if (fResult == fLayer.get()) {
		result.bitmap = std::move(fLayer);
	} else {
		result.bitmap = std::move(fNewResult);
	}
	fResult = nullptr;
	result.selectedNothing = fMaskSelection != nullptr && fMaskSelection->IsEmpty();
	return result;
}

}  // namespace host
