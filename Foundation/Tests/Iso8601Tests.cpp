/*
 * Tests reading and writing of ISO 8601 texts with tables of accepted and refused inputs, a round
 * trip over the tick range, and Python's datetime as a second reader of random texts. Parse and
 * Written are the common ways in and out: the first keeps the result, date-time and error of a
 * call together, the second runs one of the writers and returns its text. Expected tick counts
 * come from the C library, independent of the calendar code under test. Writer tests build most of
 * their date-times by parsing, so a reader failure can show up there too.
 */
#include "PythonPeer.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using Data::Interfaces::IDateTime;
using Data::Interfaces::IString;
using DateTimePtr = Core::Ptr<IDateTime>;

namespace {

// Seconds from 1601-01-01, where the tick count starts, to 1970-01-01, where the C library starts:
// 134774 days of 86400 seconds.
constexpr std::int64_t EpochSeconds = 11644473600;
// One tick is 100 nanoseconds, so a millisecond is 10000 ticks.
constexpr std::int64_t TicksPerSecond = 10000000;

// Ticks of a UTC date-time from the C library.
std::int64_t ReferenceTicks(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so May 2020 is stored as 120 and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm takes the fields as UTC whatever the machine's time zone, and is negative before
    // 1970. For 1601-01-01T00:00:00 the two terms cancel to 0; noon on 1600-12-31 gives -43200
    // seconds, or -432000000000 ticks.
    return (std::int64_t{timegm(&tm)} + EpochSeconds) * TicksPerSecond + std::int64_t{millisecond} * 10000;
}

// Owns both the date-time and the error, so a test can look at either after the call without
// releasing anything.
struct Parsed {
    bool result = false;
    DateTimePtr dateTime;
    Core::ErrorCode error;
};

// Hands the pointer on unchecked, so a test can also use it to pass a null text.
Parsed Parse(const char* text) {
    Parsed parsed;
    parsed.result = Data_CreateDateTimeFromIso8601(text, parsed.dateTime.GetAddressOf(), parsed.error.GetAddressOf());
    return parsed;
}

std::string TextOf(const Core::Ptr<IString>& string) {
    // A marker that differs from an empty text, so a writer that produced nothing can be told from
    // one that wrote an empty string.
    if (string.IsEmpty())
        return "<none>";
    const char* utf8 = string->GetUtf8();
    // The length comes from the object, so a reported length that disagrees with the characters
    // shows up in the comparison.
    return std::string(utf8, string->GetLength());
}

// Takes the writer as a pointer to member, such as &IDateTime::ToIso8601, so one helper serves all
// four text forms.
template <class Write>
std::string Written(const DateTimePtr& dateTime, Write write) {
    // Starts empty on every call because the writers leave an occupied pointer untouched.
    Core::Ptr<IString> text;
    (dateTime.GetRaw()->*write)(text.GetAddressOf());
    return TextOf(text);
}

} // namespace

// Texts the reader accepts: the fields they give, and their ticks (counted back from
// 1601 for earlier dates).
TEST(Iso8601Reader, AcceptedTexts) {
    struct Case {
        const char* text;
        // The fields after the offset has been applied. A date carries over:
        // 2020-03-01T00:30+01:00 is 23:30 on 2020-02-29. A time alone wraps within its day
        // instead, so T01:20:30+02:00 becomes 23:20:30 still on 0001-01-01.
        int year, month, day, hour, minute, second, millisecond;
    };
    // A date without a time means noon, but a separator with nothing after it means midnight. A
    // space counts as such a separator and a tab does not, so "2020-05-17 " is 00:00 and
    // "2020-05-17" followed by a tab is 12:00. Missing month and day become 1. Fractions are cut
    // to milliseconds, not rounded: .987654321098 gives 987. Going back one hour from the start of
    // year 0 gives year -1.
    const Case cases[] = {
        {"2020-05-17T10:20:30.050000000Z", 2020, 5, 17, 10, 20, 30, 50},
        {"2020-05-17T10:20:30.5Z", 2020, 5, 17, 10, 20, 30, 500},
        {"2020-05-17T10:20:30.123456789Z", 2020, 5, 17, 10, 20, 30, 123},
        {"2020-05-17T10:20:30.25+01:00", 2020, 5, 17, 9, 20, 30, 250},
        {"2020-05-17T10:20:30.999-05:00", 2020, 5, 17, 15, 20, 30, 999},
        {"2020-05-17T10:20:30Z", 2020, 5, 17, 10, 20, 30, 0},
        // Offsets are applied: the result is UTC.
        {"2020-05-17T10:20:30+02:00", 2020, 5, 17, 8, 20, 30, 0},
        {"2020-05-17T10:20:30-02:00", 2020, 5, 17, 12, 20, 30, 0},
        {"2020-05-17T10:20:30+0530", 2020, 5, 17, 4, 50, 30, 0},
        {"2020-05-17T10:20:30+02", 2020, 5, 17, 8, 20, 30, 0},
        {"2020-05-17T10:20:30+00:00", 2020, 5, 17, 10, 20, 30, 0},
        {"2020-05-17T10:20:30+02:00 ", 2020, 5, 17, 8, 20, 30, 0},
        {"2020-05-17T10:20:30.5Z  ", 2020, 5, 17, 10, 20, 30, 500},
        {"2020-05-17T01:20:30+02:00", 2020, 5, 16, 23, 20, 30, 0},
        {"2020-03-01T00:30:00+01:00", 2020, 2, 29, 23, 30, 0, 0},
        {"2021-01-01T00:00:00+00:01", 2020, 12, 31, 23, 59, 0, 0},
        {"2020-12-31T23:30:00-01:00", 2021, 1, 1, 0, 30, 0, 0},
        {"2021-02-28T22:00:00.5-02:30", 2021, 3, 1, 0, 30, 0, 500},
        {"1601-01-01T00:30:00+01:00", 1600, 12, 31, 23, 30, 0, 0},
        {"0000-01-01T00:30:00+01:00", -1, 12, 31, 23, 30, 0, 0},
        {"-0001-12-31T23:30:00Z", -1, 12, 31, 23, 30, 0, 0},
        {"+10000-01-01", 10000, 1, 1, 12, 0, 0, 0},
        {"2020-05-17T10:20:30", 2020, 5, 17, 10, 20, 30, 0},
        {"2020-05-17 10:20:30", 2020, 5, 17, 10, 20, 30, 0},
        {"2020-05-17T10:20", 2020, 5, 17, 10, 20, 0, 0},
        {"2020-05-17T10", 2020, 5, 17, 10, 0, 0, 0},
        {"2020-05-17T", 2020, 5, 17, 0, 0, 0, 0},
        {"2020-05-17 ", 2020, 5, 17, 0, 0, 0, 0},
        {"2020-05-17 \t ", 2020, 5, 17, 0, 0, 0, 0},
        {"2020-05-17\t", 2020, 5, 17, 12, 0, 0, 0},
        {"2020-05-17T10:20:30\r\n", 2020, 5, 17, 10, 20, 30, 0},
        // Longer than the reader's stack copy.
        {"2020-05-17 10:20:30.12345678901234567890123456789012345678901234567890Z", 2020, 5, 17, 10, 20, 30, 123},
        {"2020-05-17T10:20:30Z                                                      ", 2020, 5, 17, 10, 20, 30, 0},
        {"2020-05-17", 2020, 5, 17, 12, 0, 0, 0},
        {"2020-05", 2020, 5, 1, 12, 0, 0, 0},
        {"2020", 2020, 1, 1, 12, 0, 0, 0},
        {"2020-5-7", 2020, 5, 7, 12, 0, 0, 0},
        // Fractions of any length, after a point or a comma; basic forms.
        {"2020-05-17T10:20:30.1234567890Z", 2020, 5, 17, 10, 20, 30, 123},
        {"2020-05-17T10:20:30.987654321098Z", 2020, 5, 17, 10, 20, 30, 987},
        {"2020-05-17T10:20:30,5Z", 2020, 5, 17, 10, 20, 30, 500},
        {"2020-05-17T1020", 2020, 5, 17, 10, 20, 0, 0},
        {"2020-05-17T102030.25+0100", 2020, 5, 17, 9, 20, 30, 250},
        {"20200517T102030Z", 2020, 5, 17, 10, 20, 30, 0},
        {"20200517", 2020, 5, 17, 12, 0, 0, 0},
        {"2020-05-1 10:00", 2020, 5, 1, 10, 0, 0, 0},
        {"1601-01-01T00:00:00Z", 1601, 1, 1, 0, 0, 0, 0},
        {"9999-12-31T23:59:59.999Z", 9999, 12, 31, 23, 59, 59, 999},
        // A time alone is on 0001-01-01, before the tick scale.
        {"T10:20:30.123Z", 1, 1, 1, 10, 20, 30, 123},
        {"T10:20:30+02:00", 1, 1, 1, 8, 20, 30, 0},
        {"T01:20:30+02:00", 1, 1, 1, 23, 20, 30, 0},
        {"T23:20:30-01:00", 1, 1, 1, 0, 20, 30, 0},
        {"T10", 1, 1, 1, 10, 0, 0, 0},
        {"T", 1, 1, 1, 0, 0, 0, 0},
        {"T10:20:30.1234567890Z", 1, 1, 1, 10, 20, 30, 123},
        // Dates before 1601 count back from it.
        {"1600-12-31", 1600, 12, 31, 12, 0, 0, 0},
        {"1500-01-01", 1500, 1, 1, 12, 0, 0, 0},
        {"2020-02-29", 2020, 2, 29, 12, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = Parse(c.text);
        // Stops the test with the reader's own message, since the checks below dereference the
        // date-time.
        ASSERT_TRUE(parsed.result) << parsed.error.GetMessage();
        ASSERT_TRUE(parsed.error.IsEmpty());
        const DateTimePtr& d = parsed.dateTime;
        ASSERT_FALSE(d.IsEmpty());
        EXPECT_EQ(d->GetYear(), c.year);
        EXPECT_EQ(d->GetMonth(), c.month);
        EXPECT_EQ(d->GetDay(), c.day);
        EXPECT_EQ(d->GetHour(), c.hour);
        EXPECT_EQ(d->GetMinute(), c.minute);
        EXPECT_EQ(d->GetSecond(), c.second);
        // Only whole milliseconds survive, so .123456789 is expected as 123000000 nanoseconds.
        EXPECT_EQ(d->GetNanosecond(), c.millisecond * 1000000);
        // Checks the tick count separately from the fields, so a reader that sets one correctly
        // and the other wrongly still fails.
        EXPECT_EQ(d->GetTicks(), ReferenceTicks(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond));
        // The offset in the text is not kept; whatever it was, the result is labelled as UTC.
        EXPECT_STREQ(d->GetTimeZone(), "Etc/UTC");
    }
}

// Texts the reader refuses, with the reported message and code.
TEST(Iso8601Reader, RejectedTexts) {
    struct Case {
        const char* text;
        // Texts starting with "T" are reported as an invalid time, the other format errors as an
        // invalid date time, each followed by the input. Zero or missing months and days have
        // messages of their own that do not quote it.
        const char* message;
        // Code 2 belongs to the empty text alone; every other refusal in the table has code 0.
        int code;
    };
    // Rows close to accepted ones mark the limits. "2020-05" is read but "2020-5" is not, and
    // eight digits form a date while seven do not. Blanks may end a text but not stand before an
    // offset. An offset needs two-digit hours below 24 and, if given, two-digit minutes below 60.
    // Hour 24 and second 60 are refused.
    const Case cases[] = {
        {"", "Input lenght is 0", 2},
        {"abc", "Invalid date time format!abc", 0},
        {"2O20-05-17", "Invalid date time format!2O20-05-17", 0},
        {".-5", "Invalid date time format!.-5", 0},
        {"2020-1x-17", "Invalid date time format!2020-1x-17", 0},
        {"2020-05-1x", "Invalid date time format!2020-05-1x", 0},
        {"2020-05-17T1x:2y:3z", "Invalid date time format!2020-05-17T1x:2y:3z", 0},
        {"2020-05-17Tx", "Invalid date time format!2020-05-17Tx", 0},
        {"2020-05-17Tabc", "Invalid date time format!2020-05-17Tabc", 0},
        {"2020-05-17T10:20:30junk", "Invalid date time format!2020-05-17T10:20:30junk", 0},
        {"2020-05-17T10:20:30 +02:00", "Invalid date time format!2020-05-17T10:20:30 +02:00", 0},
        {"2020-05-17T10:20:30.Z", "Invalid date time format!2020-05-17T10:20:30.Z", 0},
        {"2020-05-17T10:20.5", "Invalid date time format!2020-05-17T10:20.5", 0},
        {"2020-05-17T102", "Invalid date time format!2020-05-17T102", 0},
        {"2020-05-17T10:", "Invalid date time format!2020-05-17T10:", 0},
        {"2020051", "Invalid date time format!2020051", 0},
        {"+99999999-01-01", "Invalid date time format!+99999999-01-01", 0},
        {"-0001-13-01", "Invalid date time format!-0001-13-01", 0},
        {"T25:00", "Invalid time format!T25:00", 0},
        {"T99:99:99", "Invalid time format!T99:99:99", 0},
        {"T10:20:30junk", "Invalid time format!T10:20:30junk", 0},
        {"T10:20:30.5.5", "Invalid time format!T10:20:30.5.5", 0},
        {"12345", "Invalid date time format!12345", 0},
        {"2020-123-01", "Invalid date time format!2020-123-01", 0},
        {"2020-05-123", "Invalid date time format!2020-05-123", 0},
        {"2020-05-17X", "Invalid date time format!2020-05-17X", 0},
        {"2020-05-17X10:20", "Invalid date time format!2020-05-17X10:20", 0},
        {"Tabc", "Invalid time format!Tabc", 0},
        {"T10:200", "Invalid time format!T10:200", 0},
        {"T10:20:300", "Invalid time format!T10:20:300", 0},
        {"2020-5", "Day cannot be 0", 0},
        {"2020-05-", "Day cannot be 0", 0},
        {"2020-05-00", "Day cannot be 0", 0},
        {"2020-00-10", "Month cannot be 0", 0},
        {"2020-", "Month cannot be 0", 0},
        {"2020-00", "Month cannot be 0", 0},
        // Fields that cannot form a date-time.
        {"2020-13-01", "Invalid date time format!2020-13-01", 0},
        {"2021-02-30", "Invalid date time format!2021-02-30", 0},
        {"2021-02-29", "Invalid date time format!2021-02-29", 0},
        {"2020-04-31", "Invalid date time format!2020-04-31", 0},
        {"2020-05-17T25:00:00", "Invalid date time format!2020-05-17T25:00:00", 0},
        {"2020-05-17T24:00:00", "Invalid date time format!2020-05-17T24:00:00", 0},
        {"2020-05-17T-1:00", "Invalid date time format!2020-05-17T-1:00", 0},
        {"2020-05-17T10:60:00", "Invalid date time format!2020-05-17T10:60:00", 0},
        {"2020-05-17T10:20:60Z", "Invalid date time format!2020-05-17T10:20:60Z", 0},
        // Zone designators that cannot be read.
        {"2020-05-17T10:20:30+2", "Invalid date time format!2020-05-17T10:20:30+2", 0},
        {"2020-05-17T10:20:30+02:0", "Invalid date time format!2020-05-17T10:20:30+02:0", 0},
        {"2020-05-17T10:20:30+24:00", "Invalid date time format!2020-05-17T10:20:30+24:00", 0},
        {"2020-05-17T10:20:30+02:60", "Invalid date time format!2020-05-17T10:20:30+02:60", 0},
        {"2020-05-17T10:20:30+02:00x", "Invalid date time format!2020-05-17T10:20:30+02:00x", 0},
        {"2020-05-17T10:20:30+ab:cd", "Invalid date time format!2020-05-17T10:20:30+ab:cd", 0},
        {"2020-05-17T10:20:30+", "Invalid date time format!2020-05-17T10:20:30+", 0},
        {"2020-05-17T10:20:30.5Zjunk", "Invalid date time format!2020-05-17T10:20:30.5Zjunk", 0},
        {"T10:20:30+2", "Invalid time format!T10:20:30+2", 0},
        // The message quotes the text as given, trailing blanks and all.
        {"  ", "Invalid date time format!  ", 0},
        {"2020-05-17T10:20:30 junk ", "Invalid date time format!2020-05-17T10:20:30 junk ", 0},
        {"2020-05-17T10:20:30.123456789012345678901234567890123456789012345678901234567890x",
         "Invalid date time format!2020-05-17T10:20:30.123456789012345678901234567890123456789012345678901234567890x",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = Parse(c.text);
        EXPECT_FALSE(parsed.result);
        // A refused text must leave the output empty, with no half-filled date-time.
        EXPECT_TRUE(parsed.dateTime.IsEmpty());
        // Fatal, because the two checks after it read from the error.
        ASSERT_FALSE(parsed.error.IsEmpty());
        EXPECT_EQ(parsed.error.GetMessage(), c.message);
        EXPECT_EQ(parsed.error.GetCode(), c.code);
    }
}

TEST(Iso8601Reader, ChecksItsPointers) {
    Parsed nullText = Parse(nullptr);
    EXPECT_FALSE(nullText.result);
    EXPECT_EQ(nullText.error.GetMessage(), "Pointer of char must not be null!");
    EXPECT_EQ(nullText.error.GetCode(), 2);

    Core::ErrorCode nullOut;
    // The text is valid, so the null output pointer is the only thing to report.
    EXPECT_FALSE(Data_CreateDateTimeFromIso8601("2020", nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IDateTime must not be null! "
                                    "Address of return must be specified!");
    EXPECT_EQ(nullOut.GetCode(), 2);

    const Parsed held = Parse("2020-05-17");
    // A plain copy of the address; the object stays alive through held. The refused call must
    // leave the address as it was, even though "2021" could be read.
    IDateTime* slot = held.dateTime.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(Data_CreateDateTimeFromIso8601("2021", &slot, occupied.GetAddressOf()));
    EXPECT_EQ(slot, held.dateTime.GetRaw());
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct Data::Interfaces::IDateTime must be null in order to avoid memory leaks!");
    EXPECT_EQ(occupied.GetCode(), 2);
}

TEST(Iso8601Reader, ErrorOutParameterIsOptionalAndNeverOverwritten) {
    DateTimePtr dateTime;
    // Both kinds of failure, a bad field and an empty text, have to work without a place for the
    // error.
    EXPECT_FALSE(Data_CreateDateTimeFromIso8601("2020-00", dateTime.GetAddressOf(), nullptr));
    EXPECT_FALSE(Data_CreateDateTimeFromIso8601("", dateTime.GetAddressOf(), nullptr));
    EXPECT_TRUE(dateTime.IsEmpty());
    // Reusing the same pointer works only because the failures before left it empty; an occupied
    // one is refused.
    EXPECT_TRUE(Data_CreateDateTimeFromIso8601("2020", dateTime.GetAddressOf(), nullptr));
    EXPECT_FALSE(dateTime.IsEmpty());

    Core::Ptr<Core::IErrorCode> earlier = Core::MakeError(5, "earlier");
    // The slot already holds an error when the next call fails. The call must still return false
    // but keep the first error, with neither its address nor its message changed.
    Core::IErrorCode* error = earlier.GetRaw();
    DateTimePtr none;
    EXPECT_FALSE(Data_CreateDateTimeFromIso8601("2020-5", none.GetAddressOf(), &error));
    EXPECT_EQ(error, earlier.GetRaw());
    EXPECT_STREQ(earlier->GetMessage(), "earlier");
}

TEST(Iso8601Writer, FourTextForms) {
    struct Case {
        const char* name;
        DateTimePtr dateTime;
        // The four expected texts: date with time, time alone, date alone, and the basic form,
        // which has no separators and no fraction.
        const char* full;
        const char* time;
        const char* date;
        const char* basic;
    };
    DateTimePtr minimum;
    ASSERT_TRUE(Data_CreateMinimumDateTime(minimum.GetAddressOf()));
    DateTimePtr empty;
    // A file time of 0 gives a date-time whose fields are all zero. The text 1601-01-01T00:00:00Z
    // also has tick count 0 but real fields, so the count alone does not tell the two apart.
    ASSERT_TRUE(Data_CreateDateTimeFromFileTime(0, empty.GetAddressOf()));
    // In the basic form a signed year runs straight into month and day: +100000101 is year 10000,
    // month 01, day 01, which works because the last four digits are the month and day.
    const Case cases[] = {
        {"date and time", Parse("2020-05-17T10:20:30.05Z").dateTime, "2020-05-17T10:20:30.050000000Z",
         "T10:20:30.050000000Z", "2020-05-17", "20200517T102030Z"},
        {"last millisecond", Parse("9999-12-31T23:59:59.999Z").dateTime, "9999-12-31T23:59:59.999000000Z",
         "T23:59:59.999000000Z", "9999-12-31", "99991231T235959Z"},
        {"minimum", minimum, "0001-01-01T00:00:00.000000000Z", "T00:00:00.000000000Z", "0001-01-01",
         "00010101T000000Z"},
        // Years outside four digits carry their sign, as the reader takes them.
        {"year -1", Parse("0000-01-01T00:30:00+01:00").dateTime, "-0001-12-31T23:30:00.000000000Z",
         "T23:30:00.000000000Z", "-0001-12-31", "-00011231T233000Z"},
        {"year 10000", Parse("+10000-01-01").dateTime, "+10000-01-01T12:00:00.000000000Z", "T12:00:00.000000000Z",
         "+10000-01-01", "+100000101T120000Z"},
        {"ticks 0", empty, "0000-00-00T00:00:00.000000000Z", "T00:00:00.000000000Z", "0000-00-00", "00000000T000000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.dateTime.IsEmpty());
        c.dateTime->SetTimeZone("Europe/Ljubljana"); // never written
        EXPECT_EQ(Written(c.dateTime, &IDateTime::ToIso8601), c.full);
        EXPECT_EQ(Written(c.dateTime, &IDateTime::ToIso8601Time), c.time);
        EXPECT_EQ(Written(c.dateTime, &IDateTime::ToIso8601Date), c.date);
        EXPECT_EQ(Written(c.dateTime, &IDateTime::ToIso8601Basic), c.basic);
        if (c.dateTime->GetTicks() == 0)
            continue; // the empty date-time's zero fields are no date
        // Both forms that hold a date and a time must read back; the time-only and date-only forms
        // cannot give the full instant.
        for (const char* text : {c.full, c.basic}) {
            const Parsed back = Parse(text);
            ASSERT_TRUE(back.result) << text << ": " << back.error.GetMessage();
            // The full text returns the same ticks, as the two fraction terms cancel. The basic
            // text loses the fraction: for .05 seconds that is 50000000 / 100 = 500000 ticks less.
            // Comparing text with c.full compares addresses, which works because the loop copies
            // those very pointers.
            EXPECT_EQ(back.dateTime->GetTicks(), c.dateTime->GetTicks() - c.dateTime->GetNanosecond() / 100 +
                                                     (text == c.full ? c.dateTime->GetNanosecond() / 100 : 0))
                << text;
        }
    }
}

TEST(Iso8601Writer, NullOrOccupiedOutIsLeftAlone) {
    const DateTimePtr d = Parse("2020-05-17").dateTime;
    // The writers have no error parameter, so the only requirement for a null output is to return
    // without writing through it.
    d->ToIso8601(nullptr);
    d->ToIso8601Time(nullptr);
    d->ToIso8601Date(nullptr);
    d->ToIso8601Basic(nullptr);

    Core::Ptr<IString> held;
    d->ToIso8601Date(held.GetAddressOf());
    ASSERT_EQ(TextOf(held), "2020-05-17");
    // Points at a text that held still owns. Overwriting the slot would lose that address, and
    // rewriting the string in place would show in the last check.
    IString* slot = held.GetRaw();
    d->ToIso8601(&slot);
    d->ToIso8601Basic(&slot);
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_EQ(TextOf(held), "2020-05-17");
}

TEST(Iso8601RoundTrip, WrittenTextReadsBackToTheSameInstant) {
    // Milliseconds and times of day vary across the whole tick range, counts below 0
    // (dates before 1601, and before the year 0) included.
    const std::int64_t first = std::numeric_limits<std::int64_t>::min() + 10000;
    const std::int64_t last = std::numeric_limits<std::int64_t>::max() - 1;
    // The step falls 86419753 ticks, about 8.6 seconds, short of 700 days, so the time of day
    // shifts a little with each of the roughly 30000 steps.
    const std::int64_t step = 7 * 86399987654321; // seven hundred days less some odd milliseconds
    // Comparing with last - step keeps the final addition from overflowing.
    for (std::int64_t ticks = first; ticks <= last - step; ticks += step) {
        DateTimePtr original;
        // Starts from count 1 because a file time of 0 gives the empty date-time, then moves by
        // ticks - 1 to reach the wanted count, negative ones included.
        ASSERT_TRUE(Data_CreateDateTimeFromFileTime(1, original.GetAddressOf()));
        original->AddTicks(ticks - 1);
        const std::string text = Written(original, &IDateTime::ToIso8601);
        const Parsed parsed = Parse(text.c_str());
        // The check that follows expects the count rounded down to a whole millisecond, also below
        // zero, where the C++ remainder is negative. For 12345 the remainder is 2345 and 10000 is
        // expected; for -1 it becomes (-1 + 10000) % 10000 = 9999 and -10000 is expected.
        ASSERT_TRUE(parsed.result) << text;
        // The text keeps whole milliseconds, of the fields that lie at or before the count.
        EXPECT_EQ(parsed.dateTime->GetTicks(), ticks - ((ticks % 10000) + 10000) % 10000) << text;
    }
}

// Python's datetime reads the same generated texts to the same UTC fields; where a
// changed character makes a text that we still accept, Python reads it the same way.
TEST(Iso8601Reader, AgreesWithPythonsDatetime) {
    // The fixed seed repeats the same texts from run to run. Distributions may differ between
    // standard libraries, so another library can produce other texts.
    std::mt19937 random(20200517);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        // About a quarter of the texts use the basic form; the flag must then hold for date, time
        // and separators alike, since the two styles are not mixed here.
        const bool basic = pick(0, 3) == 0;
        // Days stop at 28 so that each one exists in every month, and years stay within the 1 to
        // 9999 that Python's datetime can hold.
        const int year = pick(1, 9999), month = pick(1, 12), day = pick(1, 28);
        std::string text = basic ? Core::StringFormat("%04d%02d%02d", year, month, day)
                                 : Core::StringFormat("%04d-%02d-%02d", year, month, day);
        const int parts = pick(0, 3); // none, hour, hour and minute, down to the second
        if (parts > 0) {
            // A space replaces the "T" in about a fifth of the extended texts; basic ones keep the
            // "T".
            text += pick(0, 4) == 0 && !basic ? " " : "T";
            text += Core::StringFormat("%02d", pick(0, 23));
            if (parts > 1)
                text += Core::StringFormat(basic ? "%02d" : ":%02d", pick(0, 59));
            if (parts > 2) {
                text += Core::StringFormat(basic ? "%02d" : ":%02d", pick(0, 59));
                // Zero digits leaves the fraction out entirely, since a point or comma with
                // nothing after it is not valid.
                if (const int digits = pick(0, 12); digits > 0) {
                    text += pick(0, 1) == 0 ? "." : ",";
                    for (int d = 0; d < digits; ++d)
                        text += static_cast<char>('0' + pick(0, 9));
                }
            }
            // An offset is added only after a time, because a zone on a bare date is not part of
            // the format.
            const int hours = pick(0, 23), minutes = pick(0, 59);
            // Case 0 adds no zone. The reader here takes such a text as UTC and the script leaves
            // its fields unconverted, so both sides still agree.
            switch (pick(0, 4)) {
            case 1: text += "Z"; break;
            case 2: text += Core::StringFormat("%c%02d", pick(0, 1) ? '+' : '-', hours); break;
            case 3: text += Core::StringFormat("%c%02d:%02d", pick(0, 1) ? '+' : '-', hours, minutes); break;
            case 4: text += Core::StringFormat("%c%02d%02d", pick(0, 1) ? '+' : '-', hours, minutes); break;
            default: break;
            }
        }
        texts.push_back(text);
        // The same text with one character changed.
        std::string changed = text;
        // The characters are ones that have a meaning in these texts plus a few that do not, which
        // gives near misses instead of plain noise. None of them is a line break, so each text
        // stays on one line of the input. The replacement may happen to equal the old character.
        changed[static_cast<std::size_t>(pick(0, static_cast<int>(changed.size()) - 1))] = "x1:-.+ Z"[pick(0, 7)];
        texts.push_back(changed);
    }
    std::string input;
    for (const std::string& text : texts)
        input += text + "\n";
    // Prints exactly one line for each text, "refused" included, so that answers and texts stay in
    // step. The [:-1] drops the empty piece after the last line break. Times with a zone are
    // converted to UTC first, and microseconds are cut to milliseconds as the reader does.
    const std::string script = R"(
import sys
from datetime import datetime, timezone
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    try:
        d = datetime.fromisoformat(line)
        if d.tzinfo is not None:
            d = d.astimezone(timezone.utc)
        print(f"{d.year} {d.month} {d.day} {d.hour} {d.minute} {d.second} {d.microsecond // 1000}")
    except (ValueError, OverflowError):
        print("refused")
)";
    std::istringstream answers(FoundationTests::PythonAnswers(script, input));
    std::size_t agreed = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        std::string expected;
        // Must run before any of the continue statements below; skipping a line would pair all
        // later texts with the wrong answers.
        ASSERT_TRUE(std::getline(answers, expected));
        const Parsed parsed = Parse(texts[i].c_str());
        // Generated texts sit at even positions and their changed copies at odd ones, because the
        // two are appended in turn.
        if (i % 2 == 0) { // generated as ISO 8601 writes it: both read it
            ASSERT_TRUE(parsed.result) << parsed.error.GetMessage();
        }
        // The comparison goes one way: a changed text refused here is skipped even if Python reads
        // it, but one accepted here must give the same fields there.
        if (!parsed.result)
            continue;
        const DateTimePtr& d = parsed.dateTime;
        // Written in the layout the script prints, with nanoseconds reduced to milliseconds, so
        // that the lines can be compared as text.
        const std::string ours =
            Core::StringFormat("%d %d %d %d %d %d %d", d->GetYear(), d->GetMonth(), d->GetDay(), d->GetHour(),
                               d->GetMinute(), d->GetSecond(), d->GetNanosecond() / 1000000);
        // A date alone is noon here and midnight there.
        if (texts[i].size() == 8 || texts[i].size() == 10)
            continue;
        // If Python refused a text that was accepted here, the answer is "refused" and this
        // comparison fails.
        EXPECT_EQ(ours, expected);
        ++agreed;
    }
    // Guards against a test that passes because nearly everything was skipped: of the 800 texts,
    // more than 266 have to reach the comparison.
    EXPECT_GT(agreed, texts.size() / 3);
}
