/*
 * StgCreateDocfile hands out a root MemoryStorage, whose map holds named elements that are either
 * streams or further storages. A stream's bytes live in a reference-counted StreamBytes, held by
 * the map element and by each MemoryStream opened on it, while the read and write position belongs
 * to the single MemoryStream. A write is therefore visible at once through the other streams on
 * the same bytes, and bytes outlive the removal of their element while a stream still holds them.
 * The reference count of StreamBytes is atomic, but the bytes, positions and maps have no lock, so
 * callers must serialise their use.
 */
#pragma once

// Structured storage: IStorage, and StgCreateDocfile's temporary compound file, which
// is kept in memory here (a storage of named streams and sub-storages).

#include <Outside/Com/ComCounted.h>
#include <Outside/Com/ObjIdl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

// STGM_DIRECT and STGM_READ are zero and can't be tested with a mask. STGM_READWRITE doesn't
// contain the STGM_WRITE bit either, so a test for write access has to look for both bits.
#define STGM_DIRECT 0x00000000L
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L
#define STGM_TRANSACTED 0x00010000L
#define STGM_DELETEONRELEASE 0x04000000L
#define STGTY_STORAGE 1
#define STGC_DEFAULT 0

#define STG_E_FILENOTFOUND ((HRESULT)0x80030002L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050L)
#define STG_E_INVALIDNAME ((HRESULT)0x800300FCL)
#define STG_E_INVALIDFLAG ((HRESULT)0x800300FFL)

// {0000000B-0000-0000-C000-000000000046}
inline constexpr IID IID_IStorage = {0x0000000b, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

typedef const CLSID& REFCLSID;
// A declaration is enough, because EnumElements below hands out nothing but a null pointer of this
// type.
struct IEnumSTATSTG;
typedef LPWSTR* SNB;

// The order of the virtual methods is the binary interface: moving or inserting one breaks callers
// and implementers built against the old order.
struct __attribute__((visibility("default"))) IStorage : IUnknown {
    virtual HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT OpenStream(LPCWSTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) = 0;
    virtual HRESULT OpenStorage(LPCWSTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                IStorage** storage) = 0;
    virtual HRESULT CopyTo(DWORD excludeCount, const IID* exclude, SNB excludeNames, IStorage* target) = 0;
    virtual HRESULT MoveElementTo(LPCWSTR name, IStorage* target, LPCWSTR newName, DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** elements) = 0;
    virtual HRESULT DestroyElement(LPCWSTR name) = 0;
    virtual HRESULT RenameElement(LPCWSTR oldName, LPCWSTR newName) = 0;
    virtual HRESULT SetElementTimes(LPCWSTR name, const FILETIME* created, const FILETIME* accessed,
                                    const FILETIME* modified) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT SetStateBits(DWORD bits, DWORD mask) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;

protected:
    ~IStorage() = default;
};
typedef IStorage* LPSTORAGE;

namespace Outside::Com::impl {

// The bytes of a stream, shared by its clones.
struct StreamBytes {
    // Starts at 1 for the creator. CreateStream passes that reference on to the map element, and
    // each MemoryStream adds its own.
    std::atomic<ULONG> Count{1};
    std::vector<unsigned char> Bytes;
    void Hold() { ++Count; }
    // Deletes the object with the last reference, so it must come from new and the caller may not
    // touch the pointer afterwards.
    void Drop() {
        if (--Count == 0)
            delete this;
    }
};

class MemoryStream final : public Counted<IStream> {
public:
    // Takes a reference of its own, so the caller keeps the one it had.
    explicit MemoryStream(StreamBytes* bytes) : m_bytes(bytes) { m_bytes->Hold(); }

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
        if (buffer == nullptr && bytes > 0)
            return STG_E_INVALIDPOINTER;
        const std::vector<unsigned char>& all = m_bytes->Bytes;
        // The position may lie past the end after a Seek or a SetSize, and the unsigned
        // subtraction would then wrap, so that case is settled first. With 10 bytes, position 8
        // and a request for 4, count is 2.
        const std::size_t count = m_position >= all.size() ? 0 : std::min<std::size_t>(bytes, all.size() - m_position);
        if (count > 0)
            std::memcpy(buffer, all.data() + m_position, count);
        m_position += count;
        if (read != nullptr)
            *read = static_cast<ULONG>(count);
        // A short read, including one at the end, is a success code: loops should check the
        // returned count or S_FALSE, not FAILED.
        return count < bytes ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (buffer == nullptr && bytes > 0)
            return STG_E_INVALIDPOINTER;
        std::vector<unsigned char>& all = m_bytes->Bytes;
        try {
            // Growing comes before copying, so running out of memory leaves bytes and position as
            // they were. A gap left by seeking past the end is filled with zeros: 10 bytes,
            // position 12 and a write of 3 give size 15, with bytes 10 and 11 zero.
            if (m_position + bytes > all.size())
                all.resize(m_position + bytes);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        if (bytes > 0)
            std::memcpy(all.data() + m_position, buffer, bytes);
        m_position += bytes;
        if (written != nullptr)
            *written = bytes;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        // An unknown origin gives -1, which no valid origin can, and is refused below.
        const int64_t base = origin == STREAM_SEEK_SET   ? 0
                             : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_position)
                             : origin == STREAM_SEEK_END ? static_cast<int64_t>(m_bytes->Bytes.size())
                                                         : -1;
        if (base < 0)
            return STG_E_INVALIDFUNCTION;
        const int64_t target = base + move.QuadPart;
        // A target before the start is refused and the position stays. One past the end is
        // accepted without growing the stream: reads there return nothing until a write fills the
        // gap. With 10 bytes, STREAM_SEEK_END and a move of -3 lead to 7.
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<std::size_t>(target);
        if (position != nullptr)
            position->QuadPart = m_position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        try {
            // Growing adds zeros and shrinking cuts the tail for all streams on these bytes.
            // Positions stay where they are, possibly past the new end.
            m_bytes->Bytes.resize(static_cast<std::size_t>(size.QuadPart));
        } catch (const std::exception&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (target == nullptr)
            return STG_E_INVALIDPOINTER;
        const std::vector<unsigned char>& all = m_bytes->Bytes;
        // Clamped to what is left after the position, so a caller can pass a huge count to copy
        // the rest.
        const std::size_t count =
            m_position >= all.size() ? 0 : std::min<std::size_t>(bytes.QuadPart, all.size() - m_position);
        ULONG done = 0;
        // The whole run goes over in one Write at the target's own position. Its result is
        // returned last, so the counts are filled in even when it fails.
        const HRESULT hr = target->Write(all.data() + m_position, static_cast<ULONG>(count), &done);
        m_position += count;
        if (read != nullptr)
            read->QuadPart = count;
        if (written != nullptr)
            written->QuadPart = done;
        return hr;
    }
    // Writes reach the shared bytes immediately, so there is nothing to flush, and Revert can't
    // take anything back.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    // The flags are ignored and no name is filled in: a stream doesn't know the name its element
    // has in the storage.
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes->Bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream** stream) override {
        if (stream == nullptr)
            return STG_E_INVALIDPOINTER;
        // The clone shares the bytes, through a reference taken in the constructor, and starts at
        // the same position. From then on the two positions move independently.
        auto* copy = new (std::nothrow) MemoryStream(m_bytes);
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        copy->m_position = m_position;
        *stream = copy;
        return S_OK;
    }

private:
    // Private, so a stream can't live on the stack or be deleted from outside; it ends through its
    // reference count.
    ~MemoryStream() override { m_bytes->Drop(); }

    StreamBytes* m_bytes;
    // May be larger than the number of bytes; Read, Write and CopyTo allow for that.
    std::size_t m_position = 0;
};

// A storage of named elements in memory. Changes are direct: Commit and Revert have
// nothing to do.
class MemoryStorage final : public Counted<IStorage> {
public:
    explicit MemoryStorage(DWORD mode) : m_mode(mode) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IStorage) {
            *object = static_cast<IStorage*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD, DWORD, IStream** stream) override {
        if (stream == nullptr)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        // Runs before anything is allocated. With STGM_CREATE it has already removed an old
        // element of that name, which doesn't come back if a later step fails.
        const HRESULT hr = MakeRoom(name, mode);
        if (FAILED(hr))
            return hr;
        auto* bytes = new (std::nothrow) StreamBytes();
        if (bytes == nullptr)
            return E_OUTOFMEMORY;
        // The element takes over the starting reference. With the one the new MemoryStream takes,
        // Count is 2 when the call succeeds.
        m_elements[name].Stream = bytes;
        *stream = new (std::nothrow) MemoryStream(bytes);
        return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT OpenStream(LPCWSTR name, void*, DWORD, DWORD, IStream** stream) override {
        if (stream == nullptr || name == nullptr)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        auto it = m_elements.find(name);
        // A name that belongs to a sub-storage is reported as not found too. A successful open
        // gives a new stream at position 0, and the requested mode is ignored.
        if (it == m_elements.end() || it->second.Stream == nullptr)
            return STG_E_FILENOTFOUND;
        *stream = new (std::nothrow) MemoryStream(it->second.Stream);
        return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD, DWORD, IStorage** storage) override {
        if (storage == nullptr)
            return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        const HRESULT hr = MakeRoom(name, mode);
        if (FAILED(hr))
            return hr;
        // The child keeps the mode given here, not the parent's, and that mode decides whether
        // elements can be created in it.
        auto* child = new (std::nothrow) MemoryStorage(mode);
        if (child == nullptr)
            return E_OUTOFMEMORY;
        m_elements[name].Storage = child; // the element's reference
        // A second reference for the caller: releasing the returned pointer leaves the child alive
        // in the map.
        child->AddRef();
        *storage = child;
        return S_OK;
    }
    HRESULT OpenStorage(LPCWSTR name, IStorage*, DWORD, SNB, DWORD, IStorage** storage) override {
        if (storage == nullptr || name == nullptr)
            return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        auto it = m_elements.find(name);
        if (it == m_elements.end() || it->second.Storage == nullptr)
            return STG_E_FILENOTFOUND;
        // Openers share the one child object and the mode it was created with; the mode passed
        // here has no effect.
        it->second.Storage->AddRef();
        *storage = it->second.Storage;
        return S_OK;
    }
    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT MoveElementTo(LPCWSTR, IStorage*, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** elements) override {
        // Cleared even though the call fails, so the caller doesn't release a stale pointer.
        if (elements != nullptr)
            *elements = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DestroyElement(LPCWSTR name) override {
        if (name == nullptr)
            return STG_E_INVALIDPOINTER;
        auto it = m_elements.find(name);
        if (it == m_elements.end())
            return STG_E_FILENOTFOUND;
        // Must come before the erase: Element has no destructor, so erasing alone would leak its
        // reference. Streams or storages the caller still has open keep working.
        it->second.Clear();
        m_elements.erase(it);
        return S_OK;
    }
    HRESULT RenameElement(LPCWSTR oldName, LPCWSTR newName) override {
        if (oldName == nullptr || newName == nullptr)
            return STG_E_INVALIDPOINTER;
        auto it = m_elements.find(oldName);
        if (it == m_elements.end())
            return STG_E_FILENOTFOUND;
        // Renaming an element to its present name ends here as well, since that name is found.
        if (m_elements.count(newName) != 0)
            return STG_E_FILEALREADYEXISTS;
        // The copy carries the reference over to the new name. Calling Clear on the old entry
        // would drop it and leave the new one dangling.
        Element moved = it->second;
        m_elements.erase(it);
        m_elements[newName] = moved;
        return S_OK;
    }
    HRESULT SetElementTimes(LPCWSTR, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
    HRESULT SetClass(REFCLSID clsid) override {
        m_class = clsid;
        return S_OK;
    }
    HRESULT SetStateBits(DWORD bits, DWORD mask) override {
        // Bits outside the mask keep their value. State 0xC with bits 0x3 and mask 0x6 becomes 0x8
        // | 0x2 = 0xA.
        m_stateBits = (m_stateBits & ~mask) | (bits & mask);
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STORAGE;
        stat->grfMode = m_mode;
        stat->clsid = m_class;
        stat->grfStateBits = m_stateBits;
        return S_OK;
    }

    // The number of elements (tests).
    std::size_t ElementCount() const { return m_elements.size(); }

private:
    // Holds one reference to either a stream or a storage, with the other pointer null. Copying it
    // copies plain pointers and takes no reference.
    struct Element {
        StreamBytes* Stream = nullptr;
        MemoryStorage* Storage = nullptr;
        void Clear() {
            if (Stream != nullptr)
                Stream->Drop();
            if (Storage != nullptr)
                Storage->Release();
            // Nulling both pointers makes a second Clear harmless.
            Stream = nullptr;
            Storage = nullptr;
        }
    };

    // Drops the map's references. A child that somebody else still holds survives its parent.
    ~MemoryStorage() override {
        for (auto& [name, element] : m_elements)
            element.Clear();
    }

    // An element of that name is replaced with STGM_CREATE and refused without it.
    HRESULT MakeRoom(LPCWSTR name, DWORD mode) {
        if (name == nullptr)
            return STG_E_INVALIDNAME;
        // Write access is checked before the lookup, so a read-only storage answers the same
        // whether or not the name exists.
        if ((m_mode & (STGM_WRITE | STGM_READWRITE)) == 0)
            return STG_E_ACCESSDENIED;
        auto it = m_elements.find(name);
        if (it == m_elements.end())
            return S_OK;
        if ((mode & STGM_CREATE) == 0)
            return STG_E_FILEALREADYEXISTS;
        // Removes the old element completely, so that m_elements[name] in the caller starts from
        // an empty Element and can't end up with both pointers set.
        it->second.Clear();
        m_elements.erase(it);
        return S_OK;
    }

    DWORD m_mode;
    CLSID m_class{};
    DWORD m_stateBits = 0;
    // Names are compared by exact code units, so "Data" and "data" are two different elements.
    std::map<std::u16string, Element> m_elements;
};

} // namespace Outside::Com::impl

// A new storage. Without a name it is a temporary one, which lives in memory and is gone
// with its last reference; named compound files are not supported.
inline HRESULT StgCreateDocfile(LPCWSTR name, DWORD mode, DWORD reserved, IStorage** storage) {
    if (storage == nullptr)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    if (name != nullptr)
        return STG_E_INVALIDFUNCTION;
    // A storage without write access would stay empty for good, since MakeRoom refuses every
    // creation in it.
    if ((mode & (STGM_WRITE | STGM_READWRITE)) == 0)
        return STG_E_INVALIDFLAG;
    *storage = new (std::nothrow) Outside::Com::impl::MemoryStorage(mode);
    return *storage != nullptr ? S_OK : E_OUTOFMEMORY;
}
