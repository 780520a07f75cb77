/*
 * Gives one polymorphic interface over raw LAS point records, so that callers can read and change
 * fields without knowing the record's format. PointBind holds only a pointer to the bytes and
 * forwards the field getters and setters to the functions of its own format, so a write lands
 * straight in the record. Work that depends on the concrete format goes through Accept, which
 * calls the visitor's overload for that record type. CopyFrom is built on this: the target wraps
 * its bytes in a CopyOperation, and the source accepts it. The views do not own the record, which
 * must outlive them.
 */
#pragma once

#include <Las/PointRecords.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

// Typed views over raw point records of LAS point formats 0 to 10.
namespace Corvane::LASPoint {

// Byte-exact images of the point records, as stored in a LAS file.
template <int Format, int Length>
using PointData = LasRecords::PointData<Format, Length>;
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
// The images are laid over file bytes, so the compiler may add no padding. Lengths 57 and 67 are
// odd, so an alignment above one byte would round them up, 57 to 58 or more, and stop the build
// here.
static_assert(sizeof(Point0Data) == 20 && sizeof(Point4Data) == 57 && sizeof(Point10Data) == 67);

// Standard record length of a format, 0 for a format above 10.
using LasRecords::RecordLength;

// Declared ahead because iPoint::Accept takes it by reference, while its own overloads name
// PointBind, which derives from iPoint.
class PointOperation;

// The abstract point: format, record length, thirty getters and thirty setters.
class iPoint {
public:
    // Lets a view be deleted through an iPoint pointer. That ends the view alone, not the record
    // it points to.
    virtual ~iPoint() = default;
    virtual int GetPointFormat() const = 0;
    virtual int GetRecordLength() const = 0;

    // The three coordinates are the integers stored in the record. LasFile::GetPointCoordinates
    // turns them into positions with the header's scale and offset.
    virtual std::int32_t GetX() const = 0;
    virtual std::int32_t GetY() const = 0;
    virtual std::int32_t GetZ() const = 0;
    virtual std::uint16_t GetIntensity() const = 0;
    virtual std::uint8_t GetReturnNumber() const = 0;
    virtual std::uint8_t GetNumberOfReturns() const = 0;
    virtual std::uint8_t GetScanDirectionFlag() const = 0;
    virtual std::uint8_t GetEdgeOfFlightLine() const = 0;
    virtual std::uint8_t GetClassification() const = 0;
    // A signed byte, while GetScanAngle is 16 bits wide. LAS stores the first form in formats 0 to
    // 5 and the second, in finer steps, in formats 6 to 10, so the two values are not
    // interchangeable.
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

    // Setters do not report a change to the owner of the record. LasFile::GetPoint therefore marks
    // the chunk as modified before it hands out a view.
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
    // The pair lets a visitor be sent to const and non-const points alike; PointBind passes a
    // const view in both cases.
    virtual void Accept(PointOperation& operation) const = 0;
    virtual void Accept(PointOperation& operation) = 0;
};

// A forward declaration is enough for the visitor, which takes points by reference. The full
// PointBind has to follow CopyOperation, since its CopyFrom creates one.
template <class T>
class PointBind;

// A visitor with one operation per point type, format 10 first.
class PointOperation {
public:
    // Each overload is pure, so a visitor that leaves one out stays abstract and cannot be
    // created. A new format needs an overload here and in each visitor, or PointBind::Accept will
    // not compile for it.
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
    // Protected and not virtual: a visitor cannot be deleted through this base, so it is held by
    // its concrete type, as CopyFrom does with a local object.
    ~PointOperation() = default;
};

// Copies a source record over the target record when both have one format.
class CopyOperation final : public PointOperation {
public:
    // Keeps the pointer without owning it. The target must have room for a standard record of
    // targetFormat; the buffer's size is not known here and is not checked.
    CopyOperation(std::uint8_t* target, int targetFormat) : m_target(target), m_targetFormat(targetFormat) {}

    // The overload chosen by the source's Accept fixes T, and with it the number of bytes to copy,
    // at compile time. The target's format is known only as a number, so Copy compares the two at
    // run time.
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
    // Kept beside the pointer because a bare byte pointer does not tell which format it leads to.
    int m_targetFormat;
};

// A view of one record of type T: a pointer to the raw bytes, not owned.
template <class T>
class PointBind final : public iPoint {
public:
    // A default view is bound to nothing. Field access and CopyFrom follow the pointer without a
    // check, so such a view must first be replaced by one with a record.
    explicit PointBind(T* data = nullptr) noexcept : m_data(data) {}

    // Gives a writable pointer even from a const view: constness covers the view, not the record.
    T* Data() const noexcept { return m_data; }

    // Taken from the type and not from the bytes, so these two work on an unbound view as well.
    // The length is the standard one; extra bytes that a file adds to its records are not counted.
    int GetPointFormat() const override { return T::format; }
    int GetRecordLength() const override { return T::length; }

    // Getters go to the bytes on each call, so a change made through another view of the same
    // record is seen. Whether the format has the field is not checked here; what comes back for
    // one it lacks is up to Fields.
    std::int32_t GetX() const override { return F::X(Bytes()); }
    std::int32_t GetY() const override { return F::Y(Bytes()); }
    std::int32_t GetZ() const override { return F::Z(Bytes()); }
    std::uint16_t GetIntensity() const override { return F::Intensity(Bytes()); }
    std::uint8_t GetReturnNumber() const override { return F::ReturnNumber(Bytes()); }
    std::uint8_t GetNumberOfReturns() const override { return F::NumberOfReturns(Bytes()); }
    std::uint8_t GetScanDirectionFlag() const override { return F::ScanDirectionFlag(Bytes()); }
    std::uint8_t GetEdgeOfFlightLine() const override { return F::EdgeOfFlightLine(Bytes()); }
    std::uint8_t GetClassification() const override { return F::Classification(Bytes()); }
    std::int8_t GetScanAngleRank() const override { return F::ScanAngleRank(Bytes()); }
    std::uint8_t GetUserData() const override { return F::UserData(Bytes()); }
    std::uint16_t GetPointSourceId() const override { return F::PointSourceId(Bytes()); }
    double GetGpsTime() const override { return F::GpsTime(Bytes()); }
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
    std::uint16_t GetNir() const override { return F::Nir(Bytes()); }
    std::int16_t GetScanAngle() const override { return F::ScanAngle(Bytes()); }
    std::uint8_t GetScannerChannel() const override { return F::ScannerChannel(Bytes()); }
    bool GetSyntheticFlag() const override { return F::Synthetic(Bytes()); }
    bool GetKeyPointFlag() const override { return F::KeyPoint(Bytes()); }
    bool GetWithheldFlag() const override { return F::Withheld(Bytes()); }
    bool GetOverlapFlag() const override { return F::Overlap(Bytes()); }

    // Setters write into the record itself, with no later commit. Ranges are not checked here: LAS
    // gives a return number three bits in format 0 and four in format 6, yet the parameter is a
    // full byte, so a larger value is left to Fields.
    void SetX(std::int32_t value) override { F::SetX(Bytes(), value); }
    void SetY(std::int32_t value) override { F::SetY(Bytes(), value); }
    void SetZ(std::int32_t value) override { F::SetZ(Bytes(), value); }
    void SetIntensity(std::uint16_t value) override { F::SetIntensity(Bytes(), value); }
    void SetReturnNumber(std::uint8_t value) override { F::SetReturnNumber(Bytes(), value); }
    void SetNumberOfReturns(std::uint8_t value) override { F::SetNumberOfReturns(Bytes(), value); }
    void SetScanDirectionFlag(std::uint8_t value) override { F::SetScanDirectionFlag(Bytes(), value); }
    void SetEdgeOfFlightLine(std::uint8_t value) override { F::SetEdgeOfFlightLine(Bytes(), value); }
    void SetClassification(std::uint8_t value) override { F::SetClassification(Bytes(), value); }
    void SetScanAngleRank(std::int8_t value) override { F::SetScanAngleRank(Bytes(), value); }
    void SetUserData(std::uint8_t value) override { F::SetUserData(Bytes(), value); }
    void SetPointSourceId(std::uint16_t value) override { F::SetPointSourceId(Bytes(), value); }
    void SetGpsTime(double value) override { F::SetGpsTime(Bytes(), value); }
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
    void SetNir(std::uint16_t value) override { F::SetNir(Bytes(), value); }
    void SetScanAngle(std::int16_t value) override { F::SetScanAngle(Bytes(), value); }
    void SetScannerChannel(std::uint8_t value) override { F::SetScannerChannel(Bytes(), value); }
    void SetSyntheticFlag(bool value) override { F::SetSynthetic(Bytes(), value); }
    void SetKeyPointFlag(bool value) override { F::SetKeyPoint(Bytes(), value); }
    void SetWithheldFlag(bool value) override { F::SetWithheld(Bytes(), value); }
    void SetOverlapFlag(bool value) override { F::SetOverlap(Bytes(), value); }

    void CopyFrom(const iPoint& source) override {
        // The source is known only as an iPoint, so its Accept has to pick the Visit for its real
        // type. With two format 3 points that is the Point3Data overload, the formats agree and 34
        // bytes are copied. A format 1 source reaches the Point1Data overload, and 1 against 3
        // throws.
        CopyOperation copy(m_data->bytes.data(), GetPointFormat());
        source.Accept(copy);
    }
    // This has to be written in PointBind and not in iPoint, because the concrete type of *this is
    // what selects the overload.
    void Accept(PointOperation& operation) const override { operation.Visit(*this); }
    void Accept(PointOperation& operation) override { operation.Visit(*this); }

private:
    using F = LasRecords::Fields<T::format>;

    // Const so that getters and setters can share it, although the bytes it gives are writable.
    // The view must be bound.
    std::uint8_t* Bytes() const noexcept { return m_data->bytes.data(); }

    // Valid only as long as the buffer it points into, so a view of a chunk's record must not be
    // used once that buffer is freed.
    T* m_data;
};

template <class T>
void CopyOperation::Copy(const PointBind<T>& point) {
    // Checked before a byte is written, so a refused copy leaves the target as it was. Without it
    // a format 10 source would put 67 bytes over a 20-byte format 0 record and run into what
    // follows.
    if (point.GetPointFormat() != m_targetFormat)
        throw std::runtime_error("Point copy not possible, source point type is not the same as target!");
    // Copies the standard part alone. Where a file's records are longer, the extra bytes behind
    // the target's standard fields keep their values.
    std::memcpy(m_target, point.Data()->bytes.data(), static_cast<std::size_t>(T::length));
}

} // namespace Corvane::LASPoint
