/*
 * Reads GeoPackage files through SQLite: the list of tables, their columns, spatial references and
 * row counts, and above all their rows with decoded geometries. A visit enters through
 * VisitGeometryTableRows, whose overloads wrap a callback or a spatial filter into a RowSink,
 * build one SELECT and give the prepared statement to a RowPipeline. The pipeline steps the
 * statement in batches, decodes these on the shared thread pool and on the calling thread, and
 * hands them to the sink in statement order. One mutex guards its queues and counters, and one
 * thread at a time steps the statement.
 */
#include <Data/TextForms.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZR/Data/Sql/WhereSql.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Relations/FilterMatching.h>
#include <ZR/Spatial/Relations/SpatialPredicates.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/Wkb.h>

#include <Platform/Threading/ParallelFor.h>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

namespace ZR::Spatial::Shape::Backends::Geopackage {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/Geopackage/GeopackageReaderImpl.cpp";
constexpr const char* ReaderName = "ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageReaderImpl";

// Comparisons with NaN are false, so a box with a NaN corner is invalid, as is one with min above
// max. A box shrunk to a point, such as min = max = (3, 3), is valid.
bool IsValid(const Box2& box) { return box.min.x <= box.max.x && box.min.y <= box.max.y; }

// Folds a WKB geometry code to a basic type number. ISO WKB adds 1000, 2000 or 3000 to a code for
// Z, M or both, and the remainder removes that: 1003 gives 3, and 2010 gives 10, which is folded
// to 3 as well. Curves thus count as lines and curved surfaces as polygons; 0 means that the code
// has no counterpart here.
std::int32_t TypeFromWkb(std::uint32_t wkbType) {
    switch (wkbType % 1000) {
    case 1: return 1;
    case 2:
    case 8:
    case 9:
    case 13: return 2;
    case 3:
    case 10:
    case 14: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6:
    case 12: return 6;
    default: return 0;
    }
}

// What a visit does with one result column: fill an attribute (its index), or read a
// geometry (the type its geometry column declares, 0 when it declares none).
struct ColumnPlan {
    // -1 makes DecodeRow read the column as a geometry; from 0 on it is the position of the value
    // within its row's stretch of VisitedRows::Values.
    std::int64_t Attribute = -1;
    std::int32_t GeometryType = 0;
};

// One cell copied out of SQLite: its storage class and value; texts and blobs as a
// range of the batch's bytes.
struct RawCell {
    int Type = SQLITE_NULL;
    std::int64_t Integer = 0;
    double Real = 0.0;
    // An offset rather than a pointer, because RawBatch::Bytes may move its storage while later
    // cells are appended.
    std::size_t Offset = 0;
    std::size_t Size = 0;
};

// Rows as SQLite gave them, one cell per result column.
struct RawBatch {
    // Position of the batch in statement order, from 0. Consume asks for batches by this number,
    // and DecodeBatch computes the row number of an error message from it.
    std::size_t Sequence = 0;
    std::size_t Rows = 0;
    // Row after row: column i of row r is at r * columns + i. With 5 columns, column 2 of row 3 is
    // cell 17.
    std::vector<RawCell> Cells;
    std::vector<std::uint8_t> Bytes;
};

// Rows decoded from one raw batch; a failure comes after the rows decoded before it.
struct DecodedBatch {
    VisitedRows Rows;
    std::exception_ptr Failure;
};

::Data::Variant CellValue(const RawCell& cell, const std::vector<std::uint8_t>& bytes) {
    // The cell's offset counts from the start of its own batch's bytes, so cell and bytes must
    // come from the same RawBatch. SQL NULL takes the default case and gives a default Variant.
    switch (cell.Type) {
    case SQLITE_INTEGER: return ::Data::Variant(static_cast<std::int64_t>(cell.Integer));
    case SQLITE_FLOAT: return ::Data::Variant(cell.Real);
    case SQLITE_TEXT:
        return ::Data::Variant::FromString(
            std::string_view(reinterpret_cast<const char*>(bytes.data() + cell.Offset), cell.Size));
    case SQLITE_BLOB: {
        Core::Ptr<::Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        array->Assign(bytes.data() + cell.Offset, 1, static_cast<std::uint64_t>(cell.Size));
        return ::Data::Variant(array);
    }
    default: return ::Data::Variant();
    }
}

// Why a step failed: the step limit, or SQLite's own message, with the file and what was read.
std::string StepError(const Data::SQLite::impl::SQLiteImpl& connection, const std::string& what) {
    if (connection.StepLimitReached())
        return Core::StringFormat("Geopackage %s: a statement step took more than the limit of %llu instructions",
                                  connection.DescribeFile(),
                                  static_cast<unsigned long long>(connection.GetStepLimit()));
    // sqlite3_errmsg describes the latest call on the connection, so this must run before anything
    // else uses it. RowPipeline::Step calls it with the connection's mutex still held, so that
    // another thread's call cannot replace the message.
    return Core::StringFormat("Geopackage %s cannot be read: %s: %s", connection.DescribeFile(), what,
                              std::string(sqlite3_errmsg(connection.GetHandle())));
}

// The connection's mutex (none in single-thread builds) held while it lives.
class DatabaseLock {
public:
    // The connection's mutex is recursive, so SQLite calls made by the same thread can enter it
    // again while this object lives. For a null mutex sqlite3_mutex_enter and sqlite3_mutex_leave
    // do nothing.
    explicit DatabaseLock(sqlite3* db) : m_mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(m_mutex); }
    ~DatabaseLock() { sqlite3_mutex_leave(m_mutex); }
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

private:
    sqlite3_mutex* m_mutex;
};

// The rows of a prepared statement in three stages: stepping SQLite and copying the
// cells out (one batch at a time, by one thread at a time), decoding geometries and
// values, and handing the rows over in statement order on the calling thread. Helpers
// on the process's shared pool step and decode while there is work and leave when
// there is none; the calling thread does whatever is left itself, so it only ever waits
// for a batch that a running thread is stepping or decoding. Failures reach the caller
// after the rows before them, as they would in a plain loop.
class RowPipeline {
public:
    // Keeps references to the connection, the plan and the boxes, so these and the statement must
    // outlive the run. attributes is the number of values reserved for each row, and every
    // Attribute in the plan must lie below it.
    RowPipeline(sqlite3_stmt* statement, Data::SQLite::impl::SQLiteImpl& connection,
                const std::vector<ColumnPlan>& plan, std::size_t attributes, const std::vector<Box2>& boxes,
                std::string what)
        : m_statement(statement), m_connection(connection), m_db(connection.GetHandle()), m_plan(plan),
          m_attributes(attributes), m_boxes(boxes), m_what(std::move(what)) {}
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // rows: the most rows the statement can give (its LIMIT).
    void Run(std::uint64_t rows, const std::function<void(VisitedRows&)>& deliver) {
        const unsigned threads = Platform::Threading::SharedThreadPoolSize();
        // One batch needs no helper; otherwise one to step and a few to decode.
        m_helperTarget = rows <= BatchSize ? 0u : 1u + std::clamp(threads > 1 ? threads - 1 : 1u, 1u, MaxDecoders);
        try {
            Consume(deliver);
        } catch (...) {
            // Stop is needed on both ways out, because helpers hold a plain pointer to this object
            // and may be stepping the statement. It leaves m_stop set and the gate closed, so an
            // object can run only once.
            Stop();
            throw;
        }
        Stop();
        // Read without the mutex, since Stop has waited until no helper is inside. Consume has by
        // now handed over every batch that was queued.
        if (m_stepFailure)
            std::rethrow_exception(m_stepFailure);
    }

private:
    // Every queued batch but the last holds exactly this many rows; the row number in
    // DecodeBatch's error message relies on it.
    static constexpr std::size_t BatchSize = 2048;
    // Bounds the decoded batches that helpers keep ahead; twice this number bounds all batches in
    // the pipeline, see Claim.
    static constexpr std::size_t BatchesInFlight = 8;
    static constexpr unsigned MaxDecoders = 3;

    // Lets helpers in while the pipeline runs; a helper that starts after Stop finds it
    // closed and leaves without touching the pipeline.
    struct Gate {
        std::mutex Mutex;
        std::condition_variable Left;
        bool Closed = false;
        // Helpers that passed the check of Closed and have not left yet. Check and count happen
        // under one lock, so a helper is either counted here or turned away.
        unsigned Inside = 0;
    };

    // What a thread does next, chosen under the mutex.
    enum class Task { None, Step, Decode };

    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            // From here on Claim hands out nothing, so a helper finishes the task it has and then
            // leaves.
            m_stop = true;
        }
        m_changed.notify_all();
        {
            std::unique_lock lock(m_gate->Mutex);
            m_gate->Closed = true;
            // After this wait no other thread uses the pipeline, and it may be destroyed. Tasks
            // still queued in the pool touch the gate alone, which they own a share of.
            m_gate->Left.wait(lock, [&] { return m_gate->Inside == 0; });
        }
        // Comes after the wait because a helper could otherwise still be stepping the statement.
        // The reset also ends the statement's read of the database.
        sqlite3_reset(m_statement);
    }

    // Under the mutex: queues helpers up to the target while there is work for them.
    void CallHelpers() {
        // One unit of work for each raw batch, plus one if a step could be claimed. Example: 3 raw
        // batches and nobody stepping make 4; with a target of 4 and 1 helper present, 3 more are
        // queued. Helpers count from the moment they are queued, so repeated calls do not queue
        // too many.
        const std::size_t work = m_raw.size() + (m_stepped || m_stepping ? 0 : 1);
        while (!m_stop && m_helpers < m_helperTarget && m_helpers < work) {
            ++m_helpers;
            // The task copies the shared pointer to the gate, so it can lock the gate even if the
            // pool starts it after the pipeline is gone. The captured this may be used only once
            // the gate has let the task in.
            Platform::Threading::SharedThreadPool().Enqueue([gate = m_gate, this] {
                {
                    std::lock_guard lock(gate->Mutex);
                    if (gate->Closed)
                        return;
                    ++gate->Inside;
                }
                Help();
                std::lock_guard lock(gate->Mutex);
                if (--gate->Inside == 0)
                    gate->Left.notify_all();
            });
        }
    }

    // Under the mutex: claims the next task. Helpers keep a few decoded batches ahead of
    // the caller at most; the caller decodes whatever is waiting.
    Task Claim(bool caller, RawBatch& raw) {
        if (m_stop)
            return Task::None;
        // Decoding goes before stepping, so raw batches do not pile up. The bound is for helpers
        // alone: the caller must be able to decode the front batch even when many later ones are
        // ready, as it may be the very one it waits for.
        if (!m_raw.empty() && (caller || m_decoded.size() + m_decoding < BatchesInFlight)) {
            raw = std::move(m_raw.front());
            m_raw.pop_front();
            ++m_decoding;
            return Task::Decode;
        }
        // Batches not yet handed over stay bounded; the batch the caller wants next is
        // stepped whenever none of them is in the pipeline.
        if (!m_stepping && !m_stepped && m_raw.size() + m_decoded.size() + m_decoding < 2 * BatchesInFlight) {
            m_stepping = true;
            return Task::Step;
        }
        return Task::None;
    }

    // Runs a claimed task, then takes the mutex again.
    void Perform(Task task, RawBatch& raw, std::unique_lock<std::mutex>& lock) {
        // The mutex is held on entry and on return, but not during the work, so that one thread
        // can step while others decode. DecodeBatch may run without it because it reads just its
        // own raw batch and members fixed by the constructor.
        lock.unlock();
        if (task == Task::Step) {
            Step();
        } else {
            DecodedBatch decoded = DecodeBatch(raw);
            lock.lock();
            // Both changes are made under one lock, so the batch is counted at every moment, by
            // m_decoding or by m_decoded, and the bounds in Claim hold. raw.Sequence is read
            // before raw gives its buffers to m_spare.
            --m_decoding;
            m_decoded.emplace(raw.Sequence, std::move(decoded));
            m_spare.push_back(std::move(raw));
            lock.unlock();
        }
        m_changed.notify_all();
        lock.lock();
        // The finished task may have queued a raw batch or freed the stepping turn, so there can
        // be work for further helpers.
        CallHelpers();
    }

    // A pool helper: steps and decodes while there is work.
    void Help() {
        // A helper does not wait for work, which would block a thread of the shared pool; it
        // leaves and CallHelpers queues a new one later.
        std::unique_lock lock(m_mutex);
        for (;;) {
            RawBatch raw;
            const Task task = Claim(false, raw);
            if (task == Task::None)
                break;
            Perform(task, raw, lock);
        }
        // Still under the lock in which Claim found nothing. Whoever adds work afterwards sees the
        // lowered count and can call a helper again.
        --m_helpers;
    }

    // Copies one batch of rows out of SQLite; the caller holds the stepping turn.
    void Step() {
        const std::size_t columns = m_plan.size();
        RawBatch batch;
        {
            // Buffers of batches already decoded are used again: warm and without page faults.
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                batch = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        // A reused batch still carries its old contents. clear() drops them but keeps the
        // capacity, which is what m_spare is for.
        batch.Rows = 0;
        batch.Cells.clear();
        batch.Bytes.clear();
        std::exception_ptr failure;
        int result = SQLITE_ROW;
        try {
            // The reservations stand inside the try too: if they throw, the method must still
            // reach its end and give back the stepping turn, or the caller would wait for it
            // without end.
            batch.Cells.reserve(BatchSize * columns);
            batch.Bytes.reserve(m_bytesHint);
            // Held while stepping a batch (not while waiting for the other threads), the
            // connection's own locking per call is only a re-entry.
            const DatabaseLock held(m_db);
            while (batch.Rows < BatchSize) {
                // Goes before each sqlite3_step, as in RetrieveTables, since StepError reports the
                // limit as one for a single step.
                m_connection.BeginStep();
                if ((result = sqlite3_step(m_statement)) != SQLITE_ROW)
                    break;
                for (std::size_t i = 0; i < columns; ++i) {
                    // sqlite3_column_value returns an unprotected value, which may be read with
                    // the sqlite3_value functions here because the connection's mutex is held. It
                    // lasts until the next step, hence the copy into the batch.
                    sqlite3_value* value = sqlite3_column_value(m_statement, static_cast<int>(i));
                    RawCell& cell = batch.Cells.emplace_back();
                    cell.Type = sqlite3_value_type(value);
                    switch (cell.Type) {
                    case SQLITE_INTEGER: cell.Integer = sqlite3_value_int64(value); break;
                    case SQLITE_FLOAT: cell.Real = sqlite3_value_double(value); break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB: {
                        // The pointer is fetched before the size: sqlite3_value_text may convert
                        // the text to UTF-8, which changes the number of bytes that
                        // sqlite3_value_bytes reports.
                        const void* data = cell.Type == SQLITE_TEXT
                                               ? static_cast<const void*>(sqlite3_value_text(value))
                                               : sqlite3_value_blob(value);
                        cell.Size = static_cast<std::size_t>(sqlite3_value_bytes(value));
                        cell.Offset = batch.Bytes.size();
                        if (data != nullptr && cell.Size != 0) {
                            const auto* first = static_cast<const std::uint8_t*>(data);
                            batch.Bytes.insert(batch.Bytes.end(), first, first + cell.Size);
                        } else {
                            // SQLite returns a null pointer for a blob of length zero. The cell
                            // keeps its type, so DecodeRow can tell an empty blob, which it
                            // refuses, from NULL, which it accepts.
                            cell.Size = 0;
                        }
                        break;
                    }
                    default: break;
                    }
                }
                ++batch.Rows;
            }
            // A full batch leaves the loop with SQLITE_ROW, the end of the rows with SQLITE_DONE;
            // any other result is an error.
            if (result != SQLITE_ROW && result != SQLITE_DONE)
                throw std::runtime_error(StepError(m_connection, m_what));
        } catch (...) {
            failure = std::current_exception();
        }
        m_bytesHint = std::max(m_bytesHint, batch.Bytes.size());
        std::lock_guard lock(m_mutex);
        if (!failure && batch.Rows != 0) {
            batch.Sequence = m_sequence++;
            m_raw.push_back(std::move(batch));
        }
        // 5000 rows come as 2048, 2048 and 904, and the third call sees the end, so m_batches is
        // 3. With 4096 rows the third call meets the end at once, queues nothing, and m_batches is
        // 2.
        if (failure || result != SQLITE_ROW) {
            m_stepFailure = failure;
            m_stepped = true;
            m_batches = m_sequence;
        }
        // The turn is released under the same lock that queues the batch and marks the end, so no
        // thread can claim a further step after the last one.
        m_stepping = false;
    }

    DecodedBatch DecodeBatch(const RawBatch& raw) const {
        DecodedBatch decoded;
        decoded.Rows.Rows.reserve(raw.Rows);
        decoded.Rows.Values.reserve(raw.Rows * m_attributes);
        const std::size_t columns = m_plan.size();
        std::size_t r = 0;
        try {
            for (; r < raw.Rows; ++r) {
                VisitedRow row;
                const std::size_t first = decoded.Rows.Values.size();
                // Each kept row owns m_attributes consecutive values, and a row that misses the
                // boxes gives its stretch back. With 3 attributes, rows 0 and 2 kept and row 1
                // dropped, the size goes 3, 6, 3, 6, and row 2 uses values 3 to 5.
                decoded.Rows.Values.resize(first + m_attributes);
                if (DecodeRow(&raw.Cells[r * columns], raw.Bytes, row, decoded.Rows.Values.data() + first))
                    decoded.Rows.Rows.push_back(std::move(row));
                else
                    decoded.Rows.Values.resize(first);
            }
        } catch (const std::exception& e) {
            // A row that cannot be decoded fails the read, naming the file, the table and the row.
            decoded.Rows.Values.resize(decoded.Rows.Rows.size() * m_attributes);
            // Counted from 1 over the rows the query returns, so rows skipped by OFFSET are not
            // included: r = 10 in batch 2 is row 2 * 2048 + 10 + 1 = 4107.
            decoded.Failure = std::make_exception_ptr(std::runtime_error(Core::StringFormat(
                "Geopackage %s cannot be read: %s, row %llu of the query: %s", m_connection.DescribeFile(), m_what,
                static_cast<unsigned long long>(raw.Sequence * BatchSize + r + 1), std::string(e.what()))));
        } catch (...) {
            // Cuts the values of the row that failed halfway, so that rows and values still match
            // for the rows delivered before the failure.
            decoded.Rows.Values.resize(decoded.Rows.Rows.size() * m_attributes);
            decoded.Failure = std::current_exception();
        }
        return decoded;
    }

    // One row: false when its envelope misses every query box.
    bool DecodeRow(const RawCell* cells, const std::vector<std::uint8_t>& bytes, VisitedRow& row,
                   ::Data::Variant* values) const {
        for (std::size_t i = 0; i < m_plan.size(); ++i) {
            const RawCell& cell = cells[i];
            const ColumnPlan& column = m_plan[i];
            // Attributes are converted as they come, even if a later geometry column drops the
            // row; DecodeBatch then discards the values.
            if (column.Attribute >= 0) {
                values[column.Attribute] = CellValue(cell, bytes);
                continue;
            }
            // NULL is no geometry; any other value is none GDAL reads either ("Unable to read
            // geometry"): the row fails rather than load without its geometry.
            if (cell.Type == SQLITE_NULL)
                continue;
            if (cell.Type != SQLITE_BLOB)
                throw std::runtime_error(std::string("its geometry is ") +
                                         (cell.Type == SQLITE_TEXT ? "a text" : "a number") +
                                         ", not a GeoPackage geometry blob");
            if (column.GeometryType != 0)
                row.Type = column.GeometryType;
            if (cell.Size == 0)
                throw std::runtime_error("its geometry is an empty blob, not a GeoPackage geometry blob");
            const std::uint8_t* data = bytes.data() + cell.Offset;
            // Bits 1 to 3 of the flags byte hold the kind of envelope, of which GeoPackage defines
            // 0 to 4. Flags of 3 give (3 >> 1) & 7 = 1, an envelope of x and y; flags of 10 give 5
            // and are refused.
            if (const int envelope = cell.Size > 3 ? (data[3] >> 1) & 7 : 0; envelope > 4)
                throw std::runtime_error("its geometry's header names envelope kind " + std::to_string(envelope) +
                                         ", which GeoPackage does not define");
            Gpkg::GeopackageGeometryInstance blob(data, cell.Size);
            blob.LocateWkb();
            // Done before the WKB is parsed, so a row outside the boxes costs little. The SQL
            // compares with one box around all query boxes, so this test is also what drops rows
            // lying between them.
            if (!m_boxes.empty() && !EnvelopeIntersectsBoxes(data, cell.Size, m_boxes))
                return false;
            if (data[2] != 0)
                Platform::Logger::LogRecord(Platform::Logger::LevelError, "VisitGeometryTableRows", SourceFile,
                                            __LINE__, "Version might not be supported!");
            const std::uint8_t* wkb = blob.GetWkbConst();
            const std::size_t wkbSize = blob.GetWkbSize();
            // Used when the geometry column declares no specific type. A WKB starts with one byte
            // for the byte order and four for the type, hence the minimum of 5.
            if (row.Type == 0 && wkbSize >= 5) {
                std::uint32_t wkbType;
                std::memcpy(&wkbType, wkb + 1, 4);
                // A first byte of 0 means big-endian, so the number is swapped for a little-endian
                // host: the type bytes 00 00 00 03 load as 0x03000000 and become 3.
                if (wkb[0] == 0)
                    wkbType = __builtin_bswap32(wkbType);
                row.Type = TypeFromWkb(wkbType);
            }
            if (blob.IsEmptyGeometry()) {
                // GDAL reads the WKB whatever the flag says: a blob flagged empty whose WKB
                // holds points keeps them; an empty one (no points, or NaN ones) stays empty.
                row.Parts = ReadFlaggedEmptyWkbParts(wkb, wkbSize);
                continue;
            }
            if (wkbSize >= 5) {
                std::uint32_t wkbType;
                std::memcpy(&wkbType, wkb + 1, 4);
                if (wkb[0] == 0)
                    wkbType = __builtin_bswap32(wkbType);
                // The mask clears the top four bits, where EWKB keeps its flags for Z, M and SRID,
                // and the remainder removes the ISO offsets: 0x80000003 and 1003 both give 3.
                row.WkbBase = static_cast<std::int32_t>((wkbType & 0x0FFFFFFFu) % 1000);
            }
            // A type the WKB reader does not support has two outcomes: with a base code above 6
            // the error is logged and the row goes on without parts, with one up to 6 the row
            // fails.
            if (IsSupportedWkbType(wkb, wkbSize))
                row.Parts = ReadWkbParts(wkb, wkbSize);
            else if (row.WkbBase <= 6)
                // No kind the type test below refuses (type 0, a damaged WKB header): the row
                // would load without its geometry.
                throw std::runtime_error("its geometry's WKB cannot be read: no geometry type a shape layer holds");
            else
                Platform::Logger::LogRecord(Platform::Logger::LevelError, "VisitGeometryTableRows", SourceFile,
                                            __LINE__, "Wkb geometry type is not supported!");
        }
        // Taken from the points, since a blob may have no envelope in its header. A row without
        // points keeps the empty box. std::min and std::max return their first argument when the
        // second is NaN, so the box must stay first for NaN coordinates to be ignored.
        row.Box = Box2::Empty();
        for (const ShapePart& part : row.Parts)
            for (const ShapePart::Point& point : part.Points) {
                row.Box.min.x = std::min(row.Box.min.x, point.x);
                row.Box.min.y = std::min(row.Box.min.y, point.y);
                row.Box.max.x = std::max(row.Box.max.x, point.x);
                row.Box.max.y = std::max(row.Box.max.y, point.y);
            }
        return true;
    }

    // The caller's thread: batches in statement order until the last one, stepping and
    // decoding itself whatever no helper has taken.
    void Consume(const std::function<void(VisitedRows&)>& deliver) {
        for (std::size_t next = 0;; ++next) {
            DecodedBatch batch;
            {
                std::unique_lock lock(m_mutex);
                // Repeated for every batch: taking one out makes room below the bounds in Claim,
                // so helpers that left because of them can be useful again.
                CallHelpers();
                for (;;) {
                    auto found = m_decoded.find(next);
                    if (found != m_decoded.end()) {
                        batch = std::move(found->second);
                        m_decoded.erase(found);
                        break;
                    }
                    // Tested after the search in m_decoded, so batches still waiting are handed
                    // over first. For a statement without rows m_batches is 0 and the loop ends at
                    // once.
                    if (m_stepped && next >= m_batches)
                        return;
                    RawBatch raw;
                    const Task task = Claim(true, raw);
                    // The loop looks again after each wake-up, since the signal may be for another
                    // batch. Waiting cannot last for ever: the wanted batch is then being stepped
                    // or decoded by a thread that will notify.
                    if (task == Task::None)
                        m_changed.wait(lock); // a running thread steps or decodes the batch wanted
                    else
                        Perform(task, raw, lock);
                }
            }
            m_changed.notify_all();
            // Called without the mutex, so helpers go on while the sink works. A batch whose rows
            // all missed the boxes is not delivered.
            if (!batch.Rows.Rows.empty())
                deliver(batch.Rows);
            if (batch.Failure)
                std::rethrow_exception(batch.Failure);
        }
    }

    sqlite3_stmt* m_statement;
    Data::SQLite::impl::SQLiteImpl& m_connection;
    sqlite3* m_db;
    // A reference, like m_boxes: both belong to the caller and must not change while helpers
    // decode.
    const std::vector<ColumnPlan>& m_plan;
    std::size_t m_attributes;
    const std::vector<Box2>& m_boxes;
    const std::string m_what;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Stepped but not yet decoded, in order of their sequence numbers.
    std::deque<RawBatch> m_raw;
    std::vector<RawBatch> m_spare;
    // Keyed by sequence number, because decoders finish in any order while Consume needs the
    // batches one after the other.
    std::map<std::size_t, DecodedBatch> m_decoded;
    std::size_t m_decoding = 0;
    // The total number of batches; it has a meaning once m_stepped is set.
    std::size_t m_batches = 0;
    // The number the next queued batch gets. A step that yields no rows does not use one up, so
    // the numbers have no gaps.
    std::size_t m_sequence = 0;
    std::size_t m_bytesHint = 1 << 16; // only by the thread whose turn it is to step
    unsigned m_helpers = 0;            // queued or working
    unsigned m_helperTarget = 0;
    bool m_stepping = false;
    bool m_stepped = false;
    bool m_stop = false;
    std::exception_ptr m_stepFailure;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

} // namespace

std::uint64_t StepLimit(const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw: if the size cannot be read, the limit falls
    // back to MinStepInstructions.
    const std::uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(path), error);
    const std::uint64_t size = error ? 0 : static_cast<std::uint64_t>(bytes);
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Dividing the room that is left avoids the overflow which multiplying first could cause.
    // Above this size the limit stays at the largest 64-bit value instead of wrapping round to a
    // small one.
    if (size > (most - MinStepInstructions) / StepInstructionsPerFileByte)
        return most;
    return MinStepInstructions + size * StepInstructionsPerFileByte;
}

namespace impl {

GeopackageReaderImpl::GeopackageReaderImpl(const std::string& path) {
    std::error_code error;
    // A path that cannot be examined also gives false here and is reported as a missing file.
    if (!std::filesystem::exists(std::filesystem::path(path), error)) {
        const std::string message = Core::StringFormat("File %s does not exists", path);
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, ReaderName, SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    m_db = Core::MakeObject<Data::SQLite::impl::SQLiteImpl>(path, true);
    // Set before RetrieveTables, so the limit already holds for the first statements run on the
    // file.
    m_db->SetStepLimit(StepLimit(path));
    RetrieveTables();
}

GeopackageReaderImpl::GeopackageReaderImpl(SQLiteConnection db) : m_db(std::move(db)) {
    // A connection handed in keeps the step limit it came with; none is set here.
    Core::CheckNotNull(m_db.GetRaw());
    RetrieveTables();
}

void GeopackageReaderImpl::RetrieveTables() {
    // A database without tables has no gpkg_contents either, and the query below would fail; such
    // a reader just has an empty table list.
    if (m_db->GetTables().empty())
        return;
    auto statement = m_db->CreateStatement("SELECT table_name, data_type, identifier, description, last_change, "
                                           "min_x, min_y, max_x, max_y, srs_id FROM gpkg_contents;");
    sqlite3_stmt* handle = statement->GetHandle();
    int result;
    while (m_db->BeginStep(), (result = sqlite3_step(handle)) == SQLITE_ROW) {
        auto text = [&](int i) {
            // SQLite returns a null pointer for NULL, from which a std::string must not be built;
            // optional texts such as the description become empty.
            const unsigned char* value = sqlite3_column_text(handle, i);
            return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
        };
        GeopackageTableInfo info;
        info.TableName = text(0);
        const std::string kind = text(1);
        // 0 stands for any other data type; such a table is still listed, but gets no row estimate
        // below.
        info.DataType = kind == "features" ? 1 : kind == "tiles" ? 2 : kind == "attributes" ? 3 : 0;
        info.Identifier = text(2);
        info.Description = text(3);
        info.LastChange = text(4);
        // min_x decides for all four numbers. If it is NULL the extent keeps its initial value,
        // while a NULL in another column would be read as 0.
        if (sqlite3_column_type(handle, 5) != SQLITE_NULL) {
            info.Extent.min = {sqlite3_column_double(handle, 5), sqlite3_column_double(handle, 6)};
            info.Extent.max = {sqlite3_column_double(handle, 7), sqlite3_column_double(handle, 8)};
        }
        info.SrsId = sqlite3_column_int(handle, 9);
        m_tables.push_back(std::move(info));
    }
    if (result != SQLITE_DONE)
        throw std::runtime_error(StepError(*m_db, "its table of contents (gpkg_contents)"));
    sqlite3_reset(handle);
    // A separate pass after the reset, because each estimate runs statements of its own on the
    // same connection.
    for (GeopackageTableInfo& info : m_tables)
        if (info.DataType == 1 || info.DataType == 3)
            info.RowCountEstimate = GetTableRowCountFast(info.TableName);
}

// The name must match exactly, including case. The reference points into m_tables, so it is valid
// no longer than the reader.
const GeopackageTableInfo& GeopackageReaderImpl::GetTable(const std::string& name) const {
    for (const GeopackageTableInfo& info : m_tables)
        if (info.TableName == name)
            return info;
    const std::string message = Core::StringFormat("Table with name %s not found in geopackage", name);
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "GetTable", SourceFile, __LINE__, "%s", message);
    throw std::runtime_error(message);
}

std::vector<Data::SQLite::SQLiteColumnInfo> GeopackageReaderImpl::GetTableColumns(const std::string& table) const {
    return m_db->GetTableColumns(table, "main");
}

std::string GeopackageReaderImpl::GetPrimaryKeyColumn(const std::string& table) const {
    // For a key of several columns this is the first one in table order; an empty result means
    // that there is no key.
    for (const auto& column : GetTableColumns(table))
        if (column.PrimaryKey)
            return column.Name;
    return {};
}

std::uint64_t GeopackageReaderImpl::GetTableRowCountFast(const std::string& table) const {
    const std::string key = GetPrimaryKeyColumn(table);
    // A view has no key of its own; it is refused when loaded.
    if (key.empty())
        return 0;
    // The largest key stands in for the number of rows, since SQLite finds it through the key
    // without counting. It is an estimate: keys 1, 2 and 50 give 50 for 3 rows. An empty table
    // gives NULL, and the count stays 0.
    auto statement = m_db->CreateStatement("SELECT MAX(" + QuoteName(key) + ") FROM " + QuoteName(table) + ";");
    std::uint64_t count = 0;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty() && row.front().Value.GetType() != ::Data::Structures::ValueType::Null)
            count = row.front().Value.ToUInt64();
    });
    return count;
}

std::uint64_t GeopackageReaderImpl::GetTableRowCount(const std::string& table) const {
    // A table without a key is a view, whose rows may never end (a recursive query):
    // it is refused as loading refuses it, before anything counts them.
    if (GetPrimaryKeyColumn(table).empty())
        throw std::runtime_error(
            Core::StringFormat("Table %s has no primary key (a view?): views without a key cannot be loaded", table));
    // Exact, but SQLite has to walk all entries, so the cost grows with the table, unlike in
    // GetTableRowCountFast.
    auto statement = m_db->CreateStatement("SELECT COUNT(*) FROM " + QuoteName(table) + ";");
    std::uint64_t count = 0;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty())
            count = row.front().Value.ToUInt64();
    });
    return count;
}

std::vector<GeometryColumn> GeopackageReaderImpl::GetGeometryColumns(const std::string& table) const {
    std::vector<GeometryColumn> columns;
    auto statement = m_db->CreateStatement("SELECT table_name, column_name, geometry_type_name, srs_id, z, m "
                                           "FROM gpkg_geometry_columns WHERE table_name = ?;");
    // Here the table name is a value to compare with, so it is bound instead of quoted. A table
    // without geometry gives an empty list.
    statement->Bind(1, ::Data::Variant::FromString(table));
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (row.size() < 6)
            return;
        GeometryColumn column;
        column.TableName = row[0].Value.GetString();
        column.ColumnName = row[1].Value.GetString();
        column.GeometryTypeName = row[2].Value.GetString();
        column.SrsId = row[3].Value.ToInt32();
        column.Z = row[4].Value.ToInt32();
        column.M = row[5].Value.ToInt32();
        columns.push_back(std::move(column));
    });
    return columns;
}

Core::Ptr<ZR::Interfaces::ICrs> GeopackageReaderImpl::GetSpatialReference(const GeopackageTableInfo& entry) const {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // Identifiers from 1 to 99999 are taken as EPSG codes, such as 4326. 0 and -1 are GeoPackage's
    // undefined systems and give a null pointer. From 100000 on the definition stored in the file
    // is used, and an identifier without an entry there gives null too.
    if (entry.SrsId < 100000) {
        if (entry.SrsId > 0) {
            crs = ZR::Spatial::Projection::CrsFromEpsg(entry.SrsId);
        }
        return crs;
    }
    auto statement = m_db->CreateStatement("SELECT srs_name, definition FROM gpkg_spatial_ref_sys WHERE srs_id = ?");
    statement->Bind(1, ::Data::Variant(static_cast<std::int64_t>(entry.SrsId)));
    std::optional<std::pair<std::string, std::string>> found;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!found && row.size() == 2)
            found = std::make_pair(row[0].Value.GetString(), row[1].Value.GetString());
    });
    if (!found)
        return crs;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialProjection_CreateCrsFromOgcWkt(found->second.c_str(), found->first.c_str(), crs.GetAddressOf(),
                                                 error.GetAddressOf()))
        throw std::runtime_error(error.IsEmpty() ? "Invalid spatial reference definition" : error->GetMessage());
    return crs;
}

namespace {

// The sink's rows that meet the filter's spatial conditions, in statement order; the
// test runs on the visiting thread.
RowSink KeepMatchingGeometries(const ZR::Api::Data::Filter& filter, const RowSink& sink) {
    // Shared by both closures: Begin stores the number of attributes, and Rows needs it to find
    // each row's values. Begin must therefore be called before the first batch.
    auto width = std::make_shared<std::size_t>(0);
    RowSink kept;
    kept.Begin = [width, begin = sink.Begin](const std::vector<std::string>& names) {
        *width = names.size();
        if (begin)
            begin(names);
    };
    kept.Rows = [width, held = filter.GetInterface(), rows = sink.Rows](VisitedRows& batch) {
        std::size_t next = 0;
        for (std::size_t i = 0; i < batch.Rows.size(); ++i) {
            VisitedRow& row = batch.Rows[i];
            if (!Shape::FilterMatchesGeometry(held.GetRaw(), Shape::GeometryClassOfType(row.Type), row.Parts))
                continue;
            // Kept rows move forward over the dropped ones. With 2 attributes and rows 0 and 2
            // kept, row 2 goes to place 1 and its values from 4 and 5 to 2 and 3. When nothing was
            // dropped yet, source and target are the same, and the move is skipped.
            if (next != i) {
                batch.Rows[next] = std::move(row);
                std::move(batch.Values.begin() + static_cast<std::ptrdiff_t>(i * *width),
                          batch.Values.begin() + static_cast<std::ptrdiff_t>((i + 1) * *width),
                          batch.Values.begin() + static_cast<std::ptrdiff_t>(next * *width));
            }
            ++next;
        }
        // Cuts the moved-from remains, so that rows and values match again before the sink sees
        // the batch.
        batch.Rows.resize(next);
        batch.Values.resize(next * *width);
        if (next != 0)
            rows(batch);
    };
    return kept;
}

} // namespace

void GeopackageReaderImpl::VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                                  const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                                  const RowCallback& callback) const {
    if (!callback) {
        // An empty RowSink makes the overload called here return before it reads anything.
        VisitGeometryTableRows(table, offset, count, boxes, filter, RowSink());
        return;
    }
    // The values of a row by column name; the map is reused from row to row.
    std::map<std::string, ::Data::Variant> attributes;
    // Pointers to elements of a std::map stay valid while others are inserted, so they can be
    // collected once and reused for all rows. The names are unique, so each slot belongs to one
    // column.
    std::vector<::Data::Variant*> slots;
    RowSink sink;
    sink.Begin = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names)
            slots.push_back(&attributes[name]);
    };
    sink.Rows = [&](VisitedRows& rows) {
        ::Data::Variant* values = rows.Values.data();
        // Values holds one value per slot for each row without gaps, so a single running pointer
        // serves the whole batch. The map is overwritten by the next row, so the callback has to
        // copy what it wants to keep.
        for (VisitedRow& row : rows.Rows) {
            for (::Data::Variant* slot : slots)
                *slot = std::move(*values++);
            callback(row.Type, row.Parts, attributes);
        }
    };
    VisitGeometryTableRows(table, offset, count, boxes, filter, sink);
}

void GeopackageReaderImpl::VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                                  const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                                  const RowSink& sink) const {
    if (!sink.Rows)
        return;
    std::vector<Box2> validBoxes;
    Box2 queryBox = Box2::Empty();
    for (const Box2& box : boxes)
        if (IsValid(box)) {
            validBoxes.push_back(box);
            // The query box surrounds all boxes: (0, 0)-(1, 1) and (10, 10)-(11, 11) give (0,
            // 0)-(11, 11). A row at (5, 5) passes the SQL and is dropped in DecodeRow. If every
            // box is invalid, the visit runs as if none had been given.
            queryBox.Extend(box.min);
            queryBox.Extend(box.max);
        }
    if (validBoxes.empty() && !filter.IsEmpty())
        if (const Box2 extent = Shape::GetFilterExtent(filter.GetInterface().GetRaw()); IsValid(extent))
            queryBox = extent;
    // The SQL and the extent merely narrow the rows by boxes; the exact spatial conditions are
    // tested on the decoded parts by the wrapped sink.
    if (!filter.IsEmpty() && Shape::FilterHasSpatialCondition(filter.GetInterface().GetRaw())) {
        VisitGeometryTableRows(table, offset, count, boxes, filter, KeepMatchingGeometries(filter, sink), queryBox);
        return;
    }
    VisitGeometryTableRows(table, offset, count, boxes, filter, sink, queryBox);
}

void GeopackageReaderImpl::VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                                  const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                                  const RowSink& sink, const Box2& queryBox) const {
    const auto columns = GetTableColumns(table);
    const auto geometryColumns = GetGeometryColumns(table);
    std::vector<Box2> validBoxes;
    for (const Box2& box : boxes)
        if (IsValid(box))
            validBoxes.push_back(box);

    // Attribute columns in table order; geometry columns by name.
    std::map<std::string, GeometryColumn> geometryByName;
    for (const GeometryColumn& column : geometryColumns)
        for (const auto& tableColumn : columns)
            if (tableColumn.Name == column.ColumnName)
                geometryByName[column.ColumnName] = column;
    std::vector<std::string> attributeNames;
    std::map<std::string, std::size_t> attributeIndex;
    std::string primaryKey;
    for (const auto& column : columns) {
        if (column.PrimaryKey)
            primaryKey = column.Name;
        // A repeated name is not inserted again, so attributeNames and the indexes stay in step.
        if (geometryByName.count(column.Name) == 0 && attributeIndex.emplace(column.Name, attributeNames.size()).second)
            attributeNames.push_back(column.Name);
    }
    const std::string geometryName = GetGeometryColumnName(m_db, table).value_or("geometry");

    std::string sql = "SELECT * FROM " + QuoteName(table);
    bool joined = false;
    // The R-tree join needs a usable box, a key to join on and the index table itself. Without one
    // of them the table is read without the index, and DecodeRow still tests the query boxes.
    if (IsValid(queryBox) && !primaryKey.empty() && m_db->ContainsTable(RtreeName(table, geometryName))) {
        // A row is kept unless it lies wholly to one side of the box, so touching counts: for a
        // box with x from 0 to 10, a row with minx 10 stays, as 10 < 10 is false. SQLite's R-tree
        // rounds its 32-bit bounds outward, so rounding can add rows but not lose them.
        sql = "SELECT A.* FROM " + QuoteName(table) + " AS A, " + QuoteName(RtreeName(table, geometryName)) +
              " AS B WHERE B.id = A." + QuoteName(primaryKey) + " AND NOT (" + ::Data::ShortestText(queryBox.min.x) +
              " > B.maxx OR " + ::Data::ShortestText(queryBox.max.x) + " < B.minx OR " +
              ::Data::ShortestText(queryBox.max.y) + " < B.miny OR " + ::Data::ShortestText(queryBox.min.y) +
              " > B.maxy)";
        joined = true;
    }
    Data::Sql::SqlParameters parameters;
    // Rows from a key on, found through the key instead of counted from the first row.
    const std::string keyColumn = m_keyFloor ? (joined ? "A." : "") + QuoteName(m_keyFloor->Column) : std::string();
    if (m_keyFloor) {
        sql += std::string(joined ? " AND " : " WHERE ") + keyColumn + " >= ?";
        // Parameters are bound by position, so they must be added in the order of their question
        // marks in the text: the key first, then those of the filter.
        parameters.push_back(::Data::Variant(m_keyFloor->Key));
        // From here on this means that the statement has a WHERE, so the filter must continue it
        // with AND.
        joined = true;
    }
    if (!filter.IsEmpty()) {
        static const Data::SQLite::SqliteStatements dialect(true);
        sql += Data::Sql::WhereSql(dialect, filter, true, joined ? " AND" : " WHERE", &parameters);
    }
    // Without an order SQLite may return rows in any sequence, and LIMIT would not be sure to take
    // the first ones from the key on.
    if (m_keyFloor)
        sql += " ORDER BY " + keyColumn;
    // SQLite takes a negative LIMIT as no limit. LIMIT and OFFSET count the rows of the SQL,
    // before boxes and spatial conditions are tested, so a sink may get fewer than count; a caller
    // reading in pages must advance by count and not by the rows it received.
    const auto limit = count == CountAll ? std::int64_t{-1} : static_cast<std::int64_t>(count);
    sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset) + ";";
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "VisitGeometryTableRows", SourceFile, __LINE__,
                                "Geopackage: %s", sql);

    auto statement = m_db->CreateStatement(sql);
    for (std::size_t i = 0; i < parameters.size(); ++i)
        statement->Bind(static_cast<std::int32_t>(i + 1), parameters[i]);
    sqlite3_stmt* handle = statement->GetHandle();
    const int columnCount = sqlite3_column_count(handle);
    // Per result column: the attribute it fills, or the geometry column it holds.
    std::vector<ColumnPlan> plan(static_cast<std::size_t>(columnCount));
    for (int i = 0; i < columnCount; ++i) {
        const char* name = sqlite3_column_name(handle, i);
        const std::string columnName = name == nullptr ? std::string() : std::string(name);
        ColumnPlan& column = plan[static_cast<std::size_t>(i)];
        // Matched by name, so the plan does not depend on the order of the result columns. The two
        // maps share no name, since geometry columns were left out of attributeIndex.
        if (auto found = attributeIndex.find(columnName); found != attributeIndex.end())
            column.Attribute = static_cast<std::int64_t>(found->second);
        else if (auto geometry = geometryByName.find(columnName); geometry != geometryByName.end())
            column.GeometryType = GeometryTypeFromName(geometry->second.GeometryTypeName);
    }
    // Called before any row is read, so the sink learns the attribute names even if the query
    // returns no rows.
    if (sink.Begin)
        sink.Begin(attributeNames);
    // plan and validBoxes are passed by reference; they are declared earlier and so outlive the
    // pipeline.
    RowPipeline pipeline(handle, *m_db, plan, attributeNames.size(), validBoxes, "the rows of table " + table);
    pipeline.Run(count, sink.Rows);
}

void SetHeaders(GeopackageReaderImpl& reader, const std::string& table,
                const std::function<void(const std::string&, std::int32_t)>& attribute,
                const std::function<void(const std::string&)>& key) {
    const auto geometryColumns = reader.GetGeometryColumns(table);
    const auto columns = reader.GetTableColumns(table);
    std::set<std::string> skip;
    for (const GeometryColumn& column : geometryColumns)
        skip.insert(column.ColumnName);
    for (const auto& column : columns) {
        if (skip.count(column.Name) != 0)
            continue;
        std::int32_t dataType = 0;
        // An unknown declared type is only logged: the column is still reported, with the value
        // dataType has after the call.
        if (!DataTypeFromDeclaredType(column.DeclaredType, dataType))
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "SetHeaders", SourceFile, __LINE__,
                                        "Nonstandard data type! [%s]::[%s]", column.Name, column.DeclaredType);
        if (attribute)
            attribute(column.Name, dataType);
        // The key column is reported as an attribute first and then as the key. Either callback
        // may be empty.
        if (column.PrimaryKey && key)
            key(column.Name);
    }
}

} // namespace impl

} // namespace ZR::Spatial::Shape::Backends::Geopackage
