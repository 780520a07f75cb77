#pragma once

// The compiled resources of one module, as the resource compiler writes them
// (little-endian):
//   "ZRRS", u32 version 1, u32 entry count,
//   entries of 16 bytes: u32 type, u32 name, u32 data offset, u32 data size;
//   a type or name with bit 31 set is a text at offset (value & 0x7FFFFFFF): u16 unit
//   count and that many UTF-16 units; otherwise it is a number from 1 to 65535.
// Offsets count from the first byte of the directory; data starts on a multiple of 4. A module carries the directory
// as the descriptor of an ELF note named "ZRRS" of type 1.

#include <Outside/WinDef.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Outside::Resources {

inline constexpr char NoteName[] = "ZRRS";
inline constexpr std::uint32_t NoteType = 1;
inline constexpr std::uint32_t DirectoryVersion = 1;
inline constexpr std::size_t HeaderSize = 12;
inline constexpr std::size_t EntrySize = 16;

// A resource type or name: a number, or a text (upper case, for comparison).
struct ResourceKey {
    std::uint16_t Id = 0;
    std::u16string Text;

    // From a name or type argument: a number (MAKEINTRESOURCEW), "#<decimal>", or a text.
    static ResourceKey FromArgument(LPCWSTR value);
    bool operator==(const ResourceKey& other) const = default;
};

struct ResourceEntry {
    const std::uint8_t* Record; // the entry's 16 bytes: the HRSRC
    ResourceKey Type;
    ResourceKey Name;
    const std::uint8_t* Data;
    std::uint32_t Size;
};

class ResourceDirectory {
public:
    // Reads and checks the whole directory: every entry, text and data range lies
    // within the bytes given. Throws std::runtime_error with the fault otherwise.
    ResourceDirectory(const std::uint8_t* data, std::size_t size);

    const ResourceEntry* Find(const ResourceKey& name, const ResourceKey& type) const;
    // The entry whose record is at `record`; null for any other address.
    const ResourceEntry* FromRecord(const void* record) const;
    const std::vector<ResourceEntry>& Entries() const { return m_entries; }

private:
    std::vector<ResourceEntry> m_entries;
};

// A string of a string table block (16 counted strings): its units and count, or
// false when the block is too short for it.
bool StringOfBlock(const std::uint8_t* block, std::size_t size, unsigned index, const char16_t*& text,
                   std::size_t& length);

// Whether the bytes hold a whole version block: its first word, the block's own length, is at
// least a node header and no more than the bytes (VerQueryValueW trusts that word).
bool IsWholeVersionBlock(const std::uint8_t* block, std::size_t size);

} // namespace Outside::Resources
