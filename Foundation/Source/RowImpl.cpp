/*
 * Keeps the cells of one table row, either as a vector of Variants or as one compact byte block
 * that becomes Variants on first need. PackCell and UnpackCell define the byte format together,
 * and FreePacked walks it. Cell access goes through Cells(), which unpacks for good, while
 * CellCount and ReadCells can answer from the bytes. Names and columns are first resolved to a
 * position, by the header or, after LeaveTable, by the saved layout; value setters then end in
 * Store, which informs column and table. A row built with PackedStores has no header until
 * AttachTable, so header lookups must wait for it.
 */
#include "RowImpl.h"

#include "ColumnImpl.h"
#include "DateTimeImpl.h"
#include "MultiByteStringImpl.h"
#include "ObjectListImpl.h"
#include "TableHeaderImpl.h"
#include "TableImpl.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Data::impl {

namespace {

[[noreturn]] void ThrowUnknownName() {
    // The text of a failed keyed lookup, as callers know it.
    throw std::runtime_error("invalid unordered_map<K, T> key");
}

// The caller's record gets a copy of the cell; a value it held is released.
void CopyOut(const Variant& cell, Structures::_VARIANT* out) {
    if (out == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    // The copy is made before `out` is touched, so a failure here leaves the caller's record as it
    // was. The first swap moves the old content into `previous`, whose destructor releases it;
    // `out` must therefore hold a valid record on entry, not uninitialised memory.
    Variant copy(cell);
    Variant previous;
    std::swap(static_cast<Structures::_VARIANT&>(previous), *out);
    std::swap(static_cast<Structures::_VARIANT&>(copy), *out);
}

// Packed cells: a 32-bit count, then per cell a tag byte and its bytes.
// Value records: tag = base + type code; the value area follows in full, by its low
// half (the high half zero), or not at all (all zero). An inline text keeps its length
// and bytes. Texts of their own string object and dates in the default zone keep only
// their text and ticks, and get a new object of the same value when unpacked. Any
// other record is kept whole, with the reference it holds.
constexpr unsigned char ZeroBase = 0x00;
// The bases are 0x20 apart, so a type code must stay below 0x20 for tag and base to be told apart
// again. Type code 5 with only its low half set gets tag 0x25: masking with 0x60 gives 0x20, and
// the difference is 5.
constexpr unsigned char LowBase = 0x20;
constexpr unsigned char FullBase = 0x40;
constexpr unsigned char ShortText = 0x60;
constexpr unsigned char LongText = 0x80;
constexpr unsigned char Ticks = 0x81;
constexpr unsigned char Record = 0x82;

template <class T>
void Put(std::vector<unsigned char>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Values sit at arbitrary offsets in the packed bytes, so they are copied out with memcpy; reading
// through a cast pointer could be misaligned. The cursor moves past the value, which makes the
// order of Take calls part of the format.
template <class T>
T Take(const unsigned char*& in) noexcept {
    T value;
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return value;
}

bool AllZero(const unsigned char* bytes, std::size_t count) noexcept {
    return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

// The object a counted reference holds when nothing else holds it, else null.
template <class T>
T* SoleObject(const Variant& value) {
    // Packing drops the object and builds a new one later. That goes unnoticed only if no one else
    // holds it, hence the reference count of exactly 1, and only if Reserved is zero, since the
    // short forms do not store that field.
    if (value.GetKind() != Structures::ValueKind::Reference || value.Reserved != 0)
        return nullptr;
    auto* object = dynamic_cast<T*>(static_cast<Core::IObject*>(Structures::HeldAddress(value)));
    return object != nullptr && object->GetReferenceCount() == 1 ? object : nullptr;
}

// Appends one cell; a record kept whole is moved out of the value.
void PackCell(Variant& value, std::vector<unsigned char>& out) {
    const auto type = static_cast<unsigned char>(Structures::TypeOf(value));
    // A date-time by value is the tick count of a plain one (Data_PackedDateTime).
    if (value.GetType() == Structures::ValueType::DateTime && value.GetKind() == Structures::ValueKind::Value) {
        // The cell comes back as a reference to a DateTimeImpl, not as a date by value: the tick
        // form has a single way of unpacking, shared with date objects.
        std::int64_t ticks = 0;
        std::memcpy(&ticks, value.Value, sizeof ticks);
        out.push_back(Ticks);
        Put(out, ticks);
        value = Variant();
        return;
    }
    // These forms keep only the type and the value area. A record with a nonzero Reserved field or
    // a type code above MaxValueType would lose information in them and is kept whole further
    // down.
    if (value.GetKind() == Structures::ValueKind::Value && value.Reserved == 0 && type <= Structures::MaxValueType) {
        // Types other than String get the full area size as their text length, which makes the
        // next test fail and sends them on to the numeric forms. The scan is bounded because a
        // text that fills the area has no terminator.
        const std::size_t text = value.GetType() == Structures::ValueType::String
                                     ? ::strnlen(reinterpret_cast<const char*>(value.Value), sizeof value.Value)
                                     : sizeof value.Value;
        // Bytes after the terminator must be zero, since unpacking restores the text alone and
        // leaves zeros behind it. "abc" becomes five bytes: the tag, the length 3 and the three
        // letters. An empty text takes two.
        if (text < sizeof value.Value && AllZero(value.Value + text, sizeof value.Value - text)) {
            out.push_back(ShortText);
            out.push_back(static_cast<unsigned char>(text));
            out.insert(out.end(), value.Value, value.Value + text);
        } else if (AllZero(value.Value, sizeof value.Value)) {
            // Tested before the low half, because an all-zero area would pass that test as well
            // and cost nine bytes instead of one.
            out.push_back(static_cast<unsigned char>(ZeroBase + type));
        } else if (AllZero(value.Value + 8, 8)) {
            out.push_back(static_cast<unsigned char>(LowBase + type));
            out.insert(out.end(), value.Value, value.Value + 8);
        } else {
            out.push_back(static_cast<unsigned char>(FullBase + type));
            out.insert(out.end(), value.Value, value.Value + sizeof value.Value);
        }
        return;
    }
    if (value.GetType() == Structures::ValueType::String) {
        if (MultiByteStringImpl* string = SoleObject<MultiByteStringImpl>(value); string && !string->IsSensitive()) {
            const std::string_view text = value.as_string_view();
            // Only what the text constructor would give its own object again.
            if (text.size() >= sizeof value.Value || text.find('\0') != std::string_view::npos) {
                // A text of 40 characters takes 49 bytes: the tag, an eight-byte length and the
                // text. The length is stored because the text may contain zero bytes.
                out.push_back(LongText);
                Put(out, static_cast<std::uint64_t>(text.size()));
                out.insert(out.end(), text.begin(), text.end());
                value = Variant();
                return;
            }
        }
    } else if (value.GetType() == Structures::ValueType::DateTime) {
        // Dates that are shared, or that hold more than plain ticks, fail this test and keep their
        // object through the whole record below.
        if (DateTimeImpl* date = SoleObject<DateTimeImpl>(value); date && date->IsPlainTicks()) {
            out.push_back(Ticks);
            Put(out, date->GetTicks());
            value = Variant();
            return;
        }
    }
    out.push_back(Record);
    // The record is copied byte for byte, with no change to the reference count. The value is then
    // overwritten through its base type so that its destructor does not release the same
    // reference.
    Put(out, static_cast<const Structures::_VARIANT&>(value));
    // The packed bytes own the reference now.
    static_cast<Structures::_VARIANT&>(value) = static_cast<const Structures::_VARIANT&>(Variant());
}

// Reads one cell. A record kept whole is copied (one more reference) or, when
// `adopt` is set, handed over with the packed bytes' reference.
Variant UnpackCell(const unsigned char*& in, bool adopt) {
    // Exact reverse of PackCell. `in` must stand on a tag and is left on the next one; nothing
    // checks the end of the bytes, so the caller has to stop after the stored cell count.
    const unsigned char tag = *in++;
    Variant value;
    auto& record = static_cast<Structures::_VARIANT&>(value);
    if (tag < LongText) {
        const unsigned char base = tag & 0x60;
        if (base == ShortText) {
            const std::size_t length = *in++;
            record.TypeAndKind =
                Structures::MakeTypeAndKind(Structures::ValueType::String, Structures::ValueKind::Value);
            // Only the text is copied. The terminator and the rest of the area rely on a fresh
            // Variant being zero, as the packing side required.
            std::memcpy(record.Value, in, length);
            in += length;
            return value;
        }
        record.TypeAndKind =
            Structures::MakeTypeAndKind(static_cast<Structures::ValueType>(tag - base), Structures::ValueKind::Value);
        // For the zero form no bytes follow the tag, and the low form fills the first 8 of the 16;
        // the remainder stays zero from the fresh Variant.
        const std::size_t bytes = base == FullBase ? 16 : base == LowBase ? 8 : 0;
        std::memcpy(record.Value, in, bytes);
        in += bytes;
        return value;
    }
    switch (tag) {
    case LongText: {
        const auto length = static_cast<std::size_t>(Take<std::uint64_t>(in));
        value = Variant::FromString(std::string_view(reinterpret_cast<const char*>(in), length));
        in += length;
        return value;
    }
    case Ticks:
        return Variant(Core::Ptr<Interfaces::IDateTime>(Core::MakeObject<DateTimeImpl>(Take<std::int64_t>(in))));
    default: {
        // Adopting may happen only once per packed record, when the bytes are about to be freed.
        // With a plain copy the packed bytes still hold their own reference, which FreePacked must
        // release later.
        const auto held = Take<Structures::_VARIANT>(in);
        if (adopt)
            record = held;
        else
            value = &held;
        return value;
    }
    }
}

// Releases what packed bytes hold and frees them.
void FreePacked(unsigned char* packed) noexcept {
    if (packed == nullptr)
        return;
    // Cells differ in length and there is no offset table, so each one has to be decoded to find
    // the next, even though only whole records hold a reference.
    const unsigned char* in = packed;
    const auto count = Take<std::uint32_t>(in);
    for (std::uint32_t i = 0; i < count; ++i)
        UnpackCell(in, true); // dropped at once: the reference goes with it
    delete[] packed;
}

// Rows unpacked from several threads at once take turns per row.
std::mutex& UnpackLock(const void* row) noexcept {
    static std::array<std::mutex, 64> locks;
    // The shift drops the low four address bits, which hardly differ between allocated objects:
    // 0x1230 becomes 0x123, or 291, and 291 % 64 picks lock 35. Different rows can share a lock,
    // so a thread must not take a second row's lock while holding one.
    return locks[(reinterpret_cast<std::uintptr_t>(row) >> 4) % locks.size()];
}

} // namespace

RowImpl::RowImpl(TableImpl* table, TableHeaderImpl* header, std::vector<Variant>&& values, PackedTag tag)
    : m_table(table), m_header(tag.Stores == nullptr ? header : nullptr) {
    // Read from the parameter, not from m_header, which stays null when the row records into
    // Stores.
    const std::size_t count = header->Count();
    if (count == 0)
        throw std::runtime_error(
            Core::StringFormat("Table %s must contain at least one column before you insert new row!", header->Name()));
    // Missing values become default Variants, so the loop below can index `values` for each
    // column.
    values.resize(count);
    std::vector<unsigned char> own;
    std::vector<unsigned char>& bytes = tag.Scratch != nullptr ? *tag.Scratch : own;
    bytes.clear();
    // The factor of 10 is an estimate that fits the tag and eight bytes of a common number; longer
    // cells just make the vector grow. A scratch vector keeps its capacity for the next row, and
    // only the exact size is copied into the row.
    bytes.reserve(sizeof(std::uint32_t) + count * 10);
    Put(bytes, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Taken before PackCell, which can leave the value empty; afterwards the type would no
        // longer be that of the stored cell.
        const std::uint16_t type = Structures::TypeOf(values[i]);
        if (tag.Stores == nullptr) {
            header->At(i)->RecordStore(type);
        } else if (type == static_cast<std::uint16_t>(Structures::ValueType::Null)) {
            // The caller must have sized Nulls and Last for at least `count` columns. A null sets
            // its flag only, so Last keeps the latest real type.
            tag.Stores->Nulls[i] = true;
        } else {
            tag.Stores->Last[i] = type;
        }
        PackCell(values[i], bytes);
    }
    auto* packed = new unsigned char[bytes.size()];
    std::memcpy(packed, bytes.data(), bytes.size());
    m_packed.store(packed, std::memory_order_release);
}

RowImpl::RowImpl(TableImpl* table, TableHeaderImpl* header, const std::vector<Variant>& values)
    : m_table(table), m_header(header) {
    const std::size_t count = header->Count();
    if (count == 0)
        throw std::runtime_error(Core::StringFormat(
            "Table %s must contain at least one column before you insert new row!", header->Name()));
    m_cells.resize(count);
    // Cells beyond the given values stay default Variants; values beyond the column count are
    // ignored here.
    const std::size_t given = std::min(count, values.size());
    for (std::size_t i = 0; i < given; ++i) {
        m_cells[i] = values[i];
        header->At(i)->RecordStore(Structures::TypeOf(m_cells[i]));
    }
}

RowImpl::~RowImpl() { FreePacked(m_packed.load(std::memory_order_acquire)); }

void RowImpl::AttachTable(TableImpl* table, TableHeaderImpl* header) noexcept {
    m_table = table;
    m_header = header;
}

std::size_t RowImpl::CellCount() const noexcept {
    // The count leads the packed bytes, so asking for it does not unpack the row.
    if (const unsigned char* packed = m_packed.load(std::memory_order_acquire)) {
        std::uint32_t count = 0;
        std::memcpy(&count, packed, sizeof count);
        return count;
    }
    return m_cells.size();
}

void RowImpl::Unpack() const {
    if (m_packed.load(std::memory_order_acquire) == nullptr)
        return;
    std::lock_guard<std::mutex> lock(UnpackLock(this));
    // Checked again under the lock: another thread may have unpacked the row while this one
    // waited, and the first pointer would then be freed memory.
    unsigned char* packed = m_packed.load(std::memory_order_acquire);
    if (packed == nullptr)
        return;
    const unsigned char* in = packed;
    const auto count = Take<std::uint32_t>(in);
    // Built aside first, so that an exception while unpacking leaves the row packed and complete.
    std::vector<Variant> cells;
    cells.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        cells.push_back(UnpackCell(in, false));
    m_cells = std::move(cells);
    // Stored after m_cells is filled: a thread that loads null with acquire order is then sure to
    // see the finished cells. The old bytes are freed last. A kept object goes from one reference
    // to two during the copy and back to one here.
    m_packed.store(nullptr, std::memory_order_release);
    FreePacked(packed);
}

// Const because reading may trigger unpacking, which changes the form of the cells but not their
// values. References into the vector last until a cell is inserted or removed.
std::vector<Variant>& RowImpl::Cells() const {
    Unpack();
    return m_cells;
}

const Variant* RowImpl::ReadCells(std::vector<Variant>& scratch) const {
    if (m_packed.load(std::memory_order_acquire) != nullptr) {
        // Held for the whole decoding, since Unpack() on another thread would otherwise free the
        // bytes being read. If that thread was first, the inner test finds null and the row's own
        // cells are returned.
        std::lock_guard<std::mutex> lock(UnpackLock(this));
        if (const unsigned char* in = m_packed.load(std::memory_order_acquire)) {
            const auto count = Take<std::uint32_t>(in);
            scratch.clear();
            scratch.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
                scratch.push_back(UnpackCell(in, false));
            return scratch.data();
        }
    }
    return m_cells.data();
}

std::size_t RowImpl::CheckedPosition(std::int64_t index) const {
    const std::size_t count = CellCount();
    // The sign is tested first; cast to unsigned, -1 would turn into a huge number and still fail,
    // but the message should show the index as given.
    if (index < 0 || static_cast<std::uint64_t>(index) >= count)
        throw std::runtime_error(Core::StringFormat("Column index out of range [%lld/%lld]!",
                                                    static_cast<long long>(index), static_cast<long long>(count)));
    return static_cast<std::size_t>(index);
}

std::optional<std::size_t> RowImpl::FindName(const char* name) const {
    if (name == nullptr)
        return std::nullopt;
    // A row that left its table goes by the names it had then. The header may have gained, lost or
    // moved columns since, and its indexes would point at the wrong cells.
    if (m_layout) {
        for (std::size_t i = 0; i < m_layout->size(); ++i)
            if ((*m_layout)[i] == name)
                return i;
        return std::nullopt;
    }
    ColumnImpl* column = m_header->Find(name);
    // A column found by name but with a negative index has no position and counts as unknown.
    if (column == nullptr || column->GetIndex() < 0)
        return std::nullopt;
    return static_cast<std::size_t>(column->GetIndex());
}

std::size_t RowImpl::PositionOfName(const char* name) const {
    Core::CheckNotNull(name);
    std::optional<std::size_t> position = FindName(name);
    if (!position)
        ThrowUnknownName();
    return CheckedPosition(static_cast<std::int64_t>(*position));
}

// Two ways to the cell: a column of this row's table gives its index directly, any other goes by
// name. After the row has left its table m_table is null, so its former columns are resolved by
// name too. The result is checked against the actual cell count either way.
std::size_t RowImpl::PositionOf(Interfaces::IColumn* column) const {
    Core::CheckNotNull(column);
    if (m_table != nullptr && column->BelongsToTable(m_table))
        return CheckedPosition(column->GetIndex());
    // A column of another table addresses the cell of the same name here.
    std::optional<std::size_t> position = FindName(column->GetName());
    if (!position)
        ThrowUnknownName();
    return CheckedPosition(static_cast<std::int64_t>(*position));
}

// Stricter than PositionOf, and used for tags: the column object itself must be listed in the
// header, and one from elsewhere with the same name is refused.
std::size_t RowImpl::OwnColumnPosition(Interfaces::IColumn* column) const {
    Core::CheckNotNull(column);
    const auto& columns = m_header->Columns();
    bool listed = std::any_of(columns.begin(), columns.end(), [&](const Core::Ptr<ColumnImpl>& candidate) {
        return static_cast<Interfaces::IColumn*>(candidate.GetRaw()) == column;
    });
    if (!listed)
        throw std::runtime_error("Column does not belong to the current table!");
    // The column is in the header, but its index there may no longer match the cells of a row that
    // left, so the saved names decide.
    if (m_layout)
        return PositionOfName(column->GetName());
    return CheckedPosition(column->GetIndex());
}

const Variant& RowImpl::CellAt(std::int64_t index) const { return Cells()[CheckedPosition(index)]; }

const Variant& RowImpl::CellOf(Interfaces::IColumn* column) const { return Cells()[PositionOf(column)]; }

// The common end of the value setters. `position` must already be checked, as nothing here tests
// it. A packed row is unpacked by the Cells() call.
void RowImpl::Store(std::size_t position, const Structures::_VARIANT* value) {
    // The record constructor refuses undefined type codes before anything changes.
    Variant incoming(value);
    // Read before the move, which may leave `incoming` without its type.
    const std::uint16_t type = Structures::TypeOf(incoming);
    Cells()[position] = std::move(incoming);
    // The column facts belong to the table: a row that left it keeps them out.
    if (ColumnImpl* column = m_layout ? nullptr : m_header->At(position))
        column->RecordStore(type);
    m_modified = true;
    if (m_table != nullptr)
        m_table->NoteChange();
}

bool RowImpl::GetValueByName(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOut(Cells()[PositionOfName(name)], out);
        return true;
    });
}

bool RowImpl::TryGetValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        std::optional<std::size_t> position = FindName(name);
        if (!position) {
            // An unknown name is a success with an empty value, unlike GetValueByName, which
            // throws for it. A null name or a null `out` is still an error.
            CopyOut(Variant(), out);
            return true;
        }
        CopyOut(Cells()[CheckedPosition(static_cast<std::int64_t>(*position))], out);
        return true;
    });
}

bool RowImpl::GetValueAt(std::int32_t index, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOut(Cells()[CheckedPosition(index)], out);
        return true;
    });
}

bool RowImpl::GetValue(Interfaces::IColumn* column, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOut(Cells()[PositionOf(column)], out);
        return true;
    });
}

std::int32_t RowImpl::GetCellTag(Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Resolved even when the row has no tags, so that a foreign column is an error and does
        // not read as tag 0.
        const std::size_t position = OwnColumnPosition(column);
        return m_tags ? (*m_tags)[position] : 0;
    });
}

bool RowImpl::ValueEquals(Interfaces::IColumn* column, const Structures::_VARIANT* value) {
    if (column == nullptr)
        return false;
    try {
        const Variant& cell = Cells()[PositionOf(column)];
        // A null `value` is compared as an all-zero record.
        Structures::_VARIANT zero{};
        return cell == Variant(value != nullptr ? value : &zero);
    } catch (...) {
        // No error out here: a column or value that cannot be compared is not equal.
        return false;
    }
}

bool RowImpl::SetValueByName(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(value);
        Store(PositionOfName(name), value);
        return true;
    });
}

bool RowImpl::SetValueAt(std::int32_t index, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        Store(CheckedPosition(index), value);
        return true;
    });
}

bool RowImpl::SetValue(Interfaces::IColumn* column, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        Store(PositionOf(column), value);
        return true;
    });
}

bool RowImpl::SetCellTag(Interfaces::IColumn* column, std::int32_t tag, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::size_t position = OwnColumnPosition(column);
        if (!m_tags) {
            // Clearing a tag on a row without tags changes nothing, so no vector is made for it.
            // The first nonzero tag creates one entry per cell, all 0. Tags leave m_modified and
            // the table's change note alone.
            if (tag == 0)
                return true;
            m_tags = std::make_unique<std::vector<std::int32_t>>(CellCount(), 0);
        }
        (*m_tags)[position] = tag;
        return true;
    });
}

// Columns without a cell here are skipped, so the result can be shorter than the request: indexes
// 0, 7 and 2 on a row of three cells yield two values. Callers cannot pair results with columns by
// position unless all of them matched.
std::size_t RowImpl::GetSelectedValues(Interfaces::IObjectList* columns, Interfaces::IVariantList** out) {
    if (columns == nullptr || out == nullptr)
        return 0;
    try {
        std::vector<Variant> selected;
        for (std::size_t i = 0; i < columns->GetCount(); ++i) {
            Core::Ptr<Interfaces::IColumn> column(columns->GetAt(i));
            std::int64_t index = column->GetIndex();
            // For a row that left its table the column's own index is replaced by the one its name
            // has in the layout, or by -1, which the range test then skips.
            if (m_layout) {
                std::optional<std::size_t> position = FindName(column->GetName());
                index = position ? static_cast<std::int64_t>(*position) : -1;
            }
            if (index < 0 || static_cast<std::size_t>(index) >= Cells().size())
                continue;
            selected.push_back(Cells()[static_cast<std::size_t>(index)]);
        }
        auto list = Core::MakeObject<VariantListImpl>();
        for (const Variant& value : selected)
            list->Add(&value);
        *out = list.Detach();
        return selected.size();
    } catch (...) {
        // No error out here: a list element that is not a column yields nothing.
        return 0;
    }
}

std::size_t RowImpl::GetValues(Interfaces::IVariantList** out) {
    if (out == nullptr)
        return 0;
    auto list = Core::MakeObject<VariantListImpl>();
    const std::vector<Variant>& cells = Cells();
    for (const Variant& value : cells)
        list->Add(&value);
    *out = list.Detach();
    return cells.size();
}

Interfaces::IRow* RowImpl::GetNext() {
    if (m_table == nullptr || m_index < 0)
        return nullptr;
    // Widened before adding, so that the largest 32-bit index cannot overflow.
    return m_table->RowAt(static_cast<std::int64_t>(m_index) + 1);
}

Interfaces::IRow* RowImpl::GetPrevious() {
    // Covers both the first row, index 0, and a row without a place in a table, index -1.
    if (m_table == nullptr || m_index < 1)
        return nullptr;
    return m_table->RowAt(static_cast<std::int64_t>(m_index) - 1);
}

std::int32_t RowImpl::GetColumns(Interfaces::IObjectList** out) {
    if (m_table == nullptr)
        return 0;
    return m_table->GetColumns(out);
}

Interfaces::ITable* RowImpl::GetTable(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::ITable* {
        if (m_table == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::ITable>());
        return m_table;
    });
}

// Gives out the live cell, not a copy, which is why the row must be unpacked for good. A write
// through the pointer does not pass through Store, so m_modified, the column's type record and the
// table's change note stay as they are. Inserting or removing a cell can invalidate the pointer.
Structures::_VARIANT* RowImpl::GetCell(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= CellCount())
        return nullptr;
    return &Cells()[static_cast<std::size_t>(index)];
}

Interfaces::ITableHeader* RowImpl::GetHeader() {
    return m_header.GetRaw();
}

// The header must already list the new column with its final index, because the cell's place is
// taken from there. It is looked up by name, so `column` may be another object of the same name.
void RowImpl::InsertCell(Interfaces::IColumn* column) {
    Core::CheckNotNull(column);
    ColumnImpl* own = m_header->Find(column->GetName());
    if (own == nullptr)
        ThrowUnknownName();
    std::vector<Variant>& cells = Cells();
    std::int32_t index = own->GetIndex();
    // An index equal to the size is allowed and appends: index 3 on a row of three cells adds the
    // fourth.
    if (index < 0 || static_cast<std::size_t>(index) > cells.size())
        throw std::runtime_error(
            Core::StringFormat("Column index out of range [%d/%lld]!", index, static_cast<long long>(cells.size())));
    // Room first, so the two inserts cannot fail half-way.
    cells.reserve(cells.size() + 1);
    if (m_tags)
        m_tags->reserve(m_tags->size() + 1);
    cells.insert(cells.begin() + index, Variant());
    // Tags run parallel to the cells; without this insert, tags to the right of the new column
    // would belong to their left neighbours.
    if (m_tags)
        m_tags->insert(m_tags->begin() + index, 0);
    own->RecordStore(static_cast<std::uint16_t>(Structures::ValueType::Null));
    m_modified = true;
}

void RowImpl::RemoveCell(std::size_t position) noexcept {
    // m_cells is empty while a row is packed, so calling this before Unpack() would remove
    // nothing. Unpacking here is no option, as it allocates and the method is noexcept.
    if (position < m_cells.size()) {
        m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(position));
        if (m_tags)
            m_tags->erase(m_tags->begin() + static_cast<std::ptrdiff_t>(position));
    }
}

} // namespace Data::impl
