#include <Outside/Resources/Internal/ResourceDirectory.h>
#include <Outside/Resources/Resources.h>

#include <cstring>
#include <stdexcept>

namespace Outside::Resources {
namespace {

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

char16_t Upper(char16_t c) {
    // Letters of ASCII and Latin-1, as resource names use them.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 0x20);
    return c;
}

ResourceKey KeyOf(const std::uint8_t* data, std::size_t size, std::uint32_t value, const char* what) {
    ResourceKey key;
    if ((value & 0x80000000u) == 0) {
        if (value == 0 || value > 0xFFFF)
            throw std::runtime_error(std::string("Resource ") + what + " number " + std::to_string(value) +
                                     " is out of range");
        key.Id = static_cast<std::uint16_t>(value);
        return key;
    }
    const std::size_t offset = value & 0x7FFFFFFFu;
    if (offset > size || size - offset < 2)
        throw std::runtime_error(std::string("Resource ") + what + " text lies beyond the end of the resources");
    const std::size_t count = data[offset] | (data[offset + 1] << 8);
    if (count == 0 || (size - offset - 2) / 2 < count)
        throw std::runtime_error(std::string("Resource ") + what + " text lies beyond the end of the resources");
    key.Text.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        key.Text[i] = Upper(static_cast<char16_t>(data[offset + 2 + 2 * i] | (data[offset + 3 + 2 * i] << 8)));
    return key;
}

} // namespace

ResourceKey ResourceKey::FromArgument(LPCWSTR value) {
    ResourceKey key;
    if (IS_INTRESOURCE(value)) {
        key.Id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(value));
        return key;
    }
    std::size_t length = 0;
    while (value[length] != 0)
        ++length;
    if (length > 1 && value[0] == u'#') {
        std::uint32_t number = 0;
        std::size_t i = 1;
        for (; i < length && value[i] >= u'0' && value[i] <= u'9' && number <= 0xFFFF; ++i)
            number = number * 10 + (value[i] - u'0');
        if (i == length && number <= 0xFFFF) {
            key.Id = static_cast<std::uint16_t>(number);
            return key;
        }
    }
    key.Text.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        key.Text[i] = Upper(value[i]);
    return key;
}

ResourceDirectory::ResourceDirectory(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < HeaderSize || std::memcmp(data, NoteName, 4) != 0)
        throw std::runtime_error("The resources have no directory header");
    if (U32(data + 4) != DirectoryVersion)
        throw std::runtime_error("The resource directory has version " + std::to_string(U32(data + 4)) + ", not 1");
    const std::uint32_t count = U32(data + 8);
    if (count > (size - HeaderSize) / EntrySize)
        throw std::runtime_error("The resource directory lists " + std::to_string(count) +
                                 " entries, more than its bytes hold");
    m_entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = data + HeaderSize + i * EntrySize;
        ResourceEntry entry{record, KeyOf(data, size, U32(record), "type"), KeyOf(data, size, U32(record + 4), "name"),
                            nullptr, U32(record + 12)};
        const std::uint32_t offset = U32(record + 8);
        if (offset % 4 != 0)
            throw std::runtime_error("Resource " + std::to_string(i) + " does not start on a multiple of 4 bytes");
        if (offset > size || entry.Size > size - offset)
            throw std::runtime_error("Resource " + std::to_string(i) + " lies beyond the end of the resources");
        entry.Data = data + offset;
        m_entries.push_back(std::move(entry));
    }
}

const ResourceEntry* ResourceDirectory::Find(const ResourceKey& name, const ResourceKey& type) const {
    for (const ResourceEntry& entry : m_entries)
        if (entry.Name == name && entry.Type == type)
            return &entry;
    return nullptr;
}

const ResourceEntry* ResourceDirectory::FromRecord(const void* record) const {
    for (const ResourceEntry& entry : m_entries)
        if (entry.Record == record)
            return &entry;
    return nullptr;
}

bool StringOfBlock(const std::uint8_t* block, std::size_t size, unsigned index, const char16_t*& text,
                   std::size_t& length) {
    std::size_t at = 0;
    for (unsigned i = 0; i <= index && i < 16; ++i) {
        if (at > size || size - at < 2)
            return false;
        const std::size_t count = block[at] | (block[at + 1] << 8);
        if ((size - at - 2) / 2 < count)
            return false;
        if (i == index) {
            text = reinterpret_cast<const char16_t*>(block + at + 2);
            length = count;
            return true;
        }
        at += 2 + 2 * count;
    }
    return false;
}

} // namespace Outside::Resources
