#include "SettingsMakers.h"

#include "../../addons/Dedotter/DedotterManipulatorSettings.h"
#include "../../addons/Reducer/ReducerManipulatorSettings.h"

const std::map<std::string, SettingsMaker>& settings_makers()
{
	static const std::map<std::string, SettingsMaker> makers = {
		{"Dedotter",
			[](FuzzInput& input) {
				auto settings = std::make_unique<DedotterManipulatorSettings>();
				settings->block_size = (int32)input.Word();
				settings->reduce_resolution = input.Bool();
				return settings;
			}},
		{"Reducer",
			[](FuzzInput& input) {
				auto settings = std::make_unique<ReducerManipulatorSettings>();
				settings->dither_mode = (int32)input.Word();
				settings->palette_size = (int32)input.Word();
				settings->palette_mode = (int32)input.Word();
				return settings;
			}},
	};
	return makers;
}
