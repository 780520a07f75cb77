/*
 * Pages the point records of a LAS file through memory in equal chunks, so that a large file can
 * be read, edited or created without holding all of it. The owner asks for a point with GetChunk,
 * which loads the chunk around it and wakes the worker; the worker's Pass then writes changed
 * chunks far from the current one to the output and recycles their buffers. Slots, the current
 * index and the flags are guarded by m_mutexA, while the owner uses a returned chunk without a
 * lock, which is why the worker leaves near chunks alone. FreeQueuedBuffers must run before
 * destruction if the remaining changes are to reach the output.
 */
#include "AsyncChunkManager.h"

#include "narrowing_from_cast.h"

#include <Common/PosixFile.h>
#include <Las/CLASReader.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Corvane::details {

namespace {

using LASPoint::iPointsHolder;
using LASPoint::PointBind;
using LASPoint::PointsHolder;

using LasRecords::Load;

// Limits how much is copied from m_header, so a header that announces a larger size does not cause
// a read past the bytes held.
constexpr std::size_t HeaderBytesHeld = 375;

std::uint16_t HeaderSize(const std::uint8_t* h) { return Load<std::uint16_t>(h + LasRecords::HeaderSize); }
std::uint32_t OffsetToPoints(const std::uint8_t* h) { return Load<std::uint32_t>(h + LasRecords::OffsetToPointData); }
std::uint8_t PointFormat(const std::uint8_t* h) { return h[LasRecords::PointDataFormat]; }
std::uint16_t RecordLength(const std::uint8_t* h) { return Load<std::uint16_t>(h + LasRecords::PointDataRecordLength); }
// Only the 64-bit count is consulted, so it has to be filled in for a file whose own header stores
// just the older 32-bit one.
std::uint64_t PointCount(const std::uint8_t* h) { return Load<std::uint64_t>(h + LasRecords::PointCount64); }

// Throws instead of cutting off high bits: 4294967295 passes, 4294967296 would otherwise become 0.
std::uint32_t Narrow(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw narrowing_from_cast();
    return static_cast<std::uint32_t>(value);
}

} // namespace

async_chunk_manager::async_chunk_manager(const std::uint8_t* header, std::string sourcePath, std::string outputPath)
    : async_chunk_manager(header, std::move(sourcePath), std::move(outputPath), Options{}) {}

// The paths choose the mode: a source alone is read-only, an output alone is write-only, and both
// together read from the source and write to the output. The header pointer is kept, not copied,
// so its bytes must outlive the manager.
async_chunk_manager::async_chunk_manager(const std::uint8_t* header, std::string sourcePath, std::string outputPath,
                                         Options options)
    : m_header(header), m_sourcePath(std::move(sourcePath)), m_outputPath(std::move(outputPath)),
      m_readOnly(!m_sourcePath.empty() && m_outputPath.empty()),
      m_writeOnly(m_sourcePath.empty() && !m_outputPath.empty()) {
    if (m_header == nullptr)
        throw std::runtime_error("Header does not exist");
    m_recordLength = RecordLength(m_header);
    // A record length of 0 would divide by zero; a shorter one than the format's
    // standard record cannot hold its fields.
    if (m_recordLength == 0)
        throw std::runtime_error("Point data record length of 0 in LAS File!");
    // A standard length of 0 skips the comparison; a format outside 0 to 10 is then refused by
    // CreateHolder when the first buffer is made.
    const int standard = LASPoint::RecordLength(PointFormat(m_header));
    if (standard != 0 && m_recordLength < standard)
        throw std::runtime_error("Point data record length shorter than the point format in LAS File!");

    const std::uint64_t count = PointCount(m_header);
    // With a budget of 100 bytes and 20-byte records a chunk has 5 points and 100 bytes; 12 points
    // then need 12 / 5 = 2 full chunks and one more for the remainder. A record longer than the
    // budget still gets a chunk of one point.
    m_pointsPerChunk = std::max<std::uint32_t>(1, options.chunkBudget / m_recordLength);
    m_chunkSize = static_cast<std::uint64_t>(m_pointsPerChunk) * m_recordLength;
    const std::uint32_t chunks = Narrow(count / m_pointsPerChunk + (count % m_pointsPerChunk != 0 ? 1 : 0));

    // The records the header announces must be present in the source.
    if (!m_sourcePath.empty()) {
        Dalvo::PosixFile source(m_sourcePath, O_RDONLY);
        if (!source.IsOpen())
            throw std::runtime_error("ReadChunk - Can not open file " + m_sourcePath);
        const std::int64_t size = source.Size();
        // Computed in 128 bits so that a huge announced count cannot wrap round to a small end and
        // pass the size check.
        const unsigned __int128 end = OffsetToPoints(m_header) + static_cast<unsigned __int128>(count) * m_recordLength;
        if (size < 0 || end > static_cast<unsigned __int128>(size))
            throw std::runtime_error("Point records exceed the size of LAS File " + m_sourcePath);
    }

    m_slots.resize(chunks);
    for (std::uint32_t i = 0; i < chunks; ++i) {
        ChunkSlot& slot = m_slots[i];
        slot.readOnly = m_readOnly;
        slot.pointCount = m_pointsPerChunk;
        // Chunks lie back to back from the first record: with records at 375 and chunks of 100
        // bytes, slots 0, 1 and 2 start at 375, 475 and 575. The output has the same layout, so
        // one position serves both files.
        slot.filePosition = OffsetToPoints(m_header) + static_cast<std::uint64_t>(i) * m_chunkSize;
    }
    // The last slot holds just the remainder, 2 points in the example of 12 points by 5. An exact
    // multiple leaves it full.
    if (chunks > 0 && count % m_pointsPerChunk != 0)
        m_slots.back().pointCount = static_cast<std::uint32_t>(count % m_pointsPerChunk);
    if (HeaderSize(m_header) == OffsetToPoints(m_header))
        m_gapWritten = true;
    // Started last, because the worker uses the slots and sizes set above. Without it, passes
    // happen only through RunWorkerPass.
    if (options.startWorker)
        m_worker = std::thread([this] { WorkerLoop(); });
}

async_chunk_manager::~async_chunk_manager() {
    {
        // The flag is set under the mutex so the worker cannot test it, miss the notification and
        // then sleep for good. A pass already running finishes before the join returns.
        std::lock_guard lock(m_mutexA);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// Tells whether a slot may be taken from the owner. Before the first fetch every slot is far. The
// smaller index is subtracted from the larger because the unsigned difference would wrap: slot 3
// with current 5 gives 2.
bool async_chunk_manager::Far(std::uint32_t slot) const {
    if (m_current == NoChunk)
        return true;
    return (slot > m_current ? slot - m_current : m_current - slot) > KeptDistance;
}

void async_chunk_manager::RethrowWorkerError() {
    if (m_workerError) {
        // Taking the error out clears it, so a failure of the worker is reported once and the next
        // call can go on. The caller holds m_mutexA.
        std::exception_ptr error = std::exchange(m_workerError, nullptr);
        std::rethrow_exception(error);
    }
}

// Returns the chunk holding the point, loading it if needed. Its buffer stays attached while the
// current index is within KeptDistance of it; after fetching a point further away, fetch it again
// before use, since a pass may have released it.
Chunk* async_chunk_manager::GetChunk(std::uint64_t pointIndex) {
    const std::uint32_t index = Narrow(pointIndex / m_pointsPerChunk);
    std::scoped_lock lock(m_mutexA, m_mutexB);
    RethrowWorkerError();
    if (index >= m_slots.size() || pointIndex >= PointCount(m_header))
        throw std::out_of_range("GetChunk - Point index beyond the point count of the LAS File");
    m_current = index;
    ChunkSlot& slot = m_slots[index];
    if (!slot.chunk->holder) {
        // A slot never written in write-only mode has no records anywhere, so it starts from an
        // unread buffer. Otherwise the output is preferred once it has the slot, since it carries
        // the owner's earlier changes.
        const bool read = !(m_writeOnly && !slot.inOutput);
        AcquireBuffer(index, read);
        if (read) {
            try {
                ReadChunk(slot, slot.inOutput ? m_outputPath : m_sourcePath);
            } catch (...) {
                // Detaches the buffer again, or the next fetch would find a holder and return
                // records that were never read.
                ReleaseChunk(index);
                throw;
            }
        }
    }
    // The current index may have moved, so chunks that were near can now be far and due for
    // release.
    m_passPending = true;
    m_wake.notify_one();
    return slot.chunk.get();
}

// Attaches a spare or new buffer to a slot; the records are not read here. Buffers are made for
// m_pointsPerChunk points even for the shorter last slot, so that a spare fits whichever slot
// takes it.
void async_chunk_manager::AcquireBuffer(std::uint32_t index, bool forRead) {
    ChunkSlot& slot = m_slots[index];
    std::unique_ptr<iPointsHolder> holder;
    {
        std::lock_guard lock(m_spareMutex);
        if (!m_spares.empty()) {
            holder = std::move(m_spares.back());
            m_spares.pop_back();
        }
    }
    if (!holder) {
        holder = CreateHolder();
        if (forRead)
            holder->Allocate(m_pointsPerChunk);
        else
            holder->Resize(m_pointsPerChunk);
    }
    Chunk& chunk = *slot.chunk;
    chunk.firstPoint = static_cast<std::uint64_t>(index) * m_pointsPerChunk;
    chunk.pointCount = slot.pointCount;
    chunk.modified = false;
    chunk.holder = std::move(holder);
}

// Drops the records without writing them, so changed chunks must go through WriteChunk first. The
// buffer is kept as a spare up to MaxSpareHolders and freed beyond that.
void async_chunk_manager::ReleaseChunk(std::uint32_t index) {
    Chunk& chunk = *m_slots[index].chunk;
    {
        std::lock_guard lock(m_spareMutex);
        if (chunk.holder && m_spares.size() < MaxSpareHolders) {
            chunk.holder->Clear();
            m_spares.push_back(std::move(chunk.holder));
        }
    }
    chunk.holder.reset();
    chunk.firstPoint = Chunk::NotLoaded;
    chunk.pointCount = 0;
    chunk.modified = false;
}

std::unique_ptr<iPointsHolder> async_chunk_manager::CreateHolder() const {
    if (m_header == nullptr)
        throw std::runtime_error("Header does not exist");
    switch (PointFormat(m_header)) {
    case 0: return std::make_unique<PointsHolder<PointBind<LASPoint::Point0Data>>>();
    case 1: return std::make_unique<PointsHolder<PointBind<LASPoint::Point1Data>>>();
    case 2: return std::make_unique<PointsHolder<PointBind<LASPoint::Point2Data>>>();
    case 3: return std::make_unique<PointsHolder<PointBind<LASPoint::Point3Data>>>();
    case 4: return std::make_unique<PointsHolder<PointBind<LASPoint::Point4Data>>>();
    case 5: return std::make_unique<PointsHolder<PointBind<LASPoint::Point5Data>>>();
    case 6: return std::make_unique<PointsHolder<PointBind<LASPoint::Point6Data>>>();
    case 7: return std::make_unique<PointsHolder<PointBind<LASPoint::Point7Data>>>();
    case 8: return std::make_unique<PointsHolder<PointBind<LASPoint::Point8Data>>>();
    case 9: return std::make_unique<PointsHolder<PointBind<LASPoint::Point9Data>>>();
    case 10: return std::make_unique<PointsHolder<PointBind<LASPoint::Point10Data>>>();
    default: throw std::runtime_error("Unknown point format in LAS File!");
    }
}

// Fills the buffer AcquireBuffer has attached, so that call must come first. The path is the
// caller's choice between source and output.
void async_chunk_manager::ReadChunk(ChunkSlot& slot, const std::string& path) {
    Chunk& chunk = *slot.chunk;
    chunk.modified = false;
    const std::size_t length = static_cast<std::size_t>(chunk.holder->GetRecordLength());
    const std::size_t count = chunk.pointCount;
    // Records with extra bytes: the standard part of each is kept.
    Dalvo::PosixFile file(path, O_RDONLY);
    const bool read = file.IsOpen() && CLASReader::ReadRecords(file, chunk.holder->Bytes(), slot.filePosition,
                                                               m_recordLength, static_cast<std::uint32_t>(count),
                                                               length, static_cast<std::uint32_t>(length));
    if (!read)
        throw std::runtime_error("ReadChunk - Can not read points from " + path);
}

void async_chunk_manager::WriteChunk(ChunkSlot& slot) {
    Chunk& chunk = *slot.chunk;
    const std::size_t length = static_cast<std::size_t>(chunk.holder->GetRecordLength());
    const std::size_t count = chunk.pointCount;
    // Opened without truncation, because the chunks and header already written must survive.
    Dalvo::PosixFile file(m_outputPath, O_RDWR | O_CREAT);
    chunk.modified = false;
    bool written = file.IsOpen();
    if (written && length == m_recordLength) {
        written = file.WriteAt(chunk.holder->Bytes(), count * length, slot.filePosition);
    } else if (written) {
        // The extra bytes of each record come from where the records are now.
        std::vector<std::uint8_t> raw(count * m_recordLength, 0);
        const std::string& from = slot.inOutput ? m_outputPath : m_sourcePath;
        if (!from.empty())
            Dalvo::PosixFile(from, O_RDONLY).ReadAt(raw.data(), raw.size(), slot.filePosition);
        // With 24-byte records in the file and 20 in the buffer, point 2 is copied from byte 40 to
        // byte 48, and bytes 68 to 71 keep the extra data.
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(raw.data() + i * m_recordLength, chunk.holder->Bytes() + i * length, length);
        written = file.WriteAt(raw.data(), raw.size(), slot.filePosition);
    }
    if (!written)
        throw std::runtime_error("WriteChunk - Can not write points to " + m_outputPath);
    // Set only after a successful write, since from here on GetChunk reads this slot from the
    // output.
    slot.inOutput = true;
}

// Copies a slot's records as they are in the source to the output, without
// touching its chunk (which the owner may be using).
void async_chunk_manager::CopyRecordsToOutput(const ChunkSlot& slot) {
    // Without a source the zeros themselves are written, which reserves the place of the records
    // until the owner's chunk is written over them.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(slot.pointCount) * m_recordLength, 0);
    if (!m_sourcePath.empty() &&
        !Dalvo::PosixFile(m_sourcePath, O_RDONLY).ReadAt(raw.data(), raw.size(), slot.filePosition))
        throw std::runtime_error("ReadChunk - Can not read points from " + m_sourcePath);
    Dalvo::PosixFile file(m_outputPath, O_RDWR | O_CREAT);
    if (!file.IsOpen() || !file.WriteAt(raw.data(), raw.size(), slot.filePosition))
        throw std::runtime_error("WriteChunk - Can not write points to " + m_outputPath);
}

void async_chunk_manager::PrepareOutputFile() {
    Dalvo::PosixFile file(m_outputPath, O_RDWR | O_CREAT);
    if (!file.IsOpen())
        throw std::runtime_error("WriteChunk - Can not write points to " + m_outputPath);
    const std::uint16_t headerSize = HeaderSize(m_header);
    if (!m_headerWritten) {
        // Header bytes past the 375 held are written as zeros.
        std::vector<std::uint8_t> bytes(headerSize, 0);
        std::memcpy(bytes.data(), m_header, std::min<std::size_t>(headerSize, HeaderBytesHeld));
        if (!file.WriteAt(bytes.data(), bytes.size(), 0))
            throw std::runtime_error("WriteChunk - Can not write points to " + m_outputPath);
        m_headerWritten = true;
    }
    if (!m_gapWritten) {
        m_gapWritten = true;
        // The space between header and first record is filled with zeros: a 375-byte header with
        // points at 400 gets 25 of them at position 375.
        const std::uint32_t offset = OffsetToPoints(m_header);
        if (offset > headerSize) {
            std::vector<std::uint8_t> zeros(offset - headerSize, 0);
            if (!file.WriteAt(zeros.data(), zeros.size(), headerSize))
                throw std::runtime_error("WriteChunk - Can not write points to " + m_outputPath);
        }
    }
}

// Brings the slots below n into the output in index order. From the owner's thread every loaded
// chunk can be written directly; from a pass, chunks near the current one may be changing at that
// moment and are not touched.
void async_chunk_manager::WriteChunksBefore(std::uint32_t n, bool fromOwner) {
    PrepareOutputFile();
    for (std::uint32_t i = 0; i < n && i < m_slots.size(); ++i) {
        ChunkSlot& slot = m_slots[i];
        if (!fromOwner && !Far(i)) {
            // The owner may be reading or changing this chunk: its records go out as
            // they are in the file, and the chunk itself when it is released.
            if (!slot.inOutput) {
                CopyRecordsToOutput(slot);
                slot.inOutput = true;
            }
            continue;
        }
        // A slot neither loaded nor written is fetched just to be passed on; in write-only mode
        // there is nothing to read and the buffer goes out as it is.
        if (!slot.inOutput && !slot.chunk->holder) {
            AcquireBuffer(i);
            if (!m_writeOnly)
                ReadChunk(slot, m_sourcePath);
        }
        if (slot.chunk->holder) {
            WriteChunk(slot);
            // Near chunks stay loaded after being written, so the owner can go on using them.
            if (Far(i))
                ReleaseChunk(i);
        }
    }
}

// Releases each loaded far chunk. An unchanged one is simply dropped, as it can be read again; for
// a changed one, say slot 4, slots 0 to 3 go to the output first, then 4 itself. The caller holds
// m_mutexA.
void async_chunk_manager::Pass() {
    for (std::uint32_t i = 0; i < m_slots.size(); ++i) {
        ChunkSlot& slot = m_slots[i];
        if (!Far(i) || !slot.chunk->holder)
            continue;
        if (!slot.readOnly && slot.chunk->modified) {
            WriteChunksBefore(i, false);
            WriteChunk(slot);
        }
        ReleaseChunk(i);
    }
}

void async_chunk_manager::WorkerLoop() {
    // The lock is held for the whole pass and given up only while waiting, so the owner's calls
    // that need m_mutexA block until the pass ends.
    std::unique_lock lock(m_mutexA);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_passPending; });
        if (m_stop)
            return;
        m_passPending = false;
        try {
            Pass();
        } catch (...) {
            // Reported to the owner at its next fetch.
            m_workerError = std::current_exception();
        }
        // Signalled after a failed pass too, or WaitForWorker would keep waiting.
        m_passDone.notify_all();
    }
}

// Does a pass on the calling thread. An error goes straight to the caller instead of being stored
// for the next fetch.
void async_chunk_manager::RunWorkerPass() {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    m_passPending = false;
    Pass();
}

void async_chunk_manager::WaitForWorker() {
    std::unique_lock lock(m_mutexA);
    if (!m_worker.joinable())
        return;
    // The flag is cleared at the start of a pass, but the worker holds the mutex until the end, so
    // seeing it clear here means the pass is over. A stored error is not thrown here.
    m_passDone.wait(lock, [this] { return !m_passPending || m_stop; });
}

void async_chunk_manager::FreeQueuedBuffers() {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    RethrowWorkerError();
    if (m_readOnly)
        return;
    // Unlike a pass this covers all slots, changed or not, so the output ends up with every
    // record.
    WriteChunksBefore(static_cast<std::uint32_t>(m_slots.size()), true);
    // The next preparation writes the header again, with whatever bytes m_header holds by then.
    m_headerWritten = false;
    m_gapWritten = false;
}

Chunk* async_chunk_manager::LoadEntireFile() {
    // Declared outside the locked block so that the old table is destroyed after the mutexes are
    // released.
    std::vector<ChunkSlot> oldSlots;
    {
        std::scoped_lock lock(m_mutexA, m_mutexB);
        RethrowWorkerError();
        if (!m_readOnly && !m_writeOnly) {
            bool started = std::any_of(m_slots.begin(), m_slots.end(),
                                       [](const ChunkSlot& s) { return s.inOutput || s.chunk->holder; });
            if (started) {
                PrepareOutputFile();
                for (std::uint32_t i = 0; i < m_slots.size(); ++i) {
                    ChunkSlot& slot = m_slots[i];
                    // Loaded chunks are written too, so no change is lost with the old table.
                    if (slot.inOutput && !slot.chunk->holder)
                        continue;
                    if (!slot.chunk->holder) {
                        AcquireBuffer(i);
                        ReadChunk(slot, m_sourcePath);
                    }
                    WriteChunk(slot);
                    ReleaseChunk(i);
                }
            }
        }
        oldSlots = std::move(m_slots);
        m_slots.clear();
        const std::uint32_t oldPointsPerChunk = m_pointsPerChunk;
        const std::uint64_t oldChunkSize = m_chunkSize;
        const std::uint32_t oldCurrent = m_current;
        {
            std::lock_guard spareLock(m_spareMutex);
            // Spares were made for the old number of points per chunk and would not fit the single
            // large one.
            m_spares.clear();
        }
        try {
            const std::uint64_t count = PointCount(m_header);
            // The whole block must fit in 32 bits. 12 records of 20 bytes give 240 bytes and 12
            // points per chunk, so each valid point index then divides to slot 0; a larger total
            // throws and the old table is put back.
            const std::uint32_t total = Narrow(static_cast<std::uint64_t>(m_recordLength) * count);
            m_chunkSize = total;
            // An empty file keeps one point per chunk, so nothing divides by zero.
            m_pointsPerChunk = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(count));
            m_slots.resize(1);
            m_slots[0].pointCount = static_cast<std::uint32_t>(count);
            m_slots[0].filePosition = OffsetToPoints(m_header);
            AcquireBuffer(0, !m_writeOnly && count > 0);
            m_current = 0;
        } catch (...) {
            m_slots = std::move(oldSlots);
            m_pointsPerChunk = oldPointsPerChunk;
            m_chunkSize = oldChunkSize;
            m_current = oldCurrent;
            throw;
        }
        // The new holder is zero and stays attached: all records are read into it
        // at once (nothing in write-only mode or for an empty file).
        ChunkSlot& slot = m_slots[0];
        if (!m_writeOnly && slot.pointCount > 0) {
            try {
                ReadChunk(slot, m_sourcePath);
            } catch (...) {
                // The one-slot table remains after a failed read, without a buffer, so a later
                // GetChunk tries the read again.
                ReleaseChunk(0);
                throw;
            }
        }
        m_passPending = true;
        m_wake.notify_one();
        return slot.chunk.get();
    }
}

// Locked because LoadEntireFile replaces the table and its sizes; like the getters below that take
// m_mutexA, it can wait for a running pass.
std::uint32_t async_chunk_manager::ChunkCount() const {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    return static_cast<std::uint32_t>(m_slots.size());
}

std::uint32_t async_chunk_manager::PointsPerChunk() const {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    return m_pointsPerChunk;
}

std::uint64_t async_chunk_manager::ChunkSize() const {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    return m_chunkSize;
}

// Needs only the spare mutex, which the other methods take after m_mutexA and never before it.
std::size_t async_chunk_manager::SpareCount() const {
    std::lock_guard lock(m_spareMutex);
    return m_spares.size();
}

bool async_chunk_manager::IsLoaded(std::uint32_t slot) const {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    return slot < m_slots.size() && m_slots[slot].chunk->holder != nullptr;
}

bool async_chunk_manager::IsInOutput(std::uint32_t slot) const {
    std::scoped_lock lock(m_mutexA, m_mutexB);
    return slot < m_slots.size() && m_slots[slot].inOutput;
}

} // namespace Corvane::details
