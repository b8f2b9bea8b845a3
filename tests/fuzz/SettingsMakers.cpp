/*
 * Maps an add-on's file name to a function that fills that add-on's own settings record from the
 * fuzzer's input. The protocol player looks a maker up by file name and falls back to the
 * manipulator's current settings when there is none. Values go in unclamped, so negative or huge
 * integers and NaN or infinite floats can reach an add-on.
 */
#include "SettingsMakers.h"

#include <DedotterManipulatorSettings.h>
#include <InksplitterManipulatorSettings.h>
#include <InterferenceManipulatorSettings.h>
#include <ReducerManipulatorSettings.h>

const std::map<std::string, SettingsMaker>& settings_makers()
{
	static const std::map<std::string, SettingsMaker> makers = {
		{"Dedotter",
			[](FuzzInput& input) {
				auto settings = std::make_unique<DedotterManipulatorSettings>();
				// The order of the reads is the input layout: bytes 00 00 00 08 01 give block_size
				// 8 and reduce_resolution true.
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
		{"Interference",
			[](FuzzInput& input) {
				auto settings = std::make_unique<InterferenceManipulatorSettings>();
				settings->center_1 = BPoint(input.Float(), input.Float());
				settings->center_2 = BPoint(input.Float(), input.Float());
				settings->wavelength_1 = input.Float();
				settings->wavelength_2 = input.Float();
				return settings;
			}},
		{"Inksplitter",
			[](FuzzInput& input) {
				auto settings = std::make_unique<InksplitterManipulatorSettings>();
				settings->plate = (int32)input.Word();
				return settings;
			}},
	};
	return makers;
}
