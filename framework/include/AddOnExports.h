// The five symbols by which the host recognises an add-on. Each add-on defines them once, in
// the file that holds its factory.
#ifndef FRAMEWORK_ADD_ON_EXPORTS_H
#define FRAMEWORK_ADD_ON_EXPORTS_H

#include <AddOnTypes.h>
#include <Bitmap.h>
#include <Manipulator.h>

#define ADD_ON_EXPORT __attribute__((visibility("default")))

extern "C" {

ADD_ON_EXPORT extern char name[ADD_ON_LABEL_LENGTH];
ADD_ON_EXPORT extern char menu_help_string[ADD_ON_LABEL_LENGTH];
ADD_ON_EXPORT extern int32 add_on_type;
ADD_ON_EXPORT extern int32 add_on_api_version;

// Deletes `host_info` unread and returns a new manipulator for `bitmap`, owned by the caller.
ADD_ON_EXPORT Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info);
}

#endif
