// The dialog's session over the host's layer session, started afresh on Reset.
#include <DialogSession.h>

#include <HostErrors.h>

namespace paint {

namespace {

const char* const kMaskName = "the selection";

}  // namespace

// The mask becomes a bitmap once, here, and every _Start hands that same bitmap to the new
// session. An empty mask leaves it null, which stands for no selection.
DialogSession::DialogSession(const host::AddOn& addOn, const LayerPixels& layer,
	std::vector<uint8> mask)
	: fAddOn(addOn),
	  fLayer(layer),
	  fMask(std::move(mask))
{
	if (!fMask.empty())
		fMaskBitmap = mask_bitmap(fMask, fLayer.width, fLayer.height);
	_Start();
}

// The old session goes before the next is built, so a constructor that throws leaves fSession null
// and _Open reports it. fDone is emptied last, once the new session stands.
void DialogSession::_Start()
{
	fSession.reset();
	fSession = std::make_unique<host::LayerSession>(fAddOn, bitmap_from_pixels(fLayer),
		fMaskBitmap.get(), kMaskName, false);
	fDone = host::SessionInputs();
}

// The session, or RunError when a Reset could not start it again.
host::LayerSession& DialogSession::_Open()
{
	if (fSession == nullptr)
		throw host::RunError(fAddOn.FileName() + " could not start again");
	return *fSession;
}

std::vector<host::ViewItem> DialogSession::Items()
{
	return _Open().View();
}

// The session takes the value first: if it throws, nothing is recorded, so fDone holds only what
// was accepted. Label "Level" with value "5" is recorded as "Level=5".
void DialogSession::Set(const std::string& label, const std::string& value)
{
	_Open().SetUnseen(label, value);
	host::UserAction action;
	action.kind = host::UserAction::kSet;
	action.text = label + "=" + value;
	action.label = label;
	action.value = value;
	fDone.actions.push_back(action);
}

void DialogSession::Click(float x, float y, bool secondary)
{
	host::UserAction action = host::click_at(x, y, secondary);
	_Open().Click(action);
	fDone.actions.push_back(action);
}

// Goes through Set or Click so that a replayed action is recorded too; any kind but kSet is taken
// as a click.
void DialogSession::Do(const host::UserAction& action)
{
	if (action.kind == host::UserAction::kSet)
		Set(action.label, action.value);
	else
		Click(action.x, action.y, action.secondary);
}

LayerPixels DialogSession::Preview()
{
	return pixels_from_bitmap(*_Open().Preview(), fLayer.x, fLayer.y);
}

// A null session, left by a failed start, is skipped, so another Reset can still succeed.
void DialogSession::Reset()
{
	if (fSession != nullptr)
		fSession->Cancel();
	_Start();
}

LayerPixels DialogSession::Accept(const host::ProgressObserver& observer)
{
	host::LayerResult result = _Open().Accept(nullptr, observer);
	return pixels_from_bitmap(*result.bitmap, fLayer.x, fLayer.y);
}

void DialogSession::Cancel()
{
	if (fSession != nullptr && !fSession->Finished())
		fSession->Cancel();
}

}  // namespace paint
