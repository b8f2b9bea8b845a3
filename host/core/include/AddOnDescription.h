// What `describe` tells of an add-on beyond its exported labels: its manipulator's name and
// kind and, for an interactive one, its help and the controls of its configuration view.
#ifndef HOST_ADD_ON_DESCRIPTION_H
#define HOST_ADD_ON_DESCRIPTION_H

#include <AddOnLoader.h>
#include <ViewControls.h>

#include <string>
#include <vector>

namespace host {

struct AddOnDescription {
	std::string name;  // the manipulator's ReturnName()
	bool interactive = false;
	std::string help;  // an interactive manipulator's ReturnHelpString(), else empty
	// An interactive add-on's controls as they show for a 1 x 1 layer.
	std::vector<ControlDescription> controls;
};

// Makes a manipulator for a 1 x 1 layer and, when it is interactive, shows its configuration
// view to list the controls. Throws RunError when the add-on makes no manipulator.
AddOnDescription describe_manipulator(const AddOn& addOn);

}  // namespace host

#endif
