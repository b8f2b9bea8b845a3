// Type codes of message fields.
#ifndef _TYPE_CONSTANTS_H
#define _TYPE_CONSTANTS_H

#include <SupportDefs.h>

enum {
	B_ANY_TYPE = 'ANYT',
	B_BOOL_TYPE = 'BOOL',
	B_FLOAT_TYPE = 'FLOT',
	B_INT32_TYPE = 'LONG',
	B_POINTER_TYPE = 'PNTR',
	B_STRING_TYPE = 'CSTR',
};

#endif
