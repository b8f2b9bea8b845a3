// Category codes and the interface version of add-ons.
#ifndef FRAMEWORK_ADD_ON_TYPES_H
#define FRAMEWORK_ADD_ON_TYPES_H

#include <SupportDefs.h>

enum add_on_category {
	EDGE_FILTER_ADD_ON = 1,
	GEOMETRIC_ADD_ON = 2,
	GENERATOR_ADD_ON = 3,
	COLOR_ADD_ON = 4,
};

// The interface version every add-on reports in `add_on_api_version`.
#define ADD_ON_API_VERSION 8

// Length of the `name` and `menu_help_string` arrays.
#define ADD_ON_LABEL_LENGTH 255

// The settings-changed notice that configuration views send to the host.
#define HS_MANIPULATOR_FINISHED 'Mafi'

#endif
