// Shared objects that look like add-ons but break one rule each, chosen at compile time:
// BROKEN_MISSING_FACTORY, BROKEN_VERSION, BROKEN_LABEL or BROKEN_CATEGORY.
#include <Manipulator.h>

#include <cstring>

extern "C" {

#define EXPORT __attribute__((visibility("default")))

#ifdef BROKEN_LABEL
// 255 bytes and no NUL among them.
EXPORT char name[ADD_ON_LABEL_LENGTH] = {
#define X16 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'
	X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, 'x', 'x', 'x', 'x',
	'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
#else
EXPORT char name[ADD_ON_LABEL_LENGTH] = "Broken";
#endif
EXPORT char menu_help_string[ADD_ON_LABEL_LENGTH] = "Breaks one rule.";
#ifdef BROKEN_CATEGORY
EXPORT int32 add_on_type = 9;
#else
EXPORT int32 add_on_type = COLOR_ADD_ON;
#endif
#ifdef BROKEN_VERSION
EXPORT int32 add_on_api_version = 7;
#else
EXPORT int32 add_on_api_version = ADD_ON_API_VERSION;
#endif

#ifndef BROKEN_MISSING_FACTORY
EXPORT Manipulator* instantiate_add_on(BBitmap*, void* host_info)
{
	::operator delete(host_info);
	return nullptr;
}
#endif
}
