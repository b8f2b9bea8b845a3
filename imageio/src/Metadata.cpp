// Metadata kept from input to output: the input's bytes that hold it are kept as its reader
// reads them, parsed by exiv2 (and, for PNG's own chunks and WebP's, here) once the picture is
// read; on writing, exiv2 puts it into the encoded file before the file is committed.
#include <Metadata.h>

// exiv2 0.27's interface hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace imageio {

namespace {

const double kMetresPerInch = 0.0254;
const double kCentimetresPerInch = 2.54;

std::mutex gXmpLock;

void lock_xmp(void*, bool lock)
{
	if (lock)
		gXmpLock.lock();
	else
		gXmpLock.unlock();
}

// exiv2 prints its warnings to standard error unless told otherwise, and its XMP toolkit must
// be set up once, with a lock, before threads use it.
void set_up_exiv2()
{
	static std::once_flag once;
	std::call_once(once, [] {
		Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
		Exiv2::LogMsg::setHandler(nullptr);
		Exiv2::XmpParser::initialize(lock_xmp, nullptr);
	});
}

uint32 big_endian_32(const uint8* bytes)
{
	return (uint32)bytes[0] << 24 | (uint32)bytes[1] << 16 | (uint32)bytes[2] << 8 | bytes[3];
}

uint32 little_endian_32(const uint8* bytes)
{
	return (uint32)bytes[3] << 24 | (uint32)bytes[2] << 16 | (uint32)bytes[1] << 8 | bytes[0];
}

uint16 big_endian_16(const uint8* bytes)
{
	return (uint16)(bytes[0] << 8 | bytes[1]);
}

// IFD0 tags that describe how a TIFF stores its pixels (or hold metadata kept apart: XMP, IPTC,
// the profile), not the picture: they are not carried into another file.
bool is_structure_tag(uint16 tag)
{
	static const uint16 kTags[] = {0x00FE, 0x00FF, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109,
		0x010A, 0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x011D, 0x011E, 0x011F,
		0x0120, 0x0121, 0x0122, 0x0123, 0x0124, 0x0125, 0x012D, 0x013D, 0x013E, 0x013F, 0x0140,
		0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x014C, 0x0150, 0x0151, 0x0152, 0x0153,
		0x0154, 0x0155, 0x015B, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208,
		0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x02BC, 0x83BB, 0x8649, 0x8773, 0x935C};
	return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// The EXIF of any file made fit for a picture of `width` x `height` standing upright: no
// storage tags, no thumbnail, Orientation 1, the size tags the picture's.
void prepare_exif(Exiv2::ExifData& exif, int32 width, int32 height)
{
	Exiv2::ExifThumb(exif).erase();
	for (Exiv2::ExifData::iterator i = exif.begin(); i != exif.end();) {
		bool drop = i->groupName() == "Image" && is_structure_tag(i->tag());
		drop = drop || i->groupName() == "Thumbnail";
		i = drop ? exif.erase(i) : std::next(i);
	}
	Exiv2::ExifData::iterator orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
	if (orientation != exif.end())
		*orientation = uint16_t(1);
	for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"}) {
		Exiv2::ExifData::iterator found = exif.findKey(Exiv2::ExifKey(key));
		if (found != exif.end())
			*found = uint32_t(std::strcmp(key, "Exif.Image.ImageWidth") == 0 ? width : height);
	}
	exif["Exif.Photo.PixelXDimension"] = uint32_t(width);
	exif["Exif.Photo.PixelYDimension"] = uint32_t(height);
}

// The XMP made fit likewise: its orientation and size properties, where it has them.
void prepare_xmp(Exiv2::XmpData& xmp, int32 width, int32 height)
{
	struct Property {
		const char* key;
		int32 value;
	};
	const Property properties[] = {{"Xmp.tiff.Orientation", 1}, {"Xmp.tiff.ImageWidth", width},
		{"Xmp.tiff.ImageLength", height}, {"Xmp.exif.PixelXDimension", width},
		{"Xmp.exif.PixelYDimension", height}};
	for (const Property& property : properties) {
		Exiv2::XmpData::iterator found = xmp.findKey(Exiv2::XmpKey(property.key));
		if (found != xmp.end())
			found->setValue(std::to_string(property.value));
	}
}

bool decode_exif(const std::vector<uint8>& block, Exiv2::ExifData* exif, Exiv2::ByteOrder* order)
{
	if (block.empty())
		return false;
	try {
		*order = Exiv2::ExifParser::decode(*exif, block.data(), (uint32_t)block.size());
		return *order != Exiv2::invalidByteOrder && !exif->empty();
	} catch (const std::exception&) {
		return false;
	}
}

bool decode_xmp(const std::string& packet, Exiv2::XmpData* xmp)
{
	if (packet.empty())
		return false;
	try {
		return Exiv2::XmpParser::decode(*xmp, packet) == 0 && !xmp->empty();
	} catch (const std::exception&) {
		return false;
	}
}

// The resolution that EXIF's X/YResolution and ResolutionUnit give, in dots per inch.
void dpi_from_exif(ImageMetadata* metadata)
{
	Exiv2::ExifData exif;
	Exiv2::ByteOrder order;
	if (!decode_exif(metadata->exif, &exif, &order))
		return;
	Exiv2::ExifData::const_iterator x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
	Exiv2::ExifData::const_iterator y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
	Exiv2::ExifData::const_iterator unit =
		exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
	if (x == exif.end() || y == exif.end() || x->count() < 1 || y->count() < 1)
		return;
	long kind = unit != exif.end() && unit->count() >= 1 ? unit->toLong() : 2;
	double scale = kind == 2 ? 1.0 : kind == 3 ? kCentimetresPerInch : 0.0;
	double xDpi = x->toFloat() * scale, yDpi = y->toFloat() * scale;
	if (std::isfinite(xDpi) && std::isfinite(yDpi) && xDpi > 0 && yDpi > 0)
		metadata->xDpi = xDpi, metadata->yDpi = yDpi;
}

// A resolution in dots per inch as an EXIF rational, to a hundredth.
Exiv2::URational exif_rational(double dpi)
{
	const uint32_t kHundredths = 100;
	uint32_t hundredths = (uint32_t)std::lround(dpi * kHundredths);
	if (hundredths % kHundredths == 0)
		return {hundredths / kHundredths, 1};
	return {hundredths, kHundredths};
}

// `metadata`'s EXIF made ready for an output of `width` x `height`; with `resolution`, its
// resolution in dots per inch put into X/YResolution, for the formats whose only place for it
// is EXIF (a new EXIF block where the input had none). False when there is nothing to write.
bool output_exif(const ImageMetadata& metadata, int32 width, int32 height, bool resolution,
	Exiv2::ExifData* exif, Exiv2::ByteOrder* order)
{
	*order = Exiv2::littleEndian;
	bool decoded = decode_exif(metadata.exif, exif, order);
	bool dpi = resolution && metadata.xDpi > 0 && metadata.yDpi > 0;
	if (!decoded && !dpi)
		return false;
	if (!decoded) {
		exif->clear();
		*order = Exiv2::littleEndian;
	}
	prepare_exif(*exif, width, height);
	if (dpi) {
		(*exif)["Exif.Image.XResolution"] = exif_rational(metadata.xDpi);
		(*exif)["Exif.Image.YResolution"] = exif_rational(metadata.yDpi);
		(*exif)["Exif.Image.ResolutionUnit"] = uint16_t(2);  // inches
	}
	return true;
}

// EXIF, IPTC and XMP of a whole file (or what of it was kept) through exiv2.
void read_with_exiv2(const std::vector<uint8>& file, ImageMetadata* metadata,
	const std::string& what, std::vector<std::string>* notes)
{
	try {
		Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), (long)file.size());
		if (image.get() == nullptr)
			return;
		image->readMetadata();
		if (!image->exifData().empty()) {
			Exiv2::ByteOrder order = image->byteOrder() == Exiv2::invalidByteOrder
				? Exiv2::littleEndian
				: image->byteOrder();
			Exiv2::ExifData exif = image->exifData();
			// A TIFF's storage tags and its own thumbnail are not the picture's.
			for (Exiv2::ExifData::iterator i = exif.begin(); i != exif.end();) {
				bool drop = i->groupName() == "Image" && is_structure_tag(i->tag());
				i = drop ? exif.erase(i) : std::next(i);
			}
			Exiv2::Blob blob;
			Exiv2::ExifParser::encode(blob, order, exif);
			metadata->exif.assign(blob.begin(), blob.end());
		}
		if (!image->iptcData().empty()) {
			Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
			metadata->iptc.assign(iptc.pData_, iptc.pData_ + iptc.size_);
		}
		metadata->xmp = image->xmpPacket();
	} catch (const std::exception& error) {
		notes->push_back(what + ": its EXIF, IPTC and XMP metadata are dropped: " + error.what());
	}
}

// A JPEG's JFIF density, when it is in dots per inch or centimetre.
void jfif_density(const std::vector<uint8>& file, ImageMetadata* metadata)
{
	// SOI, then APP0 "JFIF\0" version units Xdensity Ydensity.
	if (file.size() < 18 || file[2] != 0xFF || file[3] != 0xE0
		|| std::memcmp(&file[6], "JFIF\0", 5) != 0)
		return;
	uint8 units = file[13];
	double scale = units == 1 ? 1.0 : units == 2 ? kCentimetresPerInch : 0.0;
	double x = big_endian_16(&file[14]) * scale, y = big_endian_16(&file[16]) * scale;
	if (x > 0 && y > 0)
		metadata->xDpi = x, metadata->yDpi = y;
}

// The keyword of a text chunk's data.
std::string text_keyword(const std::vector<uint8>& data)
{
	auto end = std::find(data.begin(), data.end(), 0);
	return std::string(data.begin(), end);
}

// Text chunks that carry the metadata exiv2 reads and writes itself.
bool is_metadata_keyword(const std::string& keyword)
{
	return keyword == "XML:com.adobe.xmp" || keyword.rfind("Raw profile type ", 0) == 0;
}

// A PNG's own chunks among those kept: text, gAMA, sRGB, pHYs, and eXIf when exiv2 found no
// EXIF.
void png_chunks(const std::vector<uint8>& file, ImageMetadata* metadata)
{
	for (size_t at = 8; at + 12 <= file.size();) {
		uint32 length = big_endian_32(&file[at]);
		if (length > file.size() - at - 12)
			break;
		std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
		const uint8* data = &file[at + 8];
		std::vector<uint8> body(data, data + length);
		if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
			if (!is_metadata_keyword(text_keyword(body)))
				metadata->pngChunks.push_back({type, body});
		} else if ((type == "gAMA" && length == 4) || (type == "sRGB" && length == 1)) {
			metadata->pngChunks.push_back({type, body});
		} else if (type == "pHYs" && length == 9 && data[8] == 1) {
			// Pixels a metre are whole numbers: 300 dpi is stored as 11811, read as 299.9994.
			metadata->xDpi = std::round(big_endian_32(data) * kMetresPerInch * 100) / 100;
			metadata->yDpi = std::round(big_endian_32(data + 4) * kMetresPerInch * 100) / 100;
		} else if (type == "eXIf" && metadata->exif.empty()) {
			metadata->exif = bare_exif(data, length);
		}
		at += 12 + length;
	}
}

std::vector<uint8> png_chunk(const std::string& type, const std::vector<uint8>& data)
{
	std::vector<uint8> chunk(12 + data.size());
	uint32 length = (uint32)data.size();
	for (int i = 0; i < 4; i++)
		chunk[i] = (uint8)(length >> (24 - 8 * i));
	std::memcpy(&chunk[4], type.data(), 4);
	if (!data.empty())
		std::memcpy(&chunk[8], data.data(), data.size());
	uLong crc = crc32(0L, &chunk[4], (uInt)(4 + data.size()));
	for (int i = 0; i < 4; i++)
		chunk[8 + data.size() + i] = (uint8)(crc >> (24 - 8 * i));
	return chunk;
}

std::vector<uint8> big_endian_bytes(uint32 value)
{
	return {(uint8)(value >> 24), (uint8)(value >> 16), (uint8)(value >> 8), (uint8)value};
}

// The chunks of `metadata` put into an encoded PNG: gAMA and sRGB (not beside a profile, which
// they would contradict) after the header, resolution, EXIF and text before the image data.
std::vector<uint8> with_png_chunks(const std::vector<uint8>& png, const ImageMetadata& metadata,
	const std::vector<uint8>& exif)
{
	const size_t headerEnd = 8 + 12 + 13;
	size_t firstData = 0;
	bool hasProfile = false;
	for (size_t at = 8; at + 12 <= png.size();) {
		uint32 length = big_endian_32(&png[at]);
		if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
			firstData = at;
			break;
		}
		hasProfile = hasProfile || std::memcmp(&png[at + 4], "iCCP", 4) == 0;
		at += 12 + (size_t)length;
	}
	if (firstData == 0 || png.size() < headerEnd)
		return png;
	std::vector<uint8> early, late;
	for (const PngChunk& chunk : metadata.pngChunks) {
		bool colour = chunk.type == "gAMA" || chunk.type == "sRGB";
		if (chunk.type == "sRGB" && hasProfile)
			continue;
		std::vector<uint8> made = png_chunk(chunk.type, chunk.data);
		std::vector<uint8>& into = colour ? early : late;
		into.insert(into.end(), made.begin(), made.end());
	}
	if (metadata.xDpi > 0 && metadata.yDpi > 0) {
		std::vector<uint8> data =
			big_endian_bytes((uint32)std::lround(metadata.xDpi / kMetresPerInch));
		std::vector<uint8> y =
			big_endian_bytes((uint32)std::lround(metadata.yDpi / kMetresPerInch));
		data.insert(data.end(), y.begin(), y.end());
		data.push_back(1);
		std::vector<uint8> made = png_chunk("pHYs", data);
		late.insert(late.begin(), made.begin(), made.end());
	}
	if (!exif.empty()) {
		std::vector<uint8> made = png_chunk("eXIf", exif);
		late.insert(late.end(), made.begin(), made.end());
	}
	std::vector<uint8> result;
	result.reserve(png.size() + early.size() + late.size());
	result.insert(result.end(), png.begin(), png.begin() + headerEnd);
	result.insert(result.end(), early.begin(), early.end());
	result.insert(result.end(), png.begin() + headerEnd, png.begin() + firstData);
	result.insert(result.end(), late.begin(), late.end());
	result.insert(result.end(), png.begin() + firstData, png.end());
	return result;
}

// The chunk of `type` of a PNG (length, type, data and CRC), or empty when it has none before its
// image data.
std::vector<uint8> find_png_chunk(const std::vector<uint8>& png, const char* type)
{
	for (size_t at = 8; at + 12 <= png.size();) {
		size_t length = big_endian_32(&png[at]);
		if (length > png.size() - at - 12 || std::memcmp(&png[at + 4], "IDAT", 4) == 0)
			break;
		if (std::memcmp(&png[at + 4], type, 4) == 0)
			return std::vector<uint8>(png.begin() + at, png.begin() + at + 12 + length);
		at += 12 + length;
	}
	return {};
}

// `png` with the profile chunk of `original` after its header, where exiv2 left it out.
std::vector<uint8> with_profile_chunk(std::vector<uint8> png, const std::vector<uint8>& original)
{
	std::vector<uint8> profile = find_png_chunk(original, "iCCP");
	if (profile.empty() || !find_png_chunk(png, "iCCP").empty() || png.size() < 33)
		return png;
	png.insert(png.begin() + 33, profile.begin(), profile.end());
	return png;
}

// The JFIF density of an encoded JPEG set to `metadata`'s resolution, in place.
void set_jfif_density(std::vector<uint8>* jpeg, const ImageMetadata& metadata)
{
	std::vector<uint8>& file = *jpeg;
	if (metadata.xDpi <= 0 || metadata.yDpi <= 0 || file.size() < 18 || file[2] != 0xFF
		|| file[3] != 0xE0 || std::memcmp(&file[6], "JFIF\0", 5) != 0)
		return;
	auto density = [](double dpi) { return (uint16)std::clamp(std::lround(dpi), 1L, 65535L); };
	uint16 x = density(metadata.xDpi), y = density(metadata.yDpi);
	file[13] = 1;
	file[14] = (uint8)(x >> 8), file[15] = (uint8)x;
	file[16] = (uint8)(y >> 8), file[17] = (uint8)y;
}

// EXIF, IPTC and XMP written into `encoded` by exiv2, as far as `format` holds them.
std::vector<uint8> write_with_exiv2(ImageFormat format, const std::vector<uint8>& encoded,
	const ImageMetadata& metadata, int32 width, int32 height, const std::string& what,
	std::vector<std::string>* notes)
{
	Exiv2::ExifData exif;
	Exiv2::ByteOrder order = Exiv2::littleEndian;
	bool hasExif = format != ImageFormat::kPng
		&& output_exif(metadata, width, height, format == ImageFormat::kWebp, &exif, &order);
	Exiv2::IptcData iptc;
	bool hasIptc = format != ImageFormat::kWebp && !metadata.iptc.empty()
		&& Exiv2::IptcParser::decode(iptc, metadata.iptc.data(), (uint32_t)metadata.iptc.size())
			== 0
		&& !iptc.empty();
	Exiv2::XmpData xmp;
	bool hasXmp = decode_xmp(metadata.xmp, &xmp);
	if (hasXmp)
		prepare_xmp(xmp, width, height);
	if (!metadata.xmp.empty() && !hasXmp)
		notes->push_back(what + ": the input's XMP cannot be parsed and is left out");
	if (!hasExif && !hasIptc && !hasXmp)
		return encoded;
	try {
		Exiv2::Image::AutoPtr image =
			Exiv2::ImageFactory::open(encoded.data(), (long)encoded.size());
		image->readMetadata();
		if (hasExif) {
			if (format == ImageFormat::kTiff) {
				// The file's own tags describe its pixels; the picture's are added to them.
				Exiv2::ExifData& own = image->exifData();
				for (const Exiv2::Exifdatum& datum : exif) {
					if (datum.groupName() == "Image"
						&& own.findKey(Exiv2::ExifKey(datum.key())) != own.end()
						&& (datum.tag() == 0x0100 || datum.tag() == 0x0101))
						continue;
					own[datum.key()].setValue(&datum.value());
				}
			} else {
				image->setExifData(exif);
			}
		}
		if (hasIptc)
			image->setIptcData(iptc);
		if (hasXmp)
			image->setXmpData(xmp);
		image->writeMetadata();
		Exiv2::BasicIo& io = image->io();
		io.open();
		io.seek(0, Exiv2::BasicIo::beg);
		std::vector<uint8> result((size_t)io.size());
		long got = io.read(result.data(), (long)result.size());
		io.close();
		if (got != (long)result.size())
			throw std::runtime_error("the written file cannot be read back");
		return result;
	} catch (const std::exception& error) {
		notes->push_back(what
			+ ": its EXIF, IPTC and XMP metadata cannot be written and are left "
			  "out: "
			+ error.what());
		return encoded;
	}
}

// Takes up to `need` bytes into `pending` from the input; true once it holds them all.
bool fill(std::vector<uint8>* pending, size_t need, const uint8** bytes, size_t* count)
{
	if (pending->size() < need) {
		size_t take = std::min(need - pending->size(), *count);
		pending->insert(pending->end(), *bytes, *bytes + take);
		*bytes += take;
		*count -= take;
	}
	return pending->size() >= need;
}

}  // namespace

MetadataRecorder::MetadataRecorder(ImageFormat format) : fFormat(format)
{
	fDone = format != ImageFormat::kJpeg && format != ImageFormat::kPng
		&& format != ImageFormat::kWebp && format != ImageFormat::kTiff;
	fNeed = format == ImageFormat::kJpeg ? 2 : format == ImageFormat::kPng ? 8 : 12;
}

void MetadataRecorder::Take(const uint8* bytes, size_t count)
{
	while (count > 0 && !fDone) {
		if (fSkip > 0) {
			size_t skipped = std::min(fSkip, count);
			fSkip -= skipped, bytes += skipped, count -= skipped;
			continue;
		}
		if (fFormat == ImageFormat::kTiff) {
			fKept.insert(fKept.end(), bytes, bytes + count);
			count = 0;
		} else {
			// A piece is gathered only as far as the cap: a length that claims more than the
			// cap is an overflow once the bytes arrive, not before (a file that ends inside
			// the piece is only truncated).
			size_t room = kMaxMetadataSourceBytes - std::min(fKept.size(), kMaxMetadataSourceBytes);
			if (!fill(&fPending, std::min(fNeed, room + 1), &bytes, &count))
				break;
			if (fPending.size() < fNeed) {
				Overflow();
				break;
			}
			if (fFormat == ImageFormat::kJpeg)
				_TakeJpeg();
			else if (fFormat == ImageFormat::kPng)
				_TakePng();
			else
				_TakeWebp();
		}
		if (fKept.size() > kMaxMetadataSourceBytes)
			Overflow();
	}
}

void MetadataRecorder::Overflow()
{
	fOverflow = true;
	fDone = true;
	fKept.clear();
	fPending.clear();
}

// A JPEG's segments up to and with its first scan header, where the metadata ends.
void MetadataRecorder::_TakeJpeg()
{
	const uint8* piece = fPending.data();
	switch (fState) {
		case kStart:
			fDone = piece[0] != 0xFF || piece[1] != 0xD8;
			fKept = fPending;
			fPending.clear();
			fNeed = 2;
			fState = kHeader;
			return;
		case kHeader:
			if (piece[0] != 0xFF || piece[1] == 0xD9) {
				fDone = true;
			} else if (piece[1] == 0xFF) {
				fPending.erase(fPending.begin());  // a fill byte
			} else if ((piece[1] >= 0xD0 && piece[1] <= 0xD8) || piece[1] == 0x01) {
				fKept.insert(fKept.end(), fPending.begin(), fPending.end());
				fPending.clear();
			} else if (fPending.size() < 4) {
				fNeed = 4;
			} else if (big_endian_16(piece + 2) < 2) {
				fDone = true;
			} else {
				fNeed = 2 + (size_t)big_endian_16(piece + 2);
				fState = kBody;
			}
			return;
		case kBody:
			fKept.insert(fKept.end(), fPending.begin(), fPending.end());
			if (piece[1] == 0xDA) {
				static const uint8 kEnd[] = {0xFF, 0xD9};
				fKept.insert(fKept.end(), kEnd, kEnd + 2);
				fDone = true;
			}
			fPending.clear();
			fNeed = 2;
			fState = kHeader;
			return;
	}
}

// A PNG's chunks but its image data, in order.
void MetadataRecorder::_TakePng()
{
	const uint8* piece = fPending.data();
	switch (fState) {
		case kStart:
			fDone = std::memcmp(piece, "\x89PNG\r\n\x1a\n", 8) != 0;
			fKept = fPending;
			fPending.clear();
			fState = kHeader;
			return;
		case kHeader: {
			uint32 length = big_endian_32(piece);
			if (std::memcmp(piece + 4, "IDAT", 4) == 0 || std::memcmp(piece + 4, "fdAT", 4) == 0) {
				fSkip = (size_t)length + 4;
				fPending.clear();
			} else {
				fNeed = 12 + (size_t)length;
				fState = kBody;
			}
			return;
		}
		case kBody:
			fKept.insert(fKept.end(), fPending.begin(), fPending.end());
			fDone = std::memcmp(piece + 4, "IEND", 4) == 0;
			fPending.clear();
			fNeed = 8;
			fState = kHeader;
			return;
	}
}

// A WebP's EXIF and XMP chunks; the others are passed over.
void MetadataRecorder::_TakeWebp()
{
	const uint8* piece = fPending.data();
	switch (fState) {
		case kStart:
			fDone = std::memcmp(piece, "RIFF", 4) != 0 || std::memcmp(piece + 8, "WEBP", 4) != 0;
			fPending.clear();
			fNeed = 8;
			fState = kHeader;
			return;
		case kHeader: {
			uint32 size = little_endian_32(piece + 4);
			size_t padded = (size_t)size + (size & 1);
			if (std::memcmp(piece, "EXIF", 4) == 0 || std::memcmp(piece, "XMP ", 4) == 0) {
				fNeed = 8 + padded;
				fState = kBody;
			} else {
				fSkip = padded;
				fPending.clear();
			}
			return;
		}
		case kBody: {
			uint32 size = little_endian_32(piece + 4);
			if (std::memcmp(piece, "EXIF", 4) == 0 && fWebpExif.empty())
				fWebpExif.assign(piece + 8, piece + 8 + size);
			else if (std::memcmp(piece, "XMP ", 4) == 0 && fWebpXmp.empty())
				fWebpXmp.assign(reinterpret_cast<const char*>(piece) + 8, size);
			fPending.clear();
			fNeed = 8;
			fState = kHeader;
			return;
		}
	}
}

ImageMetadata MetadataRecorder::Finish(const std::string& what, std::vector<std::string>* notes)
{
	set_up_exiv2();
	ImageMetadata metadata;
	if (fOverflow) {
		notes->push_back(what + ": its metadata is dropped: more than "
			+ std::to_string(kMaxMetadataSourceBytes >> 20) + " MiB to read it from");
		return metadata;
	}
	switch (fFormat) {
		case ImageFormat::kJpeg:
			read_with_exiv2(fKept, &metadata, what, notes);
			jfif_density(fKept, &metadata);
			break;
		case ImageFormat::kPng:
			if (fKept.size() > 8) {
				// exiv2 wants the file to end as a PNG ends.
				std::vector<uint8> end = png_chunk("IEND", {});
				if (!fDone)
					fKept.insert(fKept.end(), end.begin(), end.end());
				read_with_exiv2(fKept, &metadata, what, notes);
				png_chunks(fKept, &metadata);
			}
			break;
		case ImageFormat::kWebp:
			metadata.exif = bare_exif(fWebpExif.data(), fWebpExif.size());
			metadata.xmp = fWebpXmp;
			break;
		case ImageFormat::kTiff:
			read_with_exiv2(fKept, &metadata, what, notes);
			break;
		default:
			break;
	}
	fKept.clear();
	resolution_from_exif(&metadata);
	return metadata;
}

void resolution_from_exif(ImageMetadata* metadata)
{
	set_up_exiv2();
	if (metadata->xDpi <= 0 || metadata->yDpi <= 0)
		dpi_from_exif(metadata);
}

bool embeds_after_encoding(ImageFormat format)
{
	const Codec* codec = codec_of(format);
	return codec != nullptr && codec->metadata == MetadataEmbedding::kAfterEncoding;
}

std::vector<uint8> embed_metadata(ImageFormat format, const std::vector<uint8>& encoded,
	const ImageMetadata& metadata, int32 width, int32 height, const std::string& what,
	std::vector<std::string>* notes)
{
	set_up_exiv2();
	std::vector<uint8> result =
		write_with_exiv2(format, encoded, metadata, width, height, what, notes);
	if (format == ImageFormat::kJpeg)
		set_jfif_density(&result, metadata);
	if (format == ImageFormat::kPng) {
		result = with_png_chunks(result, metadata, exif_for_output(metadata, width, height, false));
		result = with_profile_chunk(result, encoded);
	}
	return result;
}

std::vector<uint8> exif_for_output(const ImageMetadata& metadata, int32 width, int32 height,
	bool withResolution)
{
	set_up_exiv2();
	Exiv2::ExifData exif;
	Exiv2::ByteOrder order = Exiv2::littleEndian;
	try {
		if (!output_exif(metadata, width, height, withResolution, &exif, &order))
			return {};
		Exiv2::Blob blob;
		Exiv2::ExifParser::encode(blob, order, exif);
		return std::vector<uint8>(blob.begin(), blob.end());
	} catch (const std::exception&) {
		return {};
	}
}

std::string xmp_for_output(const ImageMetadata& metadata, int32 width, int32 height)
{
	set_up_exiv2();
	Exiv2::XmpData xmp;
	if (!decode_xmp(metadata.xmp, &xmp))
		return std::string();
	try {
		prepare_xmp(xmp, width, height);
		std::string packet;
		if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
			return std::string();
		return packet;
	} catch (const std::exception&) {
		return std::string();
	}
}

int exif_orientation(const ImageMetadata& metadata)
{
	set_up_exiv2();
	Exiv2::ExifData exif;
	Exiv2::ByteOrder order;
	if (!decode_exif(metadata.exif, &exif, &order))
		return 1;
	Exiv2::ExifData::const_iterator found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
	if (found == exif.end() || found->count() < 1)
		return 1;
	long value = found->toLong();
	return value >= 1 && value <= 8 ? (int)value : 1;
}

std::vector<uint8> bare_exif(const uint8* exif, size_t size)
{
	if (size >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0)
		return std::vector<uint8>(exif + 6, exif + size);
	// HEIF and JPEG XL: a 4-byte offset to the TIFF header, which follows.
	if (size >= 4 && std::memcmp(exif, "II*\0", 4) != 0 && std::memcmp(exif, "MM\0*", 4) != 0) {
		uint32 offset = big_endian_32(exif);
		if (offset <= size - 4)
			return bare_exif(exif + 4 + offset, size - 4 - offset);
		return {};
	}
	return std::vector<uint8>(exif, exif + size);
}

}  // namespace imageio
