// addon-host-gimp: GIMP 2.10's plug-in for the add-ons. At query time it registers a
// procedure per add-on found, plug-in-addon-host-NAME, under Filters > Add-ons > CATEGORY; a
// run works on the active drawable with its selection, interactively through a dialog with a
// live preview, or with settings and clicks given as text (Script-Fu, batch).
#include "AddOnDialog.h"
#include "GimpLayer.h"
#include "LastValues.h"

#include <AddOnSummary.h>
#include <DialogSession.h>
#include <PaintAddOns.h>
#include <PaintRun.h>

#include <AddOnCatalog.h>
#include <AddOnDescription.h>
#include <HostErrors.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <string>

namespace {

// Registers one procedure per usable add-on and serves calls to it. A run finds the add-on again
// from the procedure's name, checks the drawable, then gathers inputs from the call's text or from
// the last run. It goes through the dialog only when the add-on is interactive and GIMP asks for
// an interactive run; otherwise it applies the inputs directly. Successful runs store their inputs
// for the next one, and failures come back as a status with one message.
const char* const kPlugInName = "addon-host-gimp";
const std::string kProcedurePrefix = "plug-in-addon-host-";
const std::string kMenuPath = "<Image>/Filters/Add-ons/";
const char* const kImageTypes = "RGB*, GRAY*, INDEXED*";
const char* const kAuthor = "addon-host";
const char* const kDate = "2027";

// Positions in the argument array; they must follow the order of the entries in kParameters.
const int kModeParameter = 0;
const int kImageParameter = 1;
const int kDrawableParameter = 2;
const int kSettingsParameter = 3;
const int kClicksParameter = 4;
const int kParameterCount = 5;

GimpParamDef kParameters[kParameterCount] = {
	{GIMP_PDB_INT32, (gchar*)"run-mode",
		(gchar*)"The run mode { RUN-INTERACTIVE (0), "
				"RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }"},
	{GIMP_PDB_IMAGE, (gchar*)"image", (gchar*)"Input image"},
	{GIMP_PDB_DRAWABLE, (gchar*)"drawable", (gchar*)"Input drawable"},
	{GIMP_PDB_STRING, (gchar*)"settings",
		(gchar*)"Label=Value lines, as addon-host run --set takes them (may be empty)"},
	{GIMP_PDB_STRING, (gchar*)"clicks",
		(gchar*)"X,Y or X,Y,secondary lines in the layer's pixels, as --click takes them (may be "
				"empty)"},
};

// Both query and run_procedure search these folders, so a name registered from them is looked up
// in the same places.
std::vector<std::string> add_on_folders()
{
	return paint::plug_in_add_on_folders(paint::plug_in_add_on_folder(paint::running_executable()));
}

void query()
{
	for (const paint::OfferedAddOn& offered : paint::offered_add_ons(add_on_folders())) {
		// An entry without a loaded add-on gets no procedure and no menu item.
		if (offered.addOn == nullptr)
			continue;
		const host::AddOn& addOn = *offered.addOn;
		// The part after the prefix is what run_procedure later passes to find_add_on, so both
		// must build and cut the name alike.
		std::string procedure = kProcedurePrefix + paint::lower_case_name(addOn);
		std::string summary = host::add_on_summary(addOn);
		gimp_install_procedure(procedure.c_str(), summary.c_str(), addOn.HelpText().c_str(),
			kAuthor, kAuthor, kDate, addOn.MenuLabel().c_str(), kImageTypes, GIMP_PLUGIN,
			kParameterCount, 0, kParameters, nullptr);
		std::string menu = kMenuPath + paint::category_menu_name(addOn.Category());
		gimp_plugin_menu_register(procedure.c_str(), menu.c_str());
	}
}

std::string string_parameter(gint count, const GimpParam* parameters, int index)
{
	// Callers may leave out the trailing texts: with 3 arguments, index 3 gives an empty string
	// instead of a read past the array.
	if (index >= count || parameters[index].data.d_string == nullptr)
		return "";
	return parameters[index].data.d_string;
}

// Runs the add-on that `procedure` names on the drawable; returns the status for GIMP and
// leaves the one message of a failure in `message`.
GimpPDBStatusType run_procedure(const std::string& procedure, gint count,
	const GimpParam* parameters, std::string* message)
{
	GimpRunMode mode = (GimpRunMode)parameters[kModeParameter].data.d_int32;
	gint32 image = parameters[kImageParameter].data.d_image;
	gint32 drawable = parameters[kDrawableParameter].data.d_drawable;
	// Cuts the 19 characters of the prefix: "plug-in-addon-host-blur" leaves "blur".
	std::string name = procedure.substr(kProcedurePrefix.size());

	std::unique_ptr<host::AddOn> addOn;
	try {
		addOn = host::find_add_on(name, add_on_folders());
	} catch (const std::exception& error) {
		*message = std::string(kPlugInName) + ": " + error.what();
		return GIMP_PDB_EXECUTION_ERROR;
	}
	// Masks and channels are drawables too, and a group's pixels come from its children, so these
	// are refused before any pixels are read.
	if (!gimp_item_is_layer(drawable) || gimp_item_is_group(drawable)) {
		*message = addOn->FileName()
			+ " works on a layer of pixels, not on a layer group, a mask "
			  "or a channel";
		return GIMP_PDB_EXECUTION_ERROR;
	}

	paint::GimpLayer layer(image, drawable, addOn->FileName());
	host::SessionInputs inputs;
	bool interactive = false;
	try {
		// Inside the try because describing the add-on can throw as well as parsing the texts;
		// either ends as a calling error.
		interactive = host::describe_manipulator(*addOn).interactive;
		if (mode == GIMP_RUN_NONINTERACTIVE) {
			inputs = paint::parse_run_text(string_parameter(count, parameters, kSettingsParameter),
				string_parameter(count, parameters, kClicksParameter));
		} else {
			// Interactive runs start from the previous inputs too, which the dialog receives as
			// its opening state.
			inputs = paint::last_values(procedure);
		}
	} catch (const std::exception& error) {
		*message = addOn->FileName() + ": " + error.what();
		return GIMP_PDB_CALLING_ERROR;
	}

	gimp_progress_init(addOn->MenuLabel().c_str());
	bool written = false;
	if (interactive && mode == GIMP_RUN_INTERACTIVE) {
		// GTK must be initialised before the dialog creates any widgets.
		gimp_ui_init(kPlugInName, FALSE);
		paint::AddOnDialog dialog(drawable, procedure);
		host::SessionInputs done;
		written = paint::run_with_dialog(layer, *addOn, dialog, inputs, &done);
		// The dialog's final inputs, not the ones it opened with, are kept. Nothing written and no
		// message means the user cancelled, which is reported without an error; with a message,
		// control falls through to the failure below.
		if (written)
			paint::keep_last_values(procedure, done);
		else if (layer.Message().empty())
			return GIMP_PDB_CANCEL;
	} else {
		// Also taken by an interactive call of an add-on that needs no dialog, which then runs
		// with the last values.
		written = paint::run_add_on(layer, *addOn, inputs);
		if (written)
			paint::keep_last_values(procedure, inputs);
	}
	gimp_progress_end();
	if (!written) {
		*message = layer.Message();
		return GIMP_PDB_EXECUTION_ERROR;
	}
	// A noninteractive caller may chain many procedures, so refreshing the displays is left to it.
	if (mode != GIMP_RUN_NONINTERACTIVE)
		gimp_displays_flush();
	return GIMP_PDB_SUCCESS;
}

void run(const gchar* name, gint count, const GimpParam* parameters, gint* returnCount,
	GimpParam** returned)
{
	// Static because GIMP's library reads the returned values after this function has ended.
	static GimpParam values[1];
	*returnCount = 1;
	*returned = values;
	values[0].type = GIMP_PDB_STATUS;
	// Run mode, image and drawable are required, so fewer than 3 arguments are refused before
	// run_procedure indexes them.
	if (count < kDrawableParameter + 1) {
		values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
		return;
	}
	// GEGL must be started before the layer's buffers are read or written.
	gegl_init(nullptr, nullptr);
	std::string message;
	GimpPDBStatusType status = run_procedure(name, count, parameters, &message);
	values[0].data.d_status = status;
	// The one message of a failure, in GIMP's own message line; the status tells the caller.
	if (!message.empty())
		gimp_message(message.c_str());
}

const GimpPlugInInfo kPlugInInfo = {nullptr, nullptr, query, run};

}  // namespace

// GIMP's entry point, as libgimp's MAIN() macro makes it.
int main(int argc, char* argv[])
{
	return gimp_main(&kPlugInInfo, argc, argv);
}
