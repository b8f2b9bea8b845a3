// System message codes.
#ifndef _APP_DEFS_H
#define _APP_DEFS_H

#include <SupportDefs.h>

// Each code packs four characters into one integer, so different spellings stay distinct.
enum {
	B_QUIT_REQUESTED = '_QRQ',
	B_UPDATE_STATUS_BAR = 'SBUP',
	B_RESET_STATUS_BAR = 'SBRS',
	B_MOUSE_DOWN = '_MDN',
	B_MOUSE_UP = '_MUP',
	B_MOUSE_MOVED = '_MMV',
	B_NO_REPLY = '_NRP',
};

#endif
