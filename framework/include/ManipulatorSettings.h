// Base of every add-on's settings record.
#ifndef FRAMEWORK_MANIPULATOR_SETTINGS_H
#define FRAMEWORK_MANIPULATOR_SETTINGS_H

#include <SupportDefs.h>

class _EXPORT ManipulatorSettings {
public:
	ManipulatorSettings() {}
	virtual ~ManipulatorSettings() {}

	virtual void method_1() {}  // kept for the slot order; does nothing
};

#endif
