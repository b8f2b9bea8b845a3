#include <InMemoryRun.h>

#include <HostErrors.h>
#include <ProgressWindow.h>

namespace host {

void run_interactive(AddOnSession& work, const SessionInputs& inputs, FILE* progress,
	const ProgressObserver& observer)
{
	check_clicks(inputs.actions, work.Bounds());
	InteractiveSession& session = *work.Session();
	// Made before the previews, so that a terminal shows the add-on at work in them too.
	ProgressWindow window(work.Label(), progress, observer);
	for (const UserAction& action : inputs.actions) {
		if (action.kind == UserAction::kSet) {
			session.SetUnseen(action.label, action.value);
		} else {
			// The add-on sees the settings before the click as a watched dialog would have
			// shown them (the Interference places its centres in its first preview).
			session.AnswerPending();
			session.Click(action.x, action.y, action.secondary);
		}
	}
	session.AnswerPending();
	if (!inputs.preview)
		work.Accept(window);
}

LayerResult run_on_layer(const AddOn& addOn, std::unique_ptr<BBitmap> layer,
	const LayerRun& request)
{
	AddOnSession work(addOn, std::move(layer), request.mask, request.maskName,
		!request.session.rough);
	if (work.Session() != nullptr) {
		run_interactive(work, request.session, request.progress, request.observer);
	} else if (const char* option = first_interactive_option(request.session)) {
		throw UsageError(
			work.Label() + " works in one shot and has no settings: " + option + " does not apply");
	} else {
		work.Accept(request.progress, request.observer);
	}
	return work.TakeResult();
}

}  // namespace host
