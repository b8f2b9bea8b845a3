// The interactive skeleton's pixel pass: keeps one colour channel of each word and clears the
// other two. Replace it with the add-on's own pass; keep it free of views, messages and locks.
#ifndef INTERACTIVE_SKELETON_PASS_H
#define INTERACTIVE_SKELETON_PASS_H

#include <SupportDefs.h>

#include <cstddef>

// Writes `count` words of `target` from those of `source` with only `channel` (RED_CHANNEL,
// GREEN_CHANNEL or BLUE_CHANNEL) kept; alpha stays. `source` may be `target`.
void keep_channel(const uint32* source, uint32* target, size_t count, int32 channel);

#endif
