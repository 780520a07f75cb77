/*
 * Wraps file-system paths as COM items that callers hold by pointer and release themselves.
 * SHCreateItemFromParsingName checks and normalises UTF-16 text, then hands out a ShellItem with
 * the path; an array holds bare paths and makes a new item for each request. The disk is read when
 * an item is created by name and when attributes are asked for, while names, parents and
 * comparisons work on the stored path alone. Names go out in memory from CoTaskMemAlloc, which the
 * caller frees.
 */
#include "ShellItems.h"

#include <Outside/Gdi/Utf16.h>

#include <cstring>
#include <system_error>

namespace Outside::Shell {

namespace {

HRESULT Clear(void** object) {
    if (object != nullptr)
        *object = nullptr;
    return object == nullptr ? E_POINTER : E_NOTIMPL;
}

// Every high surrogate must be followed at once by a low one, and no low one may stand alone: D83D
// DE00 passes, but D800 followed by "x" fails. Empty text passes, so the caller tests for it
// separately.
bool IsWellFormed(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Steps over the low half just checked, which the next turn would otherwise refuse as
            // a lone one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

std::filesystem::path PathFromUtf16(std::u16string_view text) { return std::filesystem::path(Outside::ToUtf8(text)); }

std::u16string PathToUtf16(const std::filesystem::path& path) { return Outside::ToUtf16(path.string()); }

// The extra unit is the terminator, which c_str() guarantees. Gives null when the allocation
// fails, which GetDisplayName turns into E_OUTOFMEMORY.
LPWSTR DuplicateText(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

std::filesystem::path PathOf(IShellItem* item) {
    if (auto* ours = dynamic_cast<ShellItem*>(item))
        return ours->GetPath();
    return {};
}

HRESULT ShellItem::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IShellItem) {
        *object = static_cast<IShellItem*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ShellItem::BindToHandler(IBindCtx*, REFGUID, REFIID, void** object) { return Clear(object); }

HRESULT ShellItem::GetParent(IShellItem** parent) {
    if (parent == nullptr)
        return E_POINTER;
    *parent = nullptr;
    // "/" equals its own root path; "/data" does not and gives "/". S_FALSE still passes
    // SUCCEEDED, so callers must look at the pointer.
    if (m_path == m_path.root_path())
        return S_FALSE; // the root has none
    *parent = new ShellItem(m_path.parent_path());
    return S_OK;
}

HRESULT ShellItem::GetDisplayName(SIGDN form, LPWSTR* name) {
    if (name == nullptr)
        return E_POINTER;
    *name = nullptr;
    std::u16string text;
    switch (form) {
    case SIGDN_FILESYSPATH:
    case SIGDN_DESKTOPABSOLUTEPARSING:
    case SIGDN_DESKTOPABSOLUTEEDITING: text = PathToUtf16(m_path); break;
    case SIGDN_NORMALDISPLAY:
    case SIGDN_PARENTRELATIVEPARSING:
    case SIGDN_PARENTRELATIVEEDITING:
        // The filename of "/" is empty, so the root shows its whole path instead.
        text = PathToUtf16(m_path == m_path.root_path() ? m_path : m_path.filename());
        break;
    default: return E_INVALIDARG;
    }
    *name = DuplicateText(text);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT ShellItem::GetAttributes(SFGAOF mask, SFGAOF* attributes) {
    if (attributes == nullptr)
        return E_POINTER;
    // With an error code the test does not throw; a path gone from the disk just lacks
    // SFGAO_FOLDER. A plain file asked for both bits gives SFGAO_FILESYSTEM and S_FALSE.
    std::error_code error;
    SFGAOF all = SFGAO_FILESYSTEM;
    if (std::filesystem::is_directory(m_path, error))
        all |= SFGAO_FOLDER;
    *attributes = all & mask;
    return *attributes == mask ? S_OK : S_FALSE;
}

HRESULT ShellItem::Compare(IShellItem* other, SICHINTF, int* order) {
    if (other == nullptr || order == nullptr)
        return E_POINTER;
    const std::filesystem::path theirs = PathOf(other);
    *order = m_path.compare(theirs);
    return *order == 0 ? S_OK : S_FALSE;
}

HRESULT ShellItemArray::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IShellItemArray) {
        *object = static_cast<IShellItemArray*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ShellItemArray::BindToHandler(IBindCtx*, REFGUID, REFIID, void** object) { return Clear(object); }
HRESULT ShellItemArray::GetPropertyStore(int, REFIID, void** object) { return Clear(object); }
HRESULT ShellItemArray::GetPropertyDescriptionList(const PROPERTYKEY*, REFIID, void** object) { return Clear(object); }

HRESULT ShellItemArray::GetAttributes(int, SFGAOF mask, SFGAOF* attributes) {
    if (attributes == nullptr)
        return E_POINTER;
    // A bit survives only if each item has it, so a folder and a file asked for both bits share
    // SFGAO_FILESYSTEM. An empty array gives back the whole mask and S_OK.
    SFGAOF common = mask;
    for (const auto& path : m_paths) {
        ShellItem item(path);
        SFGAOF one = 0;
        item.GetAttributes(mask, &one);
        common &= one;
    }
    *attributes = common;
    return common == mask ? S_OK : S_FALSE;
}

HRESULT ShellItemArray::GetCount(DWORD* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = static_cast<DWORD>(m_paths.size());
    return S_OK;
}

HRESULT ShellItemArray::GetItemAt(DWORD index, IShellItem** item) {
    if (item == nullptr)
        return E_POINTER;
    *item = nullptr;
    if (index >= m_paths.size())
        return E_INVALIDARG;
    *item = new ShellItem(m_paths[index]);
    return S_OK;
}

HRESULT ShellItemArray::EnumItems(IEnumShellItems** items) {
    if (items != nullptr)
        *items = nullptr;
    return E_NOTIMPL;
}

} // namespace Outside::Shell

using namespace Outside::Shell;

extern "C" {

HRESULT SHCreateItemFromParsingName(PCWSTR path, IBindCtx*, REFIID riid, void** item) {
    if (item == nullptr)
        return E_POINTER;
    *item = nullptr;
    if (path == nullptr)
        return E_INVALIDARG;
    const std::u16string_view text(path, Outside::Utf16Length(path));
    if (text.empty() || !IsWellFormed(text))
        return E_INVALIDARG;
    const std::filesystem::path parsed = PathFromUtf16(text);
    if (!parsed.is_absolute())
        return E_INVALIDARG;
    std::error_code error;
    if (!std::filesystem::exists(parsed, error))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // "." and ".." go, as the shell's parsing does; links stay as they are.
    std::filesystem::path normal = parsed.lexically_normal();
    // "/x/a/b/../." normalises to "/x/a/", whose filename is empty, so the trailing slash goes to
    // keep a display name. The root has no relative part and stays "/".
    if (normal.has_relative_path() && !normal.has_filename())
        normal = normal.parent_path();
    auto* created = new ShellItem(normal);
    const HRESULT hr = created->QueryInterface(riid, item);
    // The new item counts 1 and a successful QueryInterface makes it 2, so this leaves the
    // caller's one. If the interface is refused, the count drops to 0 and the item is freed.
    created->Release();
    return hr;
}

} // extern "C"
