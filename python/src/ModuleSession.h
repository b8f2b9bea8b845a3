// addon_host.Session: an interactive add-on worked step by step from Python. Each call holds
// the session's own lock, taken with the interpreter's lock released, so that threads sharing
// a session take turns.
#ifndef PYHOST_MODULE_SESSION_H
#define PYHOST_MODULE_SESSION_H

#include "ArrayBitmap.h"

#include <LayerSession.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>

namespace pyhost {

class Session {
public:
	// The add-on made for a copy of `image` (in the layout of `channels`, or of its shape);
	// damage in a selection file warns, or with `strict` raises.
	Session(const pybind11::object& addon, const pybind11::object& image,
		const pybind11::object& selection, bool rough, const pybind11::object& addonsFolder,
		const pybind11::object& channels, bool strict);

	pybind11::list Controls();
	// As --set; with `previewed` false the preview it asks for waits for the next click,
	// preview or accept, so that settings in a row are previewed once.
	void Set(const std::string& label, const pybind11::object& value, bool previewed);
	void Click(float x, float y, bool secondary);
	// The preview in the image's layout: a new array, or written into `out`.
	pybind11::array Preview(const pybind11::object& out);
	// The result in the image's layout, a new array or written into `out`; the session is
	// finished then.
	pybind11::array Accept(const pybind11::object& progress, const pybind11::object& out);
	void Cancel();
	// Cancels an open session and lets it go; nothing once it is finished.
	void Close();
	bool Closed();
	std::string Label() const { return fLabel; }

private:
	host::LayerSession& _Open();
	std::unique_ptr<host::LayerSession> _Take();
	// `bitmap` as the caller asked it: into `out`, or a new array.
	pybind11::array _Give(std::unique_ptr<BBitmap> bitmap, const pybind11::object& out,
		const std::string& what);

	std::mutex fMutex;
	std::unique_ptr<host::LayerSession> fSession;
	PixelView fShape;  // the image's size and layout; its data is not kept
	std::string fLabel;
};

}  // namespace pyhost

#endif
