/*
 * Wraps a BSTR in a value type whose copies share one heap block with an atomic holder count.
 * Copying only raises that count, while appending text, assigning or attaching lets go of the held
 * block and takes another, so the remaining holders keep their text. The last holder to let go
 * frees the BSTR and its cached narrow form. A failed text allocation surfaces as a thrown
 * _com_error carrying an HRESULT.
 */
#pragma once

// `_bstr_t`: a shared, counted BSTR with a narrow form made on demand. The narrow form is
// UTF-8 (this system's code page for narrow text).

#include <Outside/Com/OleAuto.h>
#include <Outside/Gdi/Utf16.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

// The error of the automation helpers: the failing result.
class _com_error {
public:
    explicit _com_error(HRESULT result) noexcept : m_result(result) {}
    HRESULT Error() const noexcept { return m_result; }

private:
    HRESULT m_result;
};

[[noreturn]] inline void _com_issue_error(HRESULT result) { throw _com_error(result); }

class _bstr_t {
public:
    _bstr_t() noexcept = default;
    _bstr_t(const _bstr_t& other) noexcept : m_data(other.m_data) { AddRef(); }
    _bstr_t(_bstr_t&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)) {}
    // A null pointer leaves the object without a block, while "" gives a block holding an empty
    // text; Compare treats the two as equal, operator! does not.
    _bstr_t(const char* text) {
        if (text == nullptr)
            return;
        const std::u16string wide = Outside::ToUtf16(text);
        BSTR held = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (held == nullptr)
            _com_issue_error(E_OUTOFMEMORY);
        m_data = new Data(held);
    }
    _bstr_t(const OLECHAR* text) : m_data(text != nullptr ? new Data(SysAllocString(text)) : nullptr) {
        // A throwing constructor gets no destructor call, so Fail releases the block before it
        // throws.
        if (m_data != nullptr && m_data->Wide == nullptr)
            Fail();
    }
    // Takes the text (copy false) or a copy of it.
    _bstr_t(BSTR text, bool copy) {
        if (text == nullptr)
            return;
        BSTR held = copy ? SysAllocStringLen(text, SysStringLen(text)) : text;
        if (held == nullptr)
            _com_issue_error(E_OUTOFMEMORY);
        m_data = new Data(held);
    }
    ~_bstr_t() { Release(); }

    _bstr_t& operator=(const _bstr_t& other) noexcept {
        // Without this test, assigning an object to itself could drop the last hold and lose the
        // text.
        if (m_data != other.m_data) {
            Release();
            m_data = other.m_data;
            AddRef();
        }
        return *this;
    }
    _bstr_t& operator=(_bstr_t&& other) noexcept {
        if (this != &other) {
            // When both objects share a block, the count falls from 2 to 1 here and this object
            // then takes over the other's hold.
            Release();
            m_data = std::exchange(other.m_data, nullptr);
        }
        return *this;
    }
    _bstr_t& operator=(const char* text) { return *this = _bstr_t(text); }
    _bstr_t& operator=(const OLECHAR* text) { return *this = _bstr_t(text); }

    _bstr_t& operator+=(const _bstr_t& other) {
        const UINT mine = length(), theirs = other.length();
        if (theirs == 0)
            return *this;
        // Joining "ab" and "c" allocates 3 units, then copies 4 bytes to the start and 2 bytes to
        // unit 2.
        BSTR joined = SysAllocStringLen(nullptr, mine + theirs);
        if (joined == nullptr)
            _com_issue_error(E_OUTOFMEMORY);
        if (mine != 0)
            std::memcpy(joined, m_data->Wide, mine * sizeof(OLECHAR));
        std::memcpy(joined + mine, other.m_data->Wide, theirs * sizeof(OLECHAR));
        // Let go only after both copies, because `other` may be this same object.
        Release();
        m_data = new Data(joined);
        return *this;
    }
    _bstr_t operator+(const _bstr_t& other) const {
        _bstr_t joined(*this);
        joined += other;
        return joined;
    }

    // The pointer belongs to the shared block and is valid only until its last holder lets go.
    operator const OLECHAR*() const noexcept { return m_data != nullptr ? m_data->Wide : nullptr; }
    operator OLECHAR*() const noexcept { return m_data != nullptr ? m_data->Wide : nullptr; }
    operator const char*() const { return m_data != nullptr ? m_data->Narrow() : nullptr; }
    operator char*() const { return m_data != nullptr ? m_data->Narrow() : nullptr; }

    bool operator!() const noexcept { return m_data == nullptr || m_data->Wide == nullptr; }
    bool operator==(const _bstr_t& other) const noexcept { return Compare(other) == 0; }
    bool operator!=(const _bstr_t& other) const noexcept { return Compare(other) != 0; }
    bool operator<(const _bstr_t& other) const noexcept { return Compare(other) < 0; }

    // Units of the UTF-16 text (embedded nulls counted).
    UINT length() const noexcept { return m_data != nullptr ? SysStringLen(m_data->Wide) : 0; }
    // With copyText the caller owns the result and frees it with SysFreeString; without it the
    // block still owns the text and the caller must not free it.
    BSTR copy(bool copyText = true) const {
        if (m_data == nullptr)
            return nullptr;
        if (!copyText)
            return m_data->Wide;
        BSTR made = SysAllocStringLen(m_data->Wide, SysStringLen(m_data->Wide));
        if (made == nullptr && m_data->Wide != nullptr)
            _com_issue_error(E_OUTOFMEMORY);
        return made;
    }
    BSTR GetBSTR() const noexcept { return m_data != nullptr ? m_data->Wide : nullptr; }
    // The place for a function to store a new text in (the old one is let go first).
    BSTR* GetAddress() {
        Release();
        // A fresh block keeps the write away from other holders of the old text; whatever is
        // stored there is freed with the block.
        m_data = new Data(nullptr);
        return &m_data->Wide;
    }
    // Takes ownership without copying, so the caller must not free `text` afterwards.
    void Attach(BSTR text) {
        Release();
        m_data = new Data(text);
    }
    BSTR Detach() noexcept {
        if (m_data == nullptr)
            return nullptr;
        // Other holders still need the text, so the caller gets a copy and this object keeps its
        // hold.
        if (m_data->Count.load() != 1)
            return copy();
        // Taken out first so that the block's destructor doesn't free the text being handed out.
        BSTR text = std::exchange(m_data->Wide, nullptr);
        Release();
        return text;
    }
    void Assign(BSTR text) { *this = _bstr_t(text, true); }

private:
    struct Data {
        explicit Data(BSTR wide) noexcept : Wide(wide) {}
        ~Data() {
            SysFreeString(Wide);
            delete[] NarrowText;
        }
        // Built on first use and kept with the block, so later changes made in place to Wide don't
        // reach it.
        char* Narrow() {
            if (NarrowText == nullptr && Wide != nullptr) {
                const std::string text = Outside::ToUtf8(std::u16string_view(Wide, SysStringLen(Wide)));
                NarrowText = new char[text.size() + 1];
                std::memcpy(NarrowText, text.c_str(), text.size() + 1);
            }
            return NarrowText;
        }
        BSTR Wide = nullptr;
        char* NarrowText = nullptr;
        std::atomic<long> Count{1};
    };

    void AddRef() noexcept {
        if (m_data != nullptr)
            m_data->Count.fetch_add(1);
    }
    void Release() noexcept {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
        if (m_data != nullptr && m_data->Count.fetch_sub(1) == 1)
            delete m_data;
        m_data = nullptr;
    }
    [[noreturn]] void Fail() {
        Release();
        _com_issue_error(E_OUTOFMEMORY);
    }
    // Orders by UTF-16 unit values, without locale or case folding.
    int Compare(const _bstr_t& other) const noexcept {
        const std::u16string_view a(m_data != nullptr && m_data->Wide != nullptr ? m_data->Wide : u"", length());
        const std::u16string_view b(other.m_data != nullptr && other.m_data->Wide != nullptr ? other.m_data->Wide : u"",
                                    other.length());
        return a.compare(b);
    }

    Data* m_data = nullptr;
};
