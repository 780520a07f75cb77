#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Database::impl {

// The geometry indexes of tables a connection created without rows, held back so that the
// rows written next go in before the index is built once over them (faster than an index
// kept up row by row). Once rows were written into its table, an index is due before the
// connection's next item that does more than insert rows into that table (a select, a
// refresh, an update, another table's insert...), whenever that item is queued; what is
// still owed when the connection disconnects or goes is built then.
class OwedIndexes {
public:
    // The index statement of a table created empty by the running item.
    void Owe(const std::string& table, std::string statement) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({table, std::move(statement), false});
    }
    // Rows were written into the table by the running item.
    void Written(const std::string& table) {
        std::lock_guard lock(m_mutex);
        for (Entry& entry : m_entries)
            if (entry.Table == table)
                entry.Written = true;
    }
    // The statements of the tables rows were written into, other than `rowsInto` (the table an
    // item about to run only inserts rows into, or empty), in the order they were owed.
    std::vector<std::string> TakeWrittenBefore(const std::string& rowsInto) {
        std::vector<std::string> due;
        std::lock_guard lock(m_mutex);
        if (m_entries.empty())
            return due;
        std::vector<Entry> kept;
        for (Entry& entry : m_entries) {
            if (entry.Written && (rowsInto.empty() || entry.Table != rowsInto))
                due.push_back(std::move(entry.Statement));
            else
                kept.push_back(std::move(entry));
        }
        m_entries = std::move(kept);
        return due;
    }
    // Every statement still owed.
    std::vector<std::string> TakeAll() {
        std::vector<std::string> all;
        std::lock_guard lock(m_mutex);
        for (Entry& entry : m_entries)
            all.push_back(std::move(entry.Statement));
        m_entries.clear();
        return all;
    }

private:
    struct Entry {
        std::string Table;
        std::string Statement;
        bool Written = false;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace ZR::Database::impl
