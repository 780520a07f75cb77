#include "ShapefileEncoding.h"
#include "ShapefileFiles.h"
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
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

using namespace shapefile;
using ::Data::Structures::IsIntegerType;
using ::Data::Structures::IsUnsignedIntegerType;

namespace {

// ---------------------------------------------------------------- dBASE fields on writing

struct FieldWriting {
    AttributeHeader* Header = nullptr;
    std::int32_t Kind = -1; // attribute data type: 1 logical, 2 integer, 3 double, 4 text, 5 date
    std::int32_t Width = 0;
    std::int32_t Decimals = 0;
    std::int32_t Index = -1; // field index in the table, -1 when it was not added
};

// The name cut to ten bytes on a character boundary and made unique (dBASE names
// compare without regard to case) with a number at its end.
std::string UniqueFieldName(const std::string& name, std::set<std::string>& used) {
    std::string candidate(CutUtf8(name, FieldNameBytes));
    for (std::int32_t n = 1; used.count(Core::ToLower(candidate)) != 0; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        candidate = std::string(CutUtf8(name, FieldNameBytes - suffix.size())) + suffix;
    }
    used.insert(Core::ToLower(candidate));
    return candidate;
}

std::optional<std::string> IntegerText(const ::Data::Variant& value) {
    if (IsNull(value))
        return std::nullopt;
    std::array<char, 32> buffer{};
    std::to_chars_result result{};
    const ValueType type = value.GetType();
    if (IsUnsignedIntegerType(type))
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
        // A database can hand over a time stamp no date holds (infinity, a year BC) as its text.
        if (value.GetType() != ValueType::DateTime)
            throw std::runtime_error("The value " + value.ToString() + " in the field " + field.Header->GetName() +
                                     " is not a date, which a dBASE date field must hold");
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
        if (!IsIntegerType(static_cast<ValueType>(valueType)) && kind != 1 && kind != 3 && kind != 5 &&
            !IsTextColumn(valueType))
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
    if (IsIntegerType(static_cast<ValueType>(valueType))) {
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
    // The layer's integer identifier (a GeoPackage's key, a GeoJSON feature's id) is the
    // record number of a shapefile, not one of its fields, unless it is the only column.
    const std::string& identifier = layer.Information().IdentifierName;
    for (std::size_t column = 0; column < headers.size(); ++column) {
        AttributeHeader* header = headers[column].GetRaw();
        const std::string name = header->GetName();
        const std::int32_t valueType = header->GetDataType();
        FieldWriting field;
        field.Header = header;
        if (!identifier.empty() && name == identifier && headers.size() > 1 &&
            IsIntegerType(static_cast<ValueType>(valueType))) {
            fields.push_back(field);
            continue;
        }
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
                  HookState& state) {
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
                if (state.Message.empty())
                    state.Message = "Cannot write the record of shape " + std::to_string(i);
                return false;
            }
            if (dbf != nullptr)
                WriteRecordValues(dbf, i, *shape, fields);
        }
    } catch (const std::exception& exception) {
        Log(Platform::Logger::LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s", exception.what());
        if (state.Message.empty())
            state.Message = exception.what();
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
        if (state.Message.empty())
            state.Message = std::string("Cannot create the table: ") + std::strerror(errno);
        failed = true;
    }
    if (!shp) {
        Log(LevelError, SaveFunction, __LINE__, "Cannot create shapefile!");
        if (state.Message.empty())
            state.Message = std::string("Cannot create the file: ") + std::strerror(errno);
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
    m_saveFailure.clear();
    const std::int32_t shpType = GeometryTypeToShpType(DerivedGeometryType(layer));
    const std::string temporary = NewTemporaryBase(path);

    HookState state;
    state.Function = SaveFunction;
    state.Sync = true;
    const SetWriting written = WriteShapeFiles(temporary, shpType, layer, state);
    if (written == SetWriting::NotCreated) {
        for (const char* extension : SetExtensions)
            RemoveIfExists(temporary + extension);
        m_saveFailure = state.Message;
        return false;
    }
    bool failed = written == SetWriting::Failed;
    if (state.Failed) {
        Log(LevelError, SaveFunction, __LINE__, "Cannot create shapefile! %s", state.Message.c_str());
        failed = true;
    }
    ZR::Interfaces::ICrs* source = layer.GetSourceCrs();
    if (!failed && source != nullptr && !WriteProjectionFile(temporary, *source)) {
        failed = true;
        state.Message = std::string("Cannot write the projection file: ") + std::strerror(errno);
    }
    if (!failed)
        failed = !AllSetFilesWritten(temporary);
    if (failed) {
        for (const char* extension : SetExtensions)
            RemoveIfExists(temporary + extension);
        RemoveIfExists(temporary + ".prj");
        Log(LevelError, SaveFunction, __LINE__, "Write failed!");
        m_saveFailure = state.Message.empty() ? std::string("Write failed!") : state.Message;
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
