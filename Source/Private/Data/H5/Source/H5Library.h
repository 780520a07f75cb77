#pragma once

#include <hdf5.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace ZR::Data::H5 {

// Every call into libhdf5 runs under this lock: the library keeps global state (its
// identifier tables, the error stack) that a build without thread safety does not guard.
// The lock also switches the calling thread's automatic error printing off.
class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock() = default;
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // In a child process forked under the lock: a new lock for its one thread.
    static void RenewInChild() noexcept;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// One HDF5 identifier, closed with the function that matches its kind.
class Handle {
public:
    Handle() noexcept = default;
    explicit Handle(hid_t id) noexcept : m_id(id) {}
    Handle(Handle&& other) noexcept : m_id(std::exchange(other.m_id, H5I_INVALID_HID)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Close();
            m_id = std::exchange(other.m_id, H5I_INVALID_HID);
        }
        return *this;
    }
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    hid_t Get() const noexcept { return m_id; }
    bool IsValid() const noexcept { return m_id >= 0; }
    void Close() noexcept;

private:
    hid_t m_id = H5I_INVALID_HID;
};

// The newest message of the calling thread's error stack, then clears the stack;
// empty when the stack holds none.
std::string TakeErrorText();
// Throws a runtime error with the text and the library's message.
[[noreturn]] void ThrowError(std::string_view text);

// Link access properties that refuse to follow external links: a file from elsewhere
// must not make us open other files.
hid_t LinkAccess();

} // namespace ZR::Data::H5
