#pragma once

#include "PointRecords.h"

#include <cstdint>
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
constexpr int StandardLength(int format) { return format >= 0 && format <= 5 ? LasRecords::RecordLength(format) : 0; }
constexpr int GpsOffset(int format) { return LasRecords::LayoutOf(format).gpsTime; }
constexpr int RgbOffset(int format) { return LasRecords::LayoutOf(format).rgb; }
constexpr int WaveOffset(int format) { return LasRecords::LayoutOf(format).wave; }

} // namespace LASPointLayout

// The point object of one format: its record and the accessors of the one record layout.
template <int Format>
class LASPointFormat : public LASPoint {
public:
    static constexpr int Length = LASPointLayout::StandardLength(Format);

    LASPointFormat() noexcept { m_record.bytes.fill(0); }

    bool Read(std::istream& in) override {
        in.read(reinterpret_cast<char*>(Bytes()), Length);
        return in.gcount() == Length;
    }
    int GetFormat() const override { return Format; }
    int GetRecordLength() const override { return Length; }
    std::int32_t GetX() const override { return F::X(Bytes()); }
    std::int32_t GetY() const override { return F::Y(Bytes()); }
    std::int32_t GetZ() const override { return F::Z(Bytes()); }
    std::uint16_t GetIntensity() const override { return F::Intensity(Bytes()); }
    std::uint8_t GetReturnNumber() const override { return F::ReturnNumber(Bytes()); }
    std::uint8_t GetNumberOfReturns() const override { return F::NumberOfReturns(Bytes()); }
    std::uint8_t GetScanDirectionFlag() const override { return F::ScanDirectionFlag(Bytes()); }
    std::uint8_t GetEdgeOfFlightLine() const override { return F::EdgeOfFlightLine(Bytes()); }
    std::uint8_t GetClassification() const override { return F::ClassificationByte(Bytes()); }
    std::int8_t GetScanAngleRank() const override { return F::ScanAngleRank(Bytes()); }
    std::uint8_t GetUserData() const override { return F::UserData(Bytes()); }
    std::uint16_t GetPointSourceId() const override { return F::PointSourceId(Bytes()); }
    double GetGpsTime() const override { return F::GpsTime(Bytes()); }
    std::int64_t GetGpsTimeBits() const override { return F::GpsTimeBits(Bytes()); }
    std::uint16_t GetRed() const override { return F::Red(Bytes()); }
    std::uint16_t GetGreen() const override { return F::Green(Bytes()); }
    std::uint16_t GetBlue() const override { return F::Blue(Bytes()); }
    std::uint8_t GetWavePacketDescriptorIndex() const override { return F::WavePacketDescriptorIndex(Bytes()); }
    std::uint64_t GetWaveformDataOffset() const override { return F::WaveformDataOffset(Bytes()); }
    std::uint32_t GetWaveformPacketSize() const override { return F::WaveformPacketSize(Bytes()); }
    float GetReturnPointWaveformLocation() const override { return F::ReturnPointWaveformLocation(Bytes()); }
    float GetXt() const override { return F::Xt(Bytes()); }
    float GetYt() const override { return F::Yt(Bytes()); }
    float GetZt() const override { return F::Zt(Bytes()); }
    std::uint8_t GetSynthetic() const override { return F::Synthetic(Bytes()); }
    std::uint8_t GetKeyPoint() const override { return F::KeyPoint(Bytes()); }
    std::uint8_t GetWithheld() const override { return F::Withheld(Bytes()); }

    void SetX(std::int32_t value) override { F::SetX(Bytes(), value); }
    void SetY(std::int32_t value) override { F::SetY(Bytes(), value); }
    void SetZ(std::int32_t value) override { F::SetZ(Bytes(), value); }
    void SetIntensity(std::uint16_t value) override { F::SetIntensity(Bytes(), value); }
    void SetReturnNumber(std::uint8_t value) override { F::SetReturnNumber(Bytes(), value); }
    void SetNumberOfReturns(std::uint8_t value) override { F::SetNumberOfReturns(Bytes(), value); }
    void SetScanDirectionFlag(std::uint8_t value) override { F::SetScanDirectionFlag(Bytes(), value); }
    void SetEdgeOfFlightLine(std::uint8_t value) override { F::SetEdgeOfFlightLine(Bytes(), value); }
    void SetClassification(std::uint8_t value) override { F::SetClassificationByte(Bytes(), value); }
    void SetScanAngleRank(std::int8_t value) override { F::SetScanAngleRank(Bytes(), value); }
    void SetUserData(std::uint8_t value) override { F::SetUserData(Bytes(), value); }
    void SetPointSourceId(std::uint16_t value) override { F::SetPointSourceId(Bytes(), value); }
    void SetGpsTime(double value) override { F::SetGpsTime(Bytes(), value); }
    void SetGpsTimeBits(std::int64_t value) override { F::SetGpsTimeBits(Bytes(), value); }
    void SetRed(std::uint16_t value) override { F::SetRed(Bytes(), value); }
    void SetGreen(std::uint16_t value) override { F::SetGreen(Bytes(), value); }
    void SetBlue(std::uint16_t value) override { F::SetBlue(Bytes(), value); }
    void SetWavePacketDescriptorIndex(std::uint8_t value) override { F::SetWavePacketDescriptorIndex(Bytes(), value); }
    void SetWaveformDataOffset(std::uint64_t value) override { F::SetWaveformDataOffset(Bytes(), value); }
    void SetWaveformPacketSize(std::uint32_t value) override { F::SetWaveformPacketSize(Bytes(), value); }
    void SetReturnPointWaveformLocation(float value) override { F::SetReturnPointWaveformLocation(Bytes(), value); }
    void SetXt(float value) override { F::SetXt(Bytes(), value); }
    void SetYt(float value) override { F::SetYt(Bytes(), value); }
    void SetZt(float value) override { F::SetZt(Bytes(), value); }
    void SetSynthetic(int value) override { F::SetSynthetic(Bytes(), (value & 0xFF) != 0); }
    void SetKeyPoint(int value) override { F::SetKeyPoint(Bytes(), (value & 0xFF) != 0); }
    void SetWithheld(int value) override { F::SetWithheld(Bytes(), (value & 0xFF) != 0); }

    std::uint8_t* Record() override { return Bytes(); }
    const std::uint8_t* Record() const override { return Bytes(); }

private:
    using F = LasRecords::Fields<Format>;

    std::uint8_t* Bytes() noexcept { return m_record.bytes.data(); }
    const std::uint8_t* Bytes() const noexcept { return m_record.bytes.data(); }

    LasRecords::PointData<Format, Length> m_record;
};

class LASPoint0 final : public LASPointFormat<0> {};
class LASPoint1 final : public LASPointFormat<1> {};
class LASPoint2 final : public LASPointFormat<2> {};
class LASPoint3 final : public LASPointFormat<3> {};
class LASPoint4 final : public LASPointFormat<4> {};
class LASPoint5 final : public LASPointFormat<5> {};

static_assert(sizeof(LASPoint0) == sizeof(void*) + 24 && sizeof(LASPoint5) == sizeof(void*) + 64,
              "a point object is its virtual table pointer and one record (padded to alignment)");
