#pragma once

#include "LASPoint.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <type_traits>

namespace Corvane::LASPoint {

// A point view of any format held by value: one PointBind in place.
class PointView {
public:
    template <class T>
    explicit PointView(PointBind<T> bind) noexcept : m_format(T::format), m_bytes(bind.Data()->bytes.data()) {
        m_point = new (m_storage) PointBind<T>(bind);
    }
    PointView(const PointView& other) noexcept : m_format(other.m_format), m_bytes(other.m_bytes) { Rebind(); }
    PointView& operator=(const PointView& other) noexcept {
        m_format = other.m_format;
        m_bytes = other.m_bytes;
        Rebind();
        return *this;
    }
    // A PointBind's destructor does nothing, so none is run.
    ~PointView() = default;

    iPoint& operator*() const noexcept { return *m_point; }
    iPoint* operator->() const noexcept { return m_point; }

private:
    template <class T>
    void Bind() noexcept {
        m_point = new (m_storage) PointBind<T>(reinterpret_cast<T*>(m_bytes));
    }
    void Rebind() noexcept {
        switch (m_format) {
        case 0: Bind<Point0Data>(); break;
        case 1: Bind<Point1Data>(); break;
        case 2: Bind<Point2Data>(); break;
        case 3: Bind<Point3Data>(); break;
        case 4: Bind<Point4Data>(); break;
        case 5: Bind<Point5Data>(); break;
        case 6: Bind<Point6Data>(); break;
        case 7: Bind<Point7Data>(); break;
        case 8: Bind<Point8Data>(); break;
        case 9: Bind<Point9Data>(); break;
        default: Bind<Point10Data>(); break;
        }
    }

    // Every PointBind is a table pointer and a record pointer.
    alignas(PointBind<Point0Data>) unsigned char m_storage[sizeof(PointBind<Point0Data>)];
    iPoint* m_point = nullptr;
    int m_format;
    std::uint8_t* m_bytes;
};
static_assert(sizeof(PointBind<Point0Data>) == sizeof(PointBind<Point10Data>));

// An owned array of records of one format.
class iPointsHolder {
public:
    virtual ~iPointsHolder() = default;
    // n records, all zero; the old records are dropped (nothing happens when n is the count).
    virtual void Resize(std::uint32_t n) = 0;
    // n records left unset, for a caller that reads all of them next.
    virtual void Allocate(std::uint32_t n) = 0;
    // Reads n records from the start of the array; false when n exceeds the count or
    // the stream fails.
    virtual bool Read(std::istream& in, std::uint32_t n) = 0;
    virtual bool Write(std::ostream& out, std::uint32_t n) const = 0;
    virtual void Clear() = 0;
    // A view of record i; i is not range-tested.
    virtual PointView At(std::uint32_t i) = 0;
    virtual std::uint32_t Count() const = 0;
    virtual int GetRecordLength() const = 0;
    virtual std::uint8_t* Bytes() = 0;
};

template <class Bind>
class PointsHolder;

template <class T>
class PointsHolder<PointBind<T>> final : public iPointsHolder {
public:
    static constexpr std::size_t Length = T::length;

    void Resize(std::uint32_t n) override {
        if (n == m_count)
            return;
        Allocate(n);
        std::memset(static_cast<void*>(m_data.get()), 0, static_cast<std::size_t>(n) * Length);
    }
    void Allocate(std::uint32_t n) override {
        if (static_cast<std::uint64_t>(n) * Length > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        m_data.reset(new T[n]);
        m_count = n;
    }
    bool Read(std::istream& in, std::uint32_t n) override {
        if (n > m_count)
            return false;
        in.read(reinterpret_cast<char*>(m_data.get()), static_cast<std::streamsize>(n * Length));
        return in.good();
    }
    bool Write(std::ostream& out, std::uint32_t n) const override {
        if (n > m_count)
            return false;
        if (n > 0)
            out.write(reinterpret_cast<const char*>(m_data.get()), static_cast<std::streamsize>(n * Length));
        return !out.fail() && !out.bad();
    }
    void Clear() override {
        if (m_count > 0)
            std::memset(static_cast<void*>(m_data.get()), 0, static_cast<std::size_t>(m_count) * Length);
    }
    PointView At(std::uint32_t i) override { return PointView(PointBind<T>(m_data.get() + i)); }
    std::uint32_t Count() const override { return m_count; }
    int GetRecordLength() const override { return static_cast<int>(Length); }
    std::uint8_t* Bytes() override { return reinterpret_cast<std::uint8_t*>(m_data.get()); }

private:
    std::unique_ptr<T[]> m_data;
    std::uint32_t m_count = 0;
};

} // namespace Corvane::LASPoint
