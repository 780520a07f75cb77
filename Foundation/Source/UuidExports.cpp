#include "MultiByteStringImpl.h"
#include "UuidParse.h"

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/random.h>

namespace {

// Fills the buffer from the kernel's random source; false when it is not available.
bool KernelRandomBytes(unsigned char* buffer, std::size_t size) noexcept {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t result = getrandom(buffer + filled, size - filled, 0);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(result);
    }
    return true;
}

// Forks seen by this process: a child never hands out the bytes its parent drew.
std::atomic<unsigned> g_forks{0};

// Kernel bytes drawn a block at a time per thread: one system call per identifier made
// long lists slow.
bool RandomBytes(unsigned char* buffer, std::size_t size) noexcept {
    static const bool registered = pthread_atfork(nullptr, nullptr, [] { ++g_forks; }) == 0;
    struct Block {
        unsigned char bytes[512];
        std::size_t used = sizeof bytes;
        unsigned forks = 0;
    };
    thread_local Block block;
    const unsigned forks = g_forks.load();
    if (!registered || size > sizeof block.bytes)
        return KernelRandomBytes(buffer, size);
    if (block.forks != forks || sizeof block.bytes - block.used < size) {
        if (!KernelRandomBytes(block.bytes, sizeof block.bytes))
            return false;
        block.used = 0;
        block.forks = forks;
    }
    std::memcpy(buffer, block.bytes + block.used, size);
    // Bytes handed out are not kept.
    std::memset(block.bytes + block.used, 0, size);
    block.used += size;
    return true;
}

} // namespace

ZR_EXPORT bool Data_NewUuid(Data::Structures::_UUID* out) {
    if (out == nullptr)
        return false;
    unsigned char bytes[sizeof(Data::Structures::_UUID)];
    if (!RandomBytes(bytes, sizeof bytes))
        return false;
    Data::Structures::_UUID uuid;
    std::memcpy(&uuid, bytes, sizeof uuid);
    // Version 4 (random) in the third group, RFC 4122 variant in the first of the final bytes.
    uuid.Data3 = static_cast<std::uint16_t>((uuid.Data3 & 0x0FFF) | 0x4000);
    uuid.Data4[0] = static_cast<std::uint8_t>((uuid.Data4[0] & 0x3F) | 0x80);
    *out = uuid;
    return true;
}

ZR_EXPORT bool Data_UuidToString(const Data::Structures::_UUID* uuid, Data::Interfaces::IString** out) {
    // An occupied out-parameter is refused like a missing one.
    if (uuid == nullptr || out == nullptr || *out != nullptr)
        return false;
    try {
        const std::string text = Core::StringFormat(
            "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(uuid->Data1),
            static_cast<unsigned>(uuid->Data2), static_cast<unsigned>(uuid->Data3), uuid->Data4[0], uuid->Data4[1],
            uuid->Data4[2], uuid->Data4[3], uuid->Data4[4], uuid->Data4[5], uuid->Data4[6], uuid->Data4[7]);
        if (text.size() != 36)
            return false;
        auto string = Core::MakeObject<Data::impl::MultiByteStringImpl>();
        string->SetUtf8(text.data(), text.size());
        *out = string.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

ZR_EXPORT bool Data_UuidFromString(const char* text, Data::Structures::_UUID* out) {
    if (text == nullptr || out == nullptr)
        return false;
    const std::size_t length = std::strlen(text);
    if (length == 0)
        return false;
    return Data::impl::ParseUuid(std::string_view(text, length), *out);
}

ZR_EXPORT bool Data_UuidFromString1(const char* text, std::size_t length, Data::Structures::_UUID* out) {
    if (text == nullptr || out == nullptr || length == 0)
        return false;
    return Data::impl::ParseUuid(std::string_view(text, length), *out);
}
