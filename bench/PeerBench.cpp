// Our add-ons and library routines against what a user would pick instead (OpenCV,
// libimagequant, a plain loop), on the same pixels in one process. For each row the two sides
// run in turn, ours then the peer's, after one untimed warm-up of each; the table gives each
// side's median and the ratio ours / peer (lower is better). Rows against ourselves compare
// two settings of our own code. Add-ons go through the loader and their factory as the host
// runs them; library routines are called directly.
//
// Each row is measured twice: each side at its default threads (ours: one per processor this
// process may use; OpenCV's and OpenMP's own defaults), then one thread against one. Beside
// every time stands the parallelism the side really reached (its process CPU time over its
// wall time). Both sides reuse freed buffers: our bitmaps keep a few large freed buffers, and
// the C library's malloc is told to keep freed memory in its heap (mmap and trim thresholds
// raised), so that neither side pays fresh page faults in a timed run. Where the two sides
// compute the same thing their results are compared byte by byte; where they do not, the row
// says "different algorithm".
//
//   addon-peer-bench [--megapixels 1|16] [--repetitions N] [--slow-repetitions N] [--only TEXT]
//
// The slow repetitions are for the palette fits. --only keeps the rows whose names hold TEXT.
// The diagnostic lines some add-ons print are thrown away; the table goes to standard output.
#include "BenchSupport.h"
#include "PeerSupport.h"

#include <DedotterManipulatorSettings.h>
#include <InksplitterManipulatorSettings.h>
#include <InterferenceManipulatorSettings.h>
#include <ReducerManipulatorSettings.h>
#include <palette_generator.h>

#include <ImageProcessingLibrary.h>
#include <Manipulator.h>
#include <OS.h>
#include <PlatformTesting.h>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kDefaultRepetitions = 7;
const int kDefaultSlowRepetitions = 3;
const int kOpenCvDefaultThreads = -1;  // cv::setNumThreads: OpenCV's own choice
const float kBlurRadius = 10.0f;
// The blur's weight at the radius is 0.004 of the centre's: sigma = radius / sqrt(2 ln 250).
const double kBlurSigma = kBlurRadius / std::sqrt(2 * std::log(250.0));
const int kBlurWindow = 21;
const int kTeqTile = 16;
const double kTeqClipLimit = 5.0;  // five times a flat tile's count per level, as the add-on
const int32 kBlurThreads = 8;

// One side of a row, set up once for an input image: `reset` (not timed; may be empty) puts
// back what `run` (timed) changed; `result` (may be empty) gives the pixels the last run made,
// blue, green, red, alpha bytes in rows of the input's size. The functions hold what the
// set-up made.
struct Side {
	std::function<void()> reset;
	std::function<void()> run;
	std::function<const uint8*()> result;
};
// Makes a side for an input image, which every side reads and none writes.
typedef std::function<Side(BBitmap& input)> MakeSide;

// What the results of a row's two sides can tell.
enum class Check {
	kCompare,             // the same computation: the bytes are compared
	kDifferentAlgorithm,  // the same task by another method: no comparison
	kBaseline,            // a copy or our own other setting, timed for scale
};

struct Row {
	std::string ours;
	std::string peer;
	MakeSide make_ours;
	MakeSide make_peer;
	Check check = Check::kCompare;
	bool slow = false;  // a palette fit: the slow repetition count
};

// ---- our side -------------------------------------------------------------------------------

// A loaded add-on, one manipulator of it, the bitmap it was made for and its settings record;
// the members go in reverse order, the add-on's code last.
struct LoadedAddOn {
	std::unique_ptr<host::AddOn> addOn;
	std::unique_ptr<BBitmap> canvas;
	std::unique_ptr<Manipulator> manipulator;
	std::unique_ptr<ManipulatorSettings> settings;
};

// The manipulator is made for a 1-pixel canvas: the one-shot add-ons keep nothing of it, and
// the interactive ones then run on a layer that is not their preview, so nothing is cached.
std::shared_ptr<LoadedAddOn> instantiate(const char* name)
{
	auto loaded = std::make_shared<LoadedAddOn>();
	loaded->addOn = bench::load_add_on(name);
	loaded->canvas = bench::photograph(1);
	loaded->manipulator = loaded->addOn->Instantiate(loaded->canvas.get());
	return loaded;
}

// `pass` on a copy of the input, which is restored before every run.
Side in_place(BBitmap& input, const std::function<void(BBitmap*)>& pass)
{
	auto layer = std::make_shared<BBitmap>(&input);
	BBitmap* source = &input;
	return {[layer, source] { std::memcpy(layer->Bits(), source->Bits(), source->BitsLength()); },
		[layer, pass] { pass(layer.get()); },
		[layer] { return static_cast<const uint8*>(layer->Bits()); }};
}

// A one-shot add-on's ManipulateBitmap on the layer, without selection or status bar.
MakeSide one_shot(const char* name)
{
	return [name](BBitmap& input) {
		std::shared_ptr<LoadedAddOn> loaded = instantiate(name);
		return in_place(input, [loaded](BBitmap* layer) {
			loaded->manipulator->ManipulateBitmap(layer, nullptr, nullptr);
		});
	};
}

// An interactive add-on's whole run (ManipulateBitmap with a settings record) on the layer,
// with the settings that `adjust` sets on the add-on's own record; a new result is kept until
// the next run.
MakeSide interactive(const char* name, const std::function<void(ManipulatorSettings*)>& adjust)
{
	return [name, adjust](BBitmap& input) {
		std::shared_ptr<LoadedAddOn> loaded = instantiate(name);
		auto* gui = static_cast<GUIManipulator*>(loaded->manipulator.get());
		loaded->settings.reset(gui->ReturnSettings());
		adjust(loaded->settings.get());
		auto kept = std::make_shared<std::unique_ptr<BBitmap>>();
		auto last = std::make_shared<BBitmap*>(nullptr);
		Side side = in_place(input, [loaded, gui, kept, last](BBitmap* layer) {
			kept->reset();
			BBitmap* result =
				gui->ManipulateBitmap(loaded->settings.get(), layer, nullptr, nullptr);
			if (result != layer)
				kept->reset(result);
			*last = result;
		});
		side.result = [last] { return static_cast<const uint8*>((*last)->Bits()); };
		return side;
	};
}

MakeSide reducer(int32 paletteMode, int32 ditherMode)
{
	return interactive("Reducer", [paletteMode, ditherMode](ManipulatorSettings* settings) {
		auto* fields = static_cast<ReducerManipulatorSettings*>(settings);
		fields->palette_mode = paletteMode;
		fields->palette_size = 256;
		fields->dither_mode = ditherMode;
	});
}

MakeSide dedotter(int32 blockSize, bool tiles)
{
	return interactive("Dedotter", [blockSize, tiles](ManipulatorSettings* settings) {
		auto* fields = static_cast<DedotterManipulatorSettings*>(settings);
		fields->block_size = blockSize;
		fields->reduce_resolution = tiles;
	});
}

// The centres the interference benchmark uses: 50 pixels above and below the middle.
BPoint interference_center(const BBitmap& input, float offset)
{
	float middle = input.Bounds().IntegerWidth() * 0.5f;
	return BPoint(middle, middle + offset);
}

MakeSide interference()
{
	return [](BBitmap& input) {
		BPoint center1 = interference_center(input, -50);
		BPoint center2 = interference_center(input, 50);
		return interactive("Interference", [center1, center2](ManipulatorSettings* settings) {
			auto* fields = static_cast<InterferenceManipulatorSettings*>(settings);
			fields->center_1 = center1;
			fields->center_2 = center2;
		})(input);
	};
}

// Contourer with get_system_info reporting `workers` processors while it runs.
MakeSide contourer_on(int32 workers)
{
	return [workers](BBitmap& input) {
		Side side = one_shot("Contourer")(input);
		std::function<void()> run = side.run;
		side.run = [run, workers] {
			system_info before;
			get_system_info(&before);
			platform_set_cpu_count(workers);
			run();
			platform_set_cpu_count(before.cpu_count);
		};
		return side;
	};
}

// The blur on the calling thread.
Side gaussian_blur(BBitmap& input)
{
	return in_place(input,
		[](BBitmap* layer) { ImageProcessingLibrary().gaussian_blur(layer, kBlurRadius); });
}

// The blur on one thread per processor the platform reports (one in the one-thread runs).
Side gaussian_blur_on_processors(BBitmap& input)
{
	return in_place(input, [](BBitmap* layer) {
		system_info info;
		get_system_info(&info);
		ImageProcessingLibrary().gaussian_blur(layer, kBlurRadius, info.cpu_count);
	});
}

MakeSide gaussian_blur_on(int32 threads)
{
	return [threads](BBitmap& input) {
		return in_place(input, [threads](BBitmap* layer) {
			ImageProcessingLibrary().gaussian_blur(layer, kBlurRadius, threads);
		});
	};
}

MakeSide gla(int colors)
{
	return [colors](BBitmap& input) {
		BBitmap* source = &input;
		return Side{nullptr,
			[source, colors] { std::unique_ptr<rgb_color[]> palette(gla_palette(source, colors)); },
			nullptr};
	};
}

// ---- the peers ------------------------------------------------------------------------------

typedef std::function<void(const cv::Mat& source, cv::Mat& target)> MatPass;

// `pass` from the input's pixels into a matrix of the same size and type.
MakeSide opencv(const MatPass& pass)
{
	return [pass](BBitmap& input) {
		cv::Mat source = peer::as_mat(input);
		auto target = std::make_shared<cv::Mat>(source.size(), source.type());
		return Side{nullptr, [source, target, pass] { pass(source, *target); },
			[target] { return static_cast<const uint8*>(target->data); }};
	};
}

// As opencv(), with a set-up that `prepare` makes from the input once.
template <class Prepared>
MakeSide opencv_prepared(const std::function<Prepared(const cv::Mat&)>& prepare,
	const std::function<void(const cv::Mat&, const Prepared&, cv::Mat&)>& pass)
{
	return [prepare, pass](BBitmap& input) {
		cv::Mat source = peer::as_mat(input);
		auto prepared = std::make_shared<Prepared>(prepare(source));
		auto target = std::make_shared<cv::Mat>(source.size(), source.type());
		return Side{nullptr, [source, prepared, target, pass] { pass(source, *prepared, *target); },
			[target] { return static_cast<const uint8*>(target->data); }};
	};
}

// `side` with OpenCV held to `threads` while it runs, whatever the row's thread setting.
MakeSide on_opencv_threads(int threads, const MakeSide& side)
{
	return [threads, side](BBitmap& input) {
		Side made = side(input);
		std::function<void()> run = made.run;
		made.run = [threads, run] {
			int before = cv::getNumThreads();
			cv::setNumThreads(threads);
			run();
			cv::setNumThreads(before);
		};
		return made;
	};
}

Side copy_of_pixels(BBitmap& input)
{
	auto target = std::make_shared<std::vector<uint8>>(input.BitsLength());
	BBitmap* source = &input;
	return {nullptr,
		[source, target] { std::memcpy(target->data(), source->Bits(), source->BitsLength()); },
		nullptr};
}

void gray_both_ways(const cv::Mat& source, cv::Mat& target)
{
	cv::Mat gray;
	cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
	cv::cvtColor(gray, target, cv::COLOR_GRAY2BGRA);
}

void normalize_channels(const cv::Mat& source, cv::Mat& target)
{
	std::vector<cv::Mat> channels;
	cv::split(source, channels);
	for (int c = 0; c < 3; c++)  // blue, green, red; alpha stays
		cv::normalize(channels[c], channels[c], 0, 255, cv::NORM_MINMAX);
	cv::merge(channels, target);
}

void eight_neighbour_filter(const cv::Mat& source, cv::Mat& target)
{
	static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 8, -1, -1, -1, -1);
	cv::filter2D(source, target, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

// The two float maps of the Radialwarper's polar unrolling, with the source's integer
// coordinates it reads (y pointing up from the centre, truncated); -1 for outside.
struct PolarMaps {
	cv::Mat x;
	cv::Mat y;
};

PolarMaps polar_maps(const cv::Mat& source)
{
	int width = source.cols;
	int height = source.rows;
	double radius = std::sqrt((double)width * width / 4 + (double)height * height / 4);
	PolarMaps maps = {cv::Mat(height, width, CV_32F), cv::Mat(height, width, CV_32F)};
	for (int i = 0; i < height; i++) {
		double angle = 2 * M_PI * (height - i - 1) / height;
		double cosine = std::cos(angle), sine = std::sin(angle);  // once a row, as a user would
		for (int j = 0; j < width; j++) {
			double distance = radius * j / width;
			int x = (int)(distance * cosine + width / 2);
			int y = (int)(distance * sine + height / 2);
			maps.x.at<float>(i, j) = (float)x;
			maps.y.at<float>(i, j) = (float)(height - 1 - y);
		}
	}
	return maps;
}

void polar_remap(const cv::Mat& source, const PolarMaps& maps, cv::Mat& target)
{
	// Outside the layer: white, alpha 0.
	cv::remap(source, target, maps.x, maps.y, cv::INTER_NEAREST, cv::BORDER_CONSTANT,
		cv::Scalar(255, 255, 255, 0));
}

// The maps made afresh inside the timed call, as a user without a cache of them would.
void polar_remap_with_new_maps(const cv::Mat& source, cv::Mat& target)
{
	polar_remap(source, polar_maps(source), target);
}

// Teq equalizes the blue byte and writes it to all three colours.
void clahe_of_blue(const cv::Mat& source, const cv::Ptr<cv::CLAHE>& clahe, cv::Mat& target)
{
	cv::Mat blue, equalized;
	cv::extractChannel(source, blue, 0);
	clahe->apply(blue, equalized);
	cv::cvtColor(equalized, target, cv::COLOR_GRAY2BGRA);
}

cv::Ptr<cv::CLAHE> clahe_for(const cv::Mat& source)
{
	return cv::createCLAHE(kTeqClipLimit, cv::Size(source.cols / kTeqTile, source.rows / kTeqTile));
}

void opencv_blur(const cv::Mat& source, cv::Mat& target)
{
	cv::GaussianBlur(source, target, cv::Size(kBlurWindow, kBlurWindow), kBlurSigma, kBlurSigma,
		cv::BORDER_REPLICATE);
}

MakeSide box_mean(int block)
{
	return opencv([block](const cv::Mat& source, cv::Mat& target) {
		cv::blur(source, target, cv::Size(block, block), cv::Point(-1, -1), cv::BORDER_REPLICATE);
	});
}

MakeSide area_tiles(int block)
{
	return opencv([block](const cv::Mat& source, cv::Mat& target) {
		cv::Mat small;
		cv::resize(source, small, cv::Size(source.cols / block, source.rows / block), 0, 0,
			cv::INTER_AREA);
		cv::resize(small, target, source.size(), 0, 0, cv::INTER_NEAREST);
	});
}

MakeSide liq_palette(int colors)
{
	return [colors](BBitmap& input) {
		auto quantizer = std::make_shared<peer::Quantizer>(input, colors);
		return Side{nullptr, [quantizer] { peer::LiqResult result = quantizer->Quantize(); },
			nullptr};
	};
}

MakeSide liq_palette_and_remap()
{
	return [](BBitmap& input) {
		auto quantizer = std::make_shared<peer::Quantizer>(input, 256);
		return Side{nullptr,
			[quantizer] {
				peer::LiqResult result = quantizer->Quantize();
				quantizer->Remap(result.get(), 1.0f);
			},
			nullptr};
	};
}

// The remap alone, to a 256-colour palette fitted once.
MakeSide liq_remap(float dithering)
{
	return [dithering](BBitmap& input) {
		auto quantizer = std::make_shared<peer::Quantizer>(input, 256);
		std::shared_ptr<liq_result> result(quantizer->Quantize().release(), peer::LiqDeleter());
		return Side{nullptr,
			[quantizer, result, dithering] { quantizer->Remap(result.get(), dithering); }, nullptr};
	};
}

MakeSide plain_plate_loop(int32 plate)
{
	return [plate](BBitmap& input) {
		auto target = std::make_shared<std::vector<uint32>>(input.BitsLength() / 4);
		const uint32* source = static_cast<const uint32*>(input.Bits());
		return Side{nullptr,
			[source, target, plate] {
				peer::plain_plate(source, target->data(), target->size(), plate);
			},
			[target] { return reinterpret_cast<const uint8*>(target->data()); }};
	};
}

Side plain_interference_loop(BBitmap& input)
{
	int32 side = input.Bounds().IntegerWidth() + 1;
	auto target = std::make_shared<std::vector<uint32>>((size_t)side * side);
	BPoint center1 = interference_center(input, -50);
	BPoint center2 = interference_center(input, 50);
	float wavelength = InterferenceManipulatorSettings().wavelength_1;
	return {nullptr,
		[target, side, center1, center2, wavelength] {
			peer::plain_interference(target->data(), side, side, center1, center2, wavelength);
		},
		[target] { return reinterpret_cast<const uint8*>(target->data()); }};
}

// ---- the table ------------------------------------------------------------------------------

std::vector<Row> rows()
{
	const int32 kScreenPalette = 0, kFittedPalette = 1;
	const int32 kNearest = 0, kFloydSteinberg = 1, kNCandidate = 3, kPreserveSolids = 4;
	const Check kDifferent = Check::kDifferentAlgorithm;
	const Check kBaseline = Check::kBaseline;
	return {
		{"Grayscale", "cv::cvtColor BGRA→GRAY→BGRA", one_shot("Grayscale"), opencv(gray_both_ways)},
		{"Grayscale", "memcpy of the image", one_shot("Grayscale"), copy_of_pixels, kBaseline},
		{"Histostretcher", "split + cv::normalize (NORM_MINMAX) per channel + merge",
			one_shot("Histostretcher"), opencv(normalize_channels)},
		{"Contourer", "cv::filter2D 8-neighbour kernel", one_shot("Contourer"),
			opencv(eight_neighbour_filter)},
		{"Contourer", "Contourer, 1 worker", one_shot("Contourer"), contourer_on(1)},
		{"Radialwarper", "cv::remap nearest, cached map", one_shot("Radialwarper"),
			opencv_prepared<PolarMaps>(polar_maps, polar_remap)},
		{"Radialwarper", "cv::remap nearest, maps made in the call", one_shot("Radialwarper"),
			opencv(polar_remap_with_new_maps)},
		{"Teq", "cv::CLAHE, 16-pixel tiles, clip 5", one_shot("Teq"),
			opencv_prepared<cv::Ptr<cv::CLAHE>>(clahe_for, clahe_of_blue), kDifferent},
		{"gaussian_blur r = 10, a thread per processor", "cv::GaussianBlur 21 × 21",
			gaussian_blur_on_processors, opencv(opencv_blur), kDifferent},
		{"gaussian_blur r = 10, 8 threads", "gaussian_blur r = 10, calling thread",
			gaussian_blur_on(kBlurThreads), gaussian_blur},
		// Beside the row above: a ratio no higher than the one-thread ratio of the blur's first row
		// is a speed-up at least OpenCV's own.
		{"gaussian_blur r = 10, 8 threads", "cv::GaussianBlur 21 × 21, 8 threads",
			gaussian_blur_on(kBlurThreads), on_opencv_threads(kBlurThreads, opencv(opencv_blur)),
			kDifferent},
		{"gla_palette 256 colours", "liq_image_quantize, 256", gla(256), liq_palette(256),
			kDifferent, true},
		{"gla_palette 16 colours", "liq_image_quantize, 16", gla(16), liq_palette(16), kDifferent,
			true},
		{"Reducer, GLA 256 + Floyd–Steinberg", "liq_image_quantize 256 + dithered remap",
			reducer(kFittedPalette, kFloydSteinberg), liq_palette_and_remap(), kDifferent, true},
		{"Dedotter sliding, block 4", "cv::blur 4 × 4", dedotter(4, false), box_mean(4),
			kDifferent},
		{"Dedotter sliding, block 32", "Dedotter sliding, block 2", dedotter(32, false),
			dedotter(2, false), kBaseline},
		{"Inksplitter, magenta plate", "plain per-pixel plate loop",
			interactive("Inksplitter",
				[](ManipulatorSettings* settings) {
					static_cast<InksplitterManipulatorSettings*>(settings)->plate = MAGENTA_PLATE;
				}),
			plain_plate_loop(MAGENTA_PLATE), kDifferent},
		{"Reducer nearest, 256 screen colours", "liq remap, no dithering",
			reducer(kScreenPalette, kNearest), liq_remap(0.0f), kDifferent},
		{"Reducer Floyd–Steinberg, 256 screen colours", "liq remap, dithered",
			reducer(kScreenPalette, kFloydSteinberg), liq_remap(1.0f), kDifferent},
		{"Reducer preserve solids, 256 screen colours", "liq remap, dithered",
			reducer(kScreenPalette, kPreserveSolids), liq_remap(1.0f), kDifferent},
		{"Reducer N-candidate, 256 screen colours", "liq remap, dithered",
			reducer(kScreenPalette, kNCandidate), liq_remap(1.0f), kDifferent},
		{"Interference", "plain per-pixel loop of two sines", interference(),
			plain_interference_loop},
		{"Dedotter tiles, block 4", "cv::resize INTER_AREA down, INTER_NEAREST up",
			dedotter(4, true), area_tiles(4)},
	};
}

struct Options {
	int megapixels = 16;
	int repetitions = kDefaultRepetitions;
	int slow_repetitions = kDefaultSlowRepetitions;
	std::string only;
};

[[noreturn]] void usage()
{
	std::fprintf(stderr,
		"usage: addon-peer-bench [--megapixels 1|16] [--repetitions N] [--slow-repetitions N]"
		" [--only TEXT]\n");
	std::exit(2);
}

int positive(const char* text)
{
	int value = std::atoi(text);
	if (value < 1)
		usage();
	return value;
}

Options parse(int argc, char** argv)
{
	Options options;
	for (int i = 1; i < argc; i++) {
		std::string flag = argv[i];
		if (i + 1 >= argc)
			usage();
		const char* value = argv[++i];
		if (flag == "--megapixels")
			options.megapixels = positive(value);
		else if (flag == "--repetitions")
			options.repetitions = positive(value);
		else if (flag == "--slow-repetitions")
			options.slow_repetitions = positive(value);
		else if (flag == "--only")
			options.only = value;
		else
			usage();
	}
	if (options.megapixels != 1 && options.megapixels != 16)
		usage();
	return options;
}

double timed(const Side& side)
{
	if (side.reset)
		side.reset();
	return peer::time_ms(side.run);
}

double process_cpu_ms()
{
	timespec now;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// One side's figures at one thread setting.
struct Timing {
	double median_ms = 0;
	double parallelism = 0;  // CPU time over wall time, summed over the timed runs
};

// The threads each side may use: ours by the processor count the platform reports (0 its
// own answer), OpenCV's and OpenMP's by their settings.
void use_threads(bool one)
{
	platform_set_cpu_count(one ? 1 : 0);
	cv::setNumThreads(one ? 1 : kOpenCvDefaultThreads);
	omp_set_num_threads(one ? 1 : omp_get_num_procs());
}

// Ours and the peer's in turn, after one warm-up of each.
void measure_pair(const Side& ours, const Side& peer, int repetitions, Timing* oursTiming,
	Timing* peerTiming)
{
	timed(ours);
	timed(peer);
	std::vector<double> oursMs, peerMs;
	double oursCpu = 0, peerCpu = 0;
	for (int i = 0; i < repetitions; i++) {
		double before = process_cpu_ms();
		oursMs.push_back(timed(ours));
		double middle = process_cpu_ms();
		peerMs.push_back(timed(peer));
		oursCpu += middle - before;
		peerCpu += process_cpu_ms() - middle;
	}
	double oursWall = 0, peerWall = 0;
	for (int i = 0; i < repetitions; i++) {
		oursWall += oursMs[i];
		peerWall += peerMs[i];
	}
	*oursTiming = {peer::median(oursMs), oursCpu / oursWall};
	*peerTiming = {peer::median(peerMs), peerCpu / peerWall};
}

// The colour bytes of the last runs' results side by side (alpha left out: the peers treat it
// as a fourth colour): "equal", or how far apart they are.
std::string compared(const Side& ours, const Side& peer, size_t length)
{
	const uint8* a = ours.result();
	const uint8* b = peer.result();
	const size_t kAlphaByte = 3;
	int largest = 0;
	size_t differing = 0;
	for (size_t i = 0; i < length; i++) {
		if (i % 4 == kAlphaByte)
			continue;
		int difference = std::abs((int)a[i] - (int)b[i]);
		if (difference != 0) {
			differing++;
			largest = std::max(largest, difference);
		}
	}
	if (differing == 0)
		return "equal";
	char text[96];
	std::snprintf(text, sizeof text, "max diff %d, %.2f %% of colour bytes", largest,
		100.0 * differing / (length / 4 * 3));
	return text;
}

// The same side's result at one thread and at its default threads, which must be the same.
bool same_result(const Side& side, const std::vector<uint8>& other, size_t length)
{
	return std::memcmp(side.result(), other.data(), length) == 0;
}

std::string check_text(const Row& row, const Side& ours, const Side& peer, size_t length)
{
	switch (row.check) {
		case Check::kCompare:
			return compared(ours, peer, length);
		case Check::kDifferentAlgorithm:
			return "different algorithm";
		case Check::kBaseline:
			break;
	}
	return "baseline";
}

std::string format_ms(double ms)
{
	char text[32];
	std::snprintf(text, sizeof text, ms < 100 ? "%.1f" : "%.0f", ms);
	return text;
}

std::string format_ratio(double ratio)
{
	char text[32];
	std::snprintf(text, sizeof text, "%.2f", ratio);
	return text;
}

std::string format_parallelism(double parallelism)
{
	char text[32];
	std::snprintf(text, sizeof text, "%.1f", parallelism);
	return text;
}

// Prints one table line: the row at its default threads, then one thread against one, and the
// check of the results; aborts when our result differs between the two thread settings.
void measure(FILE* table, const Row& row, BBitmap& input, int repetitions)
{
	Side ours = row.make_ours(input);
	Side peer = row.make_peer(input);
	size_t length = input.BitsLength();

	Timing oursDefault, peerDefault, oursOne, peerOne;
	use_threads(false);
	measure_pair(ours, peer, repetitions, &oursDefault, &peerDefault);
	std::string check = check_text(row, ours, peer, length);
	std::vector<uint8> oursAtDefault;
	if (ours.result) {
		const uint8* bytes = ours.result();
		oursAtDefault.assign(bytes, bytes + length);
	}
	use_threads(true);
	measure_pair(ours, peer, repetitions, &oursOne, &peerOne);
	use_threads(false);
	if (ours.result && !same_result(ours, oursAtDefault, length)) {
		std::fprintf(stderr, "%s: the result on one thread differs from the one on many\n",
			row.ours.c_str());
		std::abort();
	}

	std::fprintf(table, "| %s | %s | %s | %s ×%s | %s ×%s | %s | %s | %s | %s |\n",
		row.ours.c_str(), row.peer.c_str(), check.c_str(), format_ms(oursDefault.median_ms).c_str(),
		format_parallelism(oursDefault.parallelism).c_str(),
		format_ms(peerDefault.median_ms).c_str(),
		format_parallelism(peerDefault.parallelism).c_str(),
		format_ratio(oursDefault.median_ms / peerDefault.median_ms).c_str(),
		format_ms(oursOne.median_ms).c_str(), format_ms(peerOne.median_ms).c_str(),
		format_ratio(oursOne.median_ms / peerOne.median_ms).c_str());
	std::fflush(table);
}

// Freed memory stays in the C library's heap for the next allocation, as our bitmaps keep
// their large freed buffers, so that neither side pays fresh page faults.
void reuse_freed_memory()
{
	mallopt(M_MMAP_THRESHOLD, 1 << 30);
	mallopt(M_TRIM_THRESHOLD, INT32_MAX);
	mallopt(M_TOP_PAD, 64 << 20);
}

// Standard output for the table; the process's own standard output then goes to /dev/null,
// where the add-ons' diagnostic lines land.
FILE* table_output()
{
	std::fflush(stdout);
	FILE* table = fdopen(dup(STDOUT_FILENO), "w");
	int null = open("/dev/null", O_WRONLY);
	dup2(null, STDOUT_FILENO);
	close(null);
	return table;
}

}  // namespace

int main(int argc, char** argv)
{
	Options options = parse(argc, argv);
	reuse_freed_memory();
	int32 side = options.megapixels == 1 ? bench::kOneMegapixelSide : bench::kSixteenMegapixelSide;
	FILE* table = table_output();

	struct Input {
		const char* name;
		std::unique_ptr<BBitmap> bitmap;
	};
	Input inputs[] = {{"photograph (samples/coffee.png repeated)", bench::photograph(side)},
		{"synthetic (gradients + noise)", peer::synthetic_image(side)}};
	system_info info;
	get_system_info(&info);
	use_threads(false);
	std::fprintf(table,
		"Default threads: ours %d (the processors this process may use), OpenCV %d, OpenMP %d. "
		"Both sides reuse freed buffers. ×N: CPU time over wall time.\n",
		(int)info.cpu_count, cv::getNumThreads(), omp_get_max_threads());
	for (Input& input : inputs) {
		std::fprintf(table, "\n%d × %d %s; medians of %d runs (%d for the palette fits)\n\n", side,
			side, input.name, options.repetitions, options.slow_repetitions);
		std::fprintf(table,
			"| ours | peer | results | ours ms | peer ms | ratio | ours ms, 1 thread | "
			"peer ms, 1 thread | ratio, 1 thread |\n|---|---|---|---:|---:|---:|---:|---:|---:|\n");
		for (const Row& row : rows()) {
			if (row.ours.find(options.only) == std::string::npos
				&& row.peer.find(options.only) == std::string::npos)
				continue;
			measure(table, row, *input.bitmap,
				row.slow ? options.slow_repetitions : options.repetitions);
		}
	}
	std::fclose(table);
	return 0;
}
