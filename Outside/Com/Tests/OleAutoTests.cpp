#include <Outside/Com/ComUtil.h>
#include <Outside/Com/OleAuto.h>
#include <Outside/Com/PropVarUtil.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    ~Variant() { VariantClear(this); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

Variant& Text(Variant& v, const char16_t* text) {
    VariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

std::u16string TextOf(const VARIANT& v) { return {v.bstrVal, SysStringLen(v.bstrVal)}; }

uint64_t TicksOf(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

FILETIME FileTimeOf(uint64_t ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

TEST(Variant, LayoutIsPinned) {
    EXPECT_EQ(sizeof(VARIANT), 24u);
    EXPECT_EQ(offsetof(VARIANT, vt), 0u);
    EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
    EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
    EXPECT_EQ(offsetof(VARIANT, date), 8u);
    EXPECT_EQ(VT_DATE, 7);
    EXPECT_EQ(VT_FILETIME, 64);
}

TEST(Bstr, IsLengthPrefixedAndKeepsEmbeddedNulls) {
    const char16_t withNulls[] = {u'a', 0, u'b', 0, u'c'};
    BSTR text = SysAllocStringLen(withNulls, 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(SysStringByteLen(text), 10u);
    uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 10u) << "the byte count sits before the text";
    EXPECT_EQ(text[5], 0) << "a null unit follows";
    EXPECT_EQ(std::u16string(text, 5), std::u16string(withNulls, 5));

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR blank = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(SysStringLen(blank), 3u);
    EXPECT_EQ(blank[0], 0);
    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_TRUE(SysReAllocString(&odd, u"longer text"));
    EXPECT_EQ(std::u16string(odd), u"longer text");

    Variant v, copy;
    v.vt = VT_BSTR;
    v.bstrVal = text;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_NE(copy.bstrVal, v.bstrVal);
    EXPECT_EQ(TextOf(copy), std::u16string(withNulls, 5));
    SysFreeString(blank);
    SysFreeString(odd);
}

// An object that counts its references.
struct Counted : IUnknown {
    ULONG References = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++References; }
    ULONG Release() override { return --References; }
};

TEST(Variant, CopyAndClearOwnTextsAndReferences) {
    Counted object;
    {
        Variant a, b;
        a.vt = VT_UNKNOWN;
        a.punkVal = &object;
        object.AddRef();
        ASSERT_EQ(VariantCopy(&b, &a), S_OK);
        EXPECT_EQ(object.References, 3u);
        Text(b, u"replaces the reference");
        EXPECT_EQ(object.References, 2u) << "copying over a value clears it first";
        ASSERT_EQ(VariantCopy(&b, &b), S_OK);
        EXPECT_EQ(TextOf(b), u"replaces the reference");
        ASSERT_EQ(VariantClear(&a), S_OK);
        EXPECT_EQ(a.vt, VT_EMPTY);
        EXPECT_EQ(object.References, 1u);
    }
    Variant bad;
    bad.vt = 0x0FF0;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    bad.vt = VT_EMPTY;
}

TEST(Variant, DatesCountDaysFrom1899) {
    struct Case {
        SYSTEMTIME Time;
        double Date;
    };
    const Case cases[] = {{{1970, 1, 4, 1, 0, 0, 0, 0}, 25569.0},    {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0},
                          {{1899, 12, 5, 29, 6, 0, 0, 0}, -1.25},    {{1900, 1, 1, 1, 18, 0, 0, 0}, 2.75},
                          {{2000, 2, 2, 29, 12, 0, 0, 0}, 36585.5},  {{100, 1, 5, 1, 0, 0, 0, 0}, -657434.0},
                          {{9999, 12, 5, 31, 0, 0, 0, 0}, 2958465.0}};
    for (const Case& c : cases) {
        double date = -99;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.Time, &date)) << c.Date;
        EXPECT_EQ(date, c.Date);
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.Date, &back)) << c.Date;
        EXPECT_EQ(std::memcmp(&back, &c.Time, sizeof back), 0) << c.Date << " (the day of the week too)";
    }
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    double date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date)) << "no 29 February in 2023";
    bad = {99, 12, 0, 31, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    SYSTEMTIME out{};
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &out));
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &out));
    EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &out));
}

TEST(Variant, FileTimesAndDates) {
    Variant v;
    const FILETIME epoch = FileTimeOf(116444736000000000ull);
    ASSERT_EQ(InitVariantFromFileTime(&epoch, &v), S_OK);
    EXPECT_EQ(v.vt, VT_DATE);
    EXPECT_EQ(v.date, 25569.0);

    FILETIME out{};
    Variant date;
    date.vt = VT_DATE;
    date.date = 25569.0;
    ASSERT_EQ(VariantToFileTime(date, PSTF_UTC, &out), S_OK);
    EXPECT_EQ(TicksOf(out), 116444736000000000ull);
    date.date = 0.0;
    ASSERT_EQ(VariantToFileTime(date, PSTF_UTC, &out), S_OK);
    EXPECT_EQ(TicksOf(out), 94353120000000000ull);

    Variant fileTime;
    fileTime.vt = VT_FILETIME;
    fileTime.ullVal = 133000000000000000ull;
    ASSERT_EQ(VariantToFileTime(fileTime, PSTF_UTC, &out), S_OK);
    EXPECT_EQ(TicksOf(out), 133000000000000000ull);

    date.date = -700000.0; // before 1601
    EXPECT_EQ(VariantToFileTime(date, PSTF_UTC, &out), E_INVALIDARG);
    Variant text;
    Text(text, u"2020-01-01");
    EXPECT_EQ(VariantToFileTime(text, PSTF_UTC, &out), E_INVALIDARG);
    EXPECT_EQ(VariantToFileTime(fileTime, 7, &out), E_INVALIDARG);

    double d = -1;
    Variant number;
    number.vt = VT_I4;
    number.lVal = 42;
    EXPECT_EQ(VariantToDouble(number, &d), S_OK);
    EXPECT_EQ(d, 42.0);
    Text(text, u"x");
    EXPECT_EQ(VariantToDouble(text, &d), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(d, 0.0);
}

// Instants of 1601-9999 to the millisecond: their OLE dates and calendar fields as
// Python's datetime computes them, and back to the same file time.
TEST(Variant, DatesAgreeWithPythonAndRoundTripToTheMillisecond) {
    std::mt19937_64 random(20261229);
    // Milliseconds from 1601-01-01 up to 9999-12-31 23:59:59.999.
    std::uniform_int_distribution<int64_t> within(0, 265046774399999);
    std::vector<int64_t> instants;
    std::ostringstream input;
    for (int i = 0; i < 1000; ++i) {
        int64_t ms = within(random);
        if (i < 4)
            ms = std::vector<int64_t>{0, 9435312000000, 9435312000000 - 1, 11644473600000}[static_cast<std::size_t>(i)];
        instants.push_back(ms);
        input << ms << '\n';
    }
    const auto python = ZrTesting::RunPython(R"(
import sys, datetime
base = datetime.datetime(1601, 1, 1)
epoch = datetime.datetime(1899, 12, 30)
for line in sys.stdin:
    t = base + datetime.timedelta(milliseconds=int(line))
    d = t - epoch
    day = d.days
    fraction = (d - datetime.timedelta(days=day)) / datetime.timedelta(days=1)
    ole = day + fraction if day >= 0 else day - fraction
    print(repr(ole), t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000, t.isoweekday() % 7)
)",
                                             {}, {input.str()});
    ASSERT_EQ(python.status, 0) << python.output;
    std::istringstream lines(python.output);
    for (int64_t ms : instants) {
        double expected = 0;
        int fields[8] = {};
        ASSERT_TRUE(lines >> expected >> fields[0] >> fields[1] >> fields[2] >> fields[3] >> fields[4] >> fields[5] >>
                    fields[6] >> fields[7]);
        const FILETIME time = FileTimeOf(static_cast<uint64_t>(ms) * 10000);
        Variant v;
        ASSERT_EQ(InitVariantFromFileTime(&time, &v), S_OK) << ms;
        EXPECT_NEAR(v.date, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << ms;
        SYSTEMTIME t{};
        ASSERT_TRUE(VariantTimeToSystemTime(v.date, &t)) << ms;
        const int ours[8] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek};
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(ours[f], fields[f]) << ms << " field " << f;
        FILETIME back{};
        ASSERT_EQ(VariantToFileTime(v, PSTF_UTC, &back), S_OK);
        EXPECT_EQ(TicksOf(back), TicksOf(time)) << ms;
        double again = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&t, &again));
        EXPECT_EQ(again, v.date) << ms;
    }
}

struct Change {
    VARTYPE From;
    const char16_t* Text; // for VT_BSTR sources
    double Number;        // for the others
    VARTYPE To;
    HRESULT Result;
    const char16_t* Expected; // the result as text (through VT_BSTR)
};

// A value of the source type made from the case.
void Make(const Change& c, Variant& v) {
    if (c.From == VT_BSTR) {
        Text(v, c.Text);
        return;
    }
    v.vt = c.From;
    switch (c.From) {
    case VT_I4: v.lVal = static_cast<LONG>(c.Number); break;
    case VT_I2: v.iVal = static_cast<SHORT>(c.Number); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(c.Number); break;
    case VT_I8: v.llVal = static_cast<int64_t>(c.Number); break;
    case VT_R8: v.dblVal = c.Number; break;
    case VT_R4: v.fltVal = static_cast<float>(c.Number); break;
    case VT_DATE: v.date = c.Number; break;
    case VT_BOOL: v.boolVal = c.Number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: break;
    }
}

TEST(Variant, ChangeTypeIsStrictAndLocaleFree) {
    // Whatever the program's locale says about numbers.
    std::setlocale(LC_ALL, "");
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale(), new Comma));
    const Change cases[] = {
        {VT_BSTR, u"1.5", 0, VT_R8, S_OK, u"1.5"},
        {VT_BSTR, u"  -2.25e3 ", 0, VT_R8, S_OK, u"-2250"},
        {VT_BSTR, u"1,5", 0, VT_R8, DISP_E_TYPEMISMATCH, nullptr},
        {VT_BSTR, u"12abc", 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {VT_BSTR, u"", 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {VT_BSTR, u"42", 0, VT_I4, S_OK, u"42"},
        {VT_BSTR, u"+7", 0, VT_I2, S_OK, u"7"},
        {VT_BSTR, u"2.5", 0, VT_I4, S_OK, u"2"}, // half to even
        {VT_BSTR, u"3.5", 0, VT_I4, S_OK, u"4"},
        {VT_BSTR, u"4294967296", 0, VT_I4, DISP_E_OVERFLOW, nullptr},
        {VT_BSTR, u"300", 0, VT_UI1, DISP_E_OVERFLOW, nullptr},
        {VT_BSTR, u"-1", 0, VT_UI4, DISP_E_OVERFLOW, nullptr},
        {VT_BSTR, u"18446744073709551615", 0, VT_UI8, S_OK, u"18446744073709551615"},
        {VT_BSTR, u"1e999", 0, VT_R8, DISP_E_OVERFLOW, nullptr},
        {VT_BSTR, u"True", 0, VT_BOOL, S_OK, u"-1"},
        {VT_BSTR, u"false", 0, VT_BOOL, S_OK, u"0"},
        {VT_BSTR, u"2", 0, VT_BOOL, S_OK, u"-1"},
        {VT_BSTR, u"yes", 0, VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        {VT_BSTR, u"1970-01-01", 0, VT_DATE, S_OK, u"1970-01-01"},
        {VT_BSTR, u"2024-02-29 13:45:10.250", 0, VT_DATE, S_OK, u"2024-02-29 13:45:10.250"},
        {VT_BSTR, u"2023-02-29", 0, VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {VT_BSTR, u"1.5", 0, VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        {VT_R8, nullptr, 0.1, VT_BSTR, S_OK, u"0.1"},
        {VT_R8, nullptr, 1e21, VT_BSTR, S_OK, u"1e+21"},
        {VT_R8, nullptr, -2.5, VT_I4, S_OK, u"-2"},
        {VT_R8, nullptr, 3e9, VT_I4, DISP_E_OVERFLOW, nullptr},
        {VT_R8, nullptr, 0.0, VT_BOOL, S_OK, u"0"},
        {VT_R4, nullptr, 0.1, VT_BSTR, S_OK, u"0.1"},
        {VT_I4, nullptr, -5, VT_R8, S_OK, u"-5"},
        {VT_I4, nullptr, 70000, VT_I2, DISP_E_OVERFLOW, nullptr},
        {VT_I4, nullptr, 255, VT_UI1, S_OK, u"255"},
        {VT_I8, nullptr, 25569, VT_DATE, S_OK, u"1970-01-01"},
        {VT_BOOL, nullptr, 1, VT_I4, S_OK, u"-1"},
        {VT_DATE, nullptr, 25569.5, VT_R8, S_OK, u"25569.5"},
        {VT_DATE, nullptr, 25569.5, VT_BSTR, S_OK, u"1970-01-01 12:00:00"},
        {VT_DATE, nullptr, 1e9, VT_BSTR, DISP_E_OVERFLOW, nullptr},
        {VT_EMPTY, nullptr, 0, VT_I4, S_OK, u"0"},
        {VT_EMPTY, nullptr, 0, VT_BSTR, S_OK, u""},
        {VT_NULL, nullptr, 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Change& c : cases) {
        Variant source, out;
        Make(c, source);
        Text(out, u"untouched");
        const HRESULT result = VariantChangeType(&out, &source, 0, c.To);
        EXPECT_EQ(result, c.Result) << std::hex << c.From << " to " << c.To << " case " << (&c - cases);
        if (FAILED(result)) {
            EXPECT_EQ(TextOf(out), u"untouched") << "a failure leaves the destination, case " << (&c - cases);
            continue;
        }
        EXPECT_EQ(out.vt, c.To);
        Variant text;
        ASSERT_EQ(VariantChangeType(&text, &out, 0, VT_BSTR), S_OK);
        EXPECT_EQ(TextOf(text), c.Expected) << "case " << (&c - cases);
    }
    Variant one;
    Text(one, u"1.5");
    ASSERT_EQ(VariantChangeType(&one, &one, 0, VT_R8), S_OK) << "in place";
    EXPECT_EQ(one.vt, VT_R8);
    EXPECT_EQ(one.dblVal, 1.5);
    Variant yes;
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    Variant word;
    ASSERT_EQ(VariantChangeType(&word, &yes, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(word), u"True");
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

TEST(BstrT, SharesTheTextAndGivesAUtf8NarrowForm) {
    _bstr_t wide(u"Zoë 🌳");
    EXPECT_EQ(wide.length(), 6u);
    EXPECT_STREQ(static_cast<const char*>(wide), "Zoë 🌳");
    _bstr_t narrow("Ime: Žiga");
    EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(narrow)), u"Ime: Žiga");
    _bstr_t shared = narrow;
    EXPECT_EQ(shared.GetBSTR(), narrow.GetBSTR()) << "copies share one text";
    EXPECT_TRUE(shared == narrow);
    shared += _bstr_t(u"!");
    EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(shared)), u"Ime: Žiga!");
    EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(narrow)), u"Ime: Žiga");

    const char16_t withNull[] = {u'x', 0, u'y'};
    _bstr_t held(SysAllocStringLen(withNull, 3), false);
    EXPECT_EQ(held.length(), 3u);
    BSTR copy = held.copy();
    EXPECT_EQ(SysStringLen(copy), 3u);
    SysFreeString(copy);
    BSTR taken = held.Detach();
    EXPECT_TRUE(!held);
    EXPECT_EQ(SysStringLen(taken), 3u);
    SysFreeString(taken);

    _bstr_t empty;
    EXPECT_TRUE(!empty);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(static_cast<const char*>(empty), nullptr);
    *empty.GetAddress() = SysAllocString(u"filled");
    EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(empty)), u"filled");
}

} // namespace
