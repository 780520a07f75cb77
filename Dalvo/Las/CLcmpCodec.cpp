#include "CLcmpCodec.h"

#include "CLasFile.h"
#include "LASException.h"
#include "LASPoint.h"
#include "LcmpArithmetic.h"
#include "LcmpChunkWriter.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const char* const StreamNotFound = "Unable to find stream";
const char* const PastEnd = "CLcmpCodec::ReadBit - read past the end of the archive";
const char* const DamagedStream = "CLcmpCodec::DecodeByteStream - damaged stream";
const char* const DamagedIntStream = "CLcmpCodec::DecodeIntStream - damaged stream";

// Thrown out of the symbol loop of a plane decoded ahead once it is no longer wanted.
struct AheadStopped {};
// Symbols between two stop checks of a plane decoded ahead.
constexpr std::size_t StopBlock = 4096;

using LasRecords::Load;
using LasRecords::Store;
using namespace LcmpArithmetic;

// Uncompressed bits of the streams of a chunk, in stream order.
enum Bits : int {
    UserBits = 8,
    FlagBits = 1,
    AngleBits = 8,
    ReturnBits = 3,
    SourceBits = 16,
    ClassBits = 8,
    CoordinateBits = 32,
    IntensityBits = 16,
    GpsBits = 64,
    ColorBits = 16
};

} // namespace

// ---- archive ------------------------------------------------------------------

CLcmpArchive::CLcmpArchive(const std::string& path) : m_file(path, O_RDONLY | O_NOFOLLOW) {
    m_open = m_file.IsOpen();
    if (m_open) {
        std::int64_t size = m_file.Size();
        m_open = size >= 0;
        m_size = m_open ? static_cast<std::uint64_t>(size) : 0;
    }
}

CLcmpArchive::CLcmpArchive(std::vector<std::uint8_t> bytes)
    : m_bytes(std::move(bytes)), m_memory(true), m_open(true), m_size(m_bytes.size()) {}

CLcmpArchive::CLcmpArchive(const CLcmpArchive& source, std::uint64_t position)
    : m_source(source.m_source != nullptr ? source.m_source : &source), m_open(source.m_open), m_size(source.m_size),
      m_position(std::min(position, source.m_size)) {}

bool CLcmpArchive::ReadAt(void* destination, std::size_t n, std::uint64_t position) const {
    if (n == 0)
        return true;
    if (m_source != nullptr)
        return m_source->ReadAt(destination, n, position);
    if (m_memory) {
        std::memcpy(destination, m_bytes.data() + position, n);
        return true;
    }
    return m_file.ReadAt(destination, n, position);
}

void CLcmpArchive::Seek(std::uint64_t position, const char* message) {
    if (!m_open || position > m_size)
        throw LASException(message);
    m_position = position;
}

bool CLcmpArchive::ReadAhead(void* destination, std::size_t n) {
    const CLcmpArchive& owner = m_source != nullptr ? *m_source : *this;
    if (owner.m_memory)
        return false;
    if (m_position >= m_aheadStart && n <= m_aheadSize && m_position - m_aheadStart <= m_aheadSize - n) {
        std::memcpy(destination, m_ahead.data() + (m_position - m_aheadStart), n);
        return true;
    }
    // A first read, or one elsewhere, is read as it is: a reader that looks at a few bytes
    // reads no more.
    if (m_position != m_lastEnd || n >= AheadSize)
        return false;
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(AheadSize, m_size - m_position));
    m_ahead.resize(AheadSize);
    m_aheadSize = 0;
    if (!ReadAt(m_ahead.data(), size, m_position))
        return false;
    m_aheadStart = m_position;
    m_aheadSize = size;
    std::memcpy(destination, m_ahead.data(), n);
    return true;
}

std::size_t CLcmpArchive::ReadSome(void* destination, std::size_t n) {
    if (!m_open || m_position >= m_size)
        return 0;
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - m_position));
    if (!ReadAhead(destination, count) && !ReadAt(destination, count, m_position))
        return 0;
    m_position += count;
    m_lastEnd = m_position;
    return count;
}

void CLcmpArchive::ReadExact(void* destination, std::size_t n, const char* message) {
    if (!m_open || n > m_size - std::min(m_position, m_size))
        throw LASException(message);
    if (ReadSome(destination, n) != n)
        throw LASException(message);
}

void CLcmpArchive::Close() noexcept {
    m_source = nullptr;
    m_file.Close();
    m_bytes.clear();
    m_open = false;
    m_size = 0;
    m_position = 0;
    m_ahead.clear();
    m_aheadSize = 0;
    m_lastEnd = std::numeric_limits<std::uint64_t>::max();
}

// ---- codec state --------------------------------------------------------------

CLcmpCodec::CLcmpCodec() = default;
CLcmpCodec::~CLcmpCodec() = default;

int CLcmpCodec::GetProgressPercent() const noexcept {
    int total = m_totalStreams.load(std::memory_order_relaxed);
    if (total == 0)
        return 0;
    return static_cast<int>(static_cast<std::int64_t>(m_streamsDecoded.load(std::memory_order_relaxed)) * 100 / total);
}

void CLcmpCodec::ReleaseBuffers() noexcept {
    m_buffers.clear();
    m_buffers.shrink_to_fit();
}

void CLcmpCodec::UpdateProgress() {
    m_streamsDecoded.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t compressed = (m_archive->Tell() - m_memberStart) * 8;
    m_ratio.store(m_uncompressedBits == 0 ? 0.0
                                          : static_cast<double>(static_cast<std::int64_t>(compressed)) /
                                                static_cast<double>(static_cast<std::int64_t>(m_uncompressedBits)),
                  std::memory_order_relaxed);
    if (m_streamObserver)
        m_streamObserver(GetProgressPercent());
}

void CLcmpCodec::StreamDone(std::uint32_t points, int bits) {
    m_uncompressedBits += static_cast<std::uint64_t>(points) * static_cast<std::uint64_t>(bits);
    UpdateProgress();
}

// ---- bit reader and byte streams ------------------------------------------------

void CLcmpCodec::ResetBitReader() noexcept {
    m_reader.filled = 0;
    m_reader.next = 0;
    m_reader.bitsLeft = 0;
}

void CLcmpCodec::Refill() {
    BitReader& r = m_reader;
    r.fillStart = m_archive->Tell();
    r.filled = m_archive->ReadSome(r.buffer.data(), FillSize);
    r.next = 0;
    if (r.filled == 0)
        throw LASException(PastEnd);
}

std::int64_t CLcmpCodec::FindStreamEnd(const std::uint8_t* fill, std::size_t fillSize, std::uint64_t fillStart,
                                       std::uint64_t q) noexcept {
    const std::int64_t start = static_cast<std::int64_t>(fillStart);
    const std::int64_t end = start + static_cast<std::int64_t>(fillSize);
    const std::int64_t at = static_cast<std::int64_t>(q);
    auto b = [&](std::int64_t k) -> unsigned {
        std::int64_t position = at + k;
        return position >= start && position < end ? fill[position - start] : 0u;
    };
    auto terminator = [&](std::int64_t k) { return b(k) == 0xFF && b(k + 1) == 0xFF && b(k + 2) == 0x00; };
    const std::int64_t R = end - at;
    if (terminator(-3) && b(0) != 0xFF)
        return at;
    if (terminator(-2) && b(1) != 0xFF)
        return at + 1;
    if (terminator(-1))
        return at + 2;
    if (terminator(0))
        return at + 3;
    if (terminator(1))
        return at + 4;
    if (R < 4) {
        if (b(-1) == 0xFF && b(0) == 0xFF)
            return end + 1;
        if (b(-1) == 0xFF)
            return end + 3;
        if (b(0) == 0xFF)
            return end + 2;
        return end + 3;
    }
    if (R > 252) {
        if (b(0) == 0xFF && b(1) == 0x00)
            return at + 2;
        if (b(0) == 0x00)
            return at + 1;
        return at;
    }
    return -1;
}

namespace {

// The symbol of each count of a model whose bounds never decrease and each symbol's bounds,
// so that finding a symbol costs two look-ups in tables small enough to stay near the
// processor; the first symbol whose range holds a count is the only one.
struct SymbolTable {
    std::array<std::uint8_t, CLcmpCodec::Scale> symbol;
    std::array<std::uint32_t, 256> bounds; // low | high << 16
    std::uint32_t top = 0;                 // counts from here to the scale no symbol holds

    // False when the bounds decrease somewhere: the symbols are then searched in order.
    bool Build(const std::array<std::int64_t, 257>& bound) {
        for (std::size_t s = 0; s < 256; ++s)
            if (bound[s + 1] < bound[s])
                return false;
        for (std::size_t s = 0; s < 256; ++s) {
            bounds[s] = static_cast<std::uint32_t>(bound[s]) | static_cast<std::uint32_t>(bound[s + 1]) << 16;
            const std::int64_t end = std::min<std::int64_t>(bound[s + 1], CLcmpCodec::Scale);
            if (bound[s] < end)
                std::memset(symbol.data() + bound[s], static_cast<int>(s), static_cast<std::size_t>(end - bound[s]));
        }
        top = static_cast<std::uint32_t>(std::min<std::int64_t>(bound[256], CLcmpCodec::Scale));
        return true;
    }
};

// Streams shorter than this search their few symbols instead of building the table.
constexpr std::size_t TableFrom = 1024;

// The leading zeros and ones of a 16-bit value (16 for none), each one instruction where
// the processor counts leading zeros.
inline unsigned LeadingZeros16(std::uint32_t value) noexcept {
    return static_cast<unsigned>(__builtin_clz(((value & 0xFFFF) << 16) | 0x8000));
}
inline unsigned LeadingOnes16(std::uint32_t value) noexcept { return LeadingZeros16(~value); }

// Whether the processor counts leading zeros (LZCNT) and shifts by a register (BMI2) in
// one instruction each.
bool CountsLeadingZeros() noexcept {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) == 0 || (c & (1u << 5)) == 0)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0;
#else
    return false;
#endif
}

} // namespace

template <int Kind, std::size_t Lanes>
inline __attribute__((always_inline)) void CLcmpCodec::DecodeSymbols(const SymbolLane* lanes) {
    // Each stream's registers and its bit reader's state in locals for the loop, written back
    // at its end: the bits taken from the current fill. A fill is read only when a bit of it
    // is needed. Two streams take their symbols in turn, so that the processor works on one
    // while the other waits for its division.
    struct State {
        CLcmpCodec* codec;
        BitReader* r;
        const std::uint8_t* buffer;
        std::uint8_t* destination;
        std::size_t n, k;
        const std::int64_t* bound;
        const std::uint32_t* table;
        const std::uint8_t* symbols;
        std::uint32_t top;
        std::size_t filled, taken, check, limit;
        std::uint32_t code, low, high;
    };
    auto refill = [](State& a) {
        a.codec->Refill();
        a.filled = a.r->filled * 8;
        a.taken = 0;
    };
    // The next k bits (0 to 16), the first the highest.
    auto bits = [&](State & a, unsigned k) __attribute__((always_inline))->std::uint32_t {
        if (a.taken + k <= a.filled) {
            const std::uint8_t* at = a.r->buffer.data() + (a.taken >> 3);
            const std::uint32_t window = (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
            const std::uint32_t value = (window >> (24 - (a.taken & 7) - k)) & ((1u << k) - 1);
            a.taken += k;
            return value;
        }
        std::uint32_t value = 0;
        for (unsigned b = 0; b < k; ++b) {
            if (a.taken == a.filled)
                refill(a);
            value = (value << 1) | ((a.r->buffer[a.taken >> 3] >> (7 - (a.taken & 7))) & 1u);
            ++a.taken;
        }
        return value;
    };
    auto writeBack = [](State& a) {
        BitReader& r = *a.r;
        r.filled = a.filled / 8;
        r.next = (a.taken + 7) / 8;
        r.bitsLeft = static_cast<int>((8 - a.taken % 8) % 8);
        const std::size_t last = a.taken > 0 ? (a.taken - 1) / 8 : 0;
        r.current = r.buffer[last];
        r.lastByte = r.fillStart + last;
    };
    auto damaged = [&](State& a) {
        writeBack(a);
        throw LASException(DamagedStream);
    };
    // The symbol of a count outside the table's (or of a stream without one), and the intervals
    // no stream holds: each as the symbols' search finds it.
    auto rareSymbol = [&](State & a, std::uint32_t low, std::uint32_t range, std::uint32_t code)
                          __attribute__((noinline))
                              ->std::uint32_t {
        // A model whose bounds pass the scale can leave low one above high: an empty
        // interval, which no stream holds.
        if (range == 0)
            damaged(a);
        const std::int64_t count =
            ((static_cast<std::int64_t>(code) - static_cast<std::int64_t>(low) + 1) * Scale - 1) /
            static_cast<std::int64_t>(range);
        if (a.symbols != nullptr && count >= 0 && count < Scale) {
            if (count >= a.top)
                damaged(a);
            return a.symbols[count];
        }
        std::size_t s = 0;
        while (s < 256 && !(a.bound[s] <= count && count < a.bound[s + 1]))
            ++s;
        if (s == 256)
            damaged(a);
        return static_cast<std::uint32_t>(s);
    };
    // One symbol of a stream that has one left.
    auto step = [&](State & a) __attribute__((always_inline)) {
        const std::uint32_t low = a.low, high = a.high, code = a.code;
        const std::uint32_t range = high - low + 1;
        // The 16 bits after the ones taken, ready before the renormalisation says how many go.
        const std::uint8_t* at = a.buffer + (a.taken >> 3);
        std::uint32_t window;
        std::memcpy(&window, at, 4);
        if constexpr (std::endian::native == std::endian::little)
            window = __builtin_bswap32(window);
        const std::uint32_t ahead = (window << (a.taken & 7)) >> 16;
        // (code - low + 1) * Scale fits 32 bits whenever code >= low; a count below the
        // table's top is a symbol's.
        bool common = code >= low && range != 0;
        std::uint32_t count = 0;
        if (common) [[likely]] {
            count = ((code - low + 1) * Scale - 1) / range;
            common = count < a.top;
        }
        const std::uint32_t symbol = common ? a.symbols[count] : rareSymbol(a, low, range, code);
        a.destination[a.k] = static_cast<std::uint8_t>(symbol);
        std::uint32_t lower, upper;
        if (a.symbols != nullptr) [[likely]] {
            const std::uint32_t packed = a.table[symbol];
            lower = packed & 0xFFFF;
            upper = packed >> 16;
        } else {
            lower = static_cast<std::uint32_t>(a.bound[symbol]);
            upper = static_cast<std::uint32_t>(a.bound[symbol + 1]);
        }
        const std::uint32_t newHigh = (low + range * upper / Scale - 1) & 0xFFFF;
        const std::uint32_t newLow = (low + range * lower / Scale) & 0xFFFF;
        // Renormalisation without a loop: first the leading bits low and high share go out,
        // then the t underflow steps that follow (low 01..., high 10...), each of which
        // clears low's top bit, sets high's and flips code's; shared + t <= 16.
        // Both shifts are taken at once: the bits shifted in are low's zeros and high's ones.
        const unsigned shared = LeadingZeros16(newLow ^ newHigh);
        const std::uint32_t underflow = ((newLow & ~newHigh) << (shared + 1)) & 0xFFFF;
        const unsigned t = LeadingOnes16(underflow);
        const std::uint32_t stepped = t != 0 ? 1u : 0u;
        const unsigned taking = shared + t;
        a.low = (newLow << taking) & (0xFFFFu >> stepped);
        a.high = ((newHigh << taking) | (stepped << 15) | ((1u << taking) - 1)) & 0xFFFF;
        std::uint32_t shifted;
        if (a.taken + taking <= a.filled) [[likely]] {
            shifted = ((code << 16) | ahead) >> (16 - taking);
            a.taken += taking;
        } else {
            shifted = (code << taking) | bits(a, taking);
        }
        a.code = (shifted ^ (stepped << 15)) & 0xFFFF;
        ++a.k;
        // A symbol that leaves the state as it was (one that takes the whole range) is
        // followed by itself to the end, taking no further bits (a symbol that takes none
        // leaves the code as it was).
        if (taking == 0 && a.low == low && a.high == high && a.k < a.n) {
            std::memset(a.destination + a.k, a.destination[a.k - 1], a.n - a.k);
            a.k = a.n;
        }
    };

    std::array<State, Lanes> state;
    for (std::size_t i = 0; i < Lanes; ++i) {
        const SymbolLane& lane = lanes[i];
        State& a = state[i];
        a.codec = lane.codec;
        a.r = &lane.codec->m_reader;
        a.buffer = a.r->buffer.data();
        a.destination = lane.destination;
        a.n = lane.n;
        a.k = 0;
        a.bound = lane.bound->data();
        a.table = lane.table;
        a.symbols = lane.symbols;
        a.top = lane.top;
        a.filled = a.taken = 0;
        // Only the streams decoded ahead check for a stop, once per block.
        a.check = lane.codec->m_stop != nullptr ? 0 : lane.n;
        a.code = bits(a, 16);
        a.low = 0;
        a.high = 0xFFFF;
    }
    // Symbols go in blocks up to each stream's next stop check (its end for a stream that has none).
    auto checkpoint = [](State& a) {
        if (a.k == a.check && a.k < a.n) {
            a.codec->CheckStop();
            a.check += StopBlock;
        }
        a.limit = std::min(a.n, a.check);
    };
    for (State& a : state)
        checkpoint(a);
    if constexpr (Lanes == 2) {
        State& first = state.front();
        State& second = state.back();
        while (first.k < first.n && second.k < second.n) {
            while (first.k < first.limit && second.k < second.limit) {
                step(first);
                step(second);
            }
            checkpoint(first);
            checkpoint(second);
        }
    }
    for (State& a : state) {
        while (a.k < a.n) {
            while (a.k < a.limit)
                step(a);
            checkpoint(a);
        }
        writeBack(a);
    }
}

void CLcmpCodec::CheckStop() {
    if (m_aheadHook)
        m_aheadHook(m_plane, *m_stop);
    if (m_stop->load(std::memory_order_acquire))
        throw AheadStopped{};
}

void CLcmpCodec::DecodeSymbolsPortable(const SymbolLane* lanes, std::size_t count) {
    if (count == 2)
        DecodeSymbols<0, 2>(lanes);
    else
        DecodeSymbols<0, 1>(lanes);
}

#if defined(__x86_64__)
__attribute__((target("lzcnt,bmi,bmi2")))
#endif
void CLcmpCodec::DecodeSymbolsCountingZeros(const SymbolLane* lanes, std::size_t count) {
    if (count == 2)
        DecodeSymbols<1, 2>(lanes);
    else
        DecodeSymbols<1, 1>(lanes);
}

void CLcmpCodec::DecodeByteStream(std::uint8_t* destination, std::size_t n) {
    CLcmpCodec* codec = this;
    DecodeByteStreams(&codec, &destination, &n, 1);
}

void CLcmpCodec::DecodeByteStreams(CLcmpCodec* const* codecs, std::uint8_t* const* destinations, const std::size_t* n,
                                   std::size_t count) {
    std::array<SymbolLane, 2> lanes;
    std::array<std::array<std::int64_t, 257>, 2> bounds;
    // The tables of the streams long enough for one, made once a thread needs them.
    static thread_local std::unique_ptr<std::array<SymbolTable, 2>> tables;
    for (std::size_t i = 0; i < count; ++i) {
        CLcmpCodec& codec = *codecs[i];
        if (codec.m_archive == nullptr)
            throw LASException("File could not open.");
        std::array<std::uint8_t, ModelSize> model{};
        codec.m_archive->ReadExact(model.data(), model.size(), PastEnd);
        std::array<std::int64_t, 257>& bound = bounds[i]; // bound[s] = L[s], bound[s + 1] = H[s]
        bound[0] = 0;
        for (std::size_t s = 0; s < 256; ++s)
            bound[s + 1] = Load<std::uint16_t>(model.data() + 2 * s);
        lanes[i] = {&codec, destinations[i], n[i], &bound, nullptr, nullptr, 0};
        if (n[i] >= TableFrom) {
            if (!tables)
                tables = std::make_unique<std::array<SymbolTable, 2>>();
            SymbolTable& table = (*tables)[i];
            if (table.Build(bound)) {
                lanes[i].table = table.bounds.data();
                lanes[i].symbols = table.symbol.data();
                lanes[i].top = table.top;
            }
        }
        codec.ResetBitReader();
    }
    static const bool countingZeros = CountsLeadingZeros();
    if (countingZeros)
        DecodeSymbolsCountingZeros(lanes.data(), count);
    else
        DecodeSymbolsPortable(lanes.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        CLcmpCodec& codec = *codecs[i];
        const BitReader& r = codec.m_reader;
        const std::int64_t end = FindStreamEnd(r.buffer.data(), r.filled, r.fillStart, r.lastByte);
        if (end < 0)
            throw LASException(StreamNotFound);
        codec.m_archive->Seek(static_cast<std::uint64_t>(end), PastEnd);
    }
}

std::int64_t CLcmpCodec::GuessStreamStart(std::uint64_t from, std::uint64_t limit, std::size_t prefix,
                                          std::uint32_t least, std::uint32_t most) const {
    static constexpr std::uint8_t Terminator[3] = {0xFF, 0xFF, 0x00};
    const std::boyer_moore_horspool_searcher search(Terminator, Terminator + 3);
    // The prefix (a count from least to most when it has 4 bytes), then a model whose bounds
    // never decrease up to the scale.
    auto plausible = [&](std::uint64_t at) {
        std::array<std::uint8_t, 4 + ModelSize> head;
        const std::size_t size = prefix + ModelSize;
        CLcmpArchive cursor(*m_archive, at);
        if (cursor.ReadSome(head.data(), size) != size)
            return false;
        if (prefix == 4 && (Load<std::uint32_t>(head.data()) < least || Load<std::uint32_t>(head.data()) > most))
            return false;
        std::uint16_t previous = 0;
        for (std::size_t s = 0; s < 256; ++s) {
            const std::uint16_t bound = Load<std::uint16_t>(head.data() + prefix + 2 * s);
            if (bound < previous)
                return false;
            previous = bound;
        }
        return previous == Scale;
    };
    CLcmpArchive cursor(*m_archive, from);
    std::vector<std::uint8_t> block(1 << 16);
    std::size_t kept = 0;
    std::uint64_t blockStart = from;
    while (blockStart + kept < from + limit) {
        const std::size_t read = cursor.ReadSome(block.data() + kept, block.size() - kept);
        if (read == 0)
            return -1;
        const std::size_t size = kept + read;
        const auto end = block.begin() + static_cast<std::ptrdiff_t>(size);
        for (auto found = std::search(block.begin(), end, search); found != end;
             found = std::search(found + 1, end, search)) {
            const std::uint64_t at = blockStart + static_cast<std::uint64_t>(found - block.begin()) + 3;
            if (plausible(at))
                return static_cast<std::int64_t>(at);
        }
        // The last bytes may begin a terminator: they start the next block.
        kept = std::min<std::size_t>(size, 2);
        std::memmove(block.data(), block.data() + size - kept, kept);
        blockStart += size - kept;
    }
    return -1;
}

void CLcmpCodec::DecodeIntStream(std::int32_t* destination, std::size_t n) {
    if (m_archive == nullptr)
        throw LASException("File could not open.");
    std::uint8_t first[4];
    m_archive->ReadExact(first, 4, PastEnd);
    if (n == 0)
        return;
    destination[0] = Load<std::int32_t>(first);
    const std::size_t rest = n - 1;
    // The planes, each after its count. Where a stream ends is known only once it is decoded:
    // the planes are decoded on other threads from guessed starts (the first terminator
    // that a plausible count and model follow) while the codes are decoded here; a plane is
    // taken only when the stream before it ends exactly there, else it is decoded here
    // from where that stream ended. A plane not needed or not found where its guess was is
    // stopped at once, and every plane still decoding is stopped before this returns or throws.
    struct Ahead {
        std::atomic<bool> stop{false};
        std::uint32_t count = 0;
        std::vector<std::uint8_t> plane;
        std::future<std::uint64_t> end; // destroyed first: waits for the decode
    };
    struct AheadPlanes {
        std::array<Ahead, 4> slots;
        ~AheadPlanes() {
            for (Ahead& slot : slots)
                slot.stop.store(true, std::memory_order_release);
        }
    } ahead;
    std::array<std::int64_t, 4> guess;
    guess.fill(-1);
    {
        std::uint64_t from = m_archive->Tell() + ModelSize;
        std::uint64_t most = rest;
        for (unsigned p = 0; p < 4; ++p) {
            guess[p] = GuessStreamStart(from, 2 * most + 65536, 4, 0, static_cast<std::uint32_t>(most));
            if (guess[p] < 0)
                break;
            std::uint8_t countBytes[4];
            CLcmpArchive(*m_archive, static_cast<std::uint64_t>(guess[p])).ReadExact(countBytes, 4, PastEnd);
            most = Load<std::uint32_t>(countBytes);
            from = static_cast<std::uint64_t>(guess[p]) + 4 + ModelSize;
            Ahead& slot = ahead.slots[p];
            slot.count = static_cast<std::uint32_t>(most);
            auto decode = [this, p, &slot, start = static_cast<std::uint64_t>(guess[p]), hook = m_aheadHook] {
                CLcmpArchive cursor(*m_archive, start + 4);
                CLcmpCodec codec;
                codec.SetArchive(&cursor);
                codec.m_stop = &slot.stop;
                codec.m_plane = p;
                codec.m_aheadHook = hook;
                slot.plane.resize(slot.count);
                try {
                    codec.DecodeByteStream(slot.plane.data(), slot.plane.size());
                } catch (const AheadStopped&) {
                    m_aheadStopped.fetch_add(1, std::memory_order_relaxed);
                    return std::uint64_t{0};
                }
                return cursor.Tell();
            };
            try {
                slot.end = std::async(std::launch::async, std::move(decode));
            } catch (const std::system_error&) {
                break; // no thread to spare: the rest is decoded here
            }
        }
    }
    std::vector<std::uint8_t> codes(rest);
    DecodeByteStream(codes.data(), rest);
    std::array<std::size_t, 4> perPlane{};
    unsigned largest = 0;
    if (!CountPlanes(codes, perPlane, largest))
        throw LASException(DamagedIntStream);
    for (unsigned p = largest; p < 4; ++p)
        ahead.slots[p].stop.store(true, std::memory_order_release);
    std::array<std::vector<std::uint8_t>, 4> planes;
    for (unsigned p = 0; p < largest; ++p) {
        const std::uint64_t start = m_archive->Tell();
        Ahead& slot = ahead.slots[p];
        bool decoded = false;
        if (slot.end.valid()) {
            if (static_cast<std::int64_t>(start) == guess[p] && slot.count == perPlane[p]) {
                try {
                    const std::uint64_t end = slot.end.get();
                    planes[p] = std::move(slot.plane);
                    m_archive->Seek(end, PastEnd);
                    decoded = true;
                } catch (const LASException&) {
                    // Decoded again here: a damaged plane fails in order.
                }
            } else {
                slot.stop.store(true, std::memory_order_release);
            }
        }
        if (!decoded) {
            std::uint8_t countBytes[4];
            m_archive->ReadExact(countBytes, 4, PastEnd);
            const std::uint32_t count = Load<std::uint32_t>(countBytes);
            if (count != perPlane[p])
                throw LASException(DamagedIntStream);
            planes[p].resize(count);
            DecodeByteStream(planes[p].data(), count);
        }
    }
    AssembleValues(codes, planes, destination + 1);
}

bool CLcmpCodec::CountPlanes(const std::vector<std::uint8_t>& codes, std::array<std::size_t, 4>& perPlane,
                             unsigned& largest) noexcept {
    // How many values have each number of magnitude bytes; above 4 is damage.
    std::array<std::size_t, 128> sizes{};
    for (std::uint8_t code : codes)
        ++sizes[code >> 1];
    if (std::any_of(sizes.begin() + 5, sizes.end(), [](std::size_t k) { return k != 0; }))
        return false;
    largest = 0;
    perPlane.fill(0);
    for (unsigned m = 1; m <= 4; ++m) {
        if (sizes[m] != 0)
            largest = m;
        for (unsigned p = 0; p < m; ++p)
            perPlane[p] += sizes[m];
    }
    return true;
}

void CLcmpCodec::AssembleValues(const std::vector<std::uint8_t>& codes,
                                const std::array<std::vector<std::uint8_t>, 4>& planes,
                                std::int32_t* destination) noexcept {
    // One pass over the values: each takes its bytes from the planes it has (a plane it has
    // not gives a zero byte and stays where it is), then its sign; no branch on the sizes.
    static constexpr std::uint8_t None = 0;
    std::array<const std::uint8_t*, 4> next{};
    for (unsigned p = 0; p < 4; ++p)
        next[p] = planes[p].data();
    const std::size_t rest = codes.size();
    for (std::size_t i = 0; i < rest; ++i) {
        const std::uint8_t code = codes[i];
        const unsigned magnitude = code >> 1u;
        std::uint32_t value = 0;
        for (unsigned p = 0; p < 4; ++p) {
            const bool has = magnitude > p;
            value |= static_cast<std::uint32_t>(*(has ? next[p] : &None)) << (8 * p);
            next[p] += has ? 1 : 0;
        }
        const std::uint32_t negative = value == 0 ? 0x80000000u : 0u - value;
        destination[i] = static_cast<std::int32_t>((code & 1) != 0 ? negative : value);
    }
}

// ---- members --------------------------------------------------------------------

namespace {

// The streams of a chunk in archive order: integer or byte stream, and the uncompressed
// bits per point of the field it completes (0 when a later stream completes it).
struct StreamPlan {
    bool integers;
    int bits;
};

std::vector<StreamPlan> ChunkStreams(int format) {
    std::vector<StreamPlan> plan = {{false, UserBits},      {false, FlagBits},      {false, AngleBits},
                                    {false, ReturnBits},    {true, SourceBits},     {false, ReturnBits},
                                    {false, FlagBits},      {false, ClassBits},     {true, CoordinateBits},
                                    {true, CoordinateBits}, {true, CoordinateBits}, {true, IntensityBits}};
    if (format == 1 || format == 3)
        plan.insert(plan.end(), {{true, 0}, {true, GpsBits}});
    if (format == 2 || format == 3)
        plan.insert(plan.end(), {{true, ColorBits}, {true, ColorBits}, {true, ColorBits}});
    return plan;
}

} // namespace

namespace {

// The next piece of a member's streams: a byte stream, an integer stream's first value and
// size codes, or one of its planes (each a count and a byte stream).
enum class Piece { Bytes, Codes, Plane };

// A place in a member's streams: the chunk, the stream of its plan and, in an integer
// stream whose codes are known, the plane.
struct StreamCursor {
    const std::vector<StreamPlan>* plan = nullptr;
    std::uint32_t points = 0;
    std::uint32_t chunks = 0;
    std::uint32_t chunk = 0;
    std::size_t stream = 0;
    bool inPlanes = false;
    unsigned plane = 0;
    unsigned largest = 0;
    std::array<std::size_t, 4> perPlane{};

    bool Done() const noexcept { return chunk >= chunks; }
    std::uint32_t Size() const noexcept { return CLcmpCodec::ChunkSize(points, chunk); }
    Piece Next() const noexcept {
        return !(*plan)[stream].integers ? Piece::Bytes : inPlanes ? Piece::Plane : Piece::Codes;
    }
    // The symbols of the next piece's byte stream.
    std::size_t Symbols() const noexcept {
        switch (Next()) {
        case Piece::Bytes: return Size();
        case Piece::Codes: return Size() - 1;
        default: return perPlane[plane];
        }
    }
    // Past a byte stream or a plane.
    void Advance() noexcept {
        if (inPlanes && ++plane < largest)
            return;
        inPlanes = false;
        plane = 0;
        if (++stream == plan->size()) {
            stream = 0;
            ++chunk;
        }
    }
    // Past an integer stream's codes, with the sizes of its planes.
    void Planes(const std::array<std::size_t, 4>& sizes, unsigned count) noexcept {
        perPlane = sizes;
        largest = count;
        plane = 0;
        inPlanes = false;
        if (count > 0)
            inPlanes = true;
        else
            Advance();
    }
};

} // namespace

// The byte streams of a member decoded ahead on other threads, in archive order, each from
// a guessed start: the first terminator after the stream before it that the piece's prefix
// and a plausible model follow (a plane's count the one its codes give). Past an integer
// stream's codes the guessing waits for them, as they tell its planes. Two streams guessed
// together are decoded on one thread, their symbols in turn. A decode is taken only when
// the stream before it ended exactly at its start; else every decode ahead is stopped, the
// piece is decoded here and the guessing starts again from where it ends.
class CLcmpCodec::StreamsAhead {
public:
    StreamsAhead(CLcmpCodec& codec, std::size_t most) : m_codec(codec), m_most(most) {}
    ~StreamsAhead() { StopAll(); }
    StreamsAhead(const StreamsAhead&) = delete;
    StreamsAhead& operator=(const StreamsAhead&) = delete;

    // Before each piece, with the decoding at the piece's start: starts further decodes.
    void Walk(const StreamCursor& at, std::uint64_t start) {
        if (m_resync) {
            StopAll();
            m_cursor = at;
            m_exact = true;
            m_from = start;
            m_lost = false;
            m_resync = false;
        }
        while (!m_lost && m_jobs.size() < m_most) {
            if (m_waiting.first) {
                if (m_waiting.first->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    return;
                Resolve();
                continue;
            }
            std::array<Guess, 2> guesses;
            std::size_t count = 0;
            while (count < 2 && m_jobs.size() + count < m_most && !m_cursor.Done() && Next(guesses[count])) {
                if (guesses[count++].codes)
                    break;
            }
            if (count == 0)
                return;
            Launch(guesses, count);
        }
    }

    // The n bytes of the byte stream at the archive's position, into out; the archive is left
    // after its terminator.
    void Take(std::vector<std::uint8_t>& out, std::size_t n) {
        CLcmpArchive& archive = *m_codec.m_archive;
        if (!m_jobs.empty()) {
            const Entry front = m_jobs.front();
            Job& job = front.first->jobs[front.second];
            if (job.model == archive.Tell() && job.n == n) {
                m_jobs.pop_front();
                front.first->done.wait();
                if (job.decoded) {
                    if (front == m_waiting)
                        Resolve();
                    out = std::move(job.bytes);
                    archive.Seek(job.end, PastEnd);
                    return;
                }
            }
        }
        // Decoded again here, to fail in order.
        m_resync = true;
        StopAll();
        out.resize(n);
        m_codec.DecodeByteStream(out.data(), n);
    }

private:
    struct Guess {
        std::uint64_t model = 0; // archive position of the stream's model
        std::size_t n = 0;
        bool codes = false; // an integer stream's size codes
    };
    struct Job {
        std::uint64_t model = 0;
        std::size_t n = 0;
        std::vector<std::uint8_t> bytes;
        std::uint64_t end = 0;
        bool decoded = false;
    };
    // One or two streams decoded on one thread.
    struct Task {
        std::array<Job, 2> jobs;
        std::size_t count = 0;
        std::atomic<bool> stop{false};
        std::shared_future<void> done; // destroyed first: waits for the decode
    };
    using Entry = std::pair<std::shared_ptr<Task>, std::size_t>;

    void StopAll() noexcept {
        for (const Entry& entry : m_jobs)
            entry.first->stop.store(true, std::memory_order_release);
        if (m_waiting.first)
            m_waiting.first->stop.store(true, std::memory_order_release);
        m_jobs.clear();
        m_waiting = {};
    }

    // The planes of the integer stream whose codes the guessing waits for.
    void Resolve() {
        const Entry codes = std::exchange(m_waiting, Entry{});
        const Job& job = codes.first->jobs[codes.second];
        std::array<std::size_t, 4> perPlane{};
        unsigned largest = 0;
        if (!job.decoded || !CountPlanes(job.bytes, perPlane, largest)) {
            m_lost = true;
            return;
        }
        m_cursor.Planes(perPlane, largest);
    }

    // The next piece's guessed start; false when none is found.
    bool Next(Guess& guess) {
        const Piece piece = m_cursor.Next();
        const std::size_t prefix = piece == Piece::Bytes ? 0 : 4;
        std::int64_t start = static_cast<std::int64_t>(m_from);
        if (!m_exact) {
            const bool plane = piece == Piece::Plane;
            const std::uint32_t count = plane ? static_cast<std::uint32_t>(m_cursor.perPlane[m_cursor.plane]) : 0;
            start = m_codec.GuessStreamStart(m_from, 2 * m_lastSymbols + 65536, prefix, count,
                                             plane ? count : std::numeric_limits<std::uint32_t>::max());
        }
        if (start < 0) {
            m_lost = true;
            return false;
        }
        guess.model = static_cast<std::uint64_t>(start) + prefix;
        guess.n = m_cursor.Symbols();
        guess.codes = piece == Piece::Codes;
        m_exact = false;
        m_from = guess.model + ModelSize;
        m_lastSymbols = guess.n;
        if (!guess.codes)
            m_cursor.Advance();
        return true;
    }

    void Launch(const std::array<Guess, 2>& guesses, std::size_t count) {
        auto task = std::make_shared<Task>();
        task->count = count;
        for (std::size_t i = 0; i < count; ++i) {
            task->jobs[i].model = guesses[i].model;
            task->jobs[i].n = guesses[i].n;
        }
        Task* decoding = task.get();
        try {
            task->done = std::async(std::launch::async, [&archive = *m_codec.m_archive, decoding,
                                                         &stopped = m_codec.m_aheadStopped] {
                             const std::size_t count = decoding->count;
                             std::array<std::optional<CLcmpArchive>, 2> cursors;
                             std::array<CLcmpCodec, 2> codecs;
                             std::array<CLcmpCodec*, 2> decoders{};
                             std::array<std::uint8_t*, 2> destinations{};
                             std::array<std::size_t, 2> sizes{};
                             try {
                                 for (std::size_t i = 0; i < count; ++i) {
                                     Job& job = decoding->jobs[i];
                                     cursors[i].emplace(archive, job.model);
                                     codecs[i].SetArchive(&*cursors[i]);
                                     codecs[i].m_stop = &decoding->stop;
                                     job.bytes.resize(job.n);
                                     decoders[i] = &codecs[i];
                                     destinations[i] = job.bytes.data();
                                     sizes[i] = job.n;
                                 }
                                 DecodeByteStreams(decoders.data(), destinations.data(), sizes.data(), count);
                                 for (std::size_t i = 0; i < count; ++i) {
                                     decoding->jobs[i].end = cursors[i]->Tell();
                                     decoding->jobs[i].decoded = true;
                                 }
                             } catch (const AheadStopped&) {
                                 stopped.fetch_add(static_cast<int>(count), std::memory_order_relaxed);
                             } catch (...) {
                                 // Not decoded: the piece is decoded again in order.
                             }
                         }).share();
        } catch (const std::system_error&) {
            m_lost = true; // no thread to spare: decoded here
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            m_jobs.emplace_back(task, i);
        if (guesses[count - 1].codes)
            m_waiting = {task, count - 1};
    }

    CLcmpCodec& m_codec;
    const std::size_t m_most; // pieces decoding ahead at once
    std::deque<Entry> m_jobs;
    Entry m_waiting; // the codes the guessing waits for
    StreamCursor m_cursor;
    bool m_resync = true;
    bool m_exact = true;
    bool m_lost = false;
    std::uint64_t m_from = 0;
    std::size_t m_lastSymbols = 0;
};

void CLcmpCodec::DecodeMemberStreams(int format, LcmpChunkWriter& writer) {
    const std::vector<StreamPlan> plan = ChunkStreams(format);
    StreamCursor at;
    at.plan = &plan;
    at.points = m_pointCount;
    at.chunks = m_chunks;
    // Pieces decoding ahead at once, two a thread.
    const unsigned threads = std::thread::hardware_concurrency();
    StreamsAhead ahead(*this, threads < 2 ? 0 : 2 * std::min(threads, 8u));
    LcmpChunkWriter::Stream decoded;
    std::vector<std::uint8_t> codes;
    std::array<std::vector<std::uint8_t>, 4> planes;
    while (!at.Done()) {
        ahead.Walk(at, m_archive->Tell());
        const StreamPlan& stream = plan[at.stream];
        const std::uint32_t size = at.Size();
        bool complete = true;
        switch (at.Next()) {
        case Piece::Bytes:
            ahead.Take(decoded.bytes, size);
            at.Advance();
            break;
        case Piece::Codes: {
            std::uint8_t first[4];
            m_archive->ReadExact(first, 4, PastEnd);
            decoded.values.resize(size);
            decoded.values[0] = Load<std::int32_t>(first);
            ahead.Take(codes, size - 1);
            std::array<std::size_t, 4> perPlane{};
            unsigned largest = 0;
            if (!CountPlanes(codes, perPlane, largest))
                throw LASException(DamagedIntStream);
            at.Planes(perPlane, largest);
            complete = largest == 0;
            break;
        }
        case Piece::Plane: {
            const unsigned p = at.plane;
            std::uint8_t countBytes[4];
            m_archive->ReadExact(countBytes, 4, PastEnd);
            if (Load<std::uint32_t>(countBytes) != at.perPlane[p])
                throw LASException(DamagedIntStream);
            ahead.Take(planes[p], at.perPlane[p]);
            complete = p + 1 == at.largest;
            at.Advance();
            break;
        }
        }
        if (!complete)
            continue;
        if (stream.integers)
            AssembleValues(codes, planes, decoded.values.data() + 1);
        // False only once the writing failed, whose failure Finish passes on.
        if (!writer.Add(std::move(decoded)))
            return;
        decoded = {};
        if (stream.bits != 0)
            StreamDone(size, stream.bits);
    }
}

std::uint32_t CLcmpCodec::ChunkCount(std::uint32_t n) noexcept {
    std::uint32_t chunks = 0;
    while (n > 2 * ChunkPoints) {
        n -= ChunkPoints;
        ++chunks;
    }
    return n > 0 ? chunks + 1 : chunks;
}

std::uint32_t CLcmpCodec::ChunkSize(std::uint32_t n, std::uint32_t k) noexcept {
    const std::uint32_t chunks = ChunkCount(n);
    if (k + 1 < chunks)
        return ChunkPoints;
    return k + 1 == chunks ? n - k * ChunkPoints : 0;
}

int CLcmpCodec::StreamsPerChunk(int format) noexcept {
    switch (format) {
    case 1: return 13;
    case 2: return 15;
    case 3: return 16;
    default: return 12;
    }
}

std::array<std::uint8_t, 235> CLcmpCodec::ConvertHeader(const std::uint8_t* aligned) noexcept {
    std::array<std::uint8_t, 235> block{};
    std::memcpy(block.data(), aligned, 105);
    std::memcpy(block.data() + 105, aligned + 106, 26);
    std::memcpy(block.data() + 131, aligned + 136, 96);
    return block;
}

void CLcmpCodec::ReadMemberHeader() {
    std::array<std::uint8_t, AlignedHeaderSize> aligned{};
    m_archive->ReadExact(aligned.data(), aligned.size(), "CLcmpCodec::ReadMemberHeader - Read header");
    m_header = ConvertHeader(aligned.data());
    const int format = m_header[CLasFile::PointDataFormat];
    if (format > 5)
        throw LASException("CLcmpCodec::ReadMemberHeader - unknown points format!");
    if (Load<std::uint16_t>(m_header.data() + CLasFile::PointDataRecordLength) < LASPointLayout::StandardLength(format))
        throw LASException("CLcmpCodec::ReadMemberHeader - wrong point record length");
    m_output->SetHeader(m_header.data());
    const std::uint32_t vlrCount = Load<std::uint32_t>(m_header.data() + CLasFile::NumberOfVLRs);
    if (vlrCount != 0) {
        const std::uint16_t headerSize = Load<std::uint16_t>(m_header.data() + CLasFile::HeaderSize);
        const std::uint32_t offset = Load<std::uint32_t>(m_header.data() + CLasFile::OffsetToPointData);
        const char* vlrError = "CLcmpCodec::ReadMemberHeader - Read VRL";
        // An area longer than what is left of the archive is refused before it is allocated.
        if (offset < headerSize || offset - headerSize > m_archive->Size() - m_archive->Tell())
            throw LASException(vlrError);
        std::vector<std::uint8_t> area(offset - headerSize);
        m_archive->ReadExact(area.data(), area.size(), vlrError);
        m_output->SetVLRArea(std::move(area));
    }
}

void CLcmpCodec::ReadRawPoints() {
    const std::uint16_t recordLength = m_output->GetRecordLength();
    std::vector<std::uint8_t> record(recordLength);
    // The bytes past each standard record are kept for the writer.
    std::vector<std::uint8_t> extra;
    for (LASPoint* point : m_output->GetPoints()) {
        m_archive->ReadExact(record.data(), record.size(), "ReadError::LAS Points");
        const std::size_t standard =
            std::min<std::size_t>(recordLength, static_cast<std::size_t>(point->GetRecordLength()));
        std::memcpy(point->Record(), record.data(), standard);
        extra.insert(extra.end(), record.begin() + static_cast<std::ptrdiff_t>(standard), record.end());
    }
    m_output->SetExtraBytes(std::move(extra));
}

void CLcmpCodec::DecodeMember(CLcmpArchive* archive, CLasFile* output, std::uint32_t* progress) {
    m_streamsDecoded.store(0);
    m_ratio.store(0.0);
    m_totalStreams.store(0);
    m_chunks = 0;
    m_uncompressedBits = 0;
    if (archive == nullptr || !archive->IsOpen())
        throw LASException("File could not open.");
    m_archive = archive;
    m_output = output;
    m_memberStart = archive->Tell();
    ReadMemberHeader();
    std::uint8_t* header = m_output->GetHeader();
    m_pointCount = Load<std::uint32_t>(header + CLasFile::NumberOfPointRecords);
    const std::uint64_t remaining = archive->Size() - archive->Tell();
    if (header[0] == 'O') {
        // Raw records: refuse counts the archive cannot hold before allocating.
        if (static_cast<std::uint64_t>(m_pointCount) * m_output->GetRecordLength() > remaining)
            throw LASException("ReadError::LAS Points");
        m_output->initializePoints();
        header[0] = 'L';
        m_output->WriteHeader();
        m_output->WriteVLRs();
        ReadRawPoints();
        m_output->WritePoints(progress);
    } else {
        m_output->WriteHeader();
        m_output->WriteVLRs();
        const int format = header[CLasFile::PointDataFormat];
        m_chunks = ChunkCount(m_pointCount);
        // Every chunk holds at least twelve streams of a 512-byte model each.
        if (static_cast<std::uint64_t>(m_chunks) * 12 * (ModelSize + 3) > remaining)
            throw LASException(PastEnd);
        m_totalStreams.store(static_cast<int>(m_chunks) * StreamsPerChunk(format));
        // The streams are decoded here, one after the other as the archive holds them,
        // while other threads rebuild and write the points of the chunks decoded.
        LcmpChunkWriter writer(*m_output, m_pointCount, progress);
        try {
            DecodeMemberStreams(format, writer);
        } catch (...) {
            // A failure of the writing comes first: it stopped at a chunk no later than
            // the decoding did.
            writer.Close();
            writer.Finish();
            throw;
        }
        writer.Finish();
    }
    m_streamsDecoded.store(0);
    m_ratio.store(0.0);
}
