#pragma once

// What the Shapefile reader and writer share: shapelib's file hooks with the failure
// state of one call, the handles, paths and ring orientation.

#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>

#include <shapefil.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Backends::impl::shapefile {

namespace fs = std::filesystem;
using Spatial::Shape::impl::AttributeHeader;
using Spatial::Shape::impl::ShapeLayerImpl;
using Spatial::Shape::impl::ShapeObjectImpl;
using ::Data::Structures::ValueType;
using Point = Geometry::Point3<double>;

inline constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/Shapefile";
inline constexpr const char* LoadFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::Load";
inline constexpr const char* SaveFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::Save";
inline constexpr const char* MetadataFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::GetMetadata";
inline constexpr const char* AppendFunction = "ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl::Append";

inline constexpr std::int32_t DbfText = 0;
inline constexpr std::int32_t DbfInteger = 1;
inline constexpr std::int32_t DbfDouble = 2;
inline constexpr std::int32_t DbfLogical = 3;
inline constexpr std::int32_t DbfDate = 16;
inline constexpr std::size_t FieldNameBytes = 10;
inline constexpr std::int32_t DoubleWidth = 24;
inline constexpr std::int32_t MaxDoubleDecimals = 15;

template <class... Args>
void Log(std::int32_t level, const char* function, std::int32_t line, const char* format, const Args&... args) {
    Platform::Logger::LogRecord(level, function, SourceFile, line, format, args...);
}

// What went wrong in the files of one call; shapelib's hooks carry no user data.
struct HookState {
    bool Failed = false;
    bool Sync = false;
    std::string Message;
    const char* Function = LoadFunction;
};

// The hooks that read and write through the failure state of the innermost HookScope.
SAHooks MakeHooks();

// shapelib's number parsing, locale-free.
double HookAtof(const char* text);

// Makes a state the current thread's hook state while it lives.
class HookScope {
public:
    explicit HookScope(HookState& state);
    ~HookScope();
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

// The records the table file holds, whatever its header claims.
std::uint64_t DbfRecordsInFile(const DBFInfo& dbf);

// The records of a layer: the index entries before the first that points at a record
// met before (a repeated entry is no further shape), at most as many as the table
// claims when there is one.
std::uint64_t LayerRecordCount(const SHPInfo& shp, const DBFInfo* dbf);

std::string WithExtension(const std::string& path, const char* extension);
std::string FileStem(const std::string& path);
// False when the path does not exist; a failing status query throws.
bool PathExists(const std::string& path);
std::optional<std::string> ReadWholeFile(const std::string& path);

inline bool SamePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Signed area of a ring in x and y: positive counter-clockwise.
double SignedArea(const Point* points, std::size_t count);

// The format's own rule: counter-clockwise rings after an outer ring are its holes.
// The shape's classification of its rings runs afterwards and has the last word.
void MarkHolesByOrientation(std::vector<ShapePart>& parts);

bool IsNull(const ::Data::Variant& value);

} // namespace ZR::Spatial::Shape::Backends::impl::shapefile
