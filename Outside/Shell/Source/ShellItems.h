#pragma once

#include <Outside/Com/ComCounted.h>
#include <Outside/Shell/ShObjIdl.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace Outside::Shell {

// A counted object of one or more interfaces; the count starts at 1.
template <class... Interfaces>
using Counted = Outside::Com::Counted<Interfaces...>;

// A file-system item: an absolute, normalised path.
class ShellItem final : public Counted<IShellItem> {
public:
    explicit ShellItem(std::filesystem::path path) : m_path(std::move(path)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT BindToHandler(IBindCtx*, REFGUID, REFIID, void** object) override;
    HRESULT GetParent(IShellItem** parent) override;
    HRESULT GetDisplayName(SIGDN form, LPWSTR* name) override;
    HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) override;
    HRESULT Compare(IShellItem* other, SICHINTF hint, int* order) override;

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class ShellItemArray final : public Counted<IShellItemArray> {
public:
    explicit ShellItemArray(std::vector<std::filesystem::path> paths) : m_paths(std::move(paths)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT BindToHandler(IBindCtx*, REFGUID, REFIID, void** object) override;
    HRESULT GetPropertyStore(int, REFIID, void** object) override;
    HRESULT GetPropertyDescriptionList(const PROPERTYKEY*, REFIID, void** object) override;
    HRESULT GetAttributes(int flags, SFGAOF mask, SFGAOF* attributes) override;
    HRESULT GetCount(DWORD* count) override;
    HRESULT GetItemAt(DWORD index, IShellItem** item) override;
    HRESULT EnumItems(IEnumShellItems** items) override;

private:
    std::vector<std::filesystem::path> m_paths;
};

// The path of one of our items; empty for items of others.
std::filesystem::path PathOf(IShellItem* item);
// A copy of the text in memory from CoTaskMemAlloc.
LPWSTR DuplicateText(const std::u16string& text);
std::filesystem::path PathFromUtf16(std::u16string_view text);
std::u16string PathToUtf16(const std::filesystem::path& path);

} // namespace Outside::Shell
