#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class CLasFile;

// The points of an LCMP member's chunks, rebuilt from their decoded streams and written to
// the output in archive order on other threads while the caller decodes further streams.
// A chunk's coordinates and intensities are restored on a thread of their own, each field as
// soon as its stream is in, so that the restoring overlaps the decoding of the later streams
// and the restoring of several chunks overlaps.
class LcmpChunkWriter {
public:
    // One decoded stream: bytes for a byte stream, values for an integer stream.
    struct Stream {
        std::vector<std::uint8_t> bytes;
        std::vector<std::int32_t> values;
    };

    // Chunks of output (its header holding the member's point count) are written with
    // progress, as CLasFile::WritePoints counts it.
    LcmpChunkWriter(CLasFile& output, std::uint32_t pointCount, std::uint32_t* progress);
    // Stops the writing (Close) and waits for it.
    ~LcmpChunkWriter();
    LcmpChunkWriter(const LcmpChunkWriter&) = delete;
    LcmpChunkWriter& operator=(const LcmpChunkWriter&) = delete;

    // The next stream of the member in archive order. False once the writing has failed:
    // the stream is dropped and Finish tells why.
    bool Add(Stream stream);
    // Waits until every chunk handed over is written; rethrows the writing's failure.
    void Finish();
    // After a failure of the decoding: the chunks complete so far are written, then the
    // writing stops. Finish still tells a failure of the writing.
    void Close() noexcept;

    // The restored coordinates and intensities of a chunk.
    struct Restored {
        std::vector<std::int32_t> x, y, z;
        std::vector<std::uint16_t> intensity;
    };

private:
    // A chunk as the writing thread takes it, once its X stream is in: the streams before X,
    // the restoring of its coordinates and intensities, and the streams after the intensity
    // as they come in.
    struct Chunk {
        std::uint32_t points = 0;
        std::vector<Stream> streams;
        std::future<Restored> restored;
        std::vector<std::future<Stream>> tail;
    };
    // What the decoding still hands to the chunk it decodes.
    struct Feeding {
        std::vector<Stream> streams;
        std::size_t received = 0;
        std::promise<std::vector<std::int32_t>> y, z, intensity;
        std::vector<std::promise<Stream>> tail;
    };
    // Chunks decoded and not yet taken by the writing thread.
    static constexpr std::size_t Waiting = 3;

    // The coordinates and intensities of a chunk of n points from the differences of their
    // streams to the predictions, each stream after X taken as it comes in.
    static Restored RestoreInTurn(std::vector<std::int32_t> x, std::future<std::vector<std::int32_t>>& y,
                                  std::future<std::vector<std::int32_t>>& z,
                                  std::future<std::vector<std::int32_t>>& intensity, std::uint32_t n);
    void Write();
    void WriteChunk(Chunk& chunk);

    CLasFile& m_output;
    std::uint32_t m_pointCount;
    std::uint32_t* m_progress;
    int m_format;
    std::size_t m_streamsPerChunk;
    std::uint32_t m_chunkCount;
    std::uint32_t m_nextChunk = 0;
    // The records of a block of points, packed as the file holds them; bytes no stream
    // carries stay zero.
    std::vector<std::uint8_t> m_block;
    // Breaking its promises ends a restoring and a writing that wait for streams that will not come.
    Feeding m_feeding;

    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<Chunk> m_chunks;
    bool m_closed = false;
    bool m_failed = false;
    std::exception_ptr m_failure;
    std::thread m_writing;
};
