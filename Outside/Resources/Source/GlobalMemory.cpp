#include <Outside/Resources/GlobalMemory.h>

#include <Outside/Com/ComCounted.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace {

// A block's bytes; its handle is its address, checked against the live blocks.
struct Block {
    std::vector<std::uint8_t> Bytes;
};

std::mutex g_lock;
std::set<Block*> g_blocks;

Block* Find(HGLOBAL memory) {
    const auto found = g_blocks.find(static_cast<Block*>(memory));
    return found == g_blocks.end() ? nullptr : *found;
}

class HGlobalStream final : public Outside::Com::Counted<IStream> {
public:
    HGlobalStream(HGLOBAL memory, bool owns) : m_memory(memory), m_owns(owns) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (buffer == nullptr && bytes != 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(g_lock);
        Block* block = Find(m_memory);
        if (block == nullptr)
            return E_UNEXPECTED;
        const std::uint64_t size = block->Bytes.size();
        const ULONG count =
            m_position >= size ? 0 : static_cast<ULONG>(std::min<std::uint64_t>(bytes, size - m_position));
        if (count != 0)
            std::memcpy(buffer, block->Bytes.data() + m_position, count);
        m_position += count;
        if (read != nullptr)
            *read = count;
        return count == bytes ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (buffer == nullptr && bytes != 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(g_lock);
        Block* block = Find(m_memory);
        if (block == nullptr)
            return E_UNEXPECTED;
        try {
            if (m_position + bytes > block->Bytes.size())
                block->Bytes.resize(m_position + bytes);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        if (bytes != 0)
            std::memcpy(block->Bytes.data() + m_position, buffer, bytes);
        m_position += bytes;
        if (written != nullptr)
            *written = bytes;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        std::lock_guard lock(g_lock);
        Block* block = Find(m_memory);
        if (block == nullptr)
            return E_UNEXPECTED;
        std::int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<std::int64_t>(m_position);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<std::int64_t>(block->Bytes.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        if (move.QuadPart < -base)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<std::uint64_t>(base + move.QuadPart);
        if (position != nullptr)
            position->QuadPart = m_position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        std::lock_guard lock(g_lock);
        Block* block = Find(m_memory);
        if (block == nullptr)
            return E_UNEXPECTED;
        try {
            block->Bytes.resize(size.QuadPart);
        } catch (const std::exception&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(g_lock);
        Block* block = Find(m_memory);
        if (block == nullptr)
            return E_UNEXPECTED;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = block->Bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~HGlobalStream() override {
        if (m_owns)
            GlobalFree(m_memory);
    }

    HGLOBAL m_memory;
    bool m_owns;
    std::uint64_t m_position = 0;
};

} // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
    try {
        auto block = std::make_unique<Block>();
        block->Bytes.resize(bytes); // zero-initialised whatever the flags
        std::lock_guard lock(g_lock);
        g_blocks.insert(block.get());
        return block.release();
    } catch (const std::exception&) {
        errno = ENOMEM;
        return nullptr;
    }
}

LPVOID GlobalLock(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    Block* block = Find(memory);
    if (block == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return block->Bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    if (Find(memory) == nullptr)
        errno = EINVAL;
    return FALSE; // no lock count is kept: the block is never moved while locked
}

SIZE_T GlobalSize(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    Block* block = Find(memory);
    return block == nullptr ? 0 : block->Bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    std::lock_guard lock(g_lock);
    Block* block = Find(memory);
    if (block == nullptr) {
        errno = EINVAL;
        return memory;
    }
    g_blocks.erase(block);
    delete block;
    return nullptr;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream) {
    if (stream == nullptr)
        return E_INVALIDARG;
    *stream = nullptr;
    if (memory == nullptr) {
        memory = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (memory == nullptr)
            return E_OUTOFMEMORY;
    } else {
        std::lock_guard lock(g_lock);
        if (Find(memory) == nullptr)
            return E_INVALIDARG;
    }
    *stream = new (std::nothrow) HGlobalStream(memory, deleteOnRelease != FALSE);
    return *stream == nullptr ? E_OUTOFMEMORY : S_OK;
}

} // extern "C"
