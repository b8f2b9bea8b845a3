/*
 * Keeps one add-on open on a layer while a caller sets controls, clicks and previews step by step,
 * then accepts or cancels. fSession points to the interactive session inside fWork, and Accept and
 * Cancel set it to null. Preview alone checks for that, so no other call that uses the session may
 * follow either of them.
 */
#include <LayerSession.h>

#include <HostErrors.h>

namespace host {

LayerSession::LayerSession(const AddOn& addOn, std::unique_ptr<BBitmap> layer, const BBitmap* mask,
	const std::string& maskName, bool rough)
	: fWork(addOn, std::move(layer), mask, maskName, !rough),
	  fSession(fWork.Session())
{
	if (fSession == nullptr)
		throw UsageError(Label() + " works in one shot and has no settings: it has no session");
}

LayerSession::~LayerSession() = default;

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

void LayerSession::SetUnseen(const std::string& label, const std::string& value)
{
	fSession->SetUnseen(label, value);
}

void LayerSession::Click(const UserAction& click)
{
	// Comes first, so that a click outside the layer throws before any preview has run.
	check_clicks({click}, fWork.Bounds());
	// The add-on sees the settings before the click as a watched dialog would have shown them
	// (the Interference places its centres in its first preview).
	fSession->AnswerPending();
	fSession->Click(click.x, click.y, click.secondary);
}

std::unique_ptr<BBitmap> LayerSession::Preview()
{
	if (fSession != nullptr)
		fSession->AnswerPending();
	return fWork.Preview();
}

LayerResult LayerSession::Accept(FILE* progress, const ProgressObserver& observer)
{
	InteractiveSession* session = fSession;
	// Cleared before the work starts, so that a failed accept closes the session just as a
	// successful one does.
	fSession = nullptr;
	try {
		session->AnswerPending();
		fWork.Accept(progress, observer);
	} catch (...) {
		fWork.EndSession();
		throw;
	}
	return fWork.TakeResult();
}

void LayerSession::Cancel()
{
	// Reset goes through the session, so it has to come before EndSession.
	fSession->Reset();
	fSession = nullptr;
	fWork.EndSession();
}

}  // namespace host
