// Settings records with input field values, one maker per interactive add-on that the fuzzer
// knows; the records are of the add-ons' own types, so their ChangeSettings and
// ManipulateBitmap accept them.
#ifndef TESTS_FUZZ_SETTINGS_MAKERS_H
#define TESTS_FUZZ_SETTINGS_MAKERS_H

#include "FuzzInput.h"

#include <ManipulatorSettings.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

typedef std::function<std::unique_ptr<ManipulatorSettings>(FuzzInput&)> SettingsMaker;

// Makers by add-on file name ("Dedotter").
const std::map<std::string, SettingsMaker>& settings_makers();

#endif
