// Automation texts (BSTR), variants and OLE dates.

#include <Outside/Com/OleAuto.h>

#include <Core/StringFunctions.h>
#include <Outside/Gdi/Utf16.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A text's block: 4 bytes of padding, the byte count, the units, a null unit.
constexpr std::size_t Prefix = 8;
// The limit leaves room for the additions in Allocate: 0x7FFFFFF0 plus the 8 byte prefix, the null
// unit and one spare byte is 0x7FFFFFFB, which still fits in 31 bits.
constexpr UINT MaxBytes = 0x7FFFFFF0u;

// The pointer handed out is 8 bytes into the block, so only SysFreeString, which steps back by
// Prefix, may release it; a plain free of it would corrupt the heap.
BSTR Allocate(UINT bytes) {
    if (bytes > MaxBytes)
        return nullptr;
    // The zeroed block supplies the null unit without a separate write. The extra byte serves odd
    // byte counts: 3 bytes of text are followed by zeros at offsets 3, 4 and 5, so the aligned
    // unit at offset 4 is null.
    auto* block = static_cast<char*>(std::calloc(1, Prefix + bytes + sizeof(OLECHAR) + 1));
    if (block == nullptr)
        return nullptr;
    // The count sits in the 4 bytes directly before the text, where SysStringByteLen reads it
    // back.
    std::memcpy(block + 4, &bytes, sizeof bytes);
    return reinterpret_cast<BSTR>(block + Prefix);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, which puts the leap day at its very end. January and
    // February therefore count to the year before: 1970-01-01 is handled as month 10 of 1969, with
    // March as month 0.
    y -= m <= 2 ? 1 : 0;
    // Plain division rounds toward zero; taking 399 off a negative year first makes it round down,
    // so yoe stays in 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The 153 / 5 step yields the days before each month, counted from March, without a table.
    // March 1 gives 0 and January 1 gives 1532 / 5 = 306. Adding -3 to an unsigned month wraps,
    // but the sum comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years; any change to the constants of
// one has to be matched in the other.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365. On the last day of an era, 146096, this
    // gives 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last term it would be
    // 146000 and year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months 0 to 9 are March to December; 10 and 11 are January and February, which belong to the
    // next civil year, hence the added year below.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2 ? 1 : 0;
}

constexpr int64_t MsPerDay = 86400000;
constexpr int64_t OleEpochDays = -25569; // 1899-12-30 from 1970-01-01
constexpr double MinDate = -657434.0;    // 0100-01-01
constexpr double MaxDate = 2958466.0;    // 10000-01-01, excluded
constexpr int64_t TicksPerMs = 10000;
constexpr int64_t FileTimeEpochMs = 11644473600000; // 1601-01-01 to 1970-01-01

// An OLE date as milliseconds from 1970 and back; nothing when out of the years 100-9999.
std::optional<int64_t> DateToMs(double date) {
    // The finite test and the range test come before the casts, because turning a NaN or a huge
    // double into an integer is undefined.
    if (!std::isfinite(date) || date < MinDate || date >= MaxDate)
        return std::nullopt;
    // The whole part names the day and the size of the fraction is the time, which runs forward
    // even on negative dates. So -1.25 is day -1 at 06:00, 1899-12-29 06:00, and -0.5 means the
    // same instant as 0.5.
    const double day = std::trunc(date);
    // Rounding to the nearest millisecond can give a full 86400000 when the fraction is just below
    // one; the sum then carries into the next day.
    const auto time = static_cast<int64_t>(std::llround(std::fabs(date - day) * static_cast<double>(MsPerDay)));
    return (static_cast<int64_t>(day) + OleEpochDays) * MsPerDay + time;
}

// The reverse of DateToMs, with the fraction moving away from zero on days before the epoch.
double MsToDate(int64_t ms) {
    // Division rounded down, so the time of day is never negative: -1 ms gives day -1 and time
    // 86399999.
    const int64_t days = (ms >= 0 ? ms : ms - (MsPerDay - 1)) / MsPerDay;
    const int64_t time = ms - days * MsPerDay;
    const int64_t day = days - OleEpochDays;
    const double fraction = static_cast<double>(time) / static_cast<double>(MsPerDay);
    // On a negative day the time is subtracted: 1899-12-29 06:00 is day -1 with fraction 0.25 and
    // becomes -1.25. Adding it would give -0.75, which reads back as 18:00 on the 30th.
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// Every field except wDayOfWeek is checked, and the weekday is ignored, so callers may leave it
// unset.
std::optional<int64_t> SystemTimeToMs(const SYSTEMTIME& t) {
    // The month has to be known to be 1 to 12 before it indexes MonthDays below.
    if (t.wYear < 100 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
        return std::nullopt;
    static constexpr unsigned MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
    // February gets its 29th day only in leap years: 2000-02-29 passes, 1900-02-29 does not.
    if (t.wDay > MonthDays[t.wMonth - 1] + (t.wMonth == 2 && leap ? 1u : 0u))
        return std::nullopt;
    // The seconds of a day fit an int (at most 86399); the 64-bit factor widens the product before
    // it becomes milliseconds.
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * MsPerDay +
           ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * int64_t{1000} + t.wMilliseconds;
}

// No range is checked here; the year is simply cut to a WORD, so callers pass values that came
// through DateToMs.
SYSTEMTIME MsToSystemTime(int64_t ms) {
    const int64_t days = (ms >= 0 ? ms : ms - (MsPerDay - 1)) / MsPerDay;
    int64_t time = ms - days * MsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    // The remainder is negative for days before 1970, from -6 up; adding 11 makes it positive and
    // also shifts day 0 to 4, Thursday. Day -1 gives 10 % 7 = 3, Wednesday.
    t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    t.wMilliseconds = static_cast<WORD>(time % 1000);
    time /= 1000;
    t.wSecond = static_cast<WORD>(time % 60);
    time /= 60;
    t.wMinute = static_cast<WORD>(time % 60);
    t.wHour = static_cast<WORD>(time / 60);
    return t;
}

// The length comes from the stored count, so null units inside the text are kept, and a null BSTR
// becomes an empty view.
std::u16string_view TextOf(BSTR text) { return {text, SysStringLen(text)}; }

// A value on its way between two types: an integer, a real, a text or a date.
struct Value {
    enum Kind { Integer, Unsigned, Real, Text, Date, Empty } Of = Empty;
    int64_t I = 0;
    uint64_t U = 0;
    double R = 0;
    std::u16string S;
};

Value Int(int64_t i) {
    Value v;
    v.Of = Value::Integer;
    v.I = i;
    return v;
}

// Loads a variant into the common form, from which Convert goes on to the target type. The match
// is on the whole vt, so arrays and by-reference variants, whose flag bits are set, end in the
// default case.
HRESULT Read(const VARIANT& v, Value& out) {
    switch (v.vt) {
    case VT_EMPTY: out.Of = Value::Empty; return S_OK;
    case VT_I1: out = Int(v.cVal); return S_OK;
    case VT_I2: out = Int(v.iVal); return S_OK;
    case VT_I4: out = Int(v.lVal); return S_OK;
    case VT_INT: out = Int(v.intVal); return S_OK;
    case VT_I8: out = Int(v.llVal); return S_OK;
    // Any nonzero boolVal is normalised to -1, so a true boolean converted to VT_I4 gives -1, not
    // 1.
    case VT_BOOL: out = Int(v.boolVal != 0 ? -1 : 0); return S_OK;
    case VT_UI1: out = Int(v.bVal); return S_OK;
    case VT_UI2: out = Int(v.uiVal); return S_OK;
    case VT_UI4: out = Int(v.ulVal); return S_OK;
    case VT_UINT: out = Int(v.uintVal); return S_OK;
    case VT_UI8:
        // A VT_UI8 is always marked Unsigned, even when small, since its upper half does not fit
        // in I.
        out.Of = Value::Unsigned;
        out.U = v.ullVal;
        return S_OK;
    case VT_R4:
        out.Of = Value::Real;
        out.R = v.fltVal;
        return S_OK;
    case VT_R8:
        out.Of = Value::Real;
        out.R = v.dblVal;
        return S_OK;
    case VT_DATE:
        out.Of = Value::Date;
        out.R = v.date;
        return S_OK;
    case VT_BSTR:
        out.Of = Value::Text;
        // The text is copied, so the Value does not depend on the source variant staying alive.
        out.S.assign(TextOf(v.bstrVal));
        return S_OK;
    case VT_NULL:
    case VT_UNKNOWN:
    case VT_DISPATCH: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
    }
}

// VT_BOOL is left out because Convert handles it in a branch of its own, by truth and not by
// range.
bool IsInteger(VARTYPE type) {
    switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8: return true;
    default: return false;
    }
}

// A text read as a number: an integer when it is one, else a real.
HRESULT ParseNumber(const std::u16string& text, Value& out) {
    // The text may be the S of the very Value passed as out, as in Convert. Everything is parsed
    // from this copy, because assigning out can destroy the text.
    const std::string narrow = Outside::ToUtf8(text);
    std::string_view view = Core::TrimView(narrow, " \t");
    // std::from_chars does not accept a leading plus, so it is removed by hand.
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    if (view.empty())
        return DISP_E_TYPEMISMATCH;
    const char* end = view.data() + view.size();
    int64_t integer = 0;
    auto [p, error] = std::from_chars(view.data(), end, integer);
    // Reaching the end is part of the test: "12.5" parses as 12 but stops at the point, and falls
    // through to the later attempts.
    if (error == std::errc() && p == end) {
        out = Int(integer);
        return S_OK;
    }
    // The second attempt catches what is too large for int64_t but fits uint64_t, such as
    // 9223372036854775808. Going straight to a double would lose its low digits.
    uint64_t large = 0;
    auto [q, largeError] = std::from_chars(view.data(), end, large);
    if (largeError == std::errc() && q == end) {
        out.Of = Value::Unsigned;
        out.U = large;
        return S_OK;
    }
    double real = 0;
    auto [r, realError] = std::from_chars(view.data(), end, real);
    // On a range error from_chars still moves past the number, so "1e999" arrives at the end and
    // is reported as overflow, while "12abc" stops early and is a type mismatch.
    if (r != end || (realError != std::errc() && realError != std::errc::result_out_of_range))
        return DISP_E_TYPEMISMATCH;
    // from_chars also reads words such as "inf" and "nan"; the finite test turns them into an
    // overflow.
    if (realError == std::errc::result_out_of_range || !std::isfinite(real))
        return DISP_E_OVERFLOW;
    out.Of = Value::Real;
    out.R = real;
    return S_OK;
}

// Reads exactly count digits, no fewer. The view advances only on success, but out may already
// hold part of a number after a failure, so it must not be used then.
bool Digits(std::string_view& view, std::size_t count, int& out) {
    if (view.size() < count)
        return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (view[i] < '0' || view[i] > '9')
            return false;
        out = out * 10 + (view[i] - '0');
    }
    view.remove_prefix(count);
    return true;
}

// Consumes c only when it is next, which lets callers try alternatives one after the other.
bool Take(std::string_view& view, char c) {
    if (view.empty() || view.front() != c)
        return false;
    view.remove_prefix(1);
    return true;
}

// "yyyy-mm-dd[( |T)hh:mm[:ss[.fff]]]"
HRESULT ParseDate(const std::u16string& text, double& out) {
    const std::string narrow = Outside::ToUtf8(text);
    std::string_view view = Core::TrimView(narrow, " \t");
    SYSTEMTIME t{};
    int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
    // The widths are fixed, so "2023-1-5" is refused, as is a plain number such as "44927".
    if (!Digits(view, 4, year) || !Take(view, '-') || !Digits(view, 2, month) || !Take(view, '-') ||
        !Digits(view, 2, day))
        return DISP_E_TYPEMISMATCH;
    if (!view.empty()) {
        if (!Take(view, ' ') && !Take(view, 'T'))
            return DISP_E_TYPEMISMATCH;
        if (!Digits(view, 2, hour) || !Take(view, ':') || !Digits(view, 2, minute))
            return DISP_E_TYPEMISMATCH;
        // Seconds are optional, and a fraction is possible only after them. A point commits to
        // exactly three digits: ".500" is read, ".5" is a mismatch.
        if (Take(view, ':')) {
            if (!Digits(view, 2, second))
                return DISP_E_TYPEMISMATCH;
            if (Take(view, '.') && !Digits(view, 3, ms))
                return DISP_E_TYPEMISMATCH;
        }
        if (!view.empty())
            return DISP_E_TYPEMISMATCH;
    }
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    // The range checks are left to SystemTimeToMs, which shares them with SystemTimeToVariantTime.
    const std::optional<int64_t> at = SystemTimeToMs(t);
    // The error depends on the field: a year below 100 or a month such as 13 is an overflow, while
    // a bad day or time, as in "2023-02-30", is a type mismatch.
    if (!at)
        return year >= 100 && month >= 1 && month <= 12 ? DISP_E_TYPEMISMATCH : DISP_E_OVERFLOW;
    out = MsToDate(*at);
    return S_OK;
}

std::u16string FormatReal(double value) {
    char buffer[64];
    // std::to_chars writes the shortest digits that read back as the same double and ignores the
    // locale, so 0.1 becomes "0.1" everywhere. It adds no null, hence the length from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Outside::ToUtf16(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::u16string FormatDate(double date) {
    // An unusable date gives an empty text, which does not look like an error; Convert therefore
    // checks DateToMs itself before calling.
    const std::optional<int64_t> ms = DateToMs(date);
    if (!ms)
        return {};
    const SYSTEMTIME t = MsToSystemTime(*ms);
    char buffer[40];
    int n = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    // Midnight is written as the bare date, and milliseconds only when there are some: 44927 gives
    // "2023-01-01" and 44927.5 gives "2023-01-01 12:00:00". ParseDate reads each of these forms.
    if (t.wHour != 0 || t.wMinute != 0 || t.wSecond != 0 || t.wMilliseconds != 0)
        n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), " %02u:%02u:%02u", t.wHour,
                           t.wMinute, t.wSecond);
    if (t.wMilliseconds != 0)
        std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%03u", t.wMilliseconds);
    return Outside::ToUtf16(buffer);
}

// A real rounded to an integer, half to even, as the automation conversions do.
HRESULT RoundReal(double value, Value& out) {
    if (!std::isfinite(value))
        return DISP_E_OVERFLOW;
    // std::nearbyint follows the current rounding mode; half to even is its default, giving 2 for
    // 2.5 and 4 for 3.5.
    const double rounded = std::nearbyint(value);
    // The bounds are the powers 2^63 and 2^64, which a double holds exactly. The upper test is
    // strict because 2^63 itself no longer fits int64_t and the cast would be undefined.
    if (rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0) {
        out = Int(static_cast<int64_t>(rounded));
        return S_OK;
    }
    // Values from 2^63 up to below 2^64 can still serve a VT_UI8 target, so they are kept as
    // Unsigned.
    if (rounded >= 0 && rounded < 18446744073709551616.0) {
        out.Of = Value::Unsigned;
        out.U = static_cast<uint64_t>(rounded);
        return S_OK;
    }
    return DISP_E_OVERFLOW;
}

// Narrows an integer to the target's type or reports overflow without writing to out. It reads
// only U or I, so a Real or Date has to go through RoundReal first.
template <class T>
HRESULT Fit(const Value& v, T& out) {
    if (v.Of == Value::Unsigned) {
        if (v.U > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(v.U);
        return S_OK;
    }
    if constexpr (std::is_signed_v<T>) {
        if (v.I < std::numeric_limits<T>::min() || v.I > std::numeric_limits<T>::max())
            return DISP_E_OVERFLOW;
    } else {
        // The sign is tested before the cast, which would turn -1 into a huge number. For a
        // one-byte target 255 passes and 256 overflows.
        if (v.I < 0 || static_cast<uint64_t>(v.I) > std::numeric_limits<T>::max())
            return DISP_E_OVERFLOW;
    }
    out = static_cast<T>(v.I);
    return S_OK;
}

// Builds the converted value in result and never changes the source. The type tag is set only once
// the value is complete, so after a failure result owns nothing and needs no clearing.
HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT& result) {
    VariantInit(&result);
    if (type == VT_EMPTY)
        return S_OK;
    // VT_NULL converts to nothing but itself, unlike VT_EMPTY, which counts as zero or as an empty
    // text.
    if (source.vt == VT_NULL) {
        if (type == VT_NULL) {
            result.vt = VT_NULL;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    if (type == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    if ((source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH) && type == source.vt)
        return VariantCopy(&result, &source);
    Value v;
    if (const HRESULT read = Read(source, v); FAILED(read))
        return read;
    if (type == VT_BSTR) {
        std::u16string text;
        switch (v.Of) {
        case Value::Empty: break;
        case Value::Integer:
            // Without VARIANT_ALPHABOOL a boolean is written as its number, "-1" or "0".
            if (source.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL) != 0)
                text = v.I != 0 ? u"True" : u"False";
            else
                text = Outside::ToUtf16(std::to_string(v.I));
            break;
        case Value::Unsigned: text = Outside::ToUtf16(std::to_string(v.U)); break;
        case Value::Real: text = FormatReal(v.R); break;
        case Value::Date:
            if (!DateToMs(v.R))
                return DISP_E_OVERFLOW;
            text = FormatDate(v.R);
            break;
        case Value::Text: text = std::move(v.S); break;
        }
        // A float is formatted from its own type, replacing the text made above. Widened to
        // double, 0.1f would come out as 0.10000000149011612 instead of 0.1.
        if (source.vt == VT_R4) {
            char buffer[32];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, source.fltVal);
            text = Outside::ToUtf16(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
        }
        // Passing the length keeps null units inside the text.
        result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (result.bstrVal == nullptr)
            return E_OUTOFMEMORY;
        result.vt = VT_BSTR;
        return S_OK;
    }
    // Texts become numbers, booleans or dates first.
    if (v.Of == Value::Text) {
        if (type == VT_DATE) {
            double date = 0;
            if (const HRESULT parsed = ParseDate(v.S, date); FAILED(parsed))
                return parsed;
            result.vt = VT_DATE;
            result.date = date;
            return S_OK;
        }
        // The words are tried first; any other text goes on to ParseNumber, so "0" becomes false
        // and "2" true.
        if (type == VT_BOOL) {
            const std::string narrow = Outside::ToUtf8(v.S);
            const std::string_view word = Core::TrimView(narrow, " \t");
            if (Core::EqualsIgnoreCase(word, "true") || Core::EqualsIgnoreCase(word, "false")) {
                result.vt = VT_BOOL;
                result.boolVal = Core::EqualsIgnoreCase(word, "true") ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
        }
        if (const HRESULT parsed = ParseNumber(v.S, v); FAILED(parsed))
            return parsed;
    }
    // An empty variant acts as the integer 0 from here on: false, 0.0 or the date 1899-12-30.
    if (v.Of == Value::Empty)
        v = Int(0);
    switch (type) {
    case VT_BOOL: {
        const bool on = v.Of == Value::Real || v.Of == Value::Date ? v.R != 0.0 : (v.Of == Value::Unsigned || v.I != 0);
        result.vt = VT_BOOL;
        result.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        double real = v.Of == Value::Integer    ? static_cast<double>(v.I)
                      : v.Of == Value::Unsigned ? static_cast<double>(v.U)
                                                : v.R;
        if (type == VT_R4) {
            // Checked before the cast, since converting a double beyond the float range is
            // undefined.
            if (std::fabs(real) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            result.fltVal = static_cast<float>(real);
        } else if (type == VT_DATE) {
            // A number becomes a date unchanged, as a count of days, provided it lies within the
            // years the date functions accept.
            if (!DateToMs(real))
                return DISP_E_OVERFLOW;
            result.date = real;
        } else {
            result.dblVal = real;
        }
        result.vt = type;
        return S_OK;
    }
    default: break;
    }
    if (!IsInteger(type))
        return DISP_E_BADVARTYPE;
    // Dates are rounded like reals, time included: 44927.5 becomes 44928. The value is passed by
    // copy, so writing the result into the same v does no harm.
    if (v.Of == Value::Real || v.Of == Value::Date)
        if (const HRESULT rounded = RoundReal(v.R, v); FAILED(rounded))
            return rounded;
    HRESULT fit = S_OK;
    switch (type) {
    case VT_I1: fit = Fit(v, result.cVal); break;
    case VT_I2: fit = Fit(v, result.iVal); break;
    case VT_I4: fit = Fit(v, result.lVal); break;
    case VT_INT: fit = Fit(v, result.intVal); break;
    case VT_I8: fit = Fit(v, result.llVal); break;
    case VT_UI1: fit = Fit(v, result.bVal); break;
    case VT_UI2: fit = Fit(v, result.uiVal); break;
    case VT_UI4: fit = Fit(v, result.ulVal); break;
    case VT_UINT: fit = Fit(v, result.uintVal); break;
    case VT_UI8: fit = Fit(v, result.ullVal); break;
    default: break;
    }
    if (FAILED(fit)) {
        VariantInit(&result);
        return fit;
    }
    result.vt = type;
    return S_OK;
}

} // namespace

extern "C" {

// Copies up to the first null unit; a text with nulls inside needs SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(Outside::Utf16Length(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The limit is tested in units, before multiplying: a length of 0x80000001 would wrap to 2
    // bytes and the copy would run far past the block.
    if (length > MaxBytes / sizeof(OLECHAR))
        return nullptr;
    BSTR made = Allocate(length * static_cast<UINT>(sizeof(OLECHAR)));
    // A null text with a length is allowed and gives a zeroed buffer for the caller to fill.
    // Length 0 gives a real, empty BSTR rather than null.
    if (made != nullptr && text != nullptr && length != 0)
        std::memcpy(made, text, length * sizeof(OLECHAR));
    return made;
}

// The bytes are stored as they are, without conversion to units, and the count may be odd.
BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    BSTR made = Allocate(length);
    if (made != nullptr && bytes != nullptr && length != 0)
        std::memcpy(made, bytes, length);
    return made;
}

INT SysReAllocString(BSTR* text, const OLECHAR* source) {
    if (text == nullptr)
        return FALSE;
    // The new text is made before the old one is freed, so source may point into *text and a
    // failed allocation leaves *text as it was.
    BSTR made = SysAllocString(source);
    // A null source is no failure: the old text is freed and *text becomes null.
    if (made == nullptr && source != nullptr)
        return FALSE;
    SysFreeString(*text);
    *text = made;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text != nullptr)
        std::free(reinterpret_cast<char*>(text) - Prefix);
}

UINT SysStringByteLen(BSTR text) {
    if (text == nullptr)
        return 0;
    UINT bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, sizeof bytes);
    return bytes;
}

// An odd byte count is rounded down: 5 bytes count as 2 units.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / static_cast<UINT>(sizeof(OLECHAR)); }

// Zeroing makes the tag VT_EMPTY. Nothing is released, so a variant that owns something needs
// VariantClear instead.
void VariantInit(VARIANT* value) {
    if (value != nullptr)
        std::memset(static_cast<void*>(value), 0, sizeof(VARIANT));
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr)
        return E_INVALIDARG;
    // Both flags are tested together because a by-reference array belongs to someone else and must
    // not be destroyed here.
    if ((value->vt & (VT_BYREF | VT_ARRAY)) == VT_ARRAY) {
        // A locked array cannot be destroyed; the variant then keeps it, unchanged, and the caller
        // gets the error.
        if (const HRESULT destroyed = SafeArrayDestroy(value->parray); FAILED(destroyed))
            return destroyed;
    } else if ((value->vt & VT_BYREF) == 0) {
        switch (value->vt & VT_TYPEMASK) {
        case VT_BSTR: SysFreeString(value->bstrVal); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (value->punkVal != nullptr)
                reinterpret_cast<IUnknown*>(value->punkVal)->Release();
            break;
        default:
            // An unknown type is refused and left as it is, since what it might own cannot be
            // told.
            if ((value->vt & VT_TYPEMASK) > VT_FILETIME)
                return DISP_E_BADVARTYPE;
            break;
        }
    }
    // For a by-reference variant this is the only effect: the pointer is dropped, its target left
    // alone.
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    if (destination == source)
        return S_OK;
    // The copy is finished before the destination is cleared. A failed copy thus leaves the
    // destination intact, and the source may even live inside something the destination owns.
    VARIANT copy;
    // The bitwise copy already settles plain values and by-reference pointers; the branches below
    // replace or count only what is owned.
    std::memcpy(static_cast<void*>(&copy), source, sizeof(VARIANT));
    if ((source->vt & (VT_BYREF | VT_ARRAY)) == VT_ARRAY) {
        if (const HRESULT copied = SafeArrayCopy(source->parray, &copy.parray); FAILED(copied))
            return copied;
    } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
        // Copying by byte count keeps odd lengths and inner nulls.
        copy.bstrVal =
            SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal), SysStringByteLen(source->bstrVal));
        if (copy.bstrVal == nullptr)
            return E_OUTOFMEMORY;
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal != nullptr) {
        source->punkVal->AddRef();
    }
    if (const HRESULT cleared = VariantClear(destination); FAILED(cleared)) {
        // The destination could not be cleared, so the finished copy has to be given up again or
        // its text, array or reference would leak.
        VariantClear(&copy);
        return cleared;
    }
    // Ownership moves with the bits, so copy must not be cleared after this.
    std::memcpy(static_cast<void*>(destination), &copy, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    // With equal types the value is copied and flags have no effect.
    if (source->vt == type)
        return destination == source ? S_OK : VariantCopy(destination, source);
    VARIANT result;
    // Converting into a separate variant lets destination and source be the same, and leaves the
    // destination untouched when the conversion fails.
    const HRESULT converted = Convert(*source, flags, type, result);
    if (FAILED(converted))
        return converted;
    if (const HRESULT cleared = VariantClear(destination); FAILED(cleared)) {
        VariantClear(&result);
        return cleared;
    }
    std::memcpy(static_cast<void*>(destination), &result, sizeof(VARIANT));
    return S_OK;
}

// The locale is ignored: numbers and dates are read and written in the same form for every LCID.
HRESULT VariantChangeTypeEx(VARIANT* destination, const VARIANT* source, LCID, USHORT flags, VARTYPE type) {
    return VariantChangeType(destination, source, flags, type);
}

INT SystemTimeToVariantTime(const SYSTEMTIME* time, double* date) {
    if (time == nullptr || date == nullptr)
        return FALSE;
    const std::optional<int64_t> ms = SystemTimeToMs(*time);
    if (!ms)
        return FALSE;
    *date = MsToDate(*ms);
    return TRUE;
}

INT VariantTimeToSystemTime(double date, SYSTEMTIME* time) {
    if (time == nullptr)
        return FALSE;
    const std::optional<int64_t> ms = DateToMs(date);
    if (!ms)
        return FALSE;
    const SYSTEMTIME made = MsToSystemTime(*ms);
    // A date just under the upper limit can round up to the first millisecond of the year 10000,
    // which the range check in DateToMs does not see.
    if (made.wYear > 9999)
        return FALSE;
    *time = made;
    return TRUE;
}

HRESULT InitVariantFromFileTime(const FILETIME* time, VARIANT* value) {
    if (time == nullptr || value == nullptr)
        return E_INVALIDARG;
    // The old content is overwritten, not released, so value must not own anything on entry.
    VariantInit(value);
    const uint64_t ticks = (static_cast<uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    if (ticks > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return E_INVALIDARG;
    // Whole milliseconds, then the rest of a millisecond as a fraction of the day.
    const int64_t ms = static_cast<int64_t>(ticks / TicksPerMs) - FileTimeEpochMs;
    double date = MsToDate(ms);
    if (!DateToMs(date))
        return E_INVALIDARG;
    // A double-checked date gets its sub-millisecond part last: 5000 ticks are half a millisecond,
    // 5000 / 864000000000 of a day. On negative dates it is subtracted, as the time there runs
    // away from zero.
    if (const auto rest = static_cast<double>(ticks % TicksPerMs); rest != 0) {
        const double part = rest / static_cast<double>(TicksPerMs * MsPerDay);
        date += date >= 0 ? part : -part;
    }
    value->vt = VT_DATE;
    value->date = date;
    return S_OK;
}

HRESULT VariantToFileTime(REFVARIANT value, PSTIME_FLAGS flags, FILETIME* time) {
    if (time == nullptr)
        return E_INVALIDARG;
    *time = FILETIME{};
    // The output has already been zeroed and is written again only at the end, so each failure
    // below leaves a zero time.
    uint64_t ticks = 0;
    if (value.vt == VT_FILETIME) {
        ticks = value.ullVal;
    } else if (value.vt == VT_DATE) {
        const std::optional<int64_t> ms = DateToMs(value.date);
        // A FILETIME counts from 1601 and cannot express earlier dates, though an OLE date can.
        if (!ms || *ms < -FileTimeEpochMs)
            return E_INVALIDARG;
        // DateToMs has rounded to whole milliseconds, so ticks finer than that do not survive a
        // round trip through VT_DATE.
        ticks = static_cast<uint64_t>(*ms + FileTimeEpochMs) * TicksPerMs;
    } else {
        return E_INVALIDARG;
    }
    if (flags == PSTF_LOCAL) {
        // The local time of a UTC instant: the zone's offset at that instant.
        const auto seconds = static_cast<time_t>(static_cast<int64_t>(ticks / 10000000) - FileTimeEpochMs / 1000);
        std::tm local{};
        if (localtime_r(&seconds, &local) == nullptr)
            return E_INVALIDARG;
        // tm_gmtoff is in seconds east of UTC, at 10000000 ticks each: an offset of 3600 adds
        // 36000000000 ticks. The sum is signed because a western zone can push it below zero.
        const int64_t shifted = static_cast<int64_t>(ticks) + static_cast<int64_t>(local.tm_gmtoff) * 10000000;
        if (shifted < 0)
            return E_INVALIDARG;
        ticks = static_cast<uint64_t>(shifted);
    } else if (flags != PSTF_UTC) {
        return E_INVALIDARG;
    }
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return S_OK;
}

HRESULT VariantToDouble(REFVARIANT value, double* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = 0;
    VARIANT converted;
    // VariantChangeType clears its destination before writing, so it must start out as a valid
    // empty variant. Afterwards it holds a plain double and needs no clearing.
    VariantInit(&converted);
    const HRESULT result = VariantChangeType(&converted, &value, 0, VT_R8);
    if (FAILED(result))
        return result;
    *out = converted.dblVal;
    return S_OK;
}

} // extern "C"
