/*
 * Builds the inputs that the Variant tests feed in. The Make helpers go through the exported
 * factories and return owning pointers, while Record fills a raw record without touching any count
 * and Referencing passes such a record to the Variant constructor, which does the counting. The
 * classes take reference counting from ObjectImpl and implement just enough of their interfaces
 * for type detection, comparison and text output. Their answers come from constructor arguments or
 * are fixed, so a test decides the outcome in advance.
 */
#pragma once

// Small stand-ins for the Variant tests: objects whose reference count a test can
// read, documents with a chosen validity, and an object with two data interfaces.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Data/Variant.h>

#include <ZrTesting/Errors.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace VariantTest {

using ZrTesting::ErrorOf;

// Passes the length along with the pointer, so the text needs no terminator and may contain zero
// bytes. The returned Ptr owns the new string.
inline Core::Ptr<Data::Interfaces::IString> MakeString(std::string_view text) {
    Core::Ptr<Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    return string;
}

// Takes raw pointers, so the caller must keep the items alive during the call. An empty
// initializer list gives an empty list, not a null pointer.
inline Core::Ptr<Data::Interfaces::IObjectList> MakeList(std::initializer_list<Core::IObject*> items) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (Core::IObject* item : items)
        list->Add(item);
    return list;
}

// A record built by hand, as a foreign caller would hand it over.
inline Data::Structures::_VARIANT Record(Data::Structures::ValueType type, Data::Structures::ValueKind kind,
                                         const void* pointer = nullptr) {
    // Value-initialised, so Reserved and the part of the area that the pointer does not fill are
    // zero.
    Data::Structures::_VARIANT record{};
    record.TypeAndKind = Data::Structures::MakeTypeAndKind(type, kind);
    // Copies the pointer itself, not what it points to, and adds no reference. The parameter is a
    // void pointer, which drops the type: an object with several bases must be converted to
    // Core::IObject* before the call, or the stored address may belong to another base.
    std::memcpy(record.Value, &pointer, sizeof pointer);
    return record;
}

// A Variant of kind Reference that takes an added reference to the object.
inline Data::Variant Referencing(Data::Structures::ValueType type, Core::IObject* object) {
    // The local record holds the pointer uncounted and releases nothing when it goes; the
    // constructor adds the one reference that the Variant will release.
    auto record = Record(type, Data::Structures::ValueKind::Reference, object);
    return Data::Variant(&record);
}

// Implements no data interface, so type detection falls through to plain IObject.
class PlainObject final : public Core::impl::ObjectImpl<Core::IObject> {};

// A date whose ticks and ISO text are set independently. Comparison uses only the ticks and the
// text methods use only the string; neither is derived from the other, so a test can pick both
// freely.
class TestDateTime final : public Core::impl::ObjectImpl<Data::Interfaces::IDateTime> {
public:
    TestDateTime(std::int64_t ticks, std::string iso) : m_ticks(ticks), m_iso(std::move(iso)) {}

    // The calendar fields are fixed at zero and do not follow the ticks.
    std::int32_t GetYear() const override { return 0; }
    std::int32_t GetMonth() const override { return 0; }
    std::int32_t GetDay() const override { return 0; }
    std::int32_t GetHour() const override { return 0; }
    std::int32_t GetMinute() const override { return 0; }
    std::int32_t GetSecond() const override { return 0; }
    std::int32_t GetNanosecond() const override { return 0; }
    std::int32_t GetReserved() const override { return 0; }
    std::int32_t GetDayOfWeek() const override { return 0; }
    std::int32_t GetWeekOfYear() const override { return 0; }
    std::int32_t GetDayOfYear() const override { return 0; }
    // The calendar setters and the Add methods for calendar and clock units do nothing; AddTicks
    // is the one method here that changes the object.
    void SetYear(std::int32_t) override {}
    void SetMonth(std::int32_t) override {}
    void SetDay(std::int32_t) override {}
    void SetHour(std::int32_t) override {}
    void SetMinute(std::int32_t) override {}
    void SetSecond(std::int32_t) override {}
    void SetNanosecond(std::int32_t) override {}
    void AddYears(std::int32_t) override {}
    void AddMonths(std::int32_t) override {}
    void AddDays(std::int32_t) override {}
    void AddHours(double) override {}
    void AddMinutes(double) override {}
    void AddSeconds(double) override {}
    void AddMilliseconds(double) override {}
    // Moves the ticks only. The ISO text stays as constructed, so the two can differ afterwards.
    void AddTicks(std::int64_t ticks) override { m_ticks += ticks; }
    // The unit is ignored: dates that differ by one tick compare as different even when asked
    // about a coarse unit.
    std::int32_t CompareAt(IDateTime* other, Data::Interfaces::DateTimeUnit) const override { return CompareTo(other); }
    std::int32_t CompareTo(IDateTime* other) const override {
        // Read through the interface, so other may be a different implementation, but it must not
        // be null.
        std::int64_t theirs = other->GetTicks();
        // Compares instead of subtracting, since a difference of two 64-bit values can overflow.
        // With 5 against 7 ticks the result is -1, with 7 against 5 it is 1, and for equal ticks
        // it is 0.
        return m_ticks < theirs ? -1 : (m_ticks > theirs ? 1 : 0);
    }
    // The caller owns the new object. It starts from the current ticks, including those added
    // since construction. The old content of out is overwritten without a release.
    void Clone(IDateTime** out) const override { *out = new TestDateTime(m_ticks, m_iso); }
    // Accepts every name and stores none, so GetTimeZone keeps its fixed answer.
    bool SetTimeZone(const char*) override { return true; }
    const char* GetTimeZone() const override { return "Etc/UTC"; }
    // Detach gives the reference to the caller; without it the temporary Ptr would release the
    // string at the end of the statement. The time, date and basic forms return this same full
    // text.
    void ToIso8601(Data::Interfaces::IString** out) const override { *out = MakeString(m_iso).Detach(); }
    void ToIso8601Time(Data::Interfaces::IString** out) const override { ToIso8601(out); }
    void ToIso8601Date(Data::Interfaces::IString** out) const override { ToIso8601(out); }
    void ToIso8601Basic(Data::Interfaces::IString** out) const override { ToIso8601(out); }
    // Not rounded down to the start of the unit; the plain tick count comes back.
    std::int64_t GetStartTicks(Data::Interfaces::DateTimeUnit) const override { return m_ticks; }
    std::int64_t GetTicks() const override { return m_ticks; }
    std::int64_t ToPosixTime() const override { return 0; }

private:
    std::int64_t m_ticks;
    std::string m_iso;
};

// Documents keep their text in a string object; equality here is equality of the
// text, which is all the tests need of a structural comparison.
class TestJsonDocument final : public Core::impl::ObjectImpl<Data::Interfaces::IJsonDocument> {
public:
    // Validity is whatever the test passes in. The text is not parsed, and a later SetText leaves
    // the flag alone.
    TestJsonDocument(std::string_view text, bool valid) : m_text(MakeString(text)), m_valid(valid) {}
    void SetText(const char* text, std::size_t length) override { m_text->SetUtf8(text, length); }
    // Lends the document's own string, so the pointer is good only while the document lives.
    Data::Interfaces::IString* GetText() override { return m_text.GetRaw(); }
    // Hands out a new string with the unchanged text: whitespace is not removed, the error
    // parameter is not used and the result is true in every case.
    bool GetCompactText(Data::Interfaces::IString** out, Core::IErrorCode**) override {
        *out = MakeString(std::string_view(m_text->GetUtf8(), m_text->GetLength())).Detach();
        return true;
    }
    bool Equals(Data::Interfaces::IJsonDocument* other) override {
        // Null counts as unequal. Two documents that differ only in spacing are unequal too,
        // although their JSON means the same.
        return other != nullptr && m_text->Compare(other->GetText(), true) == 0;
    }
    bool IsValid() const override { return m_valid; }

private:
    Core::Ptr<Data::Interfaces::IString> m_text;
    bool m_valid;
};

// Follows the same scheme as the JSON document: the string object is created once and kept, and
// the validity flag is independent of the text.
class TestXmlDocument final : public Core::impl::ObjectImpl<Data::Interfaces::IXmlDocument> {
public:
    TestXmlDocument(std::string_view text, bool valid) : m_text(MakeString(text)), m_valid(valid) {}
    void SetText(const char* text, std::size_t length) override { m_text->SetUtf8(text, length); }
    Data::Interfaces::IString* GetText() override { return m_text.GetRaw(); }
    bool Equals(Data::Interfaces::IXmlDocument* other) override {
        // The null test has to come first, because the comparison calls GetText on other.
        return other != nullptr && m_text->Compare(other->GetText(), true) == 0;
    }
    bool IsValid() const override { return m_valid; }

private:
    Core::Ptr<Data::Interfaces::IString> m_text;
    bool m_valid;
};

// Implements both IString and IArray, to see which one detection prefers.
class StringAndArray final : public Core::impl::ObjectImpl<Data::Interfaces::IString, Data::Interfaces::IArray> {
public:
    // The methods below return empty or zero results, because detection depends on which
    // interfaces the object has and not on its content.
    void SetUtf16(const char16_t*, std::size_t) override {}
    void SetMultiByte(const char*, std::size_t, std::uint32_t) override {}
    void SetUtf8(const char*, std::size_t) override {}
    void Clear() override {}
    const char* GetMultiByte(std::uint32_t) override { return ""; }
    const char* GetUtf8() override { return ""; }
    const char16_t* GetUtf16() override { return u""; }
    const void* GetData() const override { return nullptr; }
    std::uint64_t GetLength() const override { return 0; }
    std::uint64_t GetSize() const override { return 0; }
    std::int32_t Compare(Data::Interfaces::IString*, bool) override { return 0; }

    void* Assign(const void*, std::uint64_t, std::uint64_t) override { return nullptr; }
    void Resize(std::uint64_t, std::uint64_t) override {}
    void* GetDataAt(std::uint64_t, std::uint64_t, Core::IErrorCode**) override { return nullptr; }
    void* GetBuffer() override { return nullptr; }
    std::uint64_t GetElementSize() const override { return 0; }
    std::uint64_t GetCount() const override { return 0; }
    std::uint64_t Write(std::uint64_t, const void*, std::uint64_t) override { return 0; }
    std::uint64_t Append(const void*, std::uint64_t) override { return 0; }
};

} // namespace VariantTest
