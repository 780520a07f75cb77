#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

// Typed views over raw point records of LAS point formats 0 to 10.
namespace Corvane::LASPoint {

// Byte-exact images of the point records, as stored in a LAS file.
template <int Format, int Length>
struct PointData {
    static constexpr int format = Format;
    static constexpr int length = Length;
    std::array<std::uint8_t, Length> bytes;
};
using Point0Data = PointData<0, 20>;
using Point1Data = PointData<1, 28>;
using Point2Data = PointData<2, 26>;
using Point3Data = PointData<3, 34>;
using Point4Data = PointData<4, 57>;
using Point5Data = PointData<5, 63>;
using Point6Data = PointData<6, 30>;
using Point7Data = PointData<7, 36>;
using Point8Data = PointData<8, 38>;
using Point9Data = PointData<9, 59>;
using Point10Data = PointData<10, 67>;
static_assert(sizeof(Point0Data) == 20 && sizeof(Point4Data) == 57 && sizeof(Point10Data) == 67);

// Standard record length of a format, 0 for a format above 10.
constexpr int RecordLength(int format) {
    constexpr int lengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return format >= 0 && format <= 10 ? lengths[format] : 0;
}

class PointOperation;

// The abstract point: format, record length, thirty getters and thirty setters.
class iPoint {
public:
    virtual ~iPoint() = default;
    virtual int GetPointFormat() const = 0;
    virtual int GetRecordLength() const = 0;

    virtual std::int32_t GetX() const = 0;
    virtual std::int32_t GetY() const = 0;
    virtual std::int32_t GetZ() const = 0;
    virtual std::uint16_t GetIntensity() const = 0;
    virtual std::uint8_t GetReturnNumber() const = 0;
    virtual std::uint8_t GetNumberOfReturns() const = 0;
    virtual std::uint8_t GetScanDirectionFlag() const = 0;
    virtual std::uint8_t GetEdgeOfFlightLine() const = 0;
    virtual std::uint8_t GetClassification() const = 0;
    virtual std::int8_t GetScanAngleRank() const = 0;
    virtual std::uint8_t GetUserData() const = 0;
    virtual std::uint16_t GetPointSourceId() const = 0;
    virtual double GetGpsTime() const = 0;
    virtual std::uint16_t GetRed() const = 0;
    virtual std::uint16_t GetGreen() const = 0;
    virtual std::uint16_t GetBlue() const = 0;
    virtual std::uint8_t GetWavePacketDescriptorIndex() const = 0;
    virtual std::uint64_t GetWaveformDataOffset() const = 0;
    virtual std::uint32_t GetWaveformPacketSize() const = 0;
    virtual float GetReturnPointWaveformLocation() const = 0;
    virtual float GetXt() const = 0;
    virtual float GetYt() const = 0;
    virtual float GetZt() const = 0;
    virtual std::uint16_t GetNir() const = 0;
    virtual std::int16_t GetScanAngle() const = 0;
    virtual std::uint8_t GetScannerChannel() const = 0;
    virtual bool GetSyntheticFlag() const = 0;
    virtual bool GetKeyPointFlag() const = 0;
    virtual bool GetWithheldFlag() const = 0;
    virtual bool GetOverlapFlag() const = 0;

    virtual void SetX(std::int32_t value) = 0;
    virtual void SetY(std::int32_t value) = 0;
    virtual void SetZ(std::int32_t value) = 0;
    virtual void SetIntensity(std::uint16_t value) = 0;
    virtual void SetReturnNumber(std::uint8_t value) = 0;
    virtual void SetNumberOfReturns(std::uint8_t value) = 0;
    virtual void SetScanDirectionFlag(std::uint8_t value) = 0;
    virtual void SetEdgeOfFlightLine(std::uint8_t value) = 0;
    virtual void SetClassification(std::uint8_t value) = 0;
    virtual void SetScanAngleRank(std::int8_t value) = 0;
    virtual void SetUserData(std::uint8_t value) = 0;
    virtual void SetPointSourceId(std::uint16_t value) = 0;
    virtual void SetGpsTime(double value) = 0;
    virtual void SetRed(std::uint16_t value) = 0;
    virtual void SetGreen(std::uint16_t value) = 0;
    virtual void SetBlue(std::uint16_t value) = 0;
    virtual void SetWavePacketDescriptorIndex(std::uint8_t value) = 0;
    virtual void SetWaveformDataOffset(std::uint64_t value) = 0;
    virtual void SetWaveformPacketSize(std::uint32_t value) = 0;
    virtual void SetReturnPointWaveformLocation(float value) = 0;
    virtual void SetXt(float value) = 0;
    virtual void SetYt(float value) = 0;
    virtual void SetZt(float value) = 0;
    virtual void SetNir(std::uint16_t value) = 0;
    virtual void SetScanAngle(std::int16_t value) = 0;
    virtual void SetScannerChannel(std::uint8_t value) = 0;
    virtual void SetSyntheticFlag(bool value) = 0;
    virtual void SetKeyPointFlag(bool value) = 0;
    virtual void SetWithheldFlag(bool value) = 0;
    virtual void SetOverlapFlag(bool value) = 0;

    // Copies the source's record over this one; the formats must match.
    virtual void CopyFrom(const iPoint& source) = 0;
    virtual void Accept(PointOperation& operation) const = 0;
    virtual void Accept(PointOperation& operation) = 0;
};

template <class T>
class PointBind;

// A visitor with one operation per point type, format 10 first.
class PointOperation {
public:
    virtual void Visit(const PointBind<Point10Data>& point) = 0;
    virtual void Visit(const PointBind<Point9Data>& point) = 0;
    virtual void Visit(const PointBind<Point8Data>& point) = 0;
    virtual void Visit(const PointBind<Point7Data>& point) = 0;
    virtual void Visit(const PointBind<Point6Data>& point) = 0;
    virtual void Visit(const PointBind<Point5Data>& point) = 0;
    virtual void Visit(const PointBind<Point4Data>& point) = 0;
    virtual void Visit(const PointBind<Point3Data>& point) = 0;
    virtual void Visit(const PointBind<Point2Data>& point) = 0;
    virtual void Visit(const PointBind<Point1Data>& point) = 0;
    virtual void Visit(const PointBind<Point0Data>& point) = 0;

protected:
    ~PointOperation() = default;
};

// Copies a source record over the target record when both have one format.
class CopyOperation final : public PointOperation {
public:
    CopyOperation(std::uint8_t* target, int targetFormat) : m_target(target), m_targetFormat(targetFormat) {}

    void Visit(const PointBind<Point10Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point9Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point8Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point7Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point6Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point5Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point4Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point3Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point2Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point1Data>& point) override { Copy(point); }
    void Visit(const PointBind<Point0Data>& point) override { Copy(point); }

private:
    template <class T>
    void Copy(const PointBind<T>& point);

    std::uint8_t* m_target;
    int m_targetFormat;
};

// Offsets of the fields of one format; -1 where the format lacks the field.
struct FieldLayout {
    bool legacy;
    int gpsTime, rgb, nir, wave;
};

constexpr FieldLayout LayoutOf(int format) {
    switch (format) {
    case 0: return {true, -1, -1, -1, -1};
    case 1: return {true, 20, -1, -1, -1};
    case 2: return {true, -1, 20, -1, -1};
    case 3: return {true, 20, 28, -1, -1};
    case 4: return {true, 20, -1, -1, 28};
    case 5: return {true, 20, 28, -1, 34};
    case 6: return {false, 22, -1, -1, -1};
    case 7: return {false, 22, 30, -1, -1};
    case 8: return {false, 22, 30, 36, -1};
    case 9: return {false, 22, -1, -1, 30};
    default: return {false, 22, 30, 36, 38};
    }
}

// A view of one record of type T: a pointer to the raw bytes, not owned.
template <class T>
class PointBind final : public iPoint {
public:
    explicit PointBind(T* data = nullptr) noexcept : m_data(data) {}

    T* Data() const noexcept { return m_data; }

    int GetPointFormat() const override { return T::format; }
    int GetRecordLength() const override { return T::length; }

    std::int32_t GetX() const override { return Get<std::int32_t>(0); }
    std::int32_t GetY() const override { return Get<std::int32_t>(4); }
    std::int32_t GetZ() const override { return Get<std::int32_t>(8); }
    std::uint16_t GetIntensity() const override { return Get<std::uint16_t>(12); }
    std::uint8_t GetReturnNumber() const override { return L.legacy ? Bits(14, 0, 7) : Bits(14, 0, 15); }
    std::uint8_t GetNumberOfReturns() const override { return L.legacy ? Bits(14, 3, 7) : Bits(14, 4, 15); }
    std::uint8_t GetScanDirectionFlag() const override { return L.legacy ? Bits(14, 6, 1) : Bits(15, 6, 1); }
    std::uint8_t GetEdgeOfFlightLine() const override { return L.legacy ? Bits(14, 7, 1) : Bits(15, 7, 1); }
    std::uint8_t GetClassification() const override { return L.legacy ? Bits(15, 0, 31) : Byte(16); }
    std::int8_t GetScanAngleRank() const override { return L.legacy ? Get<std::int8_t>(16) : 0; }
    std::uint8_t GetUserData() const override { return Byte(17); }
    std::uint16_t GetPointSourceId() const override { return Get<std::uint16_t>(L.legacy ? 18 : 20); }
    double GetGpsTime() const override { return Field<double>(L.gpsTime, 0); }
    std::uint16_t GetRed() const override { return Field<std::uint16_t>(L.rgb, 0); }
    std::uint16_t GetGreen() const override { return Field<std::uint16_t>(L.rgb, 2); }
    std::uint16_t GetBlue() const override { return Field<std::uint16_t>(L.rgb, 4); }
    std::uint8_t GetWavePacketDescriptorIndex() const override { return Field<std::uint8_t>(L.wave, 0); }
    std::uint64_t GetWaveformDataOffset() const override { return Field<std::uint64_t>(L.wave, 1); }
    std::uint32_t GetWaveformPacketSize() const override { return Field<std::uint32_t>(L.wave, 9); }
    float GetReturnPointWaveformLocation() const override { return Field<float>(L.wave, 13); }
    float GetXt() const override { return Field<float>(L.wave, 17); }
    float GetYt() const override { return Field<float>(L.wave, 21); }
    float GetZt() const override { return Field<float>(L.wave, 25); }
    std::uint16_t GetNir() const override { return Field<std::uint16_t>(L.nir, 0); }
    std::int16_t GetScanAngle() const override { return L.legacy ? 0 : Get<std::int16_t>(18); }
    std::uint8_t GetScannerChannel() const override { return L.legacy ? 0 : Bits(15, 4, 3); }
    bool GetSyntheticFlag() const override { return L.legacy ? Bits(15, 5, 1) : Bits(15, 0, 1); }
    bool GetKeyPointFlag() const override { return L.legacy ? Bits(15, 6, 1) : Bits(15, 1, 1); }
    bool GetWithheldFlag() const override { return L.legacy ? Bits(15, 7, 1) : Bits(15, 2, 1); }
    // Formats 0 to 5 have no overlap bit: classification 12 stands for it.
    bool GetOverlapFlag() const override { return L.legacy ? Bits(15, 0, 31) == 12 : Bits(15, 3, 1); }

    void SetX(std::int32_t value) override { Put(0, value); }
    void SetY(std::int32_t value) override { Put(4, value); }
    void SetZ(std::int32_t value) override { Put(8, value); }
    void SetIntensity(std::uint16_t value) override { Put(12, value); }
    void SetReturnNumber(std::uint8_t value) override {
        L.legacy ? SetBits(14, 0, 7, value) : SetBits(14, 0, 15, value);
    }
    void SetNumberOfReturns(std::uint8_t value) override {
        L.legacy ? SetBits(14, 3, 7, value) : SetBits(14, 4, 15, value);
    }
    void SetScanDirectionFlag(std::uint8_t value) override {
        L.legacy ? SetBits(14, 6, 1, value) : SetBits(15, 6, 1, value);
    }
    void SetEdgeOfFlightLine(std::uint8_t value) override {
        L.legacy ? SetBits(14, 7, 1, value) : SetBits(15, 7, 1, value);
    }
    void SetClassification(std::uint8_t value) override { L.legacy ? SetBits(15, 0, 31, value) : Put(16, value); }
    void SetScanAngleRank(std::int8_t value) override {
        if (L.legacy)
            Put(16, value);
    }
    void SetUserData(std::uint8_t value) override { Put(17, value); }
    void SetPointSourceId(std::uint16_t value) override { Put(L.legacy ? 18 : 20, value); }
    void SetGpsTime(double value) override { PutField(L.gpsTime, 0, value); }
    void SetRed(std::uint16_t value) override { PutField(L.rgb, 0, value); }
    void SetGreen(std::uint16_t value) override { PutField(L.rgb, 2, value); }
    void SetBlue(std::uint16_t value) override { PutField(L.rgb, 4, value); }
    void SetWavePacketDescriptorIndex(std::uint8_t value) override { PutField(L.wave, 0, value); }
    void SetWaveformDataOffset(std::uint64_t value) override { PutField(L.wave, 1, value); }
    void SetWaveformPacketSize(std::uint32_t value) override { PutField(L.wave, 9, value); }
    void SetReturnPointWaveformLocation(float value) override { PutField(L.wave, 13, value); }
    void SetXt(float value) override { PutField(L.wave, 17, value); }
    void SetYt(float value) override { PutField(L.wave, 21, value); }
    void SetZt(float value) override { PutField(L.wave, 25, value); }
    void SetNir(std::uint16_t value) override { PutField(L.nir, 0, value); }
    void SetScanAngle(std::int16_t value) override {
        if (!L.legacy)
            Put(18, value);
    }
    void SetScannerChannel(std::uint8_t value) override {
        if (!L.legacy)
            SetBits(15, 4, 3, value);
    }
    void SetSyntheticFlag(bool value) override { L.legacy ? SetBits(15, 5, 1, value) : SetBits(15, 0, 1, value); }
    void SetKeyPointFlag(bool value) override { L.legacy ? SetBits(15, 6, 1, value) : SetBits(15, 1, 1, value); }
    void SetWithheldFlag(bool value) override { L.legacy ? SetBits(15, 7, 1, value) : SetBits(15, 2, 1, value); }
    void SetOverlapFlag(bool value) override {
        if (!L.legacy)
            SetBits(15, 3, 1, value);
        else if (value)
            SetBits(15, 0, 31, 12);
        else if (Bits(15, 0, 31) == 12)
            SetBits(15, 0, 31, 0);
    }

    void CopyFrom(const iPoint& source) override {
        CopyOperation copy(m_data->bytes.data(), GetPointFormat());
        source.Accept(copy);
    }
    void Accept(PointOperation& operation) const override { operation.Visit(*this); }
    void Accept(PointOperation& operation) override { operation.Visit(*this); }

private:
    static constexpr FieldLayout L = LayoutOf(T::format);

    std::uint8_t Byte(int offset) const { return m_data->bytes[offset]; }
    std::uint8_t Bits(int offset, int shift, int mask) const {
        return static_cast<std::uint8_t>((m_data->bytes[offset] >> shift) & mask);
    }
    void SetBits(int offset, int shift, int mask, unsigned value) {
        std::uint8_t& byte = m_data->bytes[offset];
        byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | ((value & mask) << shift));
    }
    template <class V>
    V Get(int offset) const {
        V value;
        std::memcpy(&value, m_data->bytes.data() + offset, sizeof value);
        return value;
    }
    template <class V>
    void Put(int offset, V value) {
        std::memcpy(m_data->bytes.data() + offset, &value, sizeof value);
    }
    template <class V>
    V Field(int base, int offset) const {
        return base < 0 ? V{} : Get<V>(base + offset);
    }
    template <class V>
    void PutField(int base, int offset, V value) {
        if (base >= 0)
            Put(base + offset, value);
    }

    T* m_data;
};

template <class T>
void CopyOperation::Copy(const PointBind<T>& point) {
    if (point.GetPointFormat() != m_targetFormat)
        throw std::runtime_error("Point copy not possible, source point type is not the same as target!");
    std::memcpy(m_target, point.Data()->bytes.data(), static_cast<std::size_t>(T::length));
}

} // namespace Corvane::LASPoint
