#include "LcmpChunkWriter.h"

#include "CLasFile.h"
#include "CLcmpCodec.h"
#include "LASException.h"
#include "LASPoint.h"

#include <utility>

namespace {

using LasRecords::Store;

std::int64_t Add64(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The streams of a chunk in archive order.
enum StreamIndex : std::size_t {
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
        std::uint32_t value = static_cast<std::uint32_t>(differences[i]);
        if (i > 0)
            value += static_cast<std::uint32_t>(predict(i));
        values[i] = static_cast<T>(value);
    }
}

} // namespace

LcmpChunkWriter::LcmpChunkWriter(CLasFile& output, std::uint32_t pointCount, std::uint32_t* progress)
    : m_output(output), m_pointCount(pointCount), m_progress(progress), m_format(output.GetPointFormat()),
      m_streamsPerChunk(std::size_t{IntensityStream + 1} + (m_format == 1 || m_format == 3 ? 2 : 0) +
                        (m_format == 2 || m_format == 3 ? 3 : 0)),
      m_chunkCount(CLcmpCodec::ChunkCount(pointCount)) {
    m_writing = std::thread([this] { Write(); });
}

LcmpChunkWriter::~LcmpChunkWriter() {
    Close();
    if (m_writing.joinable())
        m_writing.join();
    m_chunks.clear();
}

bool LcmpChunkWriter::Add(Stream stream) {
    Feeding& f = m_feeding;
    const std::size_t index = f.received++;
    if (index < XStream) {
        f.streams.push_back(std::move(stream));
    } else if (index == XStream) {
        // The chunk goes to the writing thread now: it sets the fields of the streams before
        // X while the later streams are decoded.
        Chunk chunk;
        chunk.points = CLcmpCodec::ChunkSize(m_pointCount, m_nextChunk++);
        chunk.streams = std::move(f.streams);
        chunk.restored =
            std::async(std::launch::async, [x = std::move(stream.values), y = f.y.get_future(), z = f.z.get_future(),
                                            intensity = f.intensity.get_future(), n = chunk.points]() mutable {
                return RestoreInTurn(std::move(x), y, z, intensity, n);
            });
        f.tail.resize(m_streamsPerChunk - (IntensityStream + 1));
        for (std::promise<Stream>& later : f.tail)
            chunk.tail.push_back(later.get_future());
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_chunks.size() < Waiting || m_closed; });
        if (m_closed) {
            lock.unlock();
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
    if (f.received == m_streamsPerChunk)
        m_feeding = {};
    std::lock_guard lock(m_mutex);
    return !m_failed;
}

void LcmpChunkWriter::Finish() {
    m_feeding = {};
    if (m_writing.joinable())
        m_writing.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void LcmpChunkWriter::Close() noexcept {
    {
        std::lock_guard lock(m_mutex);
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
            Store<std::uint32_t>(header + CLasFile::NumberOfPointRecords, size);
            m_output.initializePoints();
            if (m_output.GetPoints().size() != size)
                throw LASException("CLasFile::CreatePoints - bad allocation");
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_chunks.empty() || m_closed; });
                if (m_chunks.empty())
                    return;
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
                m_room.notify_one();
            }
            try {
                WriteChunk(chunk);
            } catch (const std::future_error&) {
                // The decoding stopped before the chunk's last stream: it is not written.
                std::lock_guard lock(m_mutex);
                if (m_closed)
                    return;
                throw;
            }
            m_output.WritePoints(m_progress);
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
        m_failed = true;
        m_closed = true;
        m_ready.notify_all();
        m_room.notify_all();
    }
}

LcmpChunkWriter::Restored LcmpChunkWriter::RestoreInTurn(std::vector<std::int32_t> x,
                                                         std::future<std::vector<std::int32_t>>& y,
                                                         std::future<std::vector<std::int32_t>>& z,
                                                         std::future<std::vector<std::int32_t>>& intensity,
                                                         std::uint32_t n) {
    AddPredictions(x.data(), x.data(), n, [&](std::uint32_t i) { return CLcmpCodec::PredictX(x.data(), i); });
    std::vector<std::int32_t> restoredY = y.get();
    CLcmpCodec::RestoreY(x.data(), restoredY.data(), n);
    std::vector<std::int32_t> restoredZ = z.get();
    CLcmpCodec::RestoreZ(x.data(), restoredY.data(), restoredZ.data(), n);
    const std::vector<std::int32_t> differences = intensity.get();
    Restored restored{std::move(x), std::move(restoredY), std::move(restoredZ), std::vector<std::uint16_t>(n)};
    const std::int32_t* zs = restored.z.data();
    std::uint16_t* values = restored.intensity.data();
    AddPredictions(values, differences.data(), n,
                   [&](std::uint32_t i) { return CLcmpCodec::PredictIntensity(zs, values, i); });
    return restored;
}

void LcmpChunkWriter::WriteChunk(Chunk& chunk) {
    const std::vector<LASPoint*>& points = m_output.GetPoints();
    const std::uint32_t n = chunk.points;
    const std::vector<Stream>& streams = chunk.streams;

    // Byte fields: stored values or differences to the previous point's stored field.
    auto byteField = [&](std::size_t stream, auto get, auto set, bool difference) {
        const std::vector<std::uint8_t>& bytes = streams[stream].bytes;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t value = bytes[i];
            if (difference && i > 0)
                value = static_cast<std::uint8_t>(static_cast<std::uint8_t>(get(points[i - 1])) + value);
            set(points[i], value);
        }
    };
    // 16-bit fields stored as differences to the previous point.
    auto wordField = [&](const std::vector<std::int32_t>& values, auto get, auto set) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t value = static_cast<std::uint32_t>(values[i]);
            if (i > 0)
                value += get(points[i - 1]);
            set(points[i], static_cast<std::uint16_t>(value));
        }
    };

    byteField(
        UserStream, [](LASPoint* p) { return p->GetUserData(); },
        [](LASPoint* p, std::uint8_t v) { p->SetUserData(v); }, false);
    byteField(
        ScanDirectionStream, [](LASPoint* p) { return p->GetScanDirectionFlag(); },
        [](LASPoint* p, std::uint8_t v) { p->SetScanDirectionFlag(v); }, true);
    byteField(
        AngleStream, [](LASPoint* p) { return static_cast<std::uint8_t>(p->GetScanAngleRank()); },
        [](LASPoint* p, std::uint8_t v) { p->SetScanAngleRank(static_cast<std::int8_t>(v)); }, true);
    byteField(
        ReturnStream, [](LASPoint* p) { return p->GetReturnNumber(); },
        [](LASPoint* p, std::uint8_t v) { p->SetReturnNumber(v); }, false);
    wordField(
        streams[SourceStream].values, [](LASPoint* p) { return p->GetPointSourceId(); },
        [](LASPoint* p, std::uint16_t v) { p->SetPointSourceId(v); });
    byteField(
        ReturnsStream, [](LASPoint* p) { return p->GetNumberOfReturns(); },
        [](LASPoint* p, std::uint8_t v) { p->SetNumberOfReturns(v); }, true);
    byteField(
        EdgeStream, [](LASPoint* p) { return p->GetEdgeOfFlightLine(); },
        [](LASPoint* p, std::uint8_t v) { p->SetEdgeOfFlightLine(v); }, false);
    byteField(
        ClassStream, [](LASPoint* p) { return p->GetClassification(); },
        [](LASPoint* p, std::uint8_t v) { p->SetClassification(v); }, true);

    const Restored restored = chunk.restored.get();
    for (std::uint32_t i = 0; i < n; ++i) {
        points[i]->SetX(restored.x[i]);
        points[i]->SetY(restored.y[i]);
        points[i]->SetZ(restored.z[i]);
        points[i]->SetIntensity(restored.intensity[i]);
    }

    // The streams after the intensity, in order: GPS time's words, then the colours.
    std::vector<Stream> tail;
    for (std::future<Stream>& later : chunk.tail)
        tail.push_back(later.get());
    std::size_t colours = 0;
    if (m_format == 1 || m_format == 3) {
        const std::vector<std::int32_t>& high = tail[0].values;
        const std::vector<std::int32_t>& low = tail[1].values;
        std::vector<std::int64_t> gps(n);
        std::vector<std::uint8_t> flags(n);
        for (std::uint32_t i = 0; i < n; ++i)
            flags[i] = points[i]->GetScanDirectionFlag();
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t value =
                static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high[i])) << 32) |
                                          static_cast<std::uint32_t>(low[i]));
            gps[i] = i == 0 ? value : Add64(CLcmpCodec::PredictGpsTime(gps.data(), flags.data(), i), value);
            points[i]->SetGpsTimeBits(gps[i]);
        }
        colours = 2;
    }
    if (m_format == 2 || m_format == 3) {
        wordField(
            tail[colours].values, [](LASPoint* p) { return p->GetRed(); },
            [](LASPoint* p, std::uint16_t v) { p->SetRed(v); });
        wordField(
            tail[colours + 1].values, [](LASPoint* p) { return p->GetGreen(); },
            [](LASPoint* p, std::uint16_t v) { p->SetGreen(v); });
        wordField(
            tail[colours + 2].values, [](LASPoint* p) { return p->GetBlue(); },
            [](LASPoint* p, std::uint16_t v) { p->SetBlue(v); });
    }
}
