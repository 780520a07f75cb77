#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <istream>

// One point record of point data formats 0 to 5, held in file layout
// (little-endian, packed). Getters give 0 and setters do nothing where the
// format lacks the field.
class LASPoint {
public:
    virtual ~LASPoint() = default;
    // Reads one standard-length record; true when all of it was read.
    virtual bool Read(std::istream& in) = 0;
    virtual int GetFormat() const = 0;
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
    virtual std::int64_t GetGpsTimeBits() const = 0;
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
    virtual std::uint8_t GetSynthetic() const = 0;
    virtual std::uint8_t GetKeyPoint() const = 0;
    virtual std::uint8_t GetWithheld() const = 0;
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
    virtual void SetGpsTimeBits(std::int64_t value) = 0;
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
    virtual void SetSynthetic(int value) = 0;
    virtual void SetKeyPoint(int value) = 0;
    virtual void SetWithheld(int value) = 0;
    // The record bytes (GetRecordLength of them).
    virtual std::uint8_t* Record() = 0;
    virtual const std::uint8_t* Record() const = 0;
};

namespace LASPointLayout {

// Standard record length of formats 0 to 5; 0 for any other format.
constexpr int StandardLength(int format) {
    constexpr int lengths[] = {20, 28, 26, 34, 57, 63};
    return format >= 0 && format <= 5 ? lengths[format] : 0;
}
constexpr int GpsOffset(int format) { return format == 1 || format >= 3 ? 20 : -1; }
constexpr int RgbOffset(int format) { return format == 2 ? 20 : format == 3 || format == 5 ? 28 : -1; }
constexpr int WaveOffset(int format) { return format == 4 ? 28 : format == 5 ? 34 : -1; }

} // namespace LASPointLayout

template <int Format>
class LASPointFormat : public LASPoint {
public:
    static constexpr int Length = LASPointLayout::StandardLength(Format);

    LASPointFormat() noexcept { m_record.fill(0); }

    bool Read(std::istream& in) override {
        in.read(reinterpret_cast<char*>(m_record.data()), Length);
        return in.gcount() == Length;
    }
    int GetFormat() const override { return Format; }
    int GetRecordLength() const override { return Length; }
    std::int32_t GetX() const override { return Get<std::int32_t>(0); }
    std::int32_t GetY() const override { return Get<std::int32_t>(4); }
    std::int32_t GetZ() const override { return Get<std::int32_t>(8); }
    std::uint16_t GetIntensity() const override { return Get<std::uint16_t>(12); }
    std::uint8_t GetReturnNumber() const override { return m_record[14] & 7; }
    std::uint8_t GetNumberOfReturns() const override { return (m_record[14] >> 3) & 7; }
    std::uint8_t GetScanDirectionFlag() const override { return (m_record[14] >> 6) & 1; }
    std::uint8_t GetEdgeOfFlightLine() const override { return (m_record[14] >> 7) & 1; }
    std::uint8_t GetClassification() const override { return m_record[15]; }
    std::int8_t GetScanAngleRank() const override { return Get<std::int8_t>(16); }
    std::uint8_t GetUserData() const override { return m_record[17]; }
    std::uint16_t GetPointSourceId() const override { return Get<std::uint16_t>(18); }
    double GetGpsTime() const override { return Field<double>(Gps, 0); }
    std::int64_t GetGpsTimeBits() const override { return Field<std::int64_t>(Gps, 0); }
    std::uint16_t GetRed() const override { return Field<std::uint16_t>(Rgb, 0); }
    std::uint16_t GetGreen() const override { return Field<std::uint16_t>(Rgb, 2); }
    std::uint16_t GetBlue() const override { return Field<std::uint16_t>(Rgb, 4); }
    std::uint8_t GetWavePacketDescriptorIndex() const override { return Field<std::uint8_t>(Wave, 0); }
    std::uint64_t GetWaveformDataOffset() const override { return Field<std::uint64_t>(Wave, 1); }
    std::uint32_t GetWaveformPacketSize() const override { return Field<std::uint32_t>(Wave, 9); }
    float GetReturnPointWaveformLocation() const override { return Field<float>(Wave, 13); }
    float GetXt() const override { return Field<float>(Wave, 17); }
    float GetYt() const override { return Field<float>(Wave, 21); }
    float GetZt() const override { return Field<float>(Wave, 25); }
    std::uint8_t GetSynthetic() const override { return (m_record[15] >> 5) & 1; }
    std::uint8_t GetKeyPoint() const override { return (m_record[15] >> 6) & 1; }
    std::uint8_t GetWithheld() const override { return (m_record[15] >> 7) & 1; }

    void SetX(std::int32_t value) override { Put(0, value); }
    void SetY(std::int32_t value) override { Put(4, value); }
    void SetZ(std::int32_t value) override { Put(8, value); }
    void SetIntensity(std::uint16_t value) override { Put(12, value); }
    void SetReturnNumber(std::uint8_t value) override { SetBits(14, 0, 7, value); }
    void SetNumberOfReturns(std::uint8_t value) override { SetBits(14, 3, 7, value); }
    void SetScanDirectionFlag(std::uint8_t value) override { SetBits(14, 6, 1, value); }
    void SetEdgeOfFlightLine(std::uint8_t value) override { SetBits(14, 7, 1, value); }
    void SetClassification(std::uint8_t value) override { m_record[15] = value; }
    void SetScanAngleRank(std::int8_t value) override { Put(16, value); }
    void SetUserData(std::uint8_t value) override { m_record[17] = value; }
    void SetPointSourceId(std::uint16_t value) override { Put(18, value); }
    void SetGpsTime(double value) override { PutField(Gps, 0, value); }
    void SetGpsTimeBits(std::int64_t value) override { PutField(Gps, 0, value); }
    void SetRed(std::uint16_t value) override { PutField(Rgb, 0, value); }
    void SetGreen(std::uint16_t value) override { PutField(Rgb, 2, value); }
    void SetBlue(std::uint16_t value) override { PutField(Rgb, 4, value); }
    void SetWavePacketDescriptorIndex(std::uint8_t value) override { PutField(Wave, 0, value); }
    void SetWaveformDataOffset(std::uint64_t value) override { PutField(Wave, 1, value); }
    void SetWaveformPacketSize(std::uint32_t value) override { PutField(Wave, 9, value); }
    void SetReturnPointWaveformLocation(float value) override { PutField(Wave, 13, value); }
    void SetXt(float value) override { PutField(Wave, 17, value); }
    void SetYt(float value) override { PutField(Wave, 21, value); }
    void SetZt(float value) override { PutField(Wave, 25, value); }
    void SetSynthetic(int value) override { SetBits(15, 5, 1, (value & 0xFF) != 0); }
    void SetKeyPoint(int value) override { SetBits(15, 6, 1, (value & 0xFF) != 0); }
    void SetWithheld(int value) override { SetBits(15, 7, 1, (value & 0xFF) != 0); }

    std::uint8_t* Record() override { return m_record.data(); }
    const std::uint8_t* Record() const override { return m_record.data(); }

private:
    static constexpr int Gps = LASPointLayout::GpsOffset(Format);
    static constexpr int Rgb = LASPointLayout::RgbOffset(Format);
    static constexpr int Wave = LASPointLayout::WaveOffset(Format);

    template <class T>
    T Get(int offset) const {
        T value;
        std::memcpy(&value, m_record.data() + offset, sizeof value);
        return value;
    }
    template <class T>
    void Put(int offset, T value) {
        std::memcpy(m_record.data() + offset, &value, sizeof value);
    }
    template <class T>
    T Field(int base, int offset) const {
        return base < 0 ? T{} : Get<T>(base + offset);
    }
    template <class T>
    void PutField(int base, int offset, T value) {
        if (base >= 0)
            Put(base + offset, value);
    }
    void SetBits(int byte, int shift, int mask, unsigned value) {
        m_record[byte] = static_cast<std::uint8_t>((m_record[byte] & ~(mask << shift)) | ((value & mask) << shift));
    }

    std::array<std::uint8_t, Length> m_record;
};

class LASPoint0 final : public LASPointFormat<0> {};
class LASPoint1 final : public LASPointFormat<1> {};
class LASPoint2 final : public LASPointFormat<2> {};
class LASPoint3 final : public LASPointFormat<3> {};
class LASPoint4 final : public LASPointFormat<4> {};
class LASPoint5 final : public LASPointFormat<5> {};

static_assert(sizeof(LASPoint0) == sizeof(void*) + 24 && sizeof(LASPoint5) == sizeof(void*) + 64,
              "a point object is its virtual table pointer and one record (padded to alignment)");
