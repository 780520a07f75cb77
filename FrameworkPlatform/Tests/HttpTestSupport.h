#pragma once

// Helpers of the HTTP tests: a controllable body stream, digests of bodies and the
// error text of a finished task.

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Threading/AsyncTask.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PlatformTests {

// SHA-256 of bytes as lower-case hexadecimal, to compare with what a server stored or hashed.
inline std::string Sha256Hex(const void* data, std::size_t size) {
    Core::Ptr<Data::Interfaces::IHashing> hashing;
    Core::ErrorCode error;
    if (!Data_CreateHashingInstanceSha2(0, hashing.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    Core::Ptr<Data::Interfaces::IArray> digest;
    if (!hashing->Hash(data, size, digest.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    const auto* bytes = static_cast<const unsigned char*>(digest->GetData());
    for (std::uint64_t i = 0; i < digest->GetSize(); ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xf];
    }
    return hex;
}

inline std::string Sha256Hex(const std::string& data) { return Sha256Hex(data.data(), data.size()); }

// Error text of a finished task whose result is an ErrorCode, empty on success.
inline std::string ResultError(const Platform::Threading::AsyncTask& task) {
    task.WaitAlertable(true);
    const Data::Variant result = task.GetResult();
    if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        return std::string(result.ToErrorCode().GetMessage());
    if (task.IsFailed())
        return task.GetErrorMessage().empty() ? "failed" : task.GetErrorMessage();
    return {};
}

// How a TestBodyStream behaves: reads of at most a piece, an unknown length, a length
// that promises more than it holds, a failing read, slow reads.
struct StreamOptions {
    std::size_t Piece = SIZE_MAX;
    bool LengthKnown = true;
    std::uint64_t ExtraLength = 0;     // added to the length it reports
    std::uint64_t FailAt = UINT64_MAX; // a read that reaches this position fails
    int DelayMs = 0;                   // each read takes this long, so an upload waits for it
};

// A request body over bytes in memory.
class TestBodyStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    TestBodyStream(std::string data, StreamOptions options = {}) : m_data(std::move(data)), m_options(options) {}

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override {
        if (m_position + count > m_options.FailAt) {
            Core::StoreError(error, Core::ErrorCodeStandard, "disk gone");
            return 0;
        }
        if (m_options.DelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.DelayMs));
        const std::uint64_t n = std::min<std::uint64_t>({count, m_options.Piece, m_data.size() - m_position});
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode**) override {
        m_position = std::min<std::uint64_t>(position, m_data.size());
        return true;
    }
    std::uint64_t GetLength(Core::IErrorCode** error) override {
        if (!m_options.LengthKnown) {
            Core::StoreError(error, Core::ErrorCodeStandard, "length unknown");
            return 0;
        }
        return m_data.size() + m_options.ExtraLength;
    }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position >= m_data.size(); }

private:
    std::string m_data;
    StreamOptions m_options;
    std::uint64_t m_position = 0;
};

// A header collection that hands out whatever it holds, as a peer's object could.
class RawHeaders final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpHeaders> {
public:
    explicit RawHeaders(std::vector<std::pair<std::string, std::string>> items) : m_items(std::move(items)) {}
    void Add(const char*, const char*) override {}
    const char* Get(const char* name) override {
        for (auto& item : m_items)
            if (item.first == name)
                return item.second.c_str();
        return "";
    }
    const char* GetNameAt(std::uint64_t index) override {
        return index < m_items.size() ? m_items[index].first.c_str() : "";
    }
    std::uint64_t GetCount() override { return m_items.size(); }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

} // namespace PlatformTests
