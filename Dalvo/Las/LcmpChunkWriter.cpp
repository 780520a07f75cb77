/*
 * Turns decoded difference streams back into LAS point records, with the caller, one writing
 * thread and one restoring task per chunk working side by side. Add sorts streams by their
 * position in the chunk; the X stream starts RestoreInTurn and queues the chunk, and later streams
 * reach it through promises. Write takes chunks from the queue in order and WriteChunk packs their
 * records into blocks for the output. The queue and the closed and failed flags are guarded by
 * m_mutex, while m_feeding belongs to the calling thread. Dropping m_feeding breaks its open
 * promises, which is how waiting threads are released.
 */
#include "LcmpChunkWriter.h"

#include "CLasFile.h"
#include "CLcmpCodec.h"
#include "LASException.h"
#include "LASPoint.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

using LasRecords::Store;

// The sum is formed unsigned because signed overflow is undefined, while unsigned overflow wraps.
std::int64_t Add64(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The streams of a chunk in archive order.
enum StreamIndex : std::size_t {
    // The values are positions within a chunk. Add compares against them, so their order decides
    // which thread handles a stream.
    UserStream,
    ScanDirectionStream,
    AngleStream,
    ReturnStream,
    SourceStream,
    ReturnsStream,
    EdgeStream,
    ClassStream,
    XStream,
    YStream,
    ZStream,
    IntensityStream
};

// values[i] = differences[i] + predict(i) in T's width, the first point without a
// prediction; predict(i) sees the values before i, and values may be differences.
template <class T, class Predict>
void AddPredictions(T* values, const std::int32_t* differences, std::uint32_t n, Predict predict) {
    for (std::uint32_t i = 0; i < n; ++i) {
        // The difference is read before values[i] is written, which is what lets both pointers
        // name the same array.
        std::uint32_t value = static_cast<std::uint32_t>(differences[i]);
        if (i > 0)
            value += static_cast<std::uint32_t>(predict(i));
        values[i] = static_cast<T>(value);
    }
}

} // namespace

// A chunk has 12 streams, plus 2 for GPS time in formats 1 and 3 and 3 for colours in formats 2
// and 3, so format 3 has 17. The thread starts in the body, when the members Write uses have been
// initialised.
LcmpChunkWriter::LcmpChunkWriter(CLasFile& output, std::uint32_t pointCount, std::uint32_t* progress)
    : m_output(output), m_pointCount(pointCount), m_progress(progress), m_format(output.GetPointFormat()),
      m_streamsPerChunk(std::size_t{IntensityStream + 1} + (m_format == 1 || m_format == 3 ? 2 : 0) +
                        (m_format == 2 || m_format == 3 ? 3 : 0)),
      m_chunkCount(CLcmpCodec::ChunkCount(pointCount)) {
    m_writing = std::thread([this] { Write(); });
}

LcmpChunkWriter::~LcmpChunkWriter() {
    // Close must come before the join, or Write could wait forever for another chunk.
    Close();
    if (m_writing.joinable())
        m_writing.join();
    // Destroying a future from std::async waits for its task. Close has already broken the open
    // promises, so a restoring that still lacks a stream ends with an exception instead of
    // blocking here.
    m_chunks.clear();
}

bool LcmpChunkWriter::Add(Stream stream) {
    Feeding& f = m_feeding;
    // The index is counted from 0 within the current chunk; received goes back to 0 when m_feeding
    // is replaced.
    const std::size_t index = f.received++;
    if (index < XStream) {
        f.streams.push_back(std::move(stream));
    } else if (index == XStream) {
        // The chunk goes to the writing thread now: it sets the fields of the streams before
        // X while the later streams are decoded.
        Chunk chunk;
        chunk.points = CLcmpCodec::ChunkSize(m_pointCount, m_nextChunk++);
        chunk.streams = std::move(f.streams);
        // launch::async gives the restoring its own thread at once; a deferred task would not
        // start until WriteChunk asks for the result. The futures are moved into the task, while
        // their promises stay in m_feeding for the next calls.
        chunk.restored =
            std::async(std::launch::async, [x = std::move(stream.values), y = f.y.get_future(), z = f.z.get_future(),
                                            intensity = f.intensity.get_future(), n = chunk.points]() mutable {
                return RestoreInTurn(std::move(x), y, z, intensity, n);
            });
        f.tail.resize(m_streamsPerChunk - (IntensityStream + 1));
        for (std::promise<Stream>& later : f.tail)
            chunk.tail.push_back(later.get_future());
        std::unique_lock lock(m_mutex);
        // This holds the decoding back: with three chunks waiting, the caller sleeps until Write
        // takes one or the writing is closed.
        m_room.wait(lock, [&] { return m_chunks.size() < Waiting || m_closed; });
        if (m_closed) {
            lock.unlock();
            // The promises must break before the local chunk is destroyed on return, because its
            // future waits for the restoring task, which would otherwise wait for a Y stream that
            // never comes.
            m_feeding = {};
            return false;
        }
        m_chunks.push_back(std::move(chunk));
        m_ready.notify_one();
    } else if (index == YStream) {
        f.y.set_value(std::move(stream.values));
    } else if (index == ZStream) {
        f.z.set_value(std::move(stream.values));
    } else if (index == IntensityStream) {
        f.intensity.set_value(std::move(stream.values));
    } else {
        f.tail[index - (IntensityStream + 1)].set_value(std::move(stream));
    }
    // The values already set live on in the futures' shared states, so the promises can be
    // replaced by fresh ones for the next chunk.
    if (f.received == m_streamsPerChunk)
        m_feeding = {};
    std::lock_guard lock(m_mutex);
    return !m_failed;
}

// Returns once m_chunkCount chunks are written, the writing has failed or Close has ended it, so a
// member cut short needs Close first. Dropping m_feeding releases a writer waiting on a half-fed
// chunk.
void LcmpChunkWriter::Finish() {
    m_feeding = {};
    if (m_writing.joinable())
        m_writing.join();
    // Read without the lock: the writing thread has been joined and can no longer change it.
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void LcmpChunkWriter::Close() noexcept {
    {
        std::lock_guard lock(m_mutex);
        // The flag is set before the promises break, because Write looks at it on a future_error
        // to tell a requested stop from a failure.
        m_closed = true;
        m_ready.notify_all();
        m_room.notify_all();
    }
    m_feeding = {};
}

void LcmpChunkWriter::Write() {
    try {
        std::uint8_t* header = m_output.GetHeader();
        for (std::uint32_t k = 0; k < m_chunkCount; ++k) {
            const std::uint32_t size = CLcmpCodec::ChunkSize(m_pointCount, k);
            // The header's point count now holds this chunk's size, not the member's total, which
            // stays in m_pointCount.
            Store<std::uint32_t>(header + CLasFile::NumberOfPointRecords, size);
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_chunks.empty() || m_closed; });
                // An empty queue here means closed. Chunks still queued at Close are taken first,
                // so they are written before the thread ends.
                if (m_chunks.empty())
                    return;
                // The chunk is moved out under the lock and written without it, so Add can queue
                // further chunks meanwhile.
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
                m_room.notify_one();
            }
            try {
                WriteChunk(chunk);
            } catch (const std::future_error&) {
                // The decoding stopped before the chunk's last stream: it is not written.
                std::lock_guard lock(m_mutex);
                // WriteChunk collects its futures before it writes the first record, so a chunk
                // that ends here has put no records in the output.
                if (m_closed)
                    return;
                throw;
            }
        }
    } catch (...) {
        // An exception leaving the thread would terminate the program, so it is kept for Finish.
        // Setting m_closed also wakes an Add that waits for room.
        std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
        m_failed = true;
        m_closed = true;
        m_ready.notify_all();
        m_room.notify_all();
    }
}

// Works in the order of dependence: Y is restored from X, Z from X and Y, the intensity from Z. A
// get on a broken promise throws future_error, which travels through chunk.restored to WriteChunk.
LcmpChunkWriter::Restored LcmpChunkWriter::RestoreInTurn(std::vector<std::int32_t> x,
                                                         std::future<std::vector<std::int32_t>>& y,
                                                         std::future<std::vector<std::int32_t>>& z,
                                                         std::future<std::vector<std::int32_t>>& intensity,
                                                         std::uint32_t n) {
    CLcmpCodec::RestoreX(x.data(), n);
    // The look-backs of Y and Z are searched while their streams are still decoded.
    CLcmpCodec::YRestoring yRestoring(x.data(), n);
    std::vector<std::int32_t> restoredY = y.get();
    yRestoring.Restore(restoredY.data());
    CLcmpCodec::ZRestoring zRestoring(x.data(), restoredY.data(), n);
    std::vector<std::int32_t> restoredZ = z.get();
    zRestoring.Restore(restoredZ.data());
    const std::vector<std::int32_t> differences = intensity.get();
    Restored restored{std::move(x), std::move(restoredY), std::move(restoredZ), std::vector<std::uint16_t>(n)};
    // The pointers are taken after the moves, from the vectors that restored now owns.
    const std::int32_t* zs = restored.z.data();
    std::uint16_t* values = restored.intensity.data();
    AddPredictions(values, differences.data(), n,
                   [&](std::uint32_t i) { return CLcmpCodec::PredictIntensity(zs, values, i); });
    return restored;
}

namespace {

// A chunk's fields as its points store them: the byte and 16-bit fields after their
// differences are added, each masked to its field, and the GPS times restored.
struct ChunkFields {
    const std::vector<LcmpChunkWriter::Stream>& streams;
    const LcmpChunkWriter::Restored& restored;
    const std::vector<std::int64_t>& gps;
    const std::vector<LcmpChunkWriter::Stream>& tail;
    // Index of red in tail, with green and blue behind it: 0 in format 2, and 2 in format 3, where
    // the two GPS streams come first.
    std::size_t colours;
};

// Byte fields: stored values or differences to the previous point's stored field, kept in
// the field's bits (mask).
void StoreBytes(std::vector<std::uint8_t>& bytes, std::uint32_t n, unsigned mask, bool difference) {
    std::uint8_t previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t value = bytes[i];
        // With mask 0x07, a previous 6 and a difference of 3 give 9, stored as 1.
        if (difference && i > 0)
            value = static_cast<std::uint8_t>(previous + value);
        previous = bytes[i] = static_cast<std::uint8_t>(value & mask);
    }
}

// 16-bit fields stored as differences to the previous point.
void StoreWords(std::vector<std::int32_t>& values, std::uint32_t n) {
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t value = static_cast<std::uint32_t>(values[i]);
        if (i > 0)
            value += previous;
        // Sums wrap at 16 bits: 65535 followed by a difference of 2 gives 1, and 10 followed by -3
        // gives 7.
        previous = value & 0xFFFF;
        values[i] = static_cast<std::int32_t>(previous);
    }
}

// Records [from, to) of the chunk in the layout of Format, packed at out; the bytes no
// stream carries are left as they are.
template <int Format>
void PackRecords(const ChunkFields& f, std::uint32_t from, std::uint32_t to, std::size_t recordLength,
                 std::uint8_t* out) {
    using F = LasRecords::Fields<Format>;
    const std::vector<LcmpChunkWriter::Stream>& s = f.streams;
    const LcmpChunkWriter::Restored& r = f.restored;
    // out moves by the file's record length, so bytes beyond the format's own fields are stepped
    // over.
    for (std::uint32_t i = from; i < to; ++i, out += recordLength) {
        F::SetX(out, r.x[i]);
        F::SetY(out, r.y[i]);
        F::SetZ(out, r.z[i]);
        F::SetIntensity(out, r.intensity[i]);
        F::SetReturnNumber(out, s[ReturnStream].bytes[i]);
        F::SetNumberOfReturns(out, s[ReturnsStream].bytes[i]);
        F::SetScanDirectionFlag(out, s[ScanDirectionStream].bytes[i]);
        F::SetEdgeOfFlightLine(out, s[EdgeStream].bytes[i]);
        F::SetClassificationByte(out, s[ClassStream].bytes[i]);
        F::SetScanAngleRank(out, static_cast<std::int8_t>(s[AngleStream].bytes[i]));
        F::SetUserData(out, s[UserStream].bytes[i]);
        F::SetPointSourceId(out, static_cast<std::uint16_t>(s[SourceStream].values[i]));
        // Decided at compile time, as gps is empty in the other formats and must not be indexed
        // there.
        if constexpr (Format == 1 || Format == 3)
            F::SetGpsTimeBits(out, f.gps[i]);
        if constexpr (Format == 2 || Format == 3) {
            F::SetRed(out, static_cast<std::uint16_t>(f.tail[f.colours].values[i]));
            F::SetGreen(out, static_cast<std::uint16_t>(f.tail[f.colours + 1].values[i]));
            F::SetBlue(out, static_cast<std::uint16_t>(f.tail[f.colours + 2].values[i]));
        }
    }
}

// The records of one block of points: about a megabyte.
constexpr std::size_t BlockBytes = std::size_t{1} << 20;

} // namespace

void LcmpChunkWriter::WriteChunk(Chunk& chunk) {
    const std::uint32_t n = chunk.points;
    std::vector<Stream>& streams = chunk.streams;
    // The masks are those of the fields of point formats 0 to 5.
    StoreBytes(streams[UserStream].bytes, n, 0xFF, false);
    // These flags must be final before the GPS times are restored below, where they go into the
    // prediction.
    StoreBytes(streams[ScanDirectionStream].bytes, n, 0x01, true);
    StoreBytes(streams[AngleStream].bytes, n, 0xFF, true);
    StoreBytes(streams[ReturnStream].bytes, n, 0x07, false);
    StoreWords(streams[SourceStream].values, n);
    // Waits until the chunk's intensity stream has arrived and been restored.
    const Restored restored = chunk.restored.get();
    StoreBytes(streams[ReturnsStream].bytes, n, 0x07, true);
    StoreBytes(streams[EdgeStream].bytes, n, 0x01, false);
    StoreBytes(streams[ClassStream].bytes, n, 0xFF, true);

    // The streams after the intensity, in order: GPS time's words, then the colours.
    std::vector<Stream> tail;
    for (std::future<Stream>& later : chunk.tail)
        tail.push_back(later.get());
    std::vector<std::int64_t> gps;
    std::size_t colours = 0;
    if (m_format == 1 || m_format == 3) {
        const std::vector<std::int32_t>& high = tail[0].values;
        const std::vector<std::int32_t>& low = tail[1].values;
        const std::uint8_t* flags = streams[ScanDirectionStream].bytes.data();
        gps.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // The low word is made unsigned before widening, or its sign would fill the high half:
            // high 1 and low -1 give 0x1FFFFFFFF.
            const std::int64_t value =
                static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high[i])) << 32) |
                                          static_cast<std::uint32_t>(low[i]));
            gps[i] = i == 0 ? value : Add64(CLcmpCodec::PredictGpsTime(gps.data(), flags, i), value);
        }
        colours = 2;
    }
    if (m_format == 2 || m_format == 3)
        for (std::size_t c = colours; c < colours + 3; ++c)
            StoreWords(tail[c].values, n);

    // The records go out a block at a time, the progress counted as CLasFile::WritePoints
    // counts it: from 0 for each chunk, one on every index that is a multiple of n / 100.
    const std::size_t recordLength = m_output.GetRecordLength();
    // At 20 bytes a record this gives 52428 points; the minimum of 1 keeps the loop below
    // advancing.
    const std::uint32_t perBlock = static_cast<std::uint32_t>(std::max<std::size_t>(1, BlockBytes / recordLength));
    try {
        // The block is zeroed only when allocated and then reused for later chunks, since the same
        // fields are overwritten in each record.
        if (m_block.size() < std::size_t{perBlock} * recordLength)
            m_block.assign(std::size_t{perBlock} * recordLength, 0);
    } catch (const std::bad_alloc&) {
        throw LASException("CLasFile::CreatePoints - bad allocation");
    }
    const ChunkFields fields{streams, restored, gps, tail, colours};
    const std::uint32_t step = n / 100;
    if (m_progress != nullptr)
        *m_progress = 0;
    for (std::uint32_t from = 0; from < n; from += perBlock) {
        const std::uint32_t to = from + std::min(perBlock, n - from);
        switch (m_format) {
        case 0: PackRecords<0>(fields, from, to, recordLength, m_block.data()); break;
        case 1: PackRecords<1>(fields, from, to, recordLength, m_block.data()); break;
        case 2: PackRecords<2>(fields, from, to, recordLength, m_block.data()); break;
        case 3: PackRecords<3>(fields, from, to, recordLength, m_block.data()); break;
        case 4: PackRecords<4>(fields, from, to, recordLength, m_block.data()); break;
        default: PackRecords<5>(fields, from, to, recordLength, m_block.data()); break;
        }
        m_output.WriteRecords(m_block.data(), to - from);
        // Counts the multiples of step in [from, to) by subtracting two rounded-up quotients. For
        // n = 100000 step is 1000, and blocks of 52428 points add 53 and then 47. Below 100 points
        // step is 0 and only index 0 counts.
        if (m_progress != nullptr)
            *m_progress += step == 0 ? (from == 0 ? 1 : 0) : (to + step - 1) / step - (from + step - 1) / step;
    }
}
