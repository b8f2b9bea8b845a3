// GIMP's procedures against the command: every add-on, with the settings and clicks of the
// command's own tests, with no selection, a rectangle and a free-hand polygon, on RGB, RGBA,
// gray, 16-bit and float layers with offsets, run from Script-Fu in one gimp-console; the
// layer after each must be what `addon-host run` makes of the exported layer with the
// selection saved as a mask. Also: RUN-WITH-LAST-VALS, a result an indexed image cannot
// hold, and add-ons that cannot load or give no result.
#include "GimpSupport.h"

#include <PngFile.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>

namespace test {
namespace {

struct AddOnCase {
	const char* name;
	std::vector<const char*> settings;  // as --set takes them
	std::vector<const char*> clicks;    // as --click takes them
};

const AddOnCase kAddOns[] = {
	{"grayscale", {}, {}},
	{"histostretcher", {}, {}},
	{"contourer", {}, {}},
	{"radialwarper", {}, {}},
	{"teq", {}, {}},
	{"dedotter", {"Block Size=6", "Reduce Resolution=on"}, {}},
	{"reducer", {"Dither Mode=Floyd-Steinberg EDD", "Palette Size=8", "Palette Mode=GLA Palette"},
		{}},
	{"interference", {}, {"15,10", "30,20,secondary"}},
	{"inksplitter", {"Select C-M-Y-K:=Magenta"}, {}},
};
const char* const kKinds[] = {"rgb", "rgba", "gray", "u16", "float"};
const char* const kShapes[] = {"none", "rectangle", "polygon"};

struct Case {
	std::string label;  // names its files
	const AddOnCase* addOn;
	std::string kind;
	std::string shape;
	std::string mode = "RUN-NONINTERACTIVE";
	std::vector<const char*> settings;  // given to the procedure
	std::vector<const char*> clicks;
};

// A Scheme string of `lines`, one a line.
std::string scheme_lines(const std::vector<const char*>& lines)
{
	std::string text = "\"";
	for (const char* line : lines)
		text += std::string(line) + "\\n";
	return text + "\"";
}

// Makes one image of each kind, `base-KIND`, and saves its layer as KIND-in.png, and the masks
// of the selections over that layer as SHAPE-mask.png.
std::string prelude_script(const std::vector<std::string>& kinds, const GimpProfile& profile)
{
	std::ostringstream script;
	for (const std::string& kind : kinds) {
		script << "(define base-" << kind << " (make-image \"" << kind << "\"))\n"
			   << "(save (car base-" << kind << ") (cadr base-" << kind << ") \""
			   << profile.File(kind + "-in.png") << "\")\n";
	}
	for (const char* shape : {"rectangle", "polygon"}) {
		script << "(let* ((made (duplicate-of base-" << kinds[0] << ")) (image (car made)))\n"
			   << "  (select-area image \"" << shape << "\")\n"
			   << "  (save-mask image (cadr made) \""
			   << profile.File(std::string(shape) + "-mask.png")
			   << "\")\n  (gimp-image-delete image))\n";
	}
	return script.str();
}

// Runs the case's procedure on a copy of its kind's image and saves the layer as LABEL-out.png.
std::string case_script(const Case& c, const GimpProfile& profile)
{
	std::ostringstream script;
	script << "(let* ((made (duplicate-of base-" << c.kind << ")) (image (car made))"
		   << " (layer (cadr made)))\n"
		   << "  (select-area image \"" << c.shape << "\")\n"
		   << "  (run-procedure \"plug-in-addon-host-" << c.addOn->name << "\" " << c.mode
		   << " image layer " << scheme_lines(c.settings) << " " << scheme_lines(c.clicks) << ")\n"
		   << "  (save image layer \"" << profile.File(c.label + "-out.png") << "\")\n"
		   << "  (gimp-image-delete image))\n";
	return script.str();
}

std::vector<std::string> command_of(const Case& c, const GimpProfile& profile)
{
	std::vector<std::string> arguments = {"run", c.addOn->name, profile.File(c.kind + "-in.png"),
		profile.File(c.label + "-expected.png")};
	if (c.shape != "none")
		arguments.insert(arguments.end(), {"--selection", profile.File(c.shape + "-mask.png")});
	for (const char* setting : c.addOn->settings)
		arguments.insert(arguments.end(), {"--set", setting});
	for (const char* click : c.addOn->clicks)
		arguments.insert(arguments.end(), {"--click", click});
	return arguments;
}

bool has_colour(const BBitmap& bitmap)
{
	for (uint32 word : words_of(bitmap)) {
		uint32 b = word & 0xFF, g = (word >> 8) & 0xFF, r = (word >> 16) & 0xFF;
		if (r != g || g != b)
			return true;
	}
	return false;
}

Case make_case(const std::string& label, const AddOnCase& addOn, const std::string& kind,
	const std::string& shape)
{
	Case c;
	c.label = label;
	c.addOn = &addOn;
	c.kind = kind;
	c.shape = shape;
	c.settings = addOn.settings;
	c.clicks = addOn.clicks;
	return c;
}

std::vector<Case> all_cases()
{
	std::vector<Case> cases;
	// Each add-on on every kind of layer and with every selection, each kind with every
	// selection, in as many GIMP runs of the plug-in as there are add-ons and kinds.
	for (size_t a = 0; a < std::size(kAddOns); a++) {
		for (size_t k = 0; k < std::size(kKinds); k++) {
			const char* shape = kShapes[(a + k) % std::size(kShapes)];
			cases.push_back(make_case(std::string(kAddOns[a].name) + "-" + kKinds[k] + "-" + shape,
				kAddOns[a], kKinds[k], shape));
		}
	}
	// The Reducer's settings again, from GIMP's last values of the run before.
	Case last = cases.back();
	for (const Case& c : cases) {
		if (std::string(c.addOn->name) == "reducer" && c.kind == "rgb")
			last = c;
	}
	last.label = "reducer-last-values";
	last.mode = "RUN-WITH-LAST-VALS";
	last.settings.clear();
	cases.push_back(last);
	return cases;
}

TEST(Procedures, EqualTheCommandOnEveryKindOfLayerAndSelection)
{
	GimpProfile profile;
	std::vector<Case> cases = all_cases();
	std::string script = prelude_script({std::begin(kKinds), std::end(kKinds)}, profile);
	for (const Case& c : cases)
		script += case_script(c, profile);
	ProcessResult gimp = run_gimp_script(profile, script);
	ASSERT_EQ(gimp.status, 0) << gimp.err;
	std::vector<std::string> notes = script_notes(gimp);
	ASSERT_EQ(notes.size(), cases.size()) << gimp.err;

	for (size_t i = 0; i < cases.size(); i++) {
		const Case& c = cases[i];
		SCOPED_TRACE(c.label);
		ProcessResult command = run_addon_host(command_of(c, profile));
		ASSERT_EQ(command.status, 0) << command.err;
		auto input = imageio::read_png(profile.File(c.kind + "-in.png"));
		auto output = imageio::read_png(profile.File(c.label + "-out.png"));
		auto expected = imageio::read_png(profile.File(c.label + "-expected.png"));
		bool alpha = c.kind == "rgba";
		if (c.kind == "gray" && has_colour(*expected)) {
			// A gray image cannot hold the result: refused, the layer untouched.
			EXPECT_EQ(notes[i], "failed");
			EXPECT_EQ(words_of(*output), words_of(*input));
			continue;
		}
		EXPECT_EQ(notes[i], "ok");
		EXPECT_EQ(colour_words(*output, alpha), colour_words(*expected, alpha))
			<< "the layer after " << c.addOn->name << " differs from the command's result";
	}
}

TEST(Procedures, RefuseAResultAnIndexedImageCannotHoldWithOneMessage)
{
	GimpProfile profile;
	const AddOnCase& interference = kAddOns[7];
	Case c = make_case("indexed", interference, "indexed", "none");
	ProcessResult gimp =
		run_gimp_script(profile, prelude_script({"indexed"}, profile) + case_script(c, profile));
	ASSERT_EQ(gimp.status, 0) << gimp.err;
	EXPECT_EQ(script_notes(gimp), std::vector<std::string>{"failed"});
	EXPECT_EQ(lines_with(gimp.err, "palette").size(), 1u) << gimp.err;
	EXPECT_EQ(words_of(*imageio::read_png(profile.File("indexed-out.png"))),
		words_of(*imageio::read_png(profile.File("indexed-in.png"))));
}

// The broken add-on loads but makes no manipulator; later the same file no longer loads.
TEST(Procedures, AnAddOnThatGivesNoResultOrCannotLoadIsOneMessage)
{
	GimpProfile profile;
	static const AddOnCase broken = {"broken", {}, {}};
	Case c = make_case("broken", broken, "rgb", "none");
	// A setting the add-on does not take is one message too.
	static const AddOnCase mistyped = {"reducer", {"Palete Size=8"}, {}};
	Case typo = make_case("typo", mistyped, "rgb", "none");
	std::string script = prelude_script({"rgb"}, profile) + case_script(c, profile)
		+ case_script(typo, profile) + "(note \"still running\")\n";
	ProcessResult first = run_gimp_script(profile, script,
		{std::string("ADDON_HOST_ADDONS=") + PAINT_BROKEN_FOLDER + ":" + BROKEN_ADDON_FOLDER});
	ASSERT_EQ(first.status, 0) << first.err;
	EXPECT_EQ(script_notes(first), (std::vector<std::string>{"failed", "failed", "still running"}));
	EXPECT_EQ(lines_with(first.err, "made no manipulator").size(), 1u) << first.err;
	EXPECT_EQ(lines_with(first.err, "did you mean").size(), 1u) << first.err;
	EXPECT_EQ(words_of(*imageio::read_png(profile.File("typo-out.png"))),
		words_of(*imageio::read_png(profile.File("rgb-in.png"))));
	EXPECT_EQ(words_of(*imageio::read_png(profile.File("broken-out.png"))),
		words_of(*imageio::read_png(profile.File("rgb-in.png"))));

	// GIMP keeps the procedures it was told of; the file under the name is now one that does
	// not load.
	TempFolder replaced;
	write_file(replaced.File("Broken.so"),
		read_file(std::string(BROKEN_ADDON_FOLDER) + "/Broken_version.so"));
	ProcessResult second =
		run_gimp_script(profile, script, {"ADDON_HOST_ADDONS=" + replaced.Path()});
	ASSERT_EQ(second.status, 0) << second.err;
	EXPECT_EQ(script_notes(second),
		(std::vector<std::string>{"failed", "failed", "still running"}));
	EXPECT_EQ(lines_with(second.err, "version").size(), 1u) << second.err;
	EXPECT_EQ(words_of(*imageio::read_png(profile.File("broken-out.png"))),
		words_of(*imageio::read_png(profile.File("rgb-in.png"))));
}

}  // namespace
}  // namespace test
