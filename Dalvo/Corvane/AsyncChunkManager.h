#pragma once

#include "PointsHolder.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Corvane::details {

// The records of one chunk while loaded.
struct Chunk {
    static constexpr std::uint64_t NotLoaded = ~std::uint64_t{0};

    std::unique_ptr<LASPoint::iPointsHolder> holder;
    std::uint64_t firstPoint = NotLoaded;
    std::uint32_t pointCount = 0;
    bool modified = false;
};

// One chunk of the file: where it lies and whether it is in the output file.
struct ChunkSlot {
    bool readOnly = false;
    bool inOutput = false;
    std::uint64_t filePosition = 0;
    std::uint32_t pointCount = 0;
    std::unique_ptr<Chunk> chunk = std::make_unique<Chunk>();
};

// Random access to the point records of a LAS file in chunks of about 30 MiB,
// loaded on demand; a worker thread releases chunks far from the one in use and,
// when there is an output file, first writes them there, front to back.
class async_chunk_manager {
public:
    static constexpr std::uint32_t ChunkBudget = 31457280;
    static constexpr std::size_t MaxSpareHolders = 7;
    static constexpr std::uint32_t KeptDistance = 2;

    struct Options {
        std::uint32_t chunkBudget = ChunkBudget;
        // Without the worker, passes run only through RunWorkerPass (tests).
        bool startWorker = true;
    };

    // header: the normalised 375-byte header, kept by the caller for the manager's life.
    async_chunk_manager(const std::uint8_t* header, std::string sourcePath, std::string outputPath);
    async_chunk_manager(const std::uint8_t* header, std::string sourcePath, std::string outputPath, Options options);
    ~async_chunk_manager();
    async_chunk_manager(const async_chunk_manager&) = delete;
    async_chunk_manager& operator=(const async_chunk_manager&) = delete;

    Chunk* GetChunk(std::uint64_t pointIndex);
    Chunk* LoadEntireFile();
    void FreeQueuedBuffers();

    // What the chunk table holds (each takes the manager's locks).
    std::uint32_t ChunkCount() const;
    std::uint32_t PointsPerChunk() const;
    std::uint64_t ChunkSize() const;
    std::size_t SpareCount() const;
    bool IsLoaded(std::uint32_t slot) const;
    bool IsInOutput(std::uint32_t slot) const;
    // Waits until the worker's pass after the last fetch has run.
    void WaitForWorker();
    // One worker pass on the calling thread.
    void RunWorkerPass();

private:
    // forRead: the caller reads every record next, so a new holder need not be zeroed.
    void AcquireBuffer(std::uint32_t slot, bool forRead = false);
    void ReleaseChunk(std::uint32_t slot);
    std::unique_ptr<LASPoint::iPointsHolder> CreateHolder() const;
    void PrepareOutputFile();
    void WriteChunksBefore(std::uint32_t n, bool fromOwner);
    void WorkerLoop();
    void Pass();
    void ReadChunk(ChunkSlot& slot, const std::string& path);
    void WriteChunk(ChunkSlot& slot);
    void CopyRecordsToOutput(const ChunkSlot& slot);
    void RethrowWorkerError();
    bool Far(std::uint32_t slot) const;

    const std::uint8_t* m_header;
    std::string m_sourcePath;
    std::string m_outputPath;
    bool m_readOnly;
    bool m_writeOnly;
    std::uint16_t m_recordLength = 0;
    std::vector<ChunkSlot> m_slots;
    static constexpr std::uint32_t NoChunk = ~std::uint32_t{0};
    std::uint32_t m_current = NoChunk;
    std::uint32_t m_pointsPerChunk = 0;
    std::uint64_t m_chunkSize = 0;

    std::vector<std::unique_ptr<LASPoint::iPointsHolder>> m_spares;
    mutable std::mutex m_spareMutex;

    // A guards the chunk table, the current index and the worker's pass; B is taken
    // with A by every fetch.
    mutable std::mutex m_mutexA;
    mutable std::mutex m_mutexB;
    std::condition_variable m_wake;
    std::condition_variable m_passDone;
    bool m_passPending = false;
    bool m_stop = false;
    std::exception_ptr m_workerError;
    bool m_headerWritten = false;
    bool m_gapWritten = false;
    std::thread m_worker;
};

} // namespace Corvane::details
