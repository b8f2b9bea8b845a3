#include "SettingsMakers.h"

#include "../../addons/Dedotter/DedotterManipulatorSettings.h"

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
	};
	return makers;
}
