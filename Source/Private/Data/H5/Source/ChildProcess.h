#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ZR::Data::H5 {

// Bytes mapped before a fork and shared with the child, which writes into them.
class SharedBytes {
public:
    explicit SharedBytes(std::size_t size);
    ~SharedBytes();
    SharedBytes(const SharedBytes&) = delete;
    SharedBytes& operator=(const SharedBytes&) = delete;

    unsigned char* Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_size; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// What a child may take and how long it may run.
struct ChildBounds {
    int Seconds;
    // Memory the child may take beyond what it shares with this process when it starts.
    std::uint64_t MemoryBytes;
    // The name of the limit the seconds come from, for the message that says it was passed.
    const char* SecondsLimit = "ReadSeconds";
};

// Runs the work in a forked child that holds the library alone, quiet and with its memory
// bounded (by the address-space limit, and watched from here), and answers the bytes it
// writes to the descriptor it is given (at most `reportBytes`). Throws "HDF5 file <path> is
// damaged: <what> ..." when the child is ended by a signal or exits with another status, and
// "HDF5 file <path> cannot be read: <what> took more than ..." when it passes a bound of time
// or memory, which a sound file of that size may pass too. The caller holds the library lock.
std::string RunInChild(const std::string& path, const std::string& what, const ChildBounds& bounds,
                       std::size_t reportBytes, const std::function<void(int report)>& work);

// Writes all the bytes to the descriptor, as far as it takes them.
void WriteAll(int descriptor, const std::string& bytes) noexcept;

} // namespace ZR::Data::H5
