/*
 * Carries image files through the codecs, either to and from numpy arrays or, in run_file, from
 * source file through an add-on to target file with no array between. Each entry point turns its
 * Python arguments into plain values first, then releases the interpreter's lock for decoding,
 * running and encoding. Arguments such as the target's extension and the quality are therefore
 * checked before any pixel is decoded or written. Failures leave as exceptions, while lesser
 * findings become Python warnings or, in run_file, returned lines.
 */
#include "ModuleFiles.h"

#include "AddOnFolders.h"
#include "ArrayArguments.h"
#include "RunArguments.h"

#include <AddOnPrints.h>
#include <HostErrors.h>
#include <ImageFile.h>
#include <InMemoryRun.h>
#include <MessageText.h>

#include <sys/stat.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace pyhost {

namespace {

const int kLowestQuality = 1;
const int kHighestQuality = 100;
const int kDefaultQuality = 90;

// quality= as given: None for the default, else a whole number from 1 to 100.
int quality_of(const py::object& quality)
{
	// 0 lies outside 1 to 100, so encoding_of can tell "not given" from every quality a caller may
	// ask for.
	if (quality.is_none())
		return 0;
	// operator.index takes whole numbers, numpy's integers among them, and raises TypeError for
	// 90.0 or "90", where a plain conversion to int could cut a fraction off.
	int given = py::module_::import("operator").attr("index")(quality).cast<int>();
	if (given < kLowestQuality || given > kHighestQuality) {
		throw py::value_error("quality takes a whole number from " + std::to_string(kLowestQuality)
			+ " to " + std::to_string(kHighestQuality) + ", not " + std::to_string(given));
	}
	return given;
}

imageio::EncodeOptions encoding_of(int quality)
{
	// Not given (0) becomes quality 90 with lossy false; an explicit 90 becomes quality 90 with
	// lossy true, so the two differ only in that flag.
	imageio::EncodeOptions encoding;
	encoding.quality = quality > 0 ? quality : kDefaultQuality;
	encoding.lossy = quality > 0;
	return encoding;
}

imageio::ImageFormat format_of(const std::string& file)
{
	imageio::ImageFormat format = imageio::output_format(file, imageio::ImageFormat::kUnknown);
	if (format == imageio::ImageFormat::kUnknown) {
		throw py::value_error(host::one_line(
			file + " has no known extension; the known ones are " + imageio::known_extensions()));
	}
	return format;
}

std::string composited_line(const std::string& file)
{
	return file + ": JPEG holds no transparency; transparent pixels are composited over white";
}

// The lines the command line prints after writing `file`.
std::vector<std::string> write_lines(const imageio::WriteReport& written, const std::string& file)
{
	std::vector<std::string> lines;
	if (!written.profileNote.empty())
		lines.push_back(file + ": " + written.profileNote);
	lines.insert(lines.end(), written.notes.begin(), written.notes.end());
	if (written.composited)
		lines.push_back(composited_line(file));
	return lines;
}

// Unless replacing is allowed, a target that exists is kept: ImageError.
void check_not_there(const std::string& target, bool replace)
{
	// lstat does not follow links, so a symbolic link counts as existing even when what it points
	// to is gone. Any lstat failure counts as "not there" and is left for the write to report.
	struct stat status;
	if (!replace && lstat(target.c_str(), &status) == 0) {
		throw imageio::ImageError(
			target + " exists; overwrite=True replaces it, skip_existing=True keeps it");
	}
}

}  // namespace

py::tuple read_file(const py::object& path, bool strict, const py::object& channels)
{
	std::string file = path_text(path);
	Layout layout = layout_argument(channels).value_or(Layout::kRgba);
	imageio::DecodedImage decoded;
	std::vector<std::string> damage;
	{
		py::gil_scoped_release released;
		decoded = imageio::read_image(file);
		damage = damage_lines(decoded, file, strict);
	}
	// Warnings are Python calls, so they wait until the block above has taken the interpreter's
	// lock back. A warning filter may turn one into an exception, and then no array is returned.
	warn_damage(damage);
	py::object profile = py::none();
	if (!decoded.iccProfile.empty()) {
		profile = py::bytes(reinterpret_cast<const char*>(decoded.iccProfile.data()),
			decoded.iccProfile.size());
	}
	py::dict info("icc_profile"_a = profile);
	return py::make_tuple(array_of(std::move(decoded.bitmap), layout, file), info);
}

void write_file(const py::object& path, const py::object& image, const py::object& info,
	const py::object& quality, const py::object& channels)
{
	std::string file = path_text(path);
	imageio::ImageFormat format = format_of(file);
	// Holds the array that `view` points into, so its memory outlives the stretch below that runs
	// without the interpreter's lock.
	py::array kept;
	PixelView view = image_view(image, "image", layout_argument(channels), &kept);
	imageio::EncodeOptions encoding = encoding_of(quality_of(quality));
	if (!info.is_none()) {
		// A missing key and an explicit None both leave the profile empty; a value that is not
		// bytes raises TypeError. The dictionary read_file returns can be passed here as it is.
		py::object profile = info.attr("get")("icc_profile");
		if (!profile.is_none()) {
			std::string bytes = py::bytes(profile).cast<std::string>();
			encoding.iccProfile.assign(bytes.begin(), bytes.end());
		}
	}
	imageio::WriteReport written;
	{
		py::gil_scoped_release released;
		std::unique_ptr<BBitmap> bitmap = bitmap_from_pixels(view);
		written = imageio::write_image(file, format, *bitmap, encoding);
	}
	// The file is already written here, so it stays even if a warning filter turns this into an
	// exception.
	if (written.composited)
		warn(composited_line(file));
}

std::vector<std::string> run_file(const FileRun& request)
{
	std::vector<std::string> folders = add_on_folders(request.addonsFolder);
	imageio::ImageFormat format = format_of(request.target);
	host::LayerRun run;
	run.session = session_inputs(request.settings, request.clicks, request.preview, request.rough);
	std::string maskPath = request.selection.is_none() ? "" : path_text(request.selection);
	imageio::EncodeOptions encoding = encoding_of(quality_of(request.quality));

	// The lock stays released until the function returns, so nothing below may touch the request's
	// Python objects; settings, clicks, selection and quality were all read above.
	py::gil_scoped_release released;
	const host::AddOn& addOn = find_add_on(request.addon, folders);
	// Checked before decoding, so that an existing target costs no run. The write checks again,
	// since a file can appear in between.
	check_not_there(request.target, request.replace);
	imageio::DecodedImage decoded = imageio::read_image(request.source);
	std::vector<std::string> lines = damage_lines(decoded, request.source, request.strict);
	lines.insert(lines.end(), decoded.notes.begin(), decoded.notes.end());
	imageio::DecodedImage mask;
	if (!maskPath.empty()) {
		mask = imageio::read_image(maskPath);
		std::vector<std::string> damage = damage_lines(mask, maskPath, request.strict);
		lines.insert(lines.end(), damage.begin(), damage.end());
		// A bare pointer into `mask`, which must therefore stay alive until run_on_layer returns.
		run.mask = mask.bitmap.get();
		run.maskName = maskPath;
	}
	host::LayerResult result;
	{
		host::CapturedPrints captured(addOn.FileName());
		result = host::run_on_layer(addOn, std::move(decoded.bitmap), run);
	}
	if (result.selectedNothing)
		lines.push_back(maskPath + " selects no pixel; the image is written unchanged");

	// Only the bitmap was moved out of `decoded`; its profile and metadata are still there to go
	// into the target.
	encoding.iccProfile = decoded.iccProfile;
	encoding.metadata = decoded.metadata;
	// A result that appeared meanwhile, during the run or the write itself, keeps its place:
	// the write's final step links the finished file only where no file has its name.
	imageio::WriteReport report;
	try {
		report = imageio::write_image(request.target, format, *result.bitmap, encoding,
			request.replace ? imageio::Replace::kAllowed : imageio::Replace::kNever);
	} catch (const imageio::TargetExists&) {
		// Throws the same message as the early check. If the file has vanished again by now, this
		// returns and the writer's own exception goes on.
		check_not_there(request.target, false);
		throw;
	}
	std::vector<std::string> written = write_lines(report, request.target);
	lines.insert(lines.end(), written.begin(), written.end());
	return lines;
}

}  // namespace pyhost
