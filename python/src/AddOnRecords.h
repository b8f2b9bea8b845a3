// What addon_host.addons() and Session.controls() tell about add-ons: the records of
// `list --json` and the page (AddOnRecord.h), as dicts.
#ifndef PYHOST_ADD_ON_RECORDS_H
#define PYHOST_ADD_ON_RECORDS_H

#include <AddOnDescription.h>

#include <pybind11/pybind11.h>

#include <vector>

namespace pyhost {

// One dict a control: label, kind, values, shown.
pybind11::list controls_list(const std::vector<host::ControlDescription>& controls);

// One dict an add-on of `addonsFolder` (None: the module's folders): its labels, the host's
// own summary, kind and controls, or the reason it does not load.
pybind11::list list_addons(const pybind11::object& addonsFolder);

}  // namespace pyhost

#endif
