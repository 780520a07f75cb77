#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>

#include "ShapefileEncoding.h"
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/Interfaces/IProperties.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace ZR::Spatial::Shape::Backends::impl {

namespace {

namespace fs = std::filesystem;
using Spatial::Shape::impl::AttributeHeader;
using Spatial::Shape::impl::ShapeLayerImpl;
using Spatial::Shape::impl::ShapeObjectImpl;
using ::Data::Structures::ValueType;
using Point = Geometry::Point3<double>;

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/Shapefile";
constexpr const char* LoadFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::Load";
constexpr const char* SaveFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::Save";
constexpr const char* MetadataFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::GetMetadata";
constexpr const char* AppendFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::Append";

constexpr std::int32_t DbfText = 0;
constexpr std::int32_t DbfInteger = 1;
constexpr std::int32_t DbfDouble = 2;
constexpr std::int32_t DbfLogical = 3;
constexpr std::int32_t DbfDate = 16;
constexpr std::size_t FieldNameBytes = 10;
constexpr std::int32_t DoubleWidth = 24;
constexpr std::int32_t MaxDoubleDecimals = 15;

template <class... Args>
void Log(std::int32_t level, const char* function, std::int32_t line, const char* format, const Args&... args) {
    Platform::Logger::LogRecord(level, function, SourceFile, line, format, args...);
}

// ---------------------------------------------------------------- file hooks

// What went wrong in the files of one call; shapelib's hooks carry no user data.
struct HookState {
    bool Failed = false;
    bool Sync = false;
    std::string Message;
    const char* Function = LoadFunction;
};
thread_local HookState* t_hookState = nullptr;

void HookFailure(const std::string& message) {
    if (t_hookState != nullptr && !t_hookState->Failed) {
        t_hookState->Failed = true;
        t_hookState->Message = message;
    }
}

// An open file with its position, so that the seek before every record, which is
// most often to where the file already stands, costs no flush and no system call.
struct HookFile {
    FILE* Stream = nullptr;
    std::uint64_t Position = 0;
    std::vector<char> Buffer;
    // 1 after a read, 2 after a write: C wants a positioning call between the two.
    int Last = 0;
};

HookFile* AsFile(SAFile file) { return reinterpret_cast<HookFile*>(file); }

constexpr std::size_t HookBufferSize = 64 * 1024;

SAFile HookOpen(const char* name, const char* access) {
    FILE* stream = std::fopen(name, access);
    if (stream == nullptr)
        return nullptr;
    auto* file = new HookFile{stream, 0, std::vector<char>(HookBufferSize)};
    std::setvbuf(stream, file->Buffer.data(), _IOFBF, file->Buffer.size());
    return reinterpret_cast<SAFile>(file);
}

SAOffset HookRead(void* buffer, SAOffset size, SAOffset count, SAFile handle) {
    if (buffer == nullptr || size == 0 || count == 0)
        return 0;
    HookFile* file = AsFile(handle);
    if (file->Last == 2)
        std::fflush(file->Stream);
    file->Last = 1;
    const SAOffset read = std::fread(buffer, size, count, file->Stream);
    if (read == count)
        file->Position += size * count;
    else
        file->Position = static_cast<std::uint64_t>(::ftello(file->Stream));
    return read;
}

SAOffset HookWrite(void* buffer, SAOffset size, SAOffset count, SAFile handle) {
    if (buffer == nullptr || size == 0 || count == 0)
        return 0;
    HookFile* file = AsFile(handle);
    if (file->Last == 1)
        ::fseeko(file->Stream, 0, SEEK_CUR);
    file->Last = 2;
    const SAOffset written = std::fwrite(buffer, size, count, file->Stream);
    if (written != count) {
        HookFailure(std::string("Cannot write: ") + std::strerror(errno));
        file->Position = static_cast<std::uint64_t>(::ftello(file->Stream));
    } else {
        file->Position += size * count;
    }
    return written;
}

SAOffset HookSeek(SAFile handle, SAOffset offset, int whence) {
    HookFile* file = AsFile(handle);
    if (whence == SEEK_SET && offset == file->Position)
        return 0;
    const int result = ::fseeko(file->Stream, static_cast<off_t>(offset), whence);
    file->Last = 0;
    file->Position = static_cast<std::uint64_t>(::ftello(file->Stream));
    return static_cast<SAOffset>(result);
}

SAOffset HookTell(SAFile handle) { return static_cast<SAOffset>(AsFile(handle)->Position); }

int HookFlush(SAFile handle) {
    const int result = std::fflush(AsFile(handle)->Stream);
    if (result != 0)
        HookFailure(std::string("Cannot write: ") + std::strerror(errno));
    return result;
}

int HookClose(SAFile handle) {
    std::unique_ptr<HookFile> file(AsFile(handle));
    FILE* stream = file->Stream;
    // Files of a save reach the disk before they are renamed over the target.
    if (t_hookState != nullptr && t_hookState->Sync) {
        if (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0)
            HookFailure(std::string("Cannot write: ") + std::strerror(errno));
    }
    const int result = std::fclose(stream);
    if (result != 0)
        HookFailure(std::string("Cannot write: ") + std::strerror(errno));
    return result;
}

int HookRemove(const char* name) { return std::remove(name); }

void HookError(const char* message) {
    const char* function = t_hookState != nullptr ? t_hookState->Function : LoadFunction;
    Log(Platform::Logger::LevelError, function, __LINE__, "%s", message != nullptr ? message : "");
    HookFailure(message != nullptr ? message : "shapelib error");
}

double HookAtof(const char* text) {
    double value = 0.0;
    if (text == nullptr)
        return value;
    while (*text == ' ')
        ++text;
    if (*text == '+')
        ++text;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

SAHooks MakeHooks() {
    SAHooks hooks{};
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = HookOpen;
    hooks.FRead = HookRead;
    hooks.FWrite = HookWrite;
    hooks.FSeek = HookSeek;
    hooks.FTell = HookTell;
    hooks.FFlush = HookFlush;
    hooks.FClose = HookClose;
    hooks.Remove = HookRemove;
    hooks.Error = HookError;
    hooks.Atof = HookAtof;
    return hooks;
}

class HookScope {
public:
    explicit HookScope(HookState& state) : m_previous(t_hookState) { t_hookState = &state; }
    ~HookScope() { t_hookState = m_previous; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    HookState* m_previous;
};

struct ShpCloser {
    void operator()(SHPInfo* handle) const { SHPClose(handle); }
};
struct DbfCloser {
    void operator()(DBFInfo* handle) const { DBFClose(handle); }
};
using ShpHandle = std::unique_ptr<SHPInfo, ShpCloser>;
using DbfHandle = std::unique_ptr<DBFInfo, DbfCloser>;

struct ObjectDestroyer {
    void operator()(SHPObject* object) const { SHPDestroyObject(object); }
};
using ShpObject = std::unique_ptr<SHPObject, ObjectDestroyer>;

// The size of a file shapelib has open through the hooks, or -1.
std::int64_t OpenFileSize(SAFile handle) {
    struct stat info {};
    if (handle == nullptr || ::fstat(::fileno(AsFile(handle)->Stream), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

// The records the table file holds, whatever its header claims.
std::uint64_t DbfRecordsInFile(const DBFInfo& dbf) {
    const auto claimed = static_cast<std::uint64_t>(std::max(dbf.nRecords, 0));
    const std::int64_t size = OpenFileSize(dbf.fp);
    if (size < 0 || dbf.nRecordLength <= 0)
        return claimed;
    const std::int64_t body = size - dbf.nHeaderLength;
    return std::min(claimed, static_cast<std::uint64_t>(std::max<std::int64_t>(body, 0) / dbf.nRecordLength));
}

// ---------------------------------------------------------------- paths

std::string WithExtension(const std::string& path, const char* extension) {
    fs::path result(path);
    result.replace_extension(extension);
    return result.string();
}

std::string FileStem(const std::string& path) { return fs::path(path).stem().string(); }

// False when the path does not exist; a failing status query throws.
bool PathExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path), error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", fs::path(path), error);
    return fs::exists(status);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return std::nullopt;
    return text;
}

// ---------------------------------------------------------------- type tables

std::int32_t BaseKindOfShpType(std::int32_t shpType) {
    switch (shpType) {
    case SHPT_POINT:
    case SHPT_MULTIPOINT:
    case SHPT_POINTZ:
    case SHPT_MULTIPOINTZ:
    case SHPT_POINTM:
    case SHPT_MULTIPOINTM: return 1;
    case SHPT_ARC:
    case SHPT_ARCZ:
    case SHPT_ARCM: return 2;
    case SHPT_POLYGON:
    case SHPT_POLYGONZ:
    case SHPT_POLYGONM: return 3;
    default: return 0;
    }
}

std::int32_t GeometryTypeOfShpType(std::int32_t shpType) {
    switch (shpType) {
    case SHPT_POINT: return 1;
    case SHPT_ARC: return 2;
    case SHPT_POLYGON: return 3;
    case SHPT_MULTIPOINT: return 4;
    case SHPT_POINTZ: return 0x1001;
    case SHPT_ARCZ: return 0x1002;
    case SHPT_POLYGONZ: return 0x1003;
    case SHPT_MULTIPOINTZ: return 0x1004;
    case SHPT_POINTM: return 0x2001;
    case SHPT_ARCM: return 0x2002;
    case SHPT_POLYGONM: return 0x2003;
    case SHPT_MULTIPOINTM: return 0x2004;
    default: return 0;
    }
}

// ---------------------------------------------------------------- dBASE fields on reading

struct FieldReading {
    std::string Name;
    std::int32_t Code = DbfText;
    AttributeHeader* Header = nullptr;
    // The first field of its name: its values are the ones kept.
    bool First = true;
};

std::string Trimmed(const char* text) {
    std::string_view view(text != nullptr ? text : "");
    const std::size_t first = view.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = view.find_last_not_of(' ');
    return std::string(view.substr(first, last - first + 1));
}

// The standard text-to-integer conversion: leading blanks, a sign, digits; throws
// when the text does not start with a number.
std::int32_t ParseDatePart(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stoi argument");
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("stoi argument out of range");
    return value;
}

::Data::Variant ReadDate(const std::string& text) {
    if (text.size() != 8)
        return {};
    const std::int32_t year = ParseDatePart(std::string_view(text).substr(0, 4));
    const std::int32_t month = ParseDatePart(std::string_view(text).substr(4, 2));
    const std::int32_t day = ParseDatePart(std::string_view(text).substr(6, 2));
    Core::Ptr<::Data::Interfaces::IDateTime> date;
    if (!Data_CreateMinimumDateTime(date.GetAddressOf()) || !date)
        throw std::runtime_error("Cannot create a date");
    date->SetTimeZone("Etc/UTC");
    // No calendar day (month 13, 31 April): no value.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return {};
    try {
        date->SetYear(year);
        date->SetMonth(month);
        date->SetDay(day);
    } catch (const std::exception&) {
        return {};
    }
    if (date->GetYear() != year || date->GetMonth() != month || date->GetDay() != day)
        return {};
    return ::Data::Variant(date);
}

::Data::Variant ReadValue(DBFHandle dbf, std::int32_t record, std::int32_t field, std::int32_t code,
                          ShapefileTextDecoder& decoder) {
    if (record >= DBFGetRecordCount(dbf))
        return {};
    if (DBFIsAttributeNULL(dbf, record, field))
        return {};
    const char* raw = DBFReadStringAttribute(dbf, record, field);
    if (raw == nullptr)
        return {};
    switch (code) {
    case DbfDate: {
        // The field's own bytes: shapelib trims the blank before a year of three digits.
        const char* row = DBFReadTuple(dbf, record);
        if (row == nullptr)
            return {};
        std::string text(row + dbf->panFieldOffset[field], static_cast<std::size_t>(dbf->panFieldSize[field]));
        return ReadDate(Trimmed(text.c_str()).empty() ? std::string() : text);
    }
    case DbfInteger: {
        const std::string text = Trimmed(raw);
        const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size())
            return ::Data::Variant(value);
        // Too wide for 64 bits, or written with a fraction: read as a number.
        return ::Data::Variant(HookAtof(text.c_str()));
    }
    case DbfDouble: {
        const std::string text = Trimmed(raw);
        if (text.empty() || text.find_first_not_of('*') == std::string::npos)
            return {};
        return ::Data::Variant(HookAtof(text.c_str()));
    }
    case DbfText: return ::Data::Variant::FromString(decoder.Decode(raw));
    case DbfLogical:
        switch (raw[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y': return ::Data::Variant(true);
        case 'F':
        case 'f':
        case 'N':
        case 'n': return ::Data::Variant(false);
        default: return {};
        }
    default: return {};
    }
}

// Whether every value of a field of whole numbers fits 64 bits; a wider one is read as
// doubles, as GDAL reads it, not clamped.
bool FitsInteger(DBFHandle dbf, std::int32_t field, std::int32_t width) {
    if (width < 19)
        return true;
    for (std::int32_t record = 0, count = DBFGetRecordCount(dbf); record < count; ++record) {
        const char* raw = DBFIsAttributeNULL(dbf, record, field) ? nullptr : DBFReadStringAttribute(dbf, record, field);
        if (raw == nullptr)
            continue;
        const std::string text = Trimmed(raw);
        if (text.empty())
            continue;
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return false;
    }
    return true;
}

// Fields as attribute headers of a table, in order; equal names (without regard to
// case) share the first field's header.
std::vector<FieldReading> CreateHeaders(DBFHandle dbf, Spatial::Shape::impl::AttributeObject& table,
                                        ShapefileTextDecoder& decoder) {
    std::vector<FieldReading> fields;
    const std::int32_t count = DBFGetFieldCount(dbf);
    std::set<AttributeHeader*> seen;
    for (std::int32_t i = 0; i < count; ++i) {
        std::array<char, XBASE_FLDNAME_LEN_READ + 1> name{};
        int width = 0;
        int decimals = 0;
        const DBFFieldType type = DBFGetFieldInfo(dbf, i, name.data(), &width, &decimals);
        const char native = DBFGetNativeFieldType(dbf, i);
        std::int32_t code = static_cast<std::int32_t>(type);
        if (native == 'D')
            code = DbfDate;
        else if (type == FTDouble && decimals == 0 && width <= 20)
            code = FitsInteger(dbf, i, width) ? DbfInteger : DbfDouble; // whole numbers of up to 64 bits
        FieldReading field;
        field.Name = decoder.Decode(name.data());
        field.Code = code;
        field.Header = table.AddHeaderObject(field.Name, Spatial::Shape::DbfFieldType{code}, width, decimals);
        field.Header->SetProperty("SHAPE_WIDTH", width);
        field.Header->SetProperty("SHAPE_DECIMALS", decimals);
        if (code == DbfDate)
            field.Header->SetProperty(Spatial::Shape::DateOnlyProperty, 1);
        field.First = seen.insert(field.Header).second;
        fields.push_back(std::move(field));
    }
    return fields;
}

Core::Ptr<ZR::Interfaces::ICrs> ReadProjection(const std::string& path, const char* function, bool& found) {
    found = false;
    const std::optional<std::string> text = ReadWholeFile(WithExtension(path, ".prj"));
    if (!text) {
        Log(Platform::Logger::LevelWarn, function, __LINE__, "Projection info not found (.prj file is missing)");
        return {};
    }
    found = true;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::Ptr<Core::IErrorCode> error;
    ZRSpatialProjection_CreateCrsFromOgcWkt(text->c_str(), "", crs.GetAddressOf(), error.GetAddressOf());
    if (error) {
        // The shapes stay readable without their system.
        Log(Platform::Logger::LevelWarn, function, __LINE__,
            "The .prj file cannot be read; the layer has no coordinate reference system: %s",
            std::string(error->GetMessage()));
        found = false;
        return {};
    }
    if (crs)
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Projection EPSG: %d", crs->GetSrsId());
    else
        Log(Platform::Logger::LevelError, function, __LINE__, "Invalid projection data!");
    return crs;
}

bool SamePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The parts of one record after the clean-up of its layer kind.
std::vector<ShapePart> BuildParts(const SHPObject& object, std::int32_t kind, const std::string& layerName) {
    std::vector<ShapePart> parts;
    const std::int32_t vertices = std::max(object.nVertices, 0);
    const std::int32_t partCount = object.nParts > 0 ? object.nParts : 1;
    for (std::int32_t p = 0; p < partCount; ++p) {
        std::int32_t start = object.nParts > 0 ? object.panPartStart[p] : 0;
        std::int32_t end = (object.nParts > 0 && p + 1 < object.nParts) ? object.panPartStart[p + 1] : vertices;
        start = std::clamp(start, 0, vertices);
        end = std::clamp(end, start, vertices);
        std::vector<Point> points;
        points.reserve(static_cast<std::size_t>(end - start) + 1);
        for (std::int32_t v = start; v < end; ++v)
            points.push_back({object.padfX[v], object.padfY[v], object.padfZ != nullptr ? object.padfZ[v] : 0.0});
        if ((kind == 2 || kind == 3) && points.size() >= 3) {
            // Repeated points go in one pass; the pair of the last two points is never compared.
            const std::size_t n = points.size();
            std::size_t kept = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (i + 2 < n && SamePoint(points[i], points[i + 1]))
                    continue;
                points[kept++] = points[i];
            }
            points.resize(kept);
        }
        if (kind == 3) {
            if (points.size() < 3) {
                Log(Platform::Logger::LevelWarn, LoadFunction, __LINE__,
                    "[%s] Invalid polygon shape part found [nPoints: %d]! Part IGNORED!", layerName.c_str(),
                    static_cast<std::int32_t>(points.size()));
                continue;
            }
            if (!SamePoint(points.front(), points.back())) {
                points.push_back(points.front());
                Log(Platform::Logger::LevelWarn, LoadFunction, __LINE__,
                    "[%s] Inconsistent geometry in shape found! First and last points of polygon must be same! "
                    "Part has been fixed!",
                    layerName.c_str());
            }
        }
        parts.emplace_back(points);
    }
    return parts;
}

// The format's own rule: counter-clockwise rings after an outer ring are its holes.
// The shape's classification of its rings runs afterwards and has the last word.
void MarkHolesByOrientation(std::vector<ShapePart>& parts);

bool BoxesUsable(const std::vector<ShapeFileIOImpl::Box2>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(),
                       [](const auto& box) { return box.min.x <= box.max.x && box.min.y <= box.max.y; });
}

bool RecordMeetsBoxes(const SHPObject& object, const std::vector<ShapeFileIOImpl::Box2>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) {
        return object.dfXMin <= box.max.x && box.min.x <= object.dfXMax && object.dfYMin <= box.max.y &&
               box.min.y <= object.dfYMax;
    });
}

Core::Ptr<::Data::Interfaces::IProperties> RecordProperties(std::int32_t id) {
    Core::Ptr<::Data::Interfaces::IProperties> properties;
    if (!Data_CreateProperties(properties.GetAddressOf(), nullptr) || !properties)
        throw std::runtime_error("Cannot create the properties of a shape");
    properties->RegisterProperty("id", "", static_cast<std::int32_t>(ValueType::Int32), "", "", false, nullptr);
    const ::Data::Variant value(id);
    properties->SetValue("id", &value, nullptr);
    return properties;
}

// ---------------------------------------------------------------- dBASE fields on writing

struct FieldWriting {
    AttributeHeader* Header = nullptr;
    std::int32_t Kind = -1; // attribute data type: 1 logical, 2 integer, 3 double, 4 text, 5 date
    std::int32_t Width = 0;
    std::int32_t Decimals = 0;
    std::int32_t Index = -1; // field index in the table, -1 when it was not added
};

std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// The name cut to ten bytes on a character boundary and made unique (dBASE names
// compare without regard to case) with a number at its end.
std::string UniqueFieldName(const std::string& name, std::set<std::string>& used) {
    std::string candidate(CutUtf8(name, FieldNameBytes));
    for (std::int32_t n = 1; used.count(Lower(candidate)) != 0; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        candidate = std::string(CutUtf8(name, FieldNameBytes - suffix.size())) + suffix;
    }
    used.insert(Lower(candidate));
    return candidate;
}

bool IsIntegerType(std::int32_t valueType) {
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte: return true;
    default: return false;
    }
}

bool IsNull(const ::Data::Variant& value) {
    const ValueType type = value.GetType();
    return type == ValueType::Null || type == ValueType::Unknown || type == ValueType::Invalid;
}

std::optional<std::string> IntegerText(const ::Data::Variant& value) {
    if (IsNull(value))
        return std::nullopt;
    std::array<char, 32> buffer{};
    std::to_chars_result result{};
    const ValueType type = value.GetType();
    if (type == ValueType::UInt64 || type == ValueType::UInt32 || type == ValueType::UInt16 || type == ValueType::Byte)
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.ToUInt64());
    else if (type == ValueType::Double || type == ValueType::Float) {
        const double number = value.ToDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        result =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::trunc(number), std::chars_format::fixed);
    } else
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.ToInt64());
    return std::string(buffer.data(), result.ptr);
}

std::optional<std::string> DoubleText(const ::Data::Variant& value) {
    if (IsNull(value))
        return std::nullopt;
    const double number = value.ToDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return std::string(buffer.data(), result.ptr);
}

std::string RightAligned(const std::string& text, std::int32_t width) {
    if (static_cast<std::int32_t>(text.size()) >= width)
        return text;
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

bool WriteDirect(DBFHandle dbf, std::int32_t record, std::int32_t field, std::string text) {
    return DBFWriteAttributeDirectly(dbf, record, field, text.data()) != 0;
}

// Writes one value; false when the table refused it. Throws for values that cannot
// be stored.
bool WriteValue(DBFHandle dbf, std::int32_t record, const FieldWriting& field, const ::Data::Variant& value) {
    const std::int32_t index = field.Index;
    if (IsNull(value) && field.Kind >= 1 && field.Kind <= 5)
        return DBFWriteNULLAttribute(dbf, record, index) != 0;
    switch (field.Kind) {
    case 1: {
        if (value.GetKind() != ::Data::Structures::ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        const ValueType type = value.GetType();
        bool set = false;
        if (type == ValueType::Double || type == ValueType::Float)
            set = std::trunc(value.ToDouble()) != 0.0;
        else {
            const ::Data::UInt128 bytes = value.GetBytes16();
            set = bytes.Low != 0 || bytes.High != 0;
        }
        return DBFWriteLogicalAttribute(dbf, record, index, set ? 'T' : 'F') != 0;
    }
    case 2: {
        const std::optional<std::string> text = IntegerText(value);
        if (!text)
            return DBFWriteNULLAttribute(dbf, record, index) != 0;
        if (static_cast<std::int32_t>(text->size()) > field.Width)
            throw std::runtime_error("The value " + *text + " does not fit the field " + field.Header->GetName());
        return WriteDirect(dbf, record, index, RightAligned(*text, field.Width));
    }
    case 3: {
        const std::optional<std::string> text = DoubleText(value);
        if (!text)
            return DBFWriteNULLAttribute(dbf, record, index) != 0;
        if (static_cast<std::int32_t>(text->size()) > field.Width)
            throw std::runtime_error("The value " + *text + " does not fit the field " + field.Header->GetName());
        return WriteDirect(dbf, record, index, RightAligned(*text, field.Width));
    }
    case 4: {
        const std::string text = value.ToString();
        const std::string_view cut = CutUtf8(text, static_cast<std::size_t>(std::max(field.Width, 0)));
        return DBFWriteStringAttribute(dbf, record, index, std::string(cut).c_str()) != 0;
    }
    case 5: {
        ::Data::Interfaces::IDateTime* date = value.GetDateTime();
        if (date == nullptr)
            return DBFWriteNULLAttribute(dbf, record, index) != 0;
        const std::int32_t year = date->GetYear();
        if (year < 0 || year > 9999)
            throw std::runtime_error("The date of year " + std::to_string(year) + " in the field " +
                                     field.Header->GetName() + " does not fit a dBASE date (years 0 to 9999)");
        std::array<char, 16> text{};
        std::snprintf(text.data(), text.size(), "%04d%02d%02d", year, date->GetMonth(), date->GetDay());
        return WriteDirect(dbf, record, index, text.data());
    }
    default: return true;
    }
}

// Signed area of a ring in x and y: positive counter-clockwise.
double SignedArea(const Point* points, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0, j = count - 1; i < count; j = i++)
        sum += (points[j].x - points[i].x) * (points[j].y + points[i].y);
    return sum / 2.0;
}

void MarkHolesByOrientation(std::vector<ShapePart>& parts) {
    bool outerSeen = false;
    for (ShapePart& part : parts) {
        if (part.Points.size() < 3)
            continue;
        const bool hole = outerSeen && SignedArea(part.Points.data(), part.Points.size()) > 0.0;
        part.MarkHole(hole ? 1 : 0);
        outerSeen = outerSeen || !hole;
    }
}

bool IsPolygonType(std::int32_t shpType) {
    return shpType == SHPT_POLYGON || shpType == SHPT_POLYGONZ || shpType == SHPT_POLYGONM;
}

std::string NewTemporaryBase(const std::string& path) {
    ::Data::Structures::_UUID uuid{};
    Data_NewUuid(&uuid);
    Core::Ptr<::Data::Interfaces::IString> text;
    if (!Data_UuidToString(&uuid, text.GetAddressOf()) || !text)
        throw std::runtime_error("Cannot make a temporary file name");
    fs::path base(path);
    base.replace_filename(text->GetUtf8());
    return base.string();
}

void RemoveIfExists(const std::string& path) {
    std::error_code error;
    fs::remove(fs::path(path), error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("remove", fs::path(path), error);
}

// A table without fields still needs one row per record, or readers see no
// features; shapelib writes no rows without fields, so they are added here.
bool AddEmptyRows(const std::string& path, std::size_t rows) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::array<unsigned char, 12> header{};
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size()))
        return false;
    const std::uint32_t headerLength = header[8] | (header[9] << 8);
    if (rows > 0xFFFFFFFFu || header[10] != 1 || header[11] != 0 || header[4] != 0 || header[5] != 0)
        return false;
    const auto count = static_cast<std::uint32_t>(rows);
    const std::array<char, 4> bytes = {static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF),
                                       static_cast<char>((count >> 16) & 0xFF), static_cast<char>(count >> 24)};
    file.seekp(4);
    file.write(bytes.data(), bytes.size());
    file.seekp(headerLength);
    std::string body(rows, ' ');
    body += '\x1A';
    file.write(body.data(), static_cast<std::streamsize>(body.size()));
    file.flush();
    if (!file)
        return false;
    file.close();
    // As the files shapelib closed, the table reaches the disk before the rename.
    FILE* stream = std::fopen(path.c_str(), "rb");
    const bool synced = stream != nullptr && ::fsync(::fileno(stream)) == 0;
    if (stream != nullptr)
        std::fclose(stream);
    return synced;
}

} // namespace

// ---------------------------------------------------------------- tables of the format

std::int32_t ShapeFileIOImpl::GeometryTypeToShpType(std::int32_t geometryType) {
    switch (geometryType) {
    case 1: return SHPT_POINT;
    case 2:
    case 5: return SHPT_ARC;
    case 3:
    case 6: return SHPT_POLYGON;
    case 4: return SHPT_MULTIPOINT;
    case 0x1001: return SHPT_POINTZ;
    case 0x1002:
    case 0x1005: return SHPT_ARCZ;
    case 0x1003:
    case 0x1006: return SHPT_POLYGONZ;
    case 0x1004: return SHPT_MULTIPOINTZ;
    case 0x2001: return SHPT_POINTM;
    case 0x2002:
    case 0x2005: return SHPT_ARCM;
    case 0x2003:
    case 0x2006: return SHPT_POLYGONM;
    case 0x2004: return SHPT_MULTIPOINTM;
    default: return SHPT_NULL;
    }
}

std::int32_t ShapeFileIOImpl::ValueTypeToDbfDataType(std::int32_t valueType) {
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Null: return 0;
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte: return 2;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::String: return 4;
    case ValueType::Double:
    case ValueType::Float: return 3;
    case ValueType::Bool: return 1;
    case ValueType::Array: return 7;
    case ValueType::DateTime: return 5;
    case ValueType::JsonDocument: return 6;
    default: return -1;
    }
}

bool ShapeFileIOImpl::IsFileValid(const std::string& path) const { return HasExtension(path, ".shp"); }

// ---------------------------------------------------------------- Load

bool ShapeFileIOImpl::Load(const std::string& path, ShapeLayerImpl& layer) { return Load(path, layer, 0, All, {}, {}); }

bool ShapeFileIOImpl::Load(const std::string& path, ShapeLayerImpl& layer, std::uint64_t offset, std::uint64_t count,
                           const std::vector<Box2>& boxes, const ShapefileFilter& filter) {
    using Platform::Logger::LevelError;
    layer.RemoveAllShapeObjects();
    layer.Information().Attributes.Clear();
    if (!PathExists(path)) {
        Log(LevelError, LoadFunction, __LINE__, "File [%s] does not exist", path.c_str());
        return false;
    }
    if (!IsFileValid(path)) {
        Log(LevelError, LoadFunction, __LINE__, "Invalid file extension [%s]", path.c_str());
        return false;
    }
    HookState state;
    state.Function = LoadFunction;
    HookScope scope(state);
    SAHooks hooks = MakeHooks();
    ShpHandle shp(SHPOpenLL(path.c_str(), "rb", &hooks));
    DbfHandle dbf(DBFOpenLL(path.c_str(), "rb", &hooks));
    if (shp)
        SHPSetFastModeReadObject(shp.get(), 1);

    if (layer.GetName()[0] == '\0')
        layer.SetName(FileStem(path).c_str());
    const std::string layerName = layer.GetName();

    // Candidate records.
    std::uint64_t records = 0;
    std::int32_t shpType = SHPT_NULL;
    if (shp) {
        int entities = 0;
        std::array<double, 4> minimum{};
        std::array<double, 4> maximum{};
        SHPGetInfo(shp.get(), &entities, &shpType, minimum.data(), maximum.data());
        records = static_cast<std::uint64_t>(std::max(entities, 0));
        if (shpType == SHPT_MULTIPATCH)
            throw std::runtime_error("The shapefile " + path +
                                     " holds MultiPatch shapes, which a shape layer cannot hold");
    } else if (dbf) {
        records = static_cast<std::uint64_t>(std::max(DBFGetRecordCount(dbf.get()), 0));
    }
    const bool useBoxes = shp && BoxesUsable(boxes);
    std::uint64_t firstRecord = offset;
    std::uint64_t endRecord = offset;
    if (offset < records)
        endRecord = (boxes.empty() || !shp) ? offset + std::min(records - offset, count) : records;
    const std::uint64_t candidates = endRecord - firstRecord;
    // A table that claims more records than its file holds ends the load at the first
    // record it would have to read and cannot.
    if (dbf) {
        const auto claimed = static_cast<std::uint64_t>(std::max(DBFGetRecordCount(dbf.get()), 0));
        const std::uint64_t held = DbfRecordsInFile(*dbf);
        const std::uint64_t missing = std::max(firstRecord, held);
        if (missing < std::min(endRecord, claimed)) {
            Log(LevelError, LoadFunction, __LINE__,
                "[%s] Record %llu of the table cannot be read: the file holds %llu of the %llu records it claims",
                layerName.c_str(), static_cast<unsigned long long>(missing + 1), static_cast<unsigned long long>(held),
                static_cast<unsigned long long>(claimed));
            return false;
        }
    }
    if (const std::int32_t kind = BaseKindOfShpType(shpType); kind != 0)
        layer.SetBaseGeometryType(kind);
    const std::int32_t layerKind = layer.GetBaseGeometryType();

    ShapefileTextDecoder decoder(dbf ? ShapefileEncodingName(DBFGetCodePage(dbf.get())) : std::string());
    std::vector<FieldReading> fields;
    if (dbf)
        fields = CreateHeaders(dbf.get(), layer.Information().Attributes, decoder);

    const bool heightDescending = layer.GetBreakpointDirectionIsDescending();
    const std::uint64_t limit = std::min(candidates, count);
    std::uint64_t created = 0;
    std::vector<::Data::Variant> values(fields.size());
    bool measured = false;
    layer.BeginShapeInsertion();
    try {
        for (std::uint64_t record = firstRecord; record < endRecord && created < limit; ++record) {
            const auto r = static_cast<std::int32_t>(record);
            for (std::size_t f = 0; f < fields.size(); ++f)
                values[f] = ReadValue(dbf.get(), r, static_cast<std::int32_t>(f), fields[f].Code, decoder);

            ShapeObjectImpl* shape = nullptr;
            if (!shp) {
                shape = layer.InsertShapeObject();
            } else {
                // A record whose geometry cannot be read keeps its attributes, without geometry.
                ShpObject object(SHPReadObject(shp.get(), r));
                if (!object)
                    Log(LevelError, LoadFunction, __LINE__,
                        "[%s] Shape %d cannot be read: it is loaded without geometry", layerName.c_str(), r + 1);
                // Values below -1e38 are "no data".
                for (int v = 0; object && object->bMeasureIsUsed && !measured && v < object->nVertices; ++v)
                    measured = object->padfM[v] > -1e38;
                if (filter.MatchesAttributes) {
                    std::map<std::string, ::Data::Variant> map;
                    for (std::size_t f = 0; f < fields.size(); ++f)
                        if (fields[f].First && !IsNull(values[f]))
                            map.emplace(fields[f].Name, values[f]);
                    if (!filter.MatchesAttributes(map))
                        continue;
                }
                if (useBoxes && (!object || !RecordMeetsBoxes(*object, boxes)))
                    continue;
                std::vector<ShapePart> parts;
                if (object)
                    parts = BuildParts(*object, layerKind, layerName);
                object.reset();
                if (filter.MatchesGeometry && !filter.MatchesGeometry(layerKind, parts))
                    continue;
                shape = layer.InsertShapeObject();
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    if (parts[p].Points.empty())
                        Log(LevelError, LoadFunction, __LINE__,
                            "[%s] Zero point count!: [0x%p], PartNumber: %d [Shape: %d/%d]", layerName.c_str(),
                            static_cast<const void*>(shape), static_cast<std::int32_t>(p + 1), r + 1,
                            static_cast<std::int32_t>(records));
                }
                if (layerKind == 3)
                    MarkHolesByOrientation(parts);
                shape->Parts = std::move(parts);
                shape->UpdateBoundingBox();
                shape->ClassifyPolygonParts();
                shape->MarkHeightProfileViolations(heightDescending);
                shape->SetProperties(RecordProperties(r + 1).GetRaw());
            }
            ++created;
            if (dbf) {
                // Null values too, so that an empty field does not read as the default.
                for (std::size_t f = 0; f < fields.size(); ++f)
                    if (fields[f].First)
                        shape->SetAttributeValue(fields[f].Header, values[f], true);
            }
        }
    } catch (...) {
        layer.EndShapeInsertion();
        throw;
    }
    layer.EndShapeInsertion();
    dbf.reset();
    shp.reset();
    if (measured)
        Log(Platform::Logger::LevelWarn, LoadFunction, __LINE__,
            "[%s] The measures (M values) of the shapes are not kept: shapes hold x, y and z", layerName.c_str());

    bool prjFound = false;
    Core::Ptr<ZR::Interfaces::ICrs> crs = ReadProjection(path, LoadFunction, prjFound);
    if (prjFound)
        layer.SetSourceCrs(crs.GetRaw());

    // A window past the last record is empty, as in the other formats.
    const bool pastEnd = offset > 0 && offset >= records;
    if (layer.GetShapeObjectCount() == 0 && !filter.HasCondition() && boxes.empty() && !pastEnd) {
        Log(LevelError, LoadFunction, __LINE__, "No geometry found/loaded!");
        return false;
    }
    const std::int32_t type = DerivedGeometryType(layer);
    layer.SetGeometryType(type & ~0x3000);
    layer.SetDimensionFlags(type & 0x3000);
    return true;
}

// ---------------------------------------------------------------- GetMetadata

std::unique_ptr<ShapefileMetadata> ShapeFileIOImpl::GetMetadata(const std::string& path) {
    using Platform::Logger::LevelError;
    using Platform::Logger::LevelFatal;
    auto metadata = std::make_unique<ShapefileMetadata>();
    if (!PathExists(path)) {
        const Platform::Logger::LogRecord record(LevelFatal, MetadataFunction, SourceFile, __LINE__,
                                                 "File [%s] does not exist", path.c_str());
        throw std::runtime_error(record.Message);
    }
    if (!IsFileValid(path)) {
        const Platform::Logger::LogRecord record(LevelFatal, MetadataFunction, SourceFile, __LINE__,
                                                 "Invalid file extension [%s]", path.c_str());
        throw std::runtime_error(record.Message);
    }
    HookState state;
    state.Function = MetadataFunction;
    HookScope scope(state);
    SAHooks hooks = MakeHooks();
    ShpHandle shp(SHPOpenLL(path.c_str(), "rb", &hooks));
    DbfHandle dbf(DBFOpenLL(path.c_str(), "rb", &hooks));
    metadata->Name = FileStem(path);
    if (shp) {
        int entities = 0;
        int shpType = 0;
        std::array<double, 4> minimum{};
        std::array<double, 4> maximum{};
        SHPGetInfo(shp.get(), &entities, &shpType, minimum.data(), maximum.data());
        metadata->FeatureCount = entities;
        metadata->Extent.min = {minimum[0], minimum[1], 0.0};
        metadata->Extent.max = {maximum[0], maximum[1], 0.0};
        metadata->ShapeKind = BaseKindOfShpType(shpType);
        metadata->GeometryType = GeometryTypeOfShpType(shpType);
    } else {
        Log(LevelError, MetadataFunction, __LINE__, "Shape file [%s.shp] not found!", metadata->Name.c_str());
    }
    if (dbf) {
        ShapefileTextDecoder decoder(ShapefileEncodingName(DBFGetCodePage(dbf.get())));
        CreateHeaders(dbf.get(), metadata->Attributes, decoder);
        dbf.reset();
    } else {
        Log(LevelError, MetadataFunction, __LINE__, "Database file [%s.dbf] not found!", metadata->Name.c_str());
    }
    shp.reset();
    bool found = false;
    metadata->Crs = ReadProjection(path, MetadataFunction, found);
    return metadata;
}

// ---------------------------------------------------------------- Save

namespace {

constexpr std::array<const char*, 4> SetExtensions = {".shp", ".shx", ".dbf", ".cpg"};

bool IsTextColumn(std::int32_t valueType) {
    return valueType == static_cast<std::int32_t>(ValueType::String) ||
           valueType == static_cast<std::int32_t>(ValueType::JsonDocument) ||
           valueType == static_cast<std::int32_t>(ValueType::Null);
}

// A column a dBASE table has no field for fails the save by its name, before any file.
void RefuseUnstorableColumns(ShapeLayerImpl& layer) {
    for (const auto& header : layer.Information().Attributes.GetHeaders()) {
        const std::int32_t valueType = header->GetDataType();
        const std::int32_t kind = ShapeFileIOImpl::ValueTypeToDbfDataType(valueType);
        if (!IsIntegerType(valueType) && kind != 1 && kind != 3 && kind != 5 && !IsTextColumn(valueType))
            throw std::runtime_error(std::string("The column ") + header->GetName() + " holds " +
                                     (kind == 7
                                          ? std::string("binary")
                                          : ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(valueType))) +
                                     " values, which a shapefile cannot store");
    }
}

// The dBASE type, width and decimals of one field.
struct FieldFormat {
    std::int32_t DbfType = 4;
    char NativeType = 0;
    std::int32_t Width = -1;
    std::int32_t Decimals = -1;
};

// The format a column of a value type gets by default; sets the field's kind to that
// of the format (-1 for a type without one).
FieldFormat DefaultFieldFormat(std::int32_t valueType, FieldWriting& field, const std::string& name) {
    FieldFormat format;
    if (IsIntegerType(valueType)) {
        format = {FTInteger, 0, 9, 0};
    } else if (field.Kind == 3) {
        format = {FTDouble, 0, 9, 10};
    } else if (field.Kind == 1) {
        format = {FTLogical, 0, 1, 0};
    } else if (IsTextColumn(valueType)) {
        // As GDAL writes them: nested JSON values as their text, and a column that never
        // had a value (its type still open) as text.
        field.Kind = 4;
        format = {FTString, 0, 254, 0};
    } else if (field.Kind == 5) {
        format.NativeType = 'D';
        format.Width = 8;
        format.Decimals = 0;
    } else {
        field.Kind = -1;
        Log(Platform::Logger::LevelError, SaveFunction, __LINE__, "Attribute type is not supported! %s", name.c_str());
    }
    return format;
}

// The stored format of a column over the default, widened so that every value of the
// layer fits; what dBASE readers may not take is logged.
void FitFieldFormat(FieldFormat& format, const AttributeHeader& header, std::size_t column, ShapeLayerImpl& layer,
                    std::size_t shapeCount) {
    using Platform::Logger::LevelError;
    const std::string name = header.GetName();
    // A width below 1 (a header made before its type was known) is no format and keeps
    // the defaults.
    if (const std::int32_t stored = header.GetProperty("SHAPE_WIDTH", -1); stored >= 1) {
        format.Width = stored;
        format.Decimals = header.GetProperty("SHAPE_DECIMALS", format.Decimals);
    }
    if (name.size() > FieldNameBytes)
        Log(LevelError, SaveFunction, __LINE__,
            "Column name %s is too long. Maximum size for dBASE compatibility is 10 bytes!", name.c_str());
    if (format.DbfType == FTInteger) {
        if (format.Width > 9)
            Log(LevelError, SaveFunction, __LINE__,
                "%s: Integer width can be max 9 for dBASE compatibility. Current width = %d", name.c_str(),
                format.Width);
        // Wide enough for every value of the column, so no digit is lost.
        format.Decimals = 0;
        for (std::size_t i = 0; i < shapeCount; ++i) {
            const ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (column < shape->Values.size())
                if (const auto text = IntegerText(shape->Values[column].Value))
                    format.Width = std::max(format.Width, static_cast<std::int32_t>(text->size()));
        }
        format.Width = std::max(format.Width, 1);
    } else if (format.DbfType == FTDouble) {
        // Room for the shortest text of every double; whole numbers stay apart from
        // integer fields by their decimals.
        format.Decimals = std::clamp(format.Decimals, 1, MaxDoubleDecimals);
        format.Width = std::max({format.Width, DoubleWidth, format.Decimals + 2});
    } else if (format.DbfType == FTString && format.Width > 254) {
        Log(LevelError, SaveFunction, __LINE__,
            "%s: String width can be max 254 due dBASE compatibility. Current width = % d", name.c_str(), format.Width);
    } else if (format.NativeType == 'D') {
        Log(Platform::Logger::LevelWarn, SaveFunction, __LINE__,
            "%s: Time component is not supported by shapefiles! Only date part will be stored!", name.c_str());
    }
}

// One field per column, in order; a field the table refuses sets failed and keeps its
// place with index -1.
std::vector<FieldWriting> AddFields(DBFHandle dbf, ShapeLayerImpl& layer, std::size_t shapeCount, bool& failed) {
    using Platform::Logger::LevelError;
    const std::vector<Core::Ptr<AttributeHeader>>& headers = layer.Information().Attributes.GetHeaders();
    std::vector<FieldWriting> fields;
    std::set<std::string> used;
    for (std::size_t column = 0; column < headers.size(); ++column) {
        AttributeHeader* header = headers[column].GetRaw();
        const std::string name = header->GetName();
        const std::int32_t valueType = header->GetDataType();
        FieldWriting field;
        field.Header = header;
        field.Kind = ShapeFileIOImpl::ValueTypeToDbfDataType(valueType);
        FieldFormat format = DefaultFieldFormat(valueType, field, name);
        FitFieldFormat(format, *header, column, layer, shapeCount);
        if (field.Kind == -1)
            Log(LevelError, SaveFunction, __LINE__,
                "%s: Nullable objects are not supported by shapefiles (ESRI limitation)!", name.c_str());
        const std::string fieldName = UniqueFieldName(name, used);
        field.Width = format.Width;
        field.Decimals = format.Decimals;
        if (format.NativeType == 'D') {
            field.Index = DBFAddNativeFieldType(dbf, fieldName.c_str(), 'D', format.Width, format.Decimals);
            if (field.Index < 0) {
                Log(LevelError, SaveFunction, __LINE__, "Cannot add new field (Date)!");
                failed = true;
            }
        } else {
            field.Index = DBFAddField(dbf, fieldName.c_str(), static_cast<DBFFieldType>(format.DbfType), format.Width,
                                      format.Decimals);
            if (field.Index < 0) {
                Log(LevelError, SaveFunction, __LINE__, "Cannot add new field!");
                failed = true;
            }
        }
        fields.push_back(field);
    }
    return fields;
}

// The transformation from the layer's target system back to its source system, when
// the two differ.
std::optional<CrsTransformationChoice> SaveTransformation(ShapeLayerImpl& layer) {
    ZR::Interfaces::ICrs* source = layer.GetSourceCrs();
    ZR::Interfaces::ICrs* target = layer.GetTargetCrs();
    std::optional<CrsTransformationChoice> transformation;
    if (source != nullptr && target != nullptr && source->GetSrsId() != target->GetSrsId()) {
        Log(Platform::Logger::LevelInfo, SaveFunction, __LINE__,
            "Reprojecting temporary geometry [%s] Source: %d <- Target: %d", layer.GetName(), source->GetSrsId(),
            target->GetSrsId());
        transformation.emplace(CreateCrsTransformation(target, source));
    }
    return transformation;
}

// The arrays of one record, kept from record to record.
struct RecordBuffers {
    std::vector<int> Starts;
    std::vector<int> Types;
    std::vector<double> Xs;
    std::vector<double> Ys;
    std::vector<double> Zs;
    std::vector<double> Ms;
    std::vector<Point> Points;
};

// The points of a shape's parts one after the other, with the start of each part.
void CollectRecordPoints(const ShapeObjectImpl& shape, bool polygons, RecordBuffers& buffers) {
    std::vector<Point>& points = buffers.Points;
    points.clear();
    buffers.Starts.clear();
    for (const ShapePart& part : shape.Parts) {
        buffers.Starts.push_back(static_cast<int>(points.size()));
        const std::size_t first = points.size();
        points.insert(points.end(), part.Points.begin(), part.Points.end());
        if (polygons && part.Points.size() >= 3) {
            // Closed rings, outer ones clockwise and holes counter-clockwise.
            if (!SamePoint(part.Points.front(), part.Points.back()))
                points.push_back(part.Points.front());
            const double area = SignedArea(points.data() + first, points.size() - first);
            if ((part.Hole == 0 && area > 0.0) || (part.Hole != 0 && area < 0.0))
                std::reverse(points.begin() + static_cast<std::ptrdiff_t>(first), points.end());
        }
    }
}

// Writes the collected points as record i; false when shapelib refused it.
bool WriteRecordGeometry(SHPHandle shp, std::int32_t shpType, std::size_t i, RecordBuffers& buffers) {
    const std::vector<Point>& points = buffers.Points;
    const std::size_t n = points.size();
    buffers.Xs.resize(n);
    buffers.Ys.resize(n);
    buffers.Zs.resize(n);
    buffers.Ms.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        buffers.Xs[k] = points[k].x;
        buffers.Ys[k] = points[k].y;
        buffers.Zs[k] = points[k].z;
    }
    buffers.Types.assign(buffers.Starts.size(), 0);
    const bool empty = n == 0;
    ShpObject object(SHPCreateObject(empty ? SHPT_NULL : shpType, static_cast<int>(i),
                                     empty ? 0 : static_cast<int>(buffers.Starts.size()), buffers.Starts.data(),
                                     buffers.Types.data(), static_cast<int>(n), buffers.Xs.data(), buffers.Ys.data(),
                                     buffers.Zs.data(), buffers.Ms.data()));
    return object && SHPWriteObject(shp, -1, object.get()) >= 0;
}

// Writes the values of record i; throws when the table refuses one.
void WriteRecordValues(DBFHandle dbf, std::size_t i, const ShapeObjectImpl& shape,
                       const std::vector<FieldWriting>& fields) {
    for (std::size_t column = 0; column < fields.size(); ++column) {
        const FieldWriting& field = fields[column];
        if (field.Index < 0 || field.Kind < 1 || field.Kind > 5)
            continue;
        const ::Data::Variant& value = column < shape.Values.size() ? shape.Values[column].Value : ::Data::Variant();
        if (!WriteValue(dbf, static_cast<std::int32_t>(i), field, value))
            throw std::runtime_error(std::string("Cannot write the value of field ") + field.Header->GetName());
    }
}

// Writes every shape as a record with its values, until a file fails; false on failure.
bool WriteRecords(SHPHandle shp, DBFHandle dbf, std::int32_t shpType, ShapeLayerImpl& layer,
                  const std::vector<FieldWriting>& fields, const std::optional<CrsTransformationChoice>& transformation,
                  const HookState& state) {
    const std::size_t shapeCount = static_cast<std::size_t>(layer.GetShapeObjectCount());
    const bool polygons = IsPolygonType(shpType);
    RecordBuffers buffers;
    try {
        for (std::size_t i = 0; i < shapeCount && !state.Failed; ++i) {
            const ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            CollectRecordPoints(*shape, polygons, buffers);
            if (transformation)
                transformation->Transform(buffers.Points.data(), buffers.Points.data() + buffers.Points.size());
            if (!WriteRecordGeometry(shp, shpType, i, buffers)) {
                Log(Platform::Logger::LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s",
                    "cannot write a record");
                return false;
            }
            if (dbf != nullptr)
                WriteRecordValues(dbf, i, *shape, fields);
        }
    } catch (const std::exception& exception) {
        Log(Platform::Logger::LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s", exception.what());
        return false;
    }
    return true;
}

enum class SetWriting { Written, Failed, NotCreated };

// Writes the files of the set but the projection under the temporary base; the files
// of a failure are left for the caller to remove.
SetWriting WriteShapeFiles(const std::string& temporary, std::int32_t shpType, ShapeLayerImpl& layer,
                           HookState& state) {
    using Platform::Logger::LevelError;
    HookScope scope(state);
    SAHooks hooks = MakeHooks();
    bool failed = false;
    ShpHandle shp(SHPCreateLL((temporary + ".shp").c_str(), shpType, &hooks));
    DbfHandle dbf(DBFCreateLL((temporary + ".dbf").c_str(), "UTF-8", &hooks));
    // Without the end-of-file mark after every record, records are written one after
    // the other with no seek back; the mark goes after the last one at the close.
    if (dbf)
        DBFSetWriteEndOfFileChar(dbf.get(), 0);
    const std::size_t shapeCount = static_cast<std::size_t>(layer.GetShapeObjectCount());

    std::vector<FieldWriting> fields;
    if (dbf && !layer.Information().Attributes.GetHeaders().empty())
        fields = AddFields(dbf.get(), layer, shapeCount, failed);
    if (!dbf) {
        // A set without its table is no shapefile for other readers.
        Log(LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s", "cannot create the table");
        failed = true;
    }
    if (!shp) {
        Log(LevelError, SaveFunction, __LINE__, "Cannot create shapefile!");
        return SetWriting::NotCreated;
    }
    SHPWriteHeader(shp.get());

    const std::optional<CrsTransformationChoice> transformation = SaveTransformation(layer);
    if (!failed && !WriteRecords(shp.get(), dbf.get(), shpType, layer, fields, transformation, state))
        failed = true;
    const bool emptyTable = dbf && fields.empty();
    if (dbf)
        DBFSetWriteEndOfFileChar(dbf.get(), 1);
    dbf.reset();
    shp.reset();
    if (emptyTable && !failed && !state.Failed && shapeCount > 0)
        failed = !AddEmptyRows(temporary + ".dbf", shapeCount);
    return failed ? SetWriting::Failed : SetWriting::Written;
}

// Writes the projection file of a source system under the temporary base; false on failure.
bool WriteProjectionFile(const std::string& temporary, ZR::Interfaces::ICrs& source) {
    const std::string prjText = source.GetWkt() != nullptr ? source.GetWkt() : "";
    try {
        std::ofstream stream(temporary + ".prj", std::ios::binary | std::ios::trunc);
        stream.write(prjText.data(), static_cast<std::streamsize>(prjText.size()));
        stream.flush();
        if (!stream)
            throw std::runtime_error("Cannot write " + temporary + ".prj");
    } catch (const std::exception& exception) {
        Log(Platform::Logger::LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s", exception.what());
        return false;
    }
    return true;
}

// Whether every file of the set is there, before any replaces its target.
bool AllSetFilesWritten(const std::string& temporary) {
    for (const char* extension : SetExtensions) {
        if (!PathExists(temporary + extension)) {
            Log(Platform::Logger::LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s",
                (temporary + extension).c_str());
            return false;
        }
    }
    return true;
}

void RenameOver(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::rename(fs::path(from), fs::path(to), error);
    if (error)
        throw fs::filesystem_error("rename", fs::path(from), fs::path(to), error);
}

// Every file is complete; each rename replaces its target at once.
void CommitSetFiles(const std::string& temporary, const std::string& path, bool withProjection) {
    for (const char* extension : SetExtensions)
        RenameOver(temporary + extension, WithExtension(path, extension));
    if (withProjection)
        RenameOver(temporary + ".prj", WithExtension(path, ".prj"));
    else
        // A projection file of an earlier save would give the new data a wrong system.
        RemoveIfExists(WithExtension(path, ".prj"));
    // Spatial indexes of other tools describe the old records.
    for (const char* extension : {".qix", ".sbn", ".sbx"})
        RemoveIfExists(WithExtension(path, extension));
}

} // namespace

bool ShapeFileIOImpl::Save(const std::string& path, ShapeLayerImpl& layer) {
    using Platform::Logger::LevelError;
    RefuseUnstorableColumns(layer);
    const std::int32_t shpType = GeometryTypeToShpType(DerivedGeometryType(layer));
    const std::string temporary = NewTemporaryBase(path);

    HookState state;
    state.Function = SaveFunction;
    state.Sync = true;
    const SetWriting written = WriteShapeFiles(temporary, shpType, layer, state);
    if (written == SetWriting::NotCreated) {
        for (const char* extension : SetExtensions)
            RemoveIfExists(temporary + extension);
        return false;
    }
    bool failed = written == SetWriting::Failed;
    if (state.Failed) {
        Log(LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s", state.Message.c_str());
        failed = true;
    }
    ZR::Interfaces::ICrs* source = layer.GetSourceCrs();
    if (!failed && source != nullptr)
        failed = !WriteProjectionFile(temporary, *source);
    if (!failed)
        failed = !AllSetFilesWritten(temporary);
    if (failed) {
        for (const char* extension : SetExtensions)
            RemoveIfExists(temporary + extension);
        RemoveIfExists(temporary + ".prj");
        Log(LevelError, SaveFunction, __LINE__, "Write failed!");
        return false;
    }
    CommitSetFiles(temporary, path, source != nullptr);
    return true;
}

bool ShapeFileIOImpl::Append(const std::string&, ShapeLayerImpl&) {
    Log(Platform::Logger::LevelFatal, AppendFunction, __LINE__, "Not implemented");
    throw std::runtime_error("Not implemented");
}

} // namespace ZR::Spatial::Shape::Backends::impl
