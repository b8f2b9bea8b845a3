// Images and add-ons for the benchmarks.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <AddOnLoader.h>
#include <Bitmap.h>

#include <memory>
#include <string>

namespace bench {

// Side lengths of the 1 and 16 megapixel images.
const int32 kOneMegapixelSide = 1024;
const int32 kSixteenMegapixelSide = 4096;

// A side x side photograph: the bundled sample repeated, mirrored at every copy's edge so
// that no seams appear.
std::unique_ptr<BBitmap> photograph(int32 side);

// The add-on <name>.so of the build; aborts when it does not load.
std::unique_ptr<host::AddOn> load_add_on(const std::string& name);

}  // namespace bench

#endif
