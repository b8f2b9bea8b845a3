// A display. Only the main screen exists; it reports the system's 256-entry colour map.
#ifndef _SCREEN_H
#define _SCREEN_H

#include <GraphicsDefs.h>
#include <SupportDefs.h>

struct screen_id {
	int32 id;
};

// The screen the desktop is shown on.
const screen_id B_MAIN_SCREEN_ID = {0};

class _EXPORT BScreen {
public:
	explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
	~BScreen();

	BScreen(const BScreen&) = delete;
	BScreen& operator=(const BScreen&) = delete;

	// False for any screen but the main one.
	bool IsValid() const { return fValid; }
	// The system's colour map, owned by the system and valid for the whole run; NULL for an
	// invalid screen. Every colour_list entry has alpha 255; index_map gives, for each 15-bit
	// colour (red highest), the index of the nearest entry.
	const color_map* ColorMap() const;

private:
	bool fValid;
};

#endif
