#pragma once

#include <Common/PosixFile.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class CLasFile;
class LcmpChunkWriter;

// An LCMP archive open for reading, from a file or from memory, with a read
// position of its own.
class CLcmpArchive {
public:
    explicit CLcmpArchive(const std::string& path);
    explicit CLcmpArchive(std::vector<std::uint8_t> bytes);
    // A reader of source's bytes (which must outlive it) with a position of its own, from
    // position: readers of one archive may read on several threads at once.
    CLcmpArchive(const CLcmpArchive& source, std::uint64_t position);

    bool IsOpen() const noexcept { return m_open; }
    std::uint64_t Size() const noexcept { return m_size; }
    std::uint64_t Tell() const noexcept { return m_position; }
    // Positions past the end are refused with LASException(message).
    void Seek(std::uint64_t position, const char* message);
    // Reads up to n bytes at the position and advances; the count read. Small reads that
    // follow one another are served from bytes read ahead of them.
    std::size_t ReadSome(void* destination, std::size_t n);
    // Reads exactly n bytes or throws LASException(message) without advancing.
    void ReadExact(void* destination, std::size_t n, const char* message);
    void Close() noexcept;

private:
    // Reads n bytes at position without moving; false when they cannot be read.
    bool ReadAt(void* destination, std::size_t n, std::uint64_t position) const;
    // The n bytes at the position from the bytes read ahead, reading the next AheadSize when
    // this read follows the last; false when they are to be read as they are.
    bool ReadAhead(void* destination, std::size_t n);

    static constexpr std::size_t AheadSize = 1 << 16;

    const CLcmpArchive* m_source = nullptr;
    Dalvo::PosixFile m_file;
    std::vector<std::uint8_t> m_bytes;
    bool m_memory = false;
    bool m_open = false;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
    std::vector<std::uint8_t> m_ahead;
    std::uint64_t m_aheadStart = 0;
    std::size_t m_aheadSize = 0;
    std::uint64_t m_lastEnd = std::numeric_limits<std::uint64_t>::max(); // where the last read ended
};

// Decoder of one LCMP member: the byte and integer streams, the four point
// predictors and the rebuilding of the LAS file.
class CLcmpCodec {
public:
    static constexpr std::uint32_t Scale = 10000;
    static constexpr std::size_t ModelSize = 512;
    static constexpr std::size_t FillSize = 256;
    static constexpr std::size_t AlignedHeaderSize = 232;
    static constexpr std::uint32_t ChunkPoints = 1000000;

    CLcmpCodec();
    ~CLcmpCodec();
    CLcmpCodec(const CLcmpCodec&) = delete;
    CLcmpCodec& operator=(const CLcmpCodec&) = delete;

    // Decodes the member at the archive's position into output (named with the
    // output path) and writes the LAS file.
    void DecodeMember(CLcmpArchive* archive, CLasFile* output, std::uint32_t* progress);

    // Streams decoded * 100 / total streams, 0 when there are none.
    int GetProgressPercent() const noexcept;
    double GetCompressionRatio() const noexcept { return m_ratio.load(std::memory_order_relaxed); }
    int GetStreamsDecoded() const noexcept { return m_streamsDecoded.load(std::memory_order_relaxed); }
    int GetTotalStreams() const noexcept { return m_totalStreams.load(std::memory_order_relaxed); }
    void ReleaseBuffers() noexcept;

    // The stream decoders, reading at the archive's position.
    void DecodeByteStream(std::uint8_t* destination, std::size_t n);
    void DecodeIntStream(std::int32_t* destination, std::size_t n);
    void SetArchive(CLcmpArchive* archive) noexcept { m_archive = archive; }
    // Told the progress percent after every stream.
    void SetStreamObserver(std::function<void(int)> observer) { m_streamObserver = std::move(observer); }
    // Told on the thread of each plane decoded ahead, with the plane's index and its stop
    // flag, before every block of its symbols; the decode ends when the flag is set on return.
    using AheadHook = std::function<void(unsigned plane, const std::atomic<bool>& stop)>;
    void SetAheadHook(AheadHook hook) { m_aheadHook = std::move(hook); }
    // Streams and planes decoded ahead that were stopped before their end, as the decoding
    // found them not needed or not where their stream began.
    int GetAheadStopped() const noexcept { return m_aheadStopped.load(std::memory_order_relaxed); }

    // The end search over the fill that holds position q (fill = its bytes,
    // fillStart = its archive position): the start of the next stream, or -1.
    static std::int64_t FindStreamEnd(const std::uint8_t* fill, std::size_t fillSize, std::uint64_t fillStart,
                                      std::uint64_t q) noexcept;
    // The number of chunks of a member of n compressed points and the size of chunk k.
    static std::uint32_t ChunkCount(std::uint32_t n) noexcept;
    static std::uint32_t ChunkSize(std::uint32_t n, std::uint32_t k) noexcept;
    // Streams per chunk of a point format (12, 13, 15 or 16).
    static int StreamsPerChunk(int format) noexcept;
    // The LAS header block (235 bytes) of an aligned member header (232 bytes).
    static std::array<std::uint8_t, 235> ConvertHeader(const std::uint8_t* aligned) noexcept;

    // Predictions for chunk point i >= 1 from the fields of the chunk's points.
    static std::int32_t PredictX(const std::int32_t* x, std::size_t i) noexcept;
    static std::int32_t PredictY(const std::int32_t* x, const std::int32_t* y, std::size_t i) noexcept;
    static std::int32_t PredictZ(const std::int32_t* x, const std::int32_t* y, const std::int32_t* z,
                                 std::size_t i) noexcept;
    // The X prediction applied over a chunk of n points: x holds the stream's differences on
    // entry and the points' values on return.
    static void RestoreX(std::int32_t* x, std::size_t n);
    // The Y and Z predictions applied over a chunk of n points: y and z hold the streams'
    // differences on entry and the points' values on return, as PredictY and PredictZ
    // foresee them point by point, with the look-back kept as an index.
    static void RestoreY(const std::int32_t* x, std::int32_t* y, std::size_t n);
    static void RestoreZ(const std::int32_t* x, const std::int32_t* y, std::int32_t* z, std::size_t n);
    // RestoreY and RestoreZ in two steps: the look-backs, which depend on x (Y) or on x and
    // y (Z) alone, are searched from the making (on a thread of their own for long chunks),
    // so that the search runs ahead while the values' stream is still being decoded; x and y
    // must outlive the object.
    class YRestoring {
    public:
        YRestoring(const std::int32_t* x, std::size_t n);
        ~YRestoring();
        YRestoring(const YRestoring&) = delete;
        YRestoring& operator=(const YRestoring&) = delete;
        void Restore(std::int32_t* y);

    private:
        struct Search;
        const std::int32_t* m_x;
        std::size_t m_n;
        std::unique_ptr<Search> m_search;
    };
    class ZRestoring {
    public:
        ZRestoring(const std::int32_t* x, const std::int32_t* y, std::size_t n);
        ~ZRestoring();
        ZRestoring(const ZRestoring&) = delete;
        ZRestoring& operator=(const ZRestoring&) = delete;
        void Restore(std::int32_t* z);

    private:
        struct Search;
        std::size_t m_n;
        std::unique_ptr<Search> m_search;
    };
    static std::uint16_t PredictIntensity(const std::int32_t* z, const std::uint16_t* intensity,
                                          std::size_t i) noexcept;
    static std::int64_t PredictGpsTime(const std::int64_t* gps, const std::uint8_t* scanDirection,
                                       std::size_t i) noexcept;

private:
    // The bit reader, one per codec.
    struct BitReader {
        // Bytes past a fill, so that bits are taken three bytes at a time.
        std::array<std::uint8_t, FillSize + 4> buffer{};
        std::size_t filled = 0;      // bytes in the buffer
        std::size_t next = 0;        // index of the next byte to take
        int bitsLeft = 0;            // bits left in the current byte
        std::uint64_t fillStart = 0; // archive position of buffer[0]
        std::uint64_t lastByte = 0;  // archive position of the byte that gave the last bit
        std::uint8_t current = 0;
    };

    void ResetBitReader() noexcept;
    // The stop check of a stream or plane decoded ahead, between blocks of symbols: throws
    // when it is no longer wanted.
    void CheckStop();
    // A byte stream's symbols after its model, with its codec (whose bit reader it reads),
    // its destination and its bounds; symbols (null: the symbols are searched) gives each count
    // below top its symbol, and table each symbol's bounds, low | high << 16.
    struct SymbolLane {
        CLcmpCodec* codec;
        std::uint8_t* destination;
        std::size_t n;
        const std::array<std::int64_t, 257>* bound;
        const std::uint32_t* table;
        const std::uint8_t* symbols;
        std::uint32_t top;
    };
    // The symbols of one or two streams, taken in turn: one body, compiled for processors
    // that count leading zeros in one instruction and for every other.
    template <int Kind, std::size_t Lanes>
    static void DecodeSymbols(const SymbolLane* lanes);
    static void DecodeSymbolsPortable(const SymbolLane* lanes, std::size_t count);
    static void DecodeSymbolsCountingZeros(const SymbolLane* lanes, std::size_t count);
    // Decodes count (1 or 2) byte streams of n[i] bytes, each at its codec's archive position,
    // into destinations[i], and leaves each archive after its terminator; a failure of either
    // throws.
    static void DecodeByteStreams(CLcmpCodec* const* codecs, std::uint8_t* const* destinations, const std::size_t* n,
                                  std::size_t count);
    // Reads the next fill of the bit reader (its bits are taken in DecodeByteStream);
    // past the end of the archive it throws.
    void Refill();
    // The first position after a terminator at from or after it, within limit bytes, where
    // prefix bytes (0, or 4 that hold a count from least to most) and a plausible model
    // follow, or -1.
    std::int64_t GuessStreamStart(std::uint64_t from, std::uint64_t limit, std::size_t prefix, std::uint32_t least,
                                  std::uint32_t most) const;
    // The plane sizes of an integer stream's size codes and the number of planes; false
    // for a code of more than 4 magnitude bytes.
    static bool CountPlanes(const std::vector<std::uint8_t>& codes, std::array<std::size_t, 4>& perPlane,
                            unsigned& largest) noexcept;
    // The values after the first from their size codes and planes.
    static void AssembleValues(const std::vector<std::uint8_t>& codes,
                               const std::array<std::vector<std::uint8_t>, 4>& planes,
                               std::int32_t* destination) noexcept;
    // The streams of the member's chunks, decoded ahead on other threads (StreamsAhead) and
    // taken here in archive order, handed to writer.
    void DecodeMemberStreams(int format, LcmpChunkWriter& writer);
    class StreamsAhead;
    void ReadMemberHeader();
    void ReadRawPoints();
    void StreamDone(std::uint32_t points, int bits);
    void UpdateProgress();

    CLcmpArchive* m_archive = nullptr;
    std::uint64_t m_memberStart = 0;
    BitReader m_reader;
    CLasFile* m_output = nullptr;
    std::atomic<int> m_streamsDecoded{0};
    std::atomic<double> m_ratio{0.0};
    std::array<std::uint8_t, 235> m_header{};
    std::atomic<int> m_totalStreams{0};
    std::uint32_t m_chunks = 0;
    std::uint64_t m_uncompressedBits = 0;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    std::uint32_t m_pointCount = 0;
    std::function<void(int)> m_streamObserver;
    // Set on the codec of a plane decoded ahead: the flag that ends it and the plane's index.
    const std::atomic<bool>* m_stop = nullptr;
    unsigned m_plane = 0;
    AheadHook m_aheadHook;
    std::atomic<int> m_aheadStopped{0};
};
