/*
 * Turns one Sentinel product folder into an object whose fields answer most queries without going
 * back to disk. The constructor runs three steps in a fixed order: the metadata gives the image
 * and mask files, these become a map from band key to file, and the 10 m blue band's embedded GML
 * gives the CRS and transform. File names from the metadata are checked as text first and again as
 * resolved paths before they enter the map. The product size and the granule folder are looked up
 * on disk on request, and only the size is remembered.
 */
#include "SentinelInternal.h"

#include <Core/StringFunctions.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/Sentinel/SafeImpl.h>
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectLock.h>
#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Xml/XmlNode.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/File.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::impl {

namespace {

constexpr const char* LoadMetadataFunction = "ZR::Spatial::Raster::Sentinel::impl::SafeImpl::LoadMetadata";

using ::Data::Xml::XmlNode;

// The pieces of a text between the delimiters, empty pieces dropped.
std::vector<std::string> Pieces(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes text.size() so that the last piece is handled like the others; start then
    // becomes size + 1 and the loop ends. "a__b" split at '_' gives "a" and "b", and an empty text
    // gives no pieces.
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A baseline piece without its leading zeros as a decimal int32; 0 when it does not read.
std::int32_t BaselinePart(const std::string& piece) {
    // "04" reads as 4 from its second character. "00" has no other digit to start from and returns
    // 0 at once.
    std::size_t first = piece.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    std::int32_t value = 0;
    // Reading stops at the first character that is no digit, so "9x" gives 9. A value beyond the
    // int32 range sets the error and gives 0.
    auto [end, error] = std::from_chars(piece.data() + first, piece.data() + piece.size(), value);
    return error == std::errc() ? value : 0;
}

// A relative name of the product's own files: no absolute path, no "." or ".." step, no NUL.
void CheckRelativeName(const std::string& name) {
    // Both separators are split on whatever the platform, so "a\..\b" is refused like "a/../b".
    // Whole parts are compared, which lets a name such as "a..b" pass.
    bool refused = name.empty() || name.find('\0') != std::string::npos || name.front() == '/' || name.front() == '\\';
    for (const std::string& step : Pieces(name, '/'))
        for (const std::string& part : Pieces(step, '\\'))
            refused = refused || part == "." || part == "..";
    if (refused)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::CheckRelativeName", __FILE__, __LINE__,
                                "Product file path leaves the product folder: " + name);
}

bool LiesInside(const std::filesystem::path& root, const std::filesystem::path& path) {
    // Compares whole path components, not characters. With the root /data/P, the path /data/P/x
    // lies inside, /data/P2/x differs at the second name, and /data/P itself does not count
    // because nothing follows the root. Both paths must already be resolved, since ".." is
    // compared like any other name.
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end() && pathAt != path.end();
}

} // namespace

// Returns no value when the file cannot be sized or opened, which callers treat as absent; an
// existing empty file gives an empty text instead.
std::optional<std::string> ReadDocument(const std::string& path) {
    std::error_code error;
    std::uint64_t bytes = std::filesystem::file_size(std::filesystem::path(path), error);
    if (error)
        return std::nullopt;
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (bytes > SentinelLimits::MaximumDocumentSize)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::ReadDocument", __FILE__, __LINE__,
                                Core::StringFormat("Document is larger than %llu bytes: %s",
                                                   static_cast<unsigned long long>(SentinelLimits::MaximumDocumentSize),
                                                   path.c_str()));
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    file.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    // Keeps only what was really read, in case the file became shorter after its size was taken.
    raw.resize(static_cast<std::size_t>(file.gcount()));
    // Text mode: a carriage return and line feed pair reads as one line feed.
    std::string text;
    text.reserve(raw.size());
    // Only the '\r' of a pair is dropped: "a\r\nb" becomes "a\nb", while a lone '\r' stays.
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            text.push_back(raw[i]);
    return text;
}

Core::Ptr<Data::Interfaces::IString> MakeString(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (!string)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IString>());
    string->SetUtf8(text.data(), text.size());
    return string;
}

Core::Ptr<Data::Interfaces::IObjectList> MakeObjectList() {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IObjectList>());
    return list;
}

// Serves as the source of the resolution keys and as the fallback keys in BuildBandFileMap, where
// the first name found in a path wins, so the order counts.
const std::vector<std::string>& BandNames() {
    static const std::vector<std::string> names = {"AOT", "B01", "B02", "B03", "B04", "B05", "B06", "B07", "B08",
                                                   "B09", "B11", "B12", "B8A", "SCL", "TCI", "WVP", "PVI"};
    return names;
}

const std::vector<std::string>& MaskNames() {
    static const std::vector<std::string> names = {"MSK_CLDPRB", "MSK_SNWPRB"};
    return names;
}

namespace {

// Pairs each name with each resolution, whether or not a product has such a file: the 17 band
// names give 51 keys, the two mask names 6.
std::vector<std::string> KeysOf(const std::vector<std::string>& names) {
    static const char* const suffixes[] = {"10m", "20m", "60m"};
    std::vector<std::string> keys;
    for (const std::string& name : names)
        for (const char* suffix : suffixes)
            keys.push_back(Core::StringFormat("%s_%s", name.c_str(), suffix));
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// Built once on first use; C++ guarantees that the initialisation of a local static runs only
// once, even with several threads.
const std::vector<std::string>& BandKeys() {
    static const std::vector<std::string> keys = KeysOf(BandNames());
    return keys;
}

const std::vector<std::string>& MaskKeys() {
    static const std::vector<std::string> keys = KeysOf(MaskNames());
    return keys;
}

// The mask keys follow the band keys. Each half is sorted but the whole is not, since "MSK_..."
// comes after "WVP_60m", so a binary search over this list would fail.
const std::vector<std::string>& SafeImpl::KnownBandKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = BandKeys();
        all.insert(all.end(), MaskKeys().begin(), MaskKeys().end());
        return all;
    }();
    return keys;
}

// The order matters: BuildBandFileMap reads the file lists LoadMetadata fills, and
// LoadGeoreference needs the "B02_10m" entry of the map. A folder without metadata passes the
// first two steps with nothing found and throws in the third.
SafeImpl::SafeImpl(const std::string& folderPath) : folder(folderPath) {
    LoadMetadata();
    BuildBandFileMap();
    LoadGeoreference();
}

// Releases the transform before the CRS explicitly, so the order does not depend on how the
// members are declared.
SafeImpl::~SafeImpl() {
    transform = nullptr;
    crs = nullptr;
}

// Fills the fields from the metadata XML. Without a readable metadata file it returns quietly and
// leaves them at their defaults; the constructor then fails in LoadGeoreference.
void SafeImpl::LoadMetadata() {
    metadataFile = FindMetadataFile(folder);
    std::optional<std::string> text = metadataFile.empty() ? std::nullopt : ReadDocument(metadataFile);
    if (!text)
        return;
    ::Data::Xml::XmlDocument document(*text, SentinelLimits::DocumentXml);
    XmlNode root = document.Root();
    auto value = [&root](const char* path) { return root.Child(path).Text(); };

    for (const XmlNode& file :
         root.Children("n1:General_Info/Product_Info/Product_Organisation/Granule_List/Granule/IMAGE_FILE")) {
        // A missing text becomes an empty name, which CheckRelativeName refuses.
        std::string name = file.TextOr("");
        CheckRelativeName(name);
        // The metadata names images relative to the product folder and without extension, so both
        // are added here.
        imageFiles.push_back(Core::StringFormat("%s/%s.jp2", folder.c_str(), name.c_str()));
    }

    identifier = value("n1:General_Info/Product_Info/PRODUCT_URI");
    // Removes each occurrence of ".SAFE", five characters at a time. The loop ends because every
    // pass shortens the text.
    for (std::size_t at; (at = identifier.find(".SAFE")) != std::string::npos;)
        identifier.erase(at, 5);
    processingLevel = value("n1:General_Info/Product_Info/PROCESSING_LEVEL");
    productType = value("n1:General_Info/Product_Info/PRODUCT_TYPE");
    generationTime = value("n1:General_Info/Product_Info/GENERATION_TIME");
    startTime = value("n1:General_Info/Product_Info/PRODUCT_START_TIME");
    spacecraft = value("n1:General_Info/Product_Info/Datatake/SPACECRAFT_NAME");
    // "S2A_MSIL2A_20210615T102021_N0300_R065_T32UQD_20210615T132015" has seven pieces, and the
    // sixth, "T32UQD", is the tile. Fewer than six would make pieces[5] read past the end, hence
    // the check.
    const std::vector<std::string> pieces = Pieces(identifier, '_');
    if (pieces.size() < 6)
        throw std::runtime_error(metadataFile + ": PRODUCT_URI \"" + value("n1:General_Info/Product_Info/PRODUCT_URI") +
                                 "\" has " + std::to_string(pieces.size()) +
                                 " parts separated by '_', too few to name the tile in the sixth");
    tile = pieces[5];

    baselineText = value("n1:General_Info/Product_Info/PROCESSING_BASELINE");
    // "05.09" gives major 5 and minor 9. A text that does not split into two parts leaves both
    // numbers at their defaults.
    std::vector<std::string> baseline = ::Data::Xml::SplitText(baselineText, ".");
    if (baseline.size() == 2) {
        baselineMajor = BaselinePart(baseline[0]);
        baselineMinor = BaselinePart(baseline[1]);
    }

    XmlNode scales = root.Child("n1:General_Info/Product_Image_Characteristics/QUANTIFICATION_VALUES_LIST");
    if (!scales.IsEmpty()) {
        // Overwrites a scale only when its element exists, so a product lacking one keeps the
        // default.
        auto read = [&scales](const char* name, double& target) {
            XmlNode node = scales.Child(name);
            if (!node.IsEmpty())
                target = node.Number();
        };
        read("BOA_QUANTIFICATION_VALUE", boaScale);
        read("AOT_QUANTIFICATION_VALUE", aotScale);
        read("WVP_QUANTIFICATION_VALUE", wvpScale);
    }

    // Offsets are looked for from major baseline 4 upwards. If the list is missing there, this is
    // logged and loading goes on with no offsets.
    if (baselineMajor > 3) {
        XmlNode offsets = root.Child("n1:General_Info/Product_Image_Characteristics/BOA_ADD_OFFSET_VALUES_LIST");
        if (offsets.IsEmpty()) {
            Platform::Logger::AppResult(
                6, LoadMetadataFunction, __FILE__, __LINE__,
                "BOA_ADD_OFFSET_VALUES_LIST not found. Please contact ESA and ask them to investigate product %s",
                identifier.c_str());
        } else {
            const auto bandIds = GetBandIdNames();
            for (XmlNode& child : offsets.Children("*")) {
                // Ids that GetBandIdNames does not know are skipped; the others are stored under
                // the band name it gives.
                auto band = bandIds.find(child.AttributeText("band_id"));
                if (band != bandIds.end())
                    addOffsets[band->second] = child.Number();
            }
        }
    }

    // FindGranuleFolder does not return when there is no granule, so a product with metadata but
    // no image folder stops here.
    std::filesystem::path quality = std::filesystem::path(FindGranuleFolder()) / "QI_DATA/";
    // The recursive iterator throws on a missing folder; this test makes a product without quality
    // data one with no mask files.
    if (std::filesystem::is_directory(quality))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(quality))
            if (entry.is_regular_file() && entry.path().extension().string() == ".jp2")
                maskFiles.push_back(entry.path().string());

    // Outer blanks are trimmed so that they play no part in splitting the list.
    const std::string positions =
        Core::Trim(value("n1:Geometric_Info/Product_Footprint/Product_Footprint/Global_Footprint/EXT_POS_LIST"), " ");
    std::vector<std::string> numbers = ::Data::Xml::SplitText(positions, " ");
    // The list is read in pairs, so an odd count cannot be matched up and leaves the footprint
    // empty with a log entry.
    if (numbers.size() % 2 != 0) {
        Platform::Logger::Log(5, LoadMetadataFunction, __FILE__, __LINE__,
                              Core::StringFormat("Footprint not found in %s", folder.c_str()).c_str());
    } else {
        // The text gives latitude before longitude, and the points store longitude as x. "48.6 9.0
        // 48.7 10.5" becomes (9.0, 48.6) and (10.5, 48.7).
        for (std::size_t k = 0; k + 1 < numbers.size(); k += 2)
            footprint.push_back({::Data::Xml::ToDouble(numbers[k + 1]), ::Data::Xml::ToDouble(numbers[k]), 0.0});
    }

    if (imageFiles.empty())
        Platform::Logger::Log(5, LoadMetadataFunction, __FILE__, __LINE__,
                              Core::StringFormat("No images found in %s", folder.c_str()).c_str());
    // Set last, so it becomes true only after every step above has run.
    metadataLoaded = !text->empty();
}

// Tests the resolved path but returns the unresolved absolute one. Resolving follows symbolic
// links, so a link inside the folder that points elsewhere is refused. The product folder must
// exist, since canonical throws otherwise; the file itself need not.
std::string SafeImpl::ProductFilePath(const std::string& path) const {
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path));
    std::filesystem::path root = std::filesystem::canonical(std::filesystem::absolute(std::filesystem::path(folder)));
    if (!LiesInside(root, std::filesystem::weakly_canonical(absolute)))
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::ProductFilePath", __FILE__, __LINE__,
                                "Product file path leaves the product folder: " + path);
    return Platform::IO::ToAbsoluteLongPath(absolute.string());
}

// Gives each image or mask file a key and stores its checked path. A file that matches no key is
// left out, and a later file with the same key replaces the earlier one.
void SafeImpl::BuildBandFileMap() {
    auto enter = [this](const std::vector<std::string>& files, const std::vector<std::string>& keys,
                        const std::vector<std::string>& names) {
        for (const std::string& path : files) {
            std::string lowered = Core::ToLower(path);
            const std::string* key = nullptr;
            // Names with a resolution are tried first, ignoring case: a path ending in
            // "_B02_10m.jp2" gets the key "B02_10m".
            for (const std::string& candidate : keys)
                if (lowered.find(Core::ToLower(candidate)) != std::string::npos) {
                    key = &candidate;
                    break;
                }
            // Only without such a match is the bare name tried, this time with exact case:
            // "..._B02.jp2" gets the key "B02". That key does not satisfy LoadGeoreference, which
            // asks for "B02_10m".
            for (std::size_t i = 0; key == nullptr && i < names.size(); ++i)
                if (path.find(names[i]) != std::string::npos)
                    key = &names[i];
            if (key != nullptr)
                bandFiles[*key] = ProductFilePath(path);
        }
    };
    // Images are matched against band keys only and quality files against mask keys only, so other
    // images under QI_DATA do not enter the map as bands.
    enter(imageFiles, BandKeys(), BandNames());
    enter(maskFiles, MaskKeys(), MaskNames());
}

// Takes the georeference of the whole product from one file, the 10 m blue band, and throws when
// the map has no such entry.
void SafeImpl::LoadGeoreference() {
    auto blue = bandFiles.find("B02_10m");
    if (blue == bandFiles.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    GeoInfo info = ExtractGeoInfoFromGML(ReadEmbeddedGml(blue->second.c_str()));
    // Without valid GML information the product still loads, but with neither CRS nor transform;
    // callers must expect a null CRS.
    if (!info.valid)
        return;
    if (!info.srsName.empty()) {
        // "urn:ogc:def:crs:EPSG::32632" ends in the piece "32632", which is the code. The empty
        // piece between the two colons is dropped.
        std::vector<std::string> pieces = Pieces(info.srsName, ':');
        if (!pieces.empty()) {
            const std::string& last = pieces.back();
            std::int32_t code = 0;
            std::from_chars(last.data(), last.data() + last.size(), code);
            if (GetDefaultEpsg() == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<ZR::Interfaces::IEpsg>());
            crs = ZR::Spatial::Projection::CrsFromEpsg(code);
        }
    }
    // Set even when the GML names no CRS, so a transform can be present without one.
    transform = info.transform;
}

// Takes the first folder at any depth below GRANULE that contains IMG_DATA. Directory iteration
// has no fixed order, so with several such folders the choice is not determined. The search runs
// anew on each call, and the code relies on Logger::Fatal not returning, since no return statement
// follows it.
std::string SafeImpl::FindGranuleFolder() const {
    std::filesystem::path granules = std::filesystem::path(folder + "/GRANULE/");
    if (std::filesystem::is_directory(granules))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(granules))
            if (entry.is_directory() && std::filesystem::exists(entry.path() / "IMG_DATA"))
                return entry.path().string();
    Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::FindGranuleFolder", __FILE__, __LINE__,
                            "SAFE format is invalid or incomplete");
}

// Adds up the size attributes in the manifest once and caches the sum. A cached 0 means not yet
// known, so a missing manifest returns 0 and is looked for again next time.
std::uint64_t SafeImpl::GetProductSize() {
    if (std::uint64_t cached = size.load(); cached != 0)
        return cached;
    Core::ObjectLock<Core::IObject> lock(*this);
    // Another thread may have stored the sum while this one waited for the lock.
    if (std::uint64_t cached = size.load(); cached != 0)
        return cached;
    std::optional<std::string> text = ReadDocument(folder + "/manifest.safe");
    if (!text)
        return 0;
    std::uint64_t sum = 0;
    std::size_t position = 0;
    for (;;) {
        std::size_t found = text->find("size=\"", position);
        if (found == std::string::npos)
            break;
        // Skips the six characters of size=" to reach the first character of the value. A manifest
        // with size="120" and size="80" gives 200.
        std::size_t start = found + 6;
        std::size_t end = text->find('"', start + 1);
        if (end == std::string::npos)
            break;
        std::uint64_t value = 0;
        const char* first = text->data() + start;
        const char* last = text->data() + end;
        auto [stop, error] = std::from_chars(first, last, value);
        // The whole value must be a number: "12kB" stops before the end and fails, as does a sum
        // beyond 64 bits. A bad entry is fatal, so no partial total is returned.
        if (first == last || error != std::errc() || stop != last || __builtin_add_overflow(sum, value, &sum))
            Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetProductSize", __FILE__, __LINE__,
                                    "Parsing failed!");
        position = end + 1;
    }
    // Stored only once the sum is complete, because the first check reads it without the lock.
    size.store(sum);
    return sum;
}

// Either pointer may be null when the caller wants only one of the numbers.
void SafeImpl::GetProcessingBaseline(std::int32_t* major, std::int32_t* minor) {
    if (major != nullptr)
        *major = baselineMajor;
    if (minor != nullptr)
        *minor = baselineMinor;
}

bool SafeImpl::GetSensingDate(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Data::DateTime date = Data::DateTime::FromIso8601(startTime.substr(0, 10));
        // A date without a time reads as noon, so the hour is set back to the start of the day.
        date->SetHour(0);
        Core::Ptr<Data::Interfaces::IDateTime> handed = date.GetInterface();
        *out = handed.Detach();
        return true;
    });
}

bool SafeImpl::GetFolderPath(Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = MakeString(folder).Detach();
        return true;
    });
}

// Searches the disk on every call, and a product without a granule folder ends in the fatal error
// of FindGranuleFolder.
bool SafeImpl::GetGranuleFolderPath(Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = MakeString(FindGranuleFolder()).Detach();
        return true;
    });
}

// Lists the keys this product has files for, unlike KnownBandKeys, which lists the possible ones.
// Bare names such as "B02" can appear as well, from the fallback in BuildBandFileMap.
bool SafeImpl::GetBandKeys(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        std::vector<std::string> keys;
        for (const auto& entry : bandFiles)
            keys.push_back(entry.first);
        // Sorted so that the result does not depend on the map's iteration order.
        std::sort(keys.begin(), keys.end());
        auto list = MakeObjectList();
        for (const std::string& key : keys)
            list->Add(MakeString(key).GetRaw());
        *out = list.Detach();
        return true;
    });
}

// Works like GetBandKeys on the index files; with no entries the caller gets an empty list, not
// null.
bool SafeImpl::GetIndexNames(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        std::vector<std::string> names;
        for (const auto& entry : indexFiles)
            names.push_back(entry.first);
        std::sort(names.begin(), names.end());
        auto list = MakeObjectList();
        for (const std::string& name : names)
            list->Add(MakeString(name).GetRaw());
        *out = list.Detach();
        return true;
    });
}

} // namespace ZR::Spatial::Raster::Sentinel::impl
