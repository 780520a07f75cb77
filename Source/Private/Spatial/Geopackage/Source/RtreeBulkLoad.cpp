#include "RtreeBulkLoad.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::Backends::Geopackage::impl {

namespace {

// The module's limits: at most 51 cells a node, 8 bytes of id and four floats a cell.
constexpr std::size_t MaximumCells = 51;
constexpr std::size_t CellBytes = 8 + 4 * 4;
constexpr std::size_t HeaderBytes = 4;

// The module rounds a lower bound down and an upper bound up when a double has no
// exact float, by these factors.
constexpr double Towards = 1.0 - 1.0 / 8388608.0;
constexpr double Away = 1.0 + 1.0 / 8388608.0;

float Down(double d) {
    float f = static_cast<float>(d);
    if (f > d)
        f = static_cast<float>(d * (d < 0 ? Away : Towards));
    return f;
}

float Up(double d) {
    float f = static_cast<float>(d);
    if (f < d)
        f = static_cast<float>(d * (d < 0 ? Towards : Away));
    return f;
}

struct Cell {
    std::int64_t Id;          // a row id in a leaf, a node number above
    std::array<float, 4> Box; // minx, maxx, miny, maxy
};

void PutBigEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::vector<std::uint8_t> NodeBlob(std::size_t nodeBytes, std::uint16_t depth, std::span<const Cell> cells) {
    std::vector<std::uint8_t> blob(nodeBytes, 0);
    PutBigEndian(blob.data(), depth, 2);
    PutBigEndian(blob.data() + 2, cells.size(), 2);
    std::uint8_t* at = blob.data() + HeaderBytes;
    for (const Cell& cell : cells) {
        PutBigEndian(at, static_cast<std::uint64_t>(cell.Id), 8);
        for (int k = 0; k < 4; ++k)
            PutBigEndian(at + 8 + 4 * k, std::bit_cast<std::uint32_t>(cell.Box[static_cast<std::size_t>(k)]), 4);
        at += CellBytes;
    }
    return blob;
}

std::array<float, 4> Union(std::span<const Cell> cells) {
    std::array<float, 4> box = cells.front().Box;
    for (const Cell& cell : cells) {
        box[0] = std::min(box[0], cell.Box[0]);
        box[1] = std::max(box[1], cell.Box[1]);
        box[2] = std::min(box[2], cell.Box[2]);
        box[3] = std::max(box[3], cell.Box[3]);
    }
    return box;
}

// Cuts [0, count) into `parts` runs whose sizes differ by at most one.
template <class Visit>
void EvenRuns(std::size_t count, std::size_t parts, Visit visit) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t end = begin + (count - begin) / (parts - i);
        visit(begin, end);
        begin = end;
    }
}

// Sort-tile-recursive packing of one level: the cells in node order and where each
// node's run of cells ends.
std::vector<std::size_t> PackLevel(std::vector<Cell>& cells, std::size_t capacity) {
    const auto centre = [](const Cell& cell, int axis) {
        return static_cast<double>(cell.Box[static_cast<std::size_t>(2 * axis)]) +
               cell.Box[static_cast<std::size_t>(2 * axis + 1)];
    };
    const std::size_t nodes = (cells.size() + capacity - 1) / capacity;
    const auto slabs = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    std::sort(cells.begin(), cells.end(), [&](const Cell& a, const Cell& b) { return centre(a, 0) < centre(b, 0); });
    std::vector<std::size_t> ends;
    EvenRuns(cells.size(), slabs, [&](std::size_t begin, std::size_t end) {
        const auto first = cells.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = cells.begin() + static_cast<std::ptrdiff_t>(end);
        std::sort(first, last, [&](const Cell& a, const Cell& b) { return centre(a, 1) < centre(b, 1); });
        const std::size_t size = end - begin;
        EvenRuns(size, (size + capacity - 1) / capacity,
                 [&](std::size_t, std::size_t runEnd) { ends.push_back(begin + runEnd); });
    });
    return ends;
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_handle, nullptr) != SQLITE_OK)
            Fail();
    }
    ~Statement() { sqlite3_finalize(m_handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* Get() const { return m_handle; }
    // Steps once; a row or done is success.
    bool Step() {
        const int rc = sqlite3_step(m_handle);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            Fail();
        return rc == SQLITE_ROW;
    }
    void Run() {
        Step();
        sqlite3_reset(m_handle);
    }

private:
    [[noreturn]] void Fail() { throw std::runtime_error(sqlite3_errmsg(m_db)); }

    sqlite3* m_db;
    sqlite3_stmt* m_handle = nullptr;
};

std::string Quoted(const std::string& name) {
    std::string text = "\"";
    for (const char c : name) {
        text += c;
        if (c == '"')
            text += '"';
    }
    return text + "\"";
}

// Shadow tables are written only with defensive mode off; it is restored on every path.
class DefensiveOff {
public:
    explicit DefensiveOff(sqlite3* db) : m_db(db) {
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, -1, &m_was);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    }
    ~DefensiveOff() { sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, m_was, nullptr); }
    DefensiveOff(const DefensiveOff&) = delete;
    DefensiveOff& operator=(const DefensiveOff&) = delete;

private:
    sqlite3* m_db;
    int m_was = 0;
};

} // namespace

void BulkLoadRtree(sqlite3* db, const std::string& rtreeName, std::span<const RtreeBox> boxes) {
    if (boxes.empty())
        return;
    std::size_t nodeBytes = 0;
    {
        Statement size(db, "SELECT length(data) FROM " + Quoted(rtreeName + "_node") + " WHERE nodeno = 1;");
        if (size.Step())
            nodeBytes = static_cast<std::size_t>(sqlite3_column_int64(size.Get(), 0));
        Statement count(db, "SELECT count(*) FROM " + Quoted(rtreeName + "_rowid") + ";");
        if (!count.Step() || sqlite3_column_int64(count.Get(), 0) != 0)
            throw std::runtime_error("The R-tree " + rtreeName + " is not empty");
    }
    if (nodeBytes < HeaderBytes + 2 * CellBytes)
        throw std::runtime_error("The R-tree " + rtreeName + " has no root node");
    const std::size_t capacity = std::min(MaximumCells, (nodeBytes - HeaderBytes) / CellBytes);

    std::vector<Cell> cells;
    cells.reserve(boxes.size());
    for (const RtreeBox& box : boxes)
        cells.push_back({box.Id, {Down(box.MinX), Up(box.MaxX), Down(box.MinY), Up(box.MaxY)}});

    const DefensiveOff defensiveOff(db);
    Statement node(db, "INSERT OR REPLACE INTO " + Quoted(rtreeName + "_node") + " (nodeno, data) VALUES (?, ?);");
    Statement rowid(db, "INSERT INTO " + Quoted(rtreeName + "_rowid") + " (rowid, nodeno) VALUES (?, ?);");
    Statement parent(db, "INSERT INTO " + Quoted(rtreeName + "_parent") + " (nodeno, parentnode) VALUES (?, ?);");
    const auto writeNode = [&](std::int64_t number, std::uint16_t depth, std::span<const Cell> content) {
        const std::vector<std::uint8_t> blob = NodeBlob(nodeBytes, depth, content);
        sqlite3_bind_int64(node.Get(), 1, number);
        sqlite3_bind_blob(node.Get(), 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        node.Run();
    };

    // Levels from the leaves up; the root is node 1, the others follow from 2.
    std::int64_t nextNode = 2;
    std::uint16_t depth = 0;
    while (cells.size() > capacity) {
        const std::vector<std::size_t> ends = PackLevel(cells, capacity);
        std::vector<Cell> above;
        above.reserve(ends.size());
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            const std::span<const Cell> content(cells.data() + begin, end - begin);
            const std::int64_t number = nextNode++;
            writeNode(number, 0, content);
            for (const Cell& cell : content) {
                sqlite3_stmt* mapping = depth == 0 ? rowid.Get() : parent.Get();
                sqlite3_bind_int64(mapping, 1, cell.Id);
                sqlite3_bind_int64(mapping, 2, number);
                (depth == 0 ? rowid : parent).Run();
            }
            above.push_back({number, Union(content)});
            begin = end;
        }
        cells = std::move(above);
        ++depth;
    }
    writeNode(1, depth, cells);
    for (const Cell& cell : cells) {
        sqlite3_stmt* mapping = depth == 0 ? rowid.Get() : parent.Get();
        sqlite3_bind_int64(mapping, 1, cell.Id);
        sqlite3_bind_int64(mapping, 2, 1);
        (depth == 0 ? rowid : parent).Run();
    }
}

} // namespace ZR::Spatial::Shape::Backends::Geopackage::impl
