#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>

#include <cstring>
#include <stdexcept>

namespace ZR::Spatial::Shape::Gpkg {

namespace {

constexpr std::size_t HeaderSize = 8;

std::size_t EnvelopeBytes(std::uint8_t flags) {
    switch ((flags >> 1) & 0x7) {
    case 1: return 32;
    case 2:
    case 3: return 48;
    case 4: return 64;
    default: return 0;
    }
}

double ReadDouble(const std::uint8_t* p, bool littleEndian) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = littleEndian ? p[i] : p[7 - i];
    double value;
    std::memcpy(&value, bytes, 8);
    return value;
}

void WriteDouble(std::uint8_t* p, double value) { std::memcpy(p, &value, 8); }

} // namespace

GeopackageGeometryInstance::GeopackageGeometryInstance(const Box3& extent, std::int32_t srsId, std::size_t wkbLength) {
    std::uint8_t* blob = Allocate(56 + wkbLength);
    blob[0] = 'G';
    blob[1] = 'P';
    blob[2] = 0;
    blob[3] = 0x05;
    std::memcpy(blob + 4, &srsId, 4);
    const double envelope[6] = {extent.min.x, extent.max.x, extent.min.y, extent.max.y, extent.min.z, extent.max.z};
    for (int i = 0; i < 6; ++i)
        WriteDouble(blob + HeaderSize + 8 * i, envelope[i]);
    LocateWkb();
}

GeopackageGeometryInstance::GeopackageGeometryInstance(const std::uint8_t* data, std::size_t length)
    : m_data(data), m_size(data == nullptr ? 0 : length) {}

std::uint8_t* GeopackageGeometryInstance::Allocate(std::size_t size) {
    if (m_data != nullptr && m_owned.empty()) {
        if (size != m_size)
            throw std::runtime_error("GeopackageGeometryInstance was constructed as a data view. Allocation size does "
                                     "not match the view size!");
        return const_cast<std::uint8_t*>(m_data);
    }
    m_owned.assign(size, 0);
    m_data = m_owned.data();
    m_size = size;
    return m_owned.data();
}

void GeopackageGeometryInstance::Need(std::size_t length) const {
    if (m_data == nullptr || length > m_size)
        throw std::runtime_error("GeoPackage geometry blob is truncated!");
}

std::uint8_t GeopackageGeometryInstance::GetFlags() const {
    Need(HeaderSize);
    return m_data[3];
}

std::int32_t GeopackageGeometryInstance::GetSrsId() const {
    Need(HeaderSize);
    const bool little = (m_data[3] & 1) != 0;
    const std::uint8_t* p = m_data + 4;
    const std::uint32_t value =
        little
            ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24)
            : (std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24);
    return static_cast<std::int32_t>(value);
}

void GeopackageGeometryInstance::LocateWkb() {
    if (m_data == nullptr) {
        m_wkbOffset = m_wkbSize = 0;
        return;
    }
    Need(HeaderSize);
    const std::size_t offset = HeaderSize + EnvelopeBytes(m_data[3]);
    Need(offset);
    m_wkbOffset = offset;
    m_wkbSize = m_size - offset;
}

GeopackageGeometryInstance::Box2 GeopackageGeometryInstance::GetEnvelope2d() const {
    Box2 box = Box2::Empty();
    if (m_data == nullptr || m_size < HeaderSize)
        return box;
    const std::uint8_t flags = m_data[3];
    const bool little = (flags & 1) != 0;
    const int indicator = (flags >> 1) & 0x7;
    if (indicator == 1 || indicator == 2) {
        Need(HeaderSize + 32);
        const double minX = ReadDouble(m_data + 8, little), maxX = ReadDouble(m_data + 16, little);
        const double minY = ReadDouble(m_data + 24, little), maxY = ReadDouble(m_data + 32, little);
        if (minX <= maxX && minY <= maxY)
            box = {{minX, minY}, {maxX, maxY}};
    } else if (indicator == 0 && m_size >= HeaderSize + 21) {
        const std::uint8_t* wkb = m_data + HeaderSize;
        const bool wkbLittle = wkb[0] != 0;
        const std::uint32_t type = wkbLittle ? (std::uint32_t{wkb[1]} | std::uint32_t{wkb[2]} << 8 |
                                                std::uint32_t{wkb[3]} << 16 | std::uint32_t{wkb[4]} << 24)
                                             : (std::uint32_t{wkb[4]} | std::uint32_t{wkb[3]} << 8 |
                                                std::uint32_t{wkb[2]} << 16 | std::uint32_t{wkb[1]} << 24);
        const bool point = type == 1 || type == 1001 || type == 2001 || type == 3001 || (type & 0x0FFFFFFFu) == 1;
        if (point) {
            const double x = ReadDouble(wkb + 5, wkbLittle), y = ReadDouble(wkb + 13, wkbLittle);
            box = {{x, y}, {x, y}};
        }
    }
    return box;
}

} // namespace ZR::Spatial::Shape::Gpkg
