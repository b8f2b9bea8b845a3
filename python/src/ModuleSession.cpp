/*
 * Works one host::LayerSession for Python callers, whose calls may come from several threads.
 * Methods read their Python arguments first, release the interpreter's lock, then take fMutex, and
 * build Python results only after both steps are undone. _Open and _Take guard the session's
 * state: accepting or cancelling moves it out of fSession, and later calls that need it get a
 * UsageError.
 */
#include "ModuleSession.h"

#include "AddOnFolders.h"
#include "ArrayArguments.h"
#include "AddOnRecords.h"
#include "RunArguments.h"

#include <AddOnPrints.h>
#include <HostErrors.h>

namespace py = pybind11;

namespace pyhost {

Session::Session(const py::object& addon, const py::object& image, const py::object& selection,
	bool rough, const py::object& addonsFolder, const py::object& channels, bool strict)
{
	std::string request = path_text(addon);
	std::vector<std::string> folders = add_on_folders(folder_text(addonsFolder));
	py::array kept;
	PixelView view = image_view(image, "image", layout_argument(channels), &kept);
	fShape = view;
	// `kept` lets go of the image when the constructor ends, so the pointer would dangle; later
	// calls need only the size and layout.
	fShape.data = nullptr;
	Mask mask = mask_of(selection, view.height, view.width, strict);
	warn_damage(mask.warnings);
	// Declared after `kept`, so it is destroyed first and the interpreter's lock is held again
	// when `kept` drops its reference, also when an exception is thrown.
	py::gil_scoped_release released;
	const host::AddOn& addOn = find_add_on(request, folders);
	host::CapturedPrints captured(addOn.FileName());
	fSession = std::make_unique<host::LayerSession>(addOn, bitmap_from_pixels(view),
		mask.bitmap.get(), mask.name, rough);
	fLabel = fSession->Label();
}

py::list Session::Controls()
{
	// Declared outside the block so that the Python list is built with the interpreter's lock back
	// and fMutex already free.
	std::vector<host::ControlDescription> controls;
	{
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		host::CapturedPrints captured(fLabel);
		controls = _Open().Controls();
	}
	return controls_list(controls);
}

void Session::Set(const std::string& label, const py::object& value, bool previewed)
{
	std::string text = value_text(label, value);
	py::gil_scoped_release released;
	std::lock_guard<std::mutex> guard(fMutex);
	host::CapturedPrints captured(fLabel);
	if (previewed)
		_Open().Set(label, text);
	else
		_Open().SetUnseen(label, text);
}

void Session::Click(float x, float y, bool secondary)
{
	host::UserAction click = host::click_at(x, y, secondary);
	py::gil_scoped_release released;
	std::lock_guard<std::mutex> guard(fMutex);
	host::CapturedPrints captured(fLabel);
	_Open().Click(click);
}

py::array Session::Preview(const py::object& out)
{
	out_array(out, fShape);  // checked before the preview is made
	std::unique_ptr<BBitmap> preview;
	{
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		host::CapturedPrints captured(fLabel);
		preview = _Open().Preview();
	}
	return _Give(std::move(preview), out, "the preview of " + fLabel);
}

py::array Session::Accept(const py::object& progress, const py::object& out)
{
	// A wrong `out` raises here while the session is still open and can be accepted again; after
	// _Take the result would be lost.
	out_array(out, fShape);  // checked before the session is finished
	ProgressRelay relay(progress);
	host::LayerResult result;
	{
		py::gil_scoped_release released;
		std::lock_guard<std::mutex> guard(fMutex);
		// The session now belongs to this block, so it ends here even if Accept throws, and it is
		// destroyed before fMutex is released.
		std::unique_ptr<host::LayerSession> session = _Take();
		host::CapturedPrints captured(fLabel);
		result = session->Accept(nullptr, relay.Observer());
	}
	// If this raises, no array is returned and `out` is not written, though the session is already
	// finished.
	relay.RaiseIfFailed();
	py::array array = _Give(std::move(result.bitmap), out, "the result of " + fLabel);
	if (result.selectedNothing)
		warn("the selection selects no pixel; the image is returned unchanged");
	return array;
}

void Session::Cancel()
{
	py::gil_scoped_release released;
	std::lock_guard<std::mutex> guard(fMutex);
	host::CapturedPrints captured(fLabel);
	_Take()->Cancel();
}

void Session::Close()
{
	py::gil_scoped_release released;
	std::lock_guard<std::mutex> guard(fMutex);
	// Unlike Cancel, this accepts a session that is already gone or finished, so closing twice
	// does no harm.
	if (fSession != nullptr && !fSession->Finished())
		fSession->Cancel();
	fSession.reset();
}

bool Session::Closed()
{
	// Waiting for fMutex with the interpreter's lock held could deadlock with a thread that holds
	// fMutex and needs that lock to go on.
	py::gil_scoped_release released;
	std::lock_guard<std::mutex> guard(fMutex);
	return fSession == nullptr;
}

// The session, or ValueError once it is finished. Called with fMutex held.
host::LayerSession& Session::_Open()
{
	if (fSession == nullptr || fSession->Finished()) {
		throw host::UsageError("this " + fLabel
			+ " session is finished (accepted, cancelled or closed); start a new one");
	}
	return *fSession;
}

// The session, taken out: whatever happens next finishes it. Called with fMutex held.
std::unique_ptr<host::LayerSession> Session::_Take()
{
	// Called for its check alone: it throws before anything is moved. The move leaves fSession
	// null, which is what _Open and Closed test.
	_Open();
	return std::move(fSession);
}

py::array Session::_Give(std::unique_ptr<BBitmap> bitmap, const py::object& out,
	const std::string& what)
{
	if (out.is_none())
		return array_of(std::move(bitmap), fShape.layout, what);
	// `out` is checked afresh, because other Python threads could run after the caller's first
	// check.
	return write_out(std::move(bitmap), out_array(out, fShape), what);
}

}  // namespace pyhost
