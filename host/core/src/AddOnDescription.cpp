/*
 * Describes an add-on by making its manipulator on a one-pixel probe bitmap. A one-shot add-on
 * yields just its name; an interactive one also gets a session, declared last so that it ends
 * before the selection, manipulator and probe it uses.
 */
#include <AddOnDescription.h>

#include <AddOnSession.h>
#include <InteractiveSession.h>

namespace host {

AddOnDescription describe_manipulator(const AddOn& addOn)
{
	BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
	std::unique_ptr<Manipulator> manipulator = instantiate(addOn, &probe);
	AddOnDescription description;
	description.name = manipulator->ReturnName();
	auto* interactive = dynamic_cast<WindowGUIManipulator*>(manipulator.get());
	if (interactive == nullptr)
		return description;
	description.interactive = true;
	description.help = interactive->ReturnHelpString();
	Selection selection(probe.Bounds());
	InteractiveSession session(*interactive, &probe, &selection, true, description.name);
	description.controls = session.DescribeControls();
	return description;
}

}  // namespace host
