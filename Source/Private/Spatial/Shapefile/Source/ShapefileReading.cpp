/*
 * Loads a shapefile into a shape layer, whole or as a filtered window of records, and reads its
 * headers for the metadata. Load opens the files, settles the window, turns the table's columns
 * into attribute headers and walks the records: a TableReader decodes the table on its own thread
 * while the caller reads the geometry. Values and geometry belong together by position alone, so
 * each record walked takes exactly one Next. Unreadable geometry is gathered and refuses the file
 * at the end; an unreadable table record ends the load at once.
 */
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
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace ZR::Spatial::Shape::Backends::impl {

using namespace shapefile;

namespace {

// ---------------------------------------------------------------- type tables

std::int32_t BaseKindOfShpType(std::int32_t shpType) {
    // 0 stands for null shapes and for types without a base kind; Load then leaves the layer the
    // kind it already has.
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
    // The low digits name the geometry, 0x1000 marks the Z types and 0x2000 the M types. These are
    // single-geometry codes: an arc gives 2 however many parts its records have.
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
    // The decoded column name, under which the attribute filter finds the value.
    std::string Name;
    // Picks the branch of ReadValue. It can differ from shapelib's own field type: CreateHeaders
    // sets it for dates and for wide whole numbers.
    std::int32_t Code = DbfText;
    // Not owned: it points into the attribute table the fields were created in, which must outlive
    // the reading. Columns of equal name point at the same header.
    AttributeHeader* Header = nullptr;
    // The first field of its name: its values are the ones kept.
    bool First = true;
};

// The standard text-to-integer conversion: leading blanks, a sign, digits; throws
// when the text does not start with a number.
std::int32_t ParseDatePart(std::string_view text) {
    // from_chars skips no blanks and takes no plus sign, so both are passed over first. Digits are
    // read up to the first other character, so " 987" gives 987. The exception types matter, as
    // Load catches both by type and throws them on with the file and record named.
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
    // Two kinds of bad dates part ways here. A text of another length, or a day the calendar
    // lacks, gives a null value and the load goes on; a part that does not start with a number
    // throws from ParseDatePart and ends the load.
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
        // The parts are checked by reading them back, so a date is refused whether the setters
        // throw or shift it to another day. "20240230" passes the range test above with day 30,
        // and is caught here at the latest.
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
    // A table may have fewer rows than asked for; the values of such a record are null instead of
    // a failure.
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
        // The bytes are taken by offset and size from the raw row, so the text keeps its full
        // width: " 9870315" stays 8 characters and gives the year 987. An all-blank field becomes
        // an empty text, which ReadDate turns into null.
        std::string text(row + dbf->panFieldOffset[field], static_cast<std::size_t>(dbf->panFieldSize[field]));
        return ReadDate(Core::Trim(text.c_str(), " ").empty() ? std::string() : text);
    }
    case DbfInteger: {
        const std::string text = Core::Trim(raw, " ");
        // The whole text must be digits after an optional sign: "+42" gives the integer 42, while
        // "1.5" stops at the point, fails the test of `end` and is read as the double 1.5.
        const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size())
            return ::Data::Variant(value);
        // Too wide for 64 bits, or written with a fraction: read as a number.
        return ::Data::Variant(HookAtof(text.c_str()));
    }
    case DbfDouble: {
        const std::string text = Core::Trim(raw, " ");
        // A field filled with asterisks, which dBASE writes for a number too wide for its column,
        // is null, and so is an empty one.
        if (text.empty() || text.find_first_not_of('*') == std::string::npos)
            return {};
        return ::Data::Variant(HookAtof(text.c_str()));
    }
    case DbfText: return ::Data::Variant::FromString(decoder.Decode(raw));
    case DbfLogical:
        // Only the first character counts. Anything but these letters, such as the '?' of an unset
        // field, is null and not false.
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
    // 18 characters fit 64 bits whatever their digits, as the largest value, 9223372036854775807,
    // has 19. Only wider columns cost a pass over the whole table.
    if (width < 19)
        return true;
    for (std::int32_t record = 0, count = DBFGetRecordCount(dbf); record < count; ++record) {
        const char* raw = DBFIsAttributeNULL(dbf, record, field) ? nullptr : DBFReadStringAttribute(dbf, record, field);
        if (raw == nullptr)
            continue;
        const std::string text = Core::Trim(raw, " ");
        if (text.empty())
            continue;
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
        // One value that does not parse to its end, such as 9223372036854775808 or "1.5", makes
        // the whole column one of doubles, so that a column does not mix two types. Null and blank
        // values decide nothing.
        if (error != std::errc() || end != text.data() + text.size())
            return false;
    }
    return true;
}

// Fields as attribute headers of a table, in order; equal names (without regard to
// case) share the first field's header.
std::vector<FieldReading> CreateHeaders(DBFHandle dbf, Spatial::Shape::impl::AttributeObject& table,
                                        ShapefileTextDecoder& decoder) {
    // One entry for each column, those with repeated names included, because the place in this
    // list is the column number that ReadValue gives to shapelib.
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
        // The native letter decides before shapelib's type does. shapelib reports wide
        // whole-number columns as FTDouble, so one of width 12 without decimals becomes an integer
        // column here; one wider than 20 stays a column of doubles.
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
        // Headers are compared by address: insert fails when AddHeaderObject returned the header
        // of an earlier column, and the values of this column are then left out of the shapes and
        // of the filter's map.
        field.First = seen.insert(field.Header).second;
        fields.push_back(std::move(field));
    }
    return fields;
}

Core::Ptr<ZR::Interfaces::ICrs> ReadProjection(const std::string& path, const char* function, bool& found) {
    // `found` tells a missing system from an empty result: Load sets the layer's system only when
    // it is true. It goes back to false when the text gives an error, so the layer then keeps the
    // system it had.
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

// The parts of one record after the clean-up of its layer kind.
std::vector<ShapePart> BuildParts(const SHPObject& object, std::int32_t kind, const std::string& layerName) {
    std::vector<ShapePart> parts;
    const std::int32_t vertices = std::max(object.nVertices, 0);
    // Records without a part list, such as points and multipoints, are read as one part with all
    // vertices. With no vertices at all that part is empty; for polygons it is dropped below.
    const std::int32_t partCount = object.nParts > 0 ? object.nParts : 1;
    for (std::int32_t p = 0; p < partCount; ++p) {
        std::int32_t start = object.nParts > 0 ? object.panPartStart[p] : 0;
        std::int32_t end = (object.nParts > 0 && p + 1 < object.nParts) ? object.panPartStart[p + 1] : vertices;
        // The starts come from the file and may point anywhere. Clamping keeps 0 <= start <= end
        // <= vertices, so the arrays are not read outside their bounds and a senseless start gives
        // an empty or shorter part. Starts 0 and 4 with 10 vertices give 0..4 and 4..10, the end
        // not included.
        start = std::clamp(start, 0, vertices);
        end = std::clamp(end, start, vertices);
        std::vector<Point> points;
        points.reserve(static_cast<std::size_t>(end - start));
        for (std::int32_t v = start; v < end; ++v)
            points.push_back({object.padfX[v], object.padfY[v], object.padfZ != nullptr ? object.padfZ[v] : 0.0});
        if ((kind == 2 || kind == 3) && points.size() >= 3) {
            // Repeated points go in one pass; the pair of the last two points is never compared.
            const std::size_t n = points.size();
            // Works in place, as `kept` never passes `i`. A point is dropped when its successor
            // equals it, so the last of a run stays: A A B B loses the first A and ends as A B B.
            // The last two points are kept in any case, so at least two remain.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (i + 2 < n && SamePoint(points[i], points[i + 1]))
                    continue;
                points[kept++] = points[i];
            }
            points.resize(kept);
        }
        if (kind == 3) {
            // Counted after the repeated points went, so a ring of one point many times over is
            // dropped here. Later parts move up, so places in the result need not match the part
            // numbers of the record.
            if (points.size() < 3) {
                Log(Platform::Logger::LevelWarn, LoadFunction, __LINE__,
                    "[%s] Invalid polygon shape part found [nPoints: %d]! Part IGNORED!", layerName.c_str(),
                    static_cast<std::int32_t>(points.size()));
                continue;
            }
            // Height counts too: a ring that ends at the same x and y but another z gets its first
            // point appended once more. An open ring A B C becomes A B C A.
            if (!SamePoint(points.front(), points.back())) {
                points.push_back(points.front());
                Log(Platform::Logger::LevelWarn, LoadFunction, __LINE__,
                    "[%s] Inconsistent geometry in shape found! First and last points of polygon must be same! "
                    "Part has been fixed!",
                    layerName.c_str());
            }
        }
        // The points move into the part, with a default flag record each.
        ShapePart& part = parts.emplace_back();
        // The flags come first, as the size of `points` is no longer known once it has been moved.
        part.Flags.assign(points.size(), DefaultPointFlags);
        part.Points = std::move(points);
    }
    return parts;
}

// The table's records of a run, read on a thread of their own while the caller reads the
// geometry: in order, a chunk of records at a time, a few chunks ahead of the caller. A
// record that cannot be read fails where the caller takes it, as a read in line would.
class TableReader {
public:
    // The thread starts at once, so the table, fields and decoder must outlive the reader. Until
    // it is destroyed, the table handle and the decoder belong to its thread and the caller must
    // not use them.
    TableReader(DBFInfo* dbf, const std::vector<FieldReading>& fields, ShapefileTextDecoder& decoder,
                std::uint64_t first, std::uint64_t end)
        : m_dbf(dbf), m_fields(fields), m_decoder(decoder), m_next(first), m_end(end), m_thread([this] { Run(); }) {}
    // Not copyable: the running thread holds the address of this object.
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;
    ~TableReader() {
        {
            // Setting the flag under the lock keeps the thread from missing it between its test
            // and its wait. The thread looks at it only before it queues a chunk, so join may wait
            // until the current chunk is read.
            const std::lock_guard guard(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next record's values (one per field) into values; false when it is flagged deleted.
    bool Next(std::vector<::Data::Variant>& values) {
        // No call may ask for more than the records from first to end: nothing marks the end of
        // the run, so a further call would wait for good. `values` needs room for one entry per
        // field.
        if (m_at == m_current.Count) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_ready.empty() || m_broken; });
            // Chunks already queued are handed out before the failure, so the caller still gets
            // the records read before it.
            if (m_ready.empty())
                std::rethrow_exception(m_broken);
            m_current = std::move(m_ready.front());
            m_ready.pop_front();
            lock.unlock();
            m_changed.notify_all();
            m_at = 0;
        }
        // m_at stays in place, so a further call fails again. In a chunk without a failure, Failed
        // is ChunkRecords, which m_at does not reach here because the chunk is replaced first.
        if (m_at == m_current.Failed)
            std::rethrow_exception(m_current.Error);
        const std::size_t width = m_fields.size();
        // Values lie record after record: with 3 fields, field 1 of record 2 in the chunk is at 2
        // * 3 + 1 = 7. They are moved out, so each record can be taken only once.
        for (std::size_t f = 0; f < width; ++f)
            values[f] = std::move(m_current.Values[m_at * width + f]);
        return !m_current.Deleted[m_at++];
    }

private:
    static constexpr std::size_t ChunkRecords = 1024;
    static constexpr std::size_t ChunksAhead = 4;

    struct Chunk {
        // The records that Next may step through, the failed one included.
        std::size_t Count = 0;
        // One flag per record; char and not bool, so that each has a byte of its own.
        std::vector<char> Deleted;
        std::vector<::Data::Variant> Values;
        // The record that failed (its place in the chunk), and why.
        std::size_t Failed = ChunkRecords;
        std::exception_ptr Error;
    };

    void Run() {
        // An exception that left the thread's function would end the process. It is kept here
        // instead, and Next throws it on the caller's thread.
        try {
            ReadChunks();
        } catch (...) {
            {
                const std::lock_guard guard(m_mutex);
                m_broken = std::current_exception();
            }
            m_changed.notify_all();
        }
    }

    void ReadChunks() {
        // The table's file failures are told as the caller's are.
        HookState state;
        // The hook state is a thread-local pointer, so the caller's scope does not reach this
        // thread; without a scope of its own, shapelib's failures here would not be recorded.
        state.Function = LoadFunction;
        HookScope scope(state);
        const std::size_t width = m_fields.size();
        bool failed = false;
        while (m_next < m_end && !failed) {
            Chunk chunk;
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkRecords, m_end - m_next));
            try {
                chunk.Deleted.assign(count, 0);
                chunk.Values.resize(count * width);
                for (; chunk.Count < count; ++chunk.Count) {
                    const auto r = static_cast<std::int32_t>(m_next + chunk.Count);
                    // A record flagged deleted in the table is no feature, as GDAL reads it.
                    if (r < DBFGetRecordCount(m_dbf) && DBFIsRecordDeleted(m_dbf, r)) {
                        // The record keeps its place in the chunk with null values, since Next has
                        // to be called for it like for the others to stay in step with the
                        // geometry.
                        chunk.Deleted[chunk.Count] = 1;
                        continue;
                    }
                    for (std::size_t f = 0; f < width; ++f)
                        chunk.Values[chunk.Count * width + f] =
                            ReadValue(m_dbf, r, static_cast<std::int32_t>(f), m_fields[f].Code, m_decoder);
                }
            } catch (...) {
                // If record 5 of the chunk throws, Failed becomes 5 and Count 6: Next hands out
                // records 0 to 4 and throws at 5. No chunk follows, as the loop ends on `failed`.
                chunk.Failed = chunk.Count;
                chunk.Count = chunk.Failed + 1;
                chunk.Error = std::current_exception();
                failed = true;
            }
            m_next += chunk.Count;
            std::unique_lock lock(m_mutex);
            // Waiting before the push bounds the memory: 4 chunks in the queue, one finished here
            // and one with the caller make at most 6 * 1024 = 6144 records.
            m_changed.wait(lock, [&] { return m_stop || m_ready.size() < ChunksAhead; });
            if (m_stop)
                return;
            m_ready.push_back(std::move(chunk));
            // Unlocked before the notification, so that the woken caller need not wait for the
            // mutex again.
            lock.unlock();
            m_changed.notify_all();
        }
    }

    DBFInfo* m_dbf;
    const std::vector<FieldReading>& m_fields;
    ShapefileTextDecoder& m_decoder;
    std::uint64_t m_next;
    const std::uint64_t m_end;
    // Guards m_ready, m_stop and m_broken. m_next is touched by the reading thread alone,
    // m_current and m_at by the caller alone.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_ready;
    bool m_stop = false;
    // What ended the reading thread other than a record.
    std::exception_ptr m_broken;
    // The chunk the caller reads, and its next record there.
    Chunk m_current;
    std::size_t m_at = 0;
    // Declared last, so that the members above exist before the thread starts using them.
    std::thread m_thread;
};

bool BoxesUsable(const std::vector<ShapeFileIOImpl::Box2>& boxes) {
    // One box with ordered corners is enough. If every box is inverted, Load does no box test and
    // the records pass.
    return std::any_of(boxes.begin(), boxes.end(),
                       [](const auto& box) { return box.min.x <= box.max.x && box.min.y <= box.max.y; });
}

// Why the last failure of this call happened, as shapelib said it; the state is ready for the next.
std::string TakeReason(HookState& state, const char* fallback) {
    // Has to clear the state, because the hooks keep only the first failure: without it, a second
    // unreadable record would be told with the reason of the first. The fallback serves failures
    // that shapelib did not report.
    std::string reason = state.Failed && !state.Message.empty() ? state.Message : std::string(fallback);
    state.Failed = false;
    state.Message.clear();
    return reason;
}

bool TableFilePresent(const std::string& path) {
    // Both spellings count, as shapelib looks for either when it opens the table.
    return PathExists(WithExtension(path, ".dbf")) || PathExists(WithExtension(path, ".DBF"));
}

// Opens the geometry and the table; a geometry that cannot be opened, or a table that is
// there and cannot be opened, refuses the file with shapelib's reason: its shapes would
// otherwise load without geometry or without values.
std::pair<ShpHandle, DbfHandle> OpenFiles(const std::string& path, HookState& state) {
    SAHooks hooks = MakeHooks();
    ShpHandle shp(SHPOpenLL(path.c_str(), "rb", &hooks));
    if (!shp)
        throw std::runtime_error("The shapefile " + path + " cannot be read: " +
                                 TakeReason(state, "its index (.shx) is missing or cannot be opened"));
    DbfHandle dbf(DBFOpenLL(path.c_str(), "rb", &hooks));
    // No table at all is allowed: the handle stays null and the shapes load without attributes.
    if (!dbf && TableFilePresent(path))
        throw std::runtime_error("The shapefile " + path + " cannot be read: its table (.dbf) cannot be opened: " +
                                 TakeReason(state, "its header is damaged"));
    return {std::move(shp), std::move(dbf)};
}

// The records whose geometry could not be read, said as one refusal of the file.
std::string UnreadableRecords(const std::string& path, const std::vector<std::pair<std::int32_t, std::string>>& failed,
                              std::uint64_t records) {
    // Needs at least one failure, as the reason of the first ends the text. With 12 failures, ten
    // record numbers are named and ", ..." stands for the other two.
    constexpr std::size_t named = 10;
    std::string text = "The shapefile " + path + " cannot be read: the geometry of " + std::to_string(failed.size()) +
                       " of its " + std::to_string(records) + " records cannot be read (record";
    text += failed.size() > 1 ? "s " : " ";
    for (std::size_t i = 0; i < failed.size() && i < named; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(failed[i].first);
    if (failed.size() > named)
        text += ", ...";
    return text + "; " + failed.front().second + ")";
}

// Whether the bytes shapelib read last, for record r, begin with that record's own header: its
// number and the content length the index gives. A null shape read from elsewhere in the file
// would otherwise pass for a record without geometry.
bool IsRecordHeader(const SHPInfo& shp, std::int32_t r) {
    if (shp.pabyRec == nullptr || shp.nBufSize < 8)
        return false;
    // The header is two big-endian 32-bit numbers: the record number, counted from 1, and the
    // content length in 16-bit words. Record index 4 must therefore begin with 00 00 00 05, and
    // the length 2 of a null shape must match 4 bytes in the index.
    const auto word = [&](int at) {
        return static_cast<std::uint32_t>(shp.pabyRec[at]) << 24 |
               static_cast<std::uint32_t>(shp.pabyRec[at + 1]) << 16 |
               static_cast<std::uint32_t>(shp.pabyRec[at + 2]) << 8 | static_cast<std::uint32_t>(shp.pabyRec[at + 3]);
    };
    return word(0) == static_cast<std::uint32_t>(r) + 1 &&
           static_cast<std::uint64_t>(word(4)) * 2 == static_cast<std::uint64_t>(shp.panRecSize[r]);
}

bool RecordMeetsBoxes(const SHPObject& object, const std::vector<ShapeFileIOImpl::Box2>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) {
        // Two ranges meet when each begins no later than the other ends, and touching counts: a
        // record from x 0 to 10 meets a box from 10 to 20. The test uses the record's extent, so a
        // shape that only passes near a box may be taken as well.
        return object.dfXMin <= box.max.x && box.min.x <= object.dfXMax && object.dfYMin <= box.max.y &&
               box.min.y <= object.dfYMax;
    });
}

} // namespace

// ---------------------------------------------------------------- Load

bool ShapeFileIOImpl::Load(const std::string& path, ShapeLayerImpl& layer) { return Load(path, layer, 0, All, {}, {}); }

bool ShapeFileIOImpl::Load(const std::string& path, ShapeLayerImpl& layer, std::uint64_t offset, std::uint64_t count,
                           const std::vector<Box2>& boxes, const ShapefileFilter& filter) {
    using Platform::Logger::LevelError;
    // The layer is emptied before the path is looked at, so it is empty after a failed load too.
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
    // Set up before the files are opened, so that it is destroyed after them: when an exception
    // leaves this method, shapelib closes the files while the hooks still have a state to report
    // to.
    HookScope scope(state);
    auto [shp, dbf] = OpenFiles(path, state);
    // In this mode the object read uses buffers that belong to the handle, so only one may be
    // alive at a time; the loop releases each before it reads the next. Its z and m arrays may be
    // null, which is why BuildParts tests padfZ.
    SHPSetFastModeReadObject(shp.get(), 1);

    // A name the layer already has is kept; only an empty one is replaced.
    if (layer.GetName()[0] == '\0')
        layer.SetName(FileStem(path).c_str());
    const std::string layerName = layer.GetName();

    // Candidate records.
    std::uint64_t records = 0;
    std::int32_t shpType = SHPT_NULL;
    {
        int entities = 0;
        std::array<double, 4> minimum{};
        std::array<double, 4> maximum{};
        SHPGetInfo(shp.get(), &entities, &shpType, minimum.data(), maximum.data());
        records = LayerRecordCount(*shp, dbf.get());
        if (shpType == SHPT_MULTIPATCH)
            throw std::runtime_error("The shapefile " + path +
                                     " holds MultiPatch shapes, which a shape layer cannot hold");
    }
    const bool useBoxes = BoxesUsable(boxes);
    std::uint64_t firstRecord = offset;
    std::uint64_t endRecord = offset;
    // Without boxes, `count` bounds the records looked at; with boxes, it bounds only the shapes
    // created. For 100 records, offset 10 and count 5, the first case looks at records 10 to 14,
    // the second at 10 to 99 until 5 shapes exist. Taking the minimum before adding keeps offset +
    // count from overflowing when count is All.
    if (offset < records)
        endRecord = boxes.empty() ? offset + std::min(records - offset, count) : records;
    const std::uint64_t candidates = endRecord - firstRecord;
    // A table that claims more records than its file holds ends the load at the first
    // record it would have to read and cannot.
    if (dbf) {
        const auto claimed = static_cast<std::uint64_t>(std::max(DBFGetRecordCount(dbf.get()), 0));
        const std::uint64_t held = DbfRecordsInFile(*dbf);
        // The first record of the window that is not in the file. If the table claims 10 records
        // and holds 7, a window from 0 to 10 is refused with record 8 named, while a window from 0
        // to 5 loads.
        const std::uint64_t missing = std::max(firstRecord, held);
        if (missing < std::min(endRecord, claimed))
            throw std::runtime_error("The shapefile " + path + " cannot be read: record " +
                                     std::to_string(missing + 1) +
                                     " of its table (.dbf) cannot be read: the file holds " + std::to_string(held) +
                                     " of the " + std::to_string(claimed) + " records it claims");
    }
    if (const std::int32_t kind = BaseKindOfShpType(shpType); kind != 0)
        layer.SetBaseGeometryType(kind);
    // Read back from the layer, since a file of null shapes did not set it. From here on the
    // layer's kind, not the file's type, decides how parts are cleaned.
    const std::int32_t layerKind = layer.GetBaseGeometryType();

    // Without a table the name is empty, which makes a decoder that passes bytes through.
    ShapefileTextDecoder decoder(dbf ? ShapefileEncodingName(DBFGetCodePage(dbf.get())) : std::string());
    std::vector<FieldReading> fields;
    if (dbf)
        fields = CreateHeaders(dbf.get(), layer.Information().Attributes, decoder);

    const bool heightDescending = layer.GetBreakpointDirectionIsDescending();
    const std::uint64_t limit = std::min(candidates, count);
    std::uint64_t created = 0;
    // Reused for each record: Next overwrites all entries, also those that the previous shape
    // moved away.
    std::vector<::Data::Variant> values(fields.size());
    bool measured = false;
    GeometryTypeTally tally(layerKind);
    // Records whose geometry cannot be read (1-based), with shapelib's reason.
    std::vector<std::pair<std::int32_t, std::string>> unreadable;
    layer.BeginShapeInsertion();
    try {
        // Lives inside the try block, so its thread has ended before the handlers run and before
        // the table is closed below.
        std::optional<TableReader> table;
        if (dbf && firstRecord < endRecord)
            table.emplace(dbf.get(), fields, decoder, firstRecord, endRecord);
        for (std::uint64_t record = firstRecord; record < endRecord && created < limit; ++record) {
            const auto r = static_cast<std::int32_t>(record);
            // A record of the table that cannot be read names the file and the record; the
            // conversion's failure keeps its type and ends the text.
            bool kept = true;
            const auto where = [&](const std::exception& failure) {
                return "The shapefile " + path + " cannot be read: record " + std::to_string(r + 1) +
                       " of its table (.dbf) cannot be read: " + failure.what();
            };
            try {
                // Comes before any test of the geometry. Each way to skip a record below has
                // already taken its values; a record skipped without Next would give its values to
                // the following shape.
                kept = !table || table->Next(values);
            } catch (const std::invalid_argument& failure) {
                throw std::invalid_argument(where(failure));
            } catch (const std::out_of_range& failure) {
                throw std::out_of_range(where(failure));
            } catch (const std::exception& failure) {
                throw std::runtime_error(where(failure));
            }
            if (!kept)
                continue;

            // Null values too, so that an empty field does not read as the default.
            auto readShape = [&] {
                // Moves the values out, so it may run once per record and only after the attribute
                // filter has copied what it needs.
                std::vector<AttributeValueSlot> slots;
                slots.reserve(fields.size());
                for (std::size_t f = 0; f < fields.size(); ++f)
                    if (fields[f].First)
                        slots.emplace_back(fields[f].Header, std::move(values[f]), true);
                return layer.InsertReadShape(std::move(slots));
            };
            ShapeObjectImpl* shape = nullptr;
            {
                // A record whose geometry cannot be read fails the load once every record was looked at.
                ShpObject object(SHPReadObject(shp.get(), r));
                // The loop goes on after a bad record so that the final message can name the
                // others as well. Such a record does not count as created.
                if (!object) {
                    unreadable.emplace_back(r + 1, TakeReason(state, "its record cannot be read"));
                    continue;
                }
                // A record is null or of the file's own type; any other type is bytes read from elsewhere.
                if (object->nSHPType != SHPT_NULL && object->nSHPType != shpType) {
                    unreadable.emplace_back(r + 1, "its shape type " + std::to_string(object->nSHPType) +
                                                       " is not the file's " + std::to_string(shpType));
                    continue;
                }
                // Must come right after the read, as it looks into the buffer that shapelib filled
                // for this record.
                if (object->nSHPType == SHPT_NULL && shpType != SHPT_NULL && !IsRecordHeader(*shp, r)) {
                    unreadable.emplace_back(r + 1, "the index points at bytes that are not its record");
                    continue;
                }
                // Values below -1e38 are "no data".
                for (int v = 0; object && object->bMeasureIsUsed && !measured && v < object->nVertices; ++v)
                    measured = object->padfM[v] > -1e38;
                if (filter.MatchesAttributes) {
                    std::map<std::string, ::Data::Variant> map;
                    // Null values are left out, so the filter sees an empty field as a missing
                    // name, not as a null entry.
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
                // The parts hold copies of the points by now, so the object can go before the
                // filter and the layer's methods run.
                object.reset();
                if (filter.MatchesGeometry && !filter.MatchesGeometry(layerKind, parts))
                    continue;
                shape = readShape();
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    if (parts[p].Points.empty())
                        Log(LevelError, LoadFunction, __LINE__,
                            "[%s] Zero point count!: [0x%p], PartNumber: %d [Shape: %d/%d]", layerName.c_str(),
                            static_cast<const void*>(shape), static_cast<std::int32_t>(p + 1), r + 1,
                            static_cast<std::int32_t>(records));
                }
                // Comes before the parts are moved into the shape, so that ClassifyPolygonParts
                // finds the marks in place.
                if (layerKind == 3)
                    MarkHolesByOrientation(parts);
                shape->Parts = std::move(parts);
                // Polygons get their box where their rings are classified.
                if (layerKind != 3)
                    shape->UpdateBoundingBox();
                shape->ClassifyPolygonParts();
                shape->MarkHeightProfileViolations(heightDescending);
                // The id is the record's number in the file, not its place in the layer: a window
                // from offset 10 starts with id 11, if that record is kept.
                shape->SetIdProperty(r + 1);
            }
            tally.Add(*shape);
            ++created;
        }
    } catch (...) {
        // Insertion has to be ended on this way too, or the layer would be left in the state that
        // BeginShapeInsertion began.
        layer.EndShapeInsertion();
        throw;
    }
    layer.EndShapeInsertion();
    dbf.reset();
    shp.reset();
    // All or nothing: the shapes that could be read go as well, so that no partly loaded layer
    // passes for the whole file.
    if (!unreadable.empty()) {
        layer.RemoveAllShapeObjects();
        throw std::runtime_error(UnreadableRecords(path, unreadable, records));
    }
    if (measured)
        Log(Platform::Logger::LevelWarn, LoadFunction, __LINE__,
            "[%s] The measures (M values) of the shapes are not kept: shapes hold x, y and z", layerName.c_str());

    bool prjFound = false;
    Core::Ptr<ZR::Interfaces::ICrs> crs = ReadProjection(path, LoadFunction, prjFound);
    // Without a readable .prj the layer keeps the source system it had.
    if (prjFound)
        layer.SetSourceCrs(crs.GetRaw());

    // A window past the last record is empty, as in the other formats.
    const bool pastEnd = offset > 0 && offset >= records;
    // An empty result is a failure only when nothing explains it. With a filter, with boxes or
    // with a window past the end, no matching shape is a valid answer, and the load succeeds with
    // an empty layer.
    if (layer.GetShapeObjectCount() == 0 && !filter.HasCondition() && boxes.empty() && !pastEnd) {
        Log(LevelError, LoadFunction, __LINE__, "No geometry found/loaded!");
        return false;
    }
    const std::int32_t type = tally.Type();
    // The bits 0x3000 hold the dimension and the rest the geometry: 0x1003 is stored as type 3
    // with the flags 0x1000.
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
        // The record both logs the text and formats it, so the exception carries the same words.
        // Unlike Load, which returns false for a bad path, this method throws.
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
    auto [shp, dbf] = OpenFiles(path, state);
    metadata->Name = FileStem(path);
    {
        int entities = 0;
        int shpType = 0;
        std::array<double, 4> minimum{};
        std::array<double, 4> maximum{};
        SHPGetInfo(shp.get(), &entities, &shpType, minimum.data(), maximum.data());
        // Counted from the index and the table's header without a look at the deletion flags, so
        // Load may create fewer shapes than this when rows are flagged deleted.
        metadata->FeatureCount = static_cast<std::int64_t>(LayerRecordCount(*shp, dbf.get()));
        // Only x and y are taken from the header's bounds; z is 0 at both corners, also for the Z
        // types.
        metadata->Extent.min = {minimum[0], minimum[1], 0.0};
        metadata->Extent.max = {maximum[0], maximum[1], 0.0};
        metadata->ShapeKind = BaseKindOfShpType(shpType);
        metadata->GeometryType = GeometryTypeOfShpType(shpType);
    }
    if (dbf) {
        ShapefileTextDecoder decoder(ShapefileEncodingName(DBFGetCodePage(dbf.get())));
        // Only the headers added to Attributes matter here, so the returned fields are dropped. A
        // whole-number column of width 19 or 20 still makes FitsInteger read the table's records.
        CreateHeaders(dbf.get(), metadata->Attributes, decoder);
        dbf.reset();
    } else {
        Log(LevelError, MetadataFunction, __LINE__, "Database file [%s.dbf] not found!", metadata->Name.c_str());
    }
    shp.reset();
    bool found = false;
    // `found` is not needed: the system is null both when the .prj is missing and when it cannot
    // be read.
    metadata->Crs = ReadProjection(path, MetadataFunction, found);
    return metadata;
}

} // namespace ZR::Spatial::Shape::Backends::impl
