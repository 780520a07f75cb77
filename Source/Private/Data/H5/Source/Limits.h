#pragma once

#include <cstddef>
#include <cstdint>

namespace ZR::Data::H5 {

// Bytes of one dataset read into memory.
inline constexpr std::uint64_t MaxDatasetBytes = std::uint64_t{2} << 30;
// Bytes of one attribute value.
inline constexpr std::uint64_t MaxAttributeBytes = std::uint64_t{16} << 20;
// Dimensions of one dataset or attribute.
inline constexpr int MaxRank = 32;
// Components of one path.
inline constexpr std::size_t MaxPathComponents = 256;
// Links of one group, and attributes of one object.
inline constexpr std::uint64_t MaxChildren = std::uint64_t{1} << 20;
// Bytes of one link or attribute name.
inline constexpr std::size_t MaxNameBytes = 64 << 10;
// Objects a file is walked through when it is vetted before use.
inline constexpr std::size_t MaxVettedObjects = 1 << 20;
// Bytes of the damaged objects' paths a vetting walk reports.
inline constexpr std::size_t MaxVetReportBytes = std::size_t{16} << 20;
// Processor time the walk of a file may take: this much and a second for each VetBytesPerSecond of the
// file, enough for a sound file's groups and attributes many times over.
inline constexpr int VetSeconds = 4;
inline constexpr std::uint64_t VetBytesPerSecond = std::uint64_t{256} << 20;
// Memory a reading child may take beyond what it shares with the program (its chunk cache,
// the filters' buffers), held to the machine's share; the data it reads is mapped apart.
inline constexpr std::uint64_t MaxReadMemoryBytes = std::uint64_t{1} << 30;
// Bytes of one chunk before and after its filters, and chunk positions of one dataset.
inline constexpr std::uint64_t MaxChunkBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t MaxChunks = std::uint64_t{1} << 22;
// Processor time the read of a dataset may take: this much and a second for each ReadBytesPerSecond.
inline constexpr int ReadSeconds = 8;
inline constexpr std::uint64_t ReadBytesPerSecond = std::uint64_t{64} << 20;

} // namespace ZR::Data::H5
