#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace Platform::IO {

// A private read-only view of a whole file, unmapped with the object. An empty file has
// an empty view and no mapping. `checkSize` sees the file's size before anything is mapped
// and may throw to refuse it. Failures throw std::system_error naming the file.
// (The IFileMapping objects of CreateFileMapping are the interface for callers outside.)
class MappedFileView {
public:
    explicit MappedFileView(const std::filesystem::path& path,
                            const std::function<void(std::uint64_t size)>& checkSize = {});
    ~MappedFileView();
    MappedFileView(const MappedFileView&) = delete;
    MappedFileView& operator=(const MappedFileView&) = delete;

    const void* Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_size; }
    std::string_view Text() const noexcept { return {static_cast<const char*>(m_data), m_size}; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace Platform::IO
