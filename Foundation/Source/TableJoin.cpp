/*
 * Joins by lookup: the columns of both tables are laid out in the result first, then each left row
 * searches the right table for its partners, and a last pass over the right table adds the rows
 * that no search reached. The set of matched row pointers connects the two passes, and the list of
 * right columns tells both where a value goes. An index on the right key column is held for as
 * long as the join runs. The result is returned only after both passes, so an exception leaves the
 * caller without a partial table.
 */
#include "TableJoin.h"

#include "TableImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace Data::impl {

namespace {

// A mode other than these two takes neither special branch in JoinTables, so the right value is
// written over whatever the row holds.
constexpr std::int32_t MergeMode = 0;
constexpr std::int32_t KeepApartMode = 2;

// Ties a right column, read by name from each right row, to the result column that receives its
// values.
struct RightColumn {
    std::string Name;
    Interfaces::IColumn* Target = nullptr; // column of the result
    bool SharedWithLeft = false;            // named like a left column
};

// Supplies the suffix for a right column whose name is taken. A failed call or an empty text
// throws before a column name is built from it.
std::string NewIdentifierText() {
    Structures::_UUID id{};
    Core::Ptr<Interfaces::IString> text;
    if (!Data_NewUuid(&id) || !Data_UuidToString(&id, text.GetAddressOf()) || text.IsEmpty())
        throw std::runtime_error("Cannot create a new identifier!");
    const char* utf8 = text->GetUtf8();
    return utf8 != nullptr ? std::string(utf8, text->GetLength()) : std::string();
}

Variant ReadByName(Interfaces::IRow* row, const char* name) {
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** e) { return row->GetValueByName(name, &value, e); });
    return value;
}

void Write(Interfaces::IRow* row, Interfaces::IColumn* column, const Variant& value) {
    Core::CallChecked([&](Core::IErrorCode** e) { return row->SetValue(column, &value, e); });
}

std::vector<Interfaces::IColumn*> ColumnsOf(Interfaces::ITable& table) {
    std::vector<Interfaces::IColumn*> columns;
    const std::int64_t count = table.GetColumnCount();
    columns.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        columns.push_back(Core::CallChecked(
            [&](Core::IErrorCode** e) { return table.GetColumnAt(static_cast<std::int32_t>(i), e); }));
    return columns;
}

// The join's own index on the right key column goes again when the join ends,
// whether it succeeded or not, so the right table ends as it began.
class TemporaryIndex {
public:
    TemporaryIndex(Interfaces::ITable1* table, Interfaces::IColumn* column) : m_table(table), m_column(column) {
        if (m_table == nullptr)
            return;
        // Must be asked before CreateIndex, because afterwards an index the table already had
        // could not be told from the join's own.
        m_existed = Core::CallChecked([&](Core::IErrorCode** e) { return m_table->HasIndex(m_column, e); });
        Core::CallChecked([&](Core::IErrorCode** e) { return m_table->CreateIndex(m_column, e); });
        // Stays false for a null table, which tells the destructor that there is nothing to drop.
        m_built = true;
    }
    ~TemporaryIndex() {
        // The error slot is null because this may run while an exception is unwinding, when a
        // second throw would end the program.
        if (m_built && !m_existed)
            m_table->DropIndex(m_column, nullptr);
    }
    // A copy would drop the same index a second time.
    TemporaryIndex(const TemporaryIndex&) = delete;
    TemporaryIndex& operator=(const TemporaryIndex&) = delete;

private:
    Interfaces::ITable1* m_table;
    Interfaces::IColumn* m_column;
    bool m_existed = false;
    bool m_built = false;
};

} // namespace

Core::Ptr<Interfaces::ITable> JoinTables(Interfaces::ITable& left, const char* leftKey, const char* rightKey,
                                         Interfaces::ITable& right, std::int32_t mode) {
    Core::CheckNotNull(leftKey);
    Core::CheckNotNull(rightKey);
    if (!right.HasColumn(rightKey))
        throw std::runtime_error(Core::StringFormat("Right table does not contain column %s", rightKey));
    if (!left.HasColumn(leftKey))
        throw std::runtime_error(Core::StringFormat("Left table does not contain column %s", leftKey));

    auto result = Core::MakeObject<TableImpl>();
    // A missing name counts as empty: "Orders" and "Items" give "Orders_Items_merged", two unnamed
    // tables give "__merged".
    const std::string leftName = left.GetName() != nullptr ? left.GetName() : "";
    const std::string rightName = right.GetName() != nullptr ? right.GetName() : "";
    const std::string resultName = leftName + "_" + rightName + "_merged";
    Core::CallChecked([&](Core::IErrorCode** e) { return result->SetName(resultName.c_str(), e); });

    // No error slot is passed, so the null check below is what reports a failure.
    Interfaces::IColumn* rightKeyColumn = right.GetColumn(rightKey, nullptr);
    if (rightKeyColumn == nullptr)
        throw std::runtime_error(Core::StringFormat("Right table does not contain column %s", rightKey));

    // Holds left names only, while the result also gains right columns in the next loop.
    // SharedWithLeft therefore speaks of the left table alone.
    std::unordered_set<std::string> leftNames;
    for (Interfaces::IColumn* column : ColumnsOf(left)) {
        result->AddColumn(column->GetName());
        leftNames.insert(column->GetName());
    }

    std::vector<RightColumn> rightColumns;
    for (Interfaces::IColumn* column : ColumnsOf(right)) {
        RightColumn entry;
        entry.Name = column->GetName();
        entry.SharedWithLeft = leftNames.count(entry.Name) != 0;
        const bool taken = result->HasColumn(entry.Name.c_str());
        // The name of the left key is exempt. If both tables have "Id" and "Name" and the left key
        // is "Id", mode 2 keeps the name "Id" and adds "Name_" followed by a new identifier.
        if (mode == KeepApartMode && taken && entry.Name != leftKey) {
            const std::string apart = entry.Name + "_" + NewIdentifierText();
            entry.Target = result->AddColumn(apart.c_str());
        } else {
            entry.Target = result->AddColumn(entry.Name.c_str());
        }
        rightColumns.push_back(std::move(entry));
    }

    // A table without ITable1 gives null here, and the join runs without an index of its own.
    // Declared before the index object, this pointer is destroyed after it and is still there for
    // the drop.
    Core::Ptr<Interfaces::ITable1> indexed(dynamic_cast<Interfaces::ITable1*>(&right));
    TemporaryIndex index(indexed.GetRaw(), rightKeyColumn);

    // Rows are matched by address, so FindRows and GetRow have to give the same object for the
    // same row.
    std::unordered_set<Interfaces::IRow*> matched;
    const std::int64_t leftRows = left.GetRowCount();
    for (std::int64_t i = 0; i < leftRows; ++i) {
        Interfaces::IRow* leftRow = Core::CallChecked([&](Core::IErrorCode** e) { return left.GetRow(i, e); });
        const Variant key = ReadByName(leftRow, leftKey);
        Core::Ptr<Interfaces::IObjectList> partners;
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return right.FindRows(rightKeyColumn, &key, partners.GetAddressOf(), e); });
        const std::size_t partnerCount = partners ? partners->GetCount() : 0;
        // One result row per partner: left keys 1, 2 and right keys 2, 2, 3 give one row for the
        // left 1, two for the left 2 and one for the right 3, four in all.
        for (std::size_t p = 0; p < partnerCount; ++p) {
            auto* partner = dynamic_cast<Interfaces::IRow*>(partners->GetAt(p));
            if (partner == nullptr)
                continue;
            Interfaces::IRow* row = result->AddRowFrom(leftRow);
            matched.insert(partner);
            for (const RightColumn& column : rightColumns) {
                if (mode == MergeMode && column.SharedWithLeft) {
                    if (Structures::IsNullOrEmpty(ReadByName(leftRow, column.Name.c_str())))
                        Write(row, column.Target, ReadByName(partner, column.Name.c_str()));
                } else {
                    Write(row, column.Target, ReadByName(partner, column.Name.c_str()));
                }
            }
        }
        if (partnerCount == 0)
            result->AddRowFrom(leftRow);
    }

    const std::int64_t rightRows = right.GetRowCount();
    for (std::int64_t i = 0; i < rightRows; ++i) {
        Interfaces::IRow* rightRow = Core::CallChecked([&](Core::IErrorCode** e) { return right.GetRow(i, e); });
        if (matched.count(rightRow) != 0)
            continue;
        Interfaces::IRow* row = result->AddRowFrom(rightRow);
        for (const RightColumn& column : rightColumns) {
            // The row was started from the right row itself, so the merged columns stay as
            // AddRowFrom left them.
            if (mode == MergeMode && column.SharedWithLeft)
                continue;
            Write(row, column.Target, ReadByName(rightRow, column.Name.c_str()));
        }
    }
    return result;
}

} // namespace Data::impl
