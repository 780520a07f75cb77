/*
 * Checks the helpers that turn HTTP header text into dates, lengths and error objects. A table of
 * date texts drives one parameterised test through ParseHttpDate, which ends in one of three ways:
 * a value without an error, an error beside a value that is still filled in, or a
 * std::runtime_error. The later tests hand ReadResourceInfo dictionaries built in memory, and hand
 * GetResponseHeaderText and MakeResponseError two fake response objects, so no server takes part.
 * Messages are compared whole, so a change of wording in the helpers shows up here.
 */
#include <Platform/Http/HttpDates.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using namespace Platform::Network::HttpInternal;

// Expected and Throws together choose the branch. With Throws set, Error is the exception text and
// Expected is not read; with a null Expected, Error is the message in the result; otherwise Error
// stays null and unused.
struct DateCase {
    const char* Text;
    const char* Expected; // ISO text, or null when the parse must fail
    const char* Error;    // failure text of the result, or of the exception
    bool Throws;
};

class HttpDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(HttpDateTest, ParsesAtFixedPositions) {
    const DateCase& c = GetParam();
    if (c.Throws) {
        try {
            ParseHttpDate(c.Text);
            FAIL() << "no exception for " << c.Text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.Error);
        }
        return;
    }
    // Taken before the parse, because the failure branch uses it as a lower bound for the returned
    // time. Taken afterwards it could be later than that value.
    const auto before = Data::DateTime::Now();
    const HttpDateResult result = ParseHttpDate(c.Text);
    // Success and failure both carry a value, so this check stands ahead of the branch; the member
    // accesses through result.Value below depend on it.
    ASSERT_FALSE(result.Value.IsEmpty());
    if (c.Expected != nullptr) {
        EXPECT_TRUE(result.Error.IsEmpty()) << result.Error.GetMessage();
        EXPECT_EQ(result.Value.ToIso8601(), c.Expected);
        EXPECT_STREQ(result.Value->GetTimeZone(), "Etc/UTC");
        EXPECT_EQ(result.Value->GetNanosecond(), 0);
    } else {
        ASSERT_FALSE(result.Error.IsEmpty());
        EXPECT_EQ(result.Error.GetMessage(), c.Error);
        // The code is 0 even for a failure, so callers have to tell failure by IsEmpty and not by
        // the code.
        EXPECT_EQ(result.Error.GetCode(), 0);
        // The value of a failure is the current time.
        EXPECT_GE(result.Value->CompareTo(before.GetInterface().GetRaw()), 0);
    }
}

// Weekday and zone are not interpreted: "Xyz" and "UTC" give the same instant as "Sun" and "GMT",
// and text behind the zone is ignored. The full form has 29 characters, so the text ending in "GM"
// is one short and is refused. The "Sunday" text is long enough, but index 5 and 6, where the day
// belongs, hold "y,", which fails as a number. Month names are matched with their case and with
// all three letters, hence "nov" and "Nou".
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDateTest,
    testing::Values(DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37.000Z", nullptr, false},
                    DateCase{"Xyz, 06 Nov 1994 08:49:37 UTC", "1994-11-06T08:49:37.000Z", nullptr, false},
                    DateCase{"Wed, 31 Dec 2025 23:59:59 GMT and more", "2025-12-31T23:59:59.000Z", nullptr, false},
                    DateCase{"Sun, 06 Nov 1994 08:49:37 GM", nullptr, "Invalid HTTP date", false},
                    DateCase{"Sun Nov  6 08:49:37 1994", nullptr, "Invalid HTTP date", false},
                    DateCase{"", nullptr, "Invalid HTTP date", false},
                    DateCase{"Sun, 06 nov 1994 08:49:37 GMT", nullptr, "Invalid month", false},
                    DateCase{"Sun, 06 Nou 1994 08:49:37 GMT", nullptr, "Invalid month", false},
                    DateCase{"Sun,  6 Nov 1994 08:49:37 GMT", nullptr, "Parsing failed!", true},
                    DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", nullptr, "Parsing failed!", true},
                    DateCase{"Sun, 06 Nov 1994 xx:49:37 GMT", nullptr, "Parsing failed!", true}));

// Reading stops at the first character that is not a digit, so "6x" gives 6. A leading minus is
// accepted, and both ends of the 32-bit range are reachable.
TEST(HttpDates, ParseInt32ReadsLeadingDigits) {
    const std::map<std::string, std::int32_t> good{{"06", 6},           {"6x", 6},
                                                   {"-12", -12},        {"2147483647", 2147483647},
                                                   {"-2147483648", INT32_MIN}, {"0", 0}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(ParseInt32(text), value) << text;
    // Leading blanks are not skipped, which is why a day written as " 6" fails in the date table.
    // 2147483648 and -2147483649 lie one step outside the range, and the twenty nines do not fit
    // 64 bits either, so widening the sum alone would not catch them.
    for (const char* bad : {"", "-", " 6", "x6", "2147483648", "-2147483649", "99999999999999999999"}) {
        try {
            ParseInt32(bad);
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Parsing failed!");
        }
    }
}

Data::VariantDictionary Headers(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Data::VariantDictionary headers;
    for (const auto& [name, value] : entries)
        headers.SetValue(Data::Variant::FromString(name), Data::Variant::FromString(value));
    return headers;
}

// The names are spelled in mixed case to show that lookups ignore it, and "12abc" counts as 12
// because the length also takes leading digits.
TEST(HttpDates, ResourceInfoFromHeaders) {
    const HttpResourceInfo info = ReadResourceInfo(Headers({{"Response", "HTTP/1.1 200 OK"},
                                                            {"content-length", "12abc"},
                                                            {"ACCEPT-RANGES", "none"},
                                                            {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
    EXPECT_EQ(info.ContentLength, 12u);
    EXPECT_FALSE(info.LengthUnknown);
    EXPECT_TRUE(info.AcceptsRanges);
    EXPECT_EQ(info.LastModified.ToIso8601(), "1994-11-06T08:49:37.000Z");
}

TEST(HttpDates, ResourceInfoDefaultsAndLengths) {
    const auto before = Data::DateTime::Now();
    const HttpResourceInfo empty = ReadResourceInfo(Headers({{"Response", "HTTP/1.1 200 OK"}}));
    EXPECT_EQ(empty.ContentLength, 0u);
    // This flag is what tells a missing length from a length of zero, since ContentLength is 0 in
    // both cases.
    EXPECT_TRUE(empty.LengthUnknown);
    EXPECT_FALSE(empty.AcceptsRanges);
    ASSERT_FALSE(empty.LastModified.IsEmpty());
    EXPECT_GE(empty.LastModified->CompareTo(before.GetInterface().GetRaw()), 0);

    // The largest 64-bit value is read in full, while one more gives 0 instead of wrapping or
    // sticking at the maximum. Text without leading digits gives 0 as well. LengthUnknown stays
    // false throughout, because the header is present.
    const std::map<std::string, std::uint64_t> lengths{{"18446744073709551615", UINT64_MAX},
                                                       {"18446744073709551616", 0},
                                                       {"abc", 0},
                                                       {"", 0},
                                                       {"42", 42}};
    for (const auto& [text, value] : lengths) {
        const HttpResourceInfo info = ReadResourceInfo(Headers({{"Content-Length", text.c_str()}}));
        EXPECT_EQ(info.ContentLength, value) << text;
        EXPECT_FALSE(info.LengthUnknown) << text;
    }
}

// The first two texts are failures that ParseHttpDate reports in its result; here they surface as
// exceptions with the same message, just like the third, which it throws itself.
TEST(HttpDates, ResourceInfoRefusesBadLastModified) {
    const std::map<std::string, std::string> cases{{"yesterday", "Invalid HTTP date"},
                                                   {"Sun, 06 nov 1994 08:49:37 GMT", "Invalid month"},
                                                   {"Sun,  6 Nov 1994 08:49:37 GMT", "Parsing failed!"}};
    for (const auto& [text, message] : cases) {
        try {
            ReadResourceInfo(Headers({{"Last-Modified", text.c_str()}}));
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// Responses with a fixed header set.
class FakeResponseStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpResponseStream> {
public:
    std::int32_t GetStatusCode() override { return 404; }
    bool GetHeaders(Data::Interfaces::IVariantDictionary**, Core::IErrorCode**) override { return false; }
    bool HasHeader(const char* name) override { return std::string(name) == "Response"; }
    // Gives the three answers a lookup can have: a text, null without an error, and null with an
    // error. GetResponseHeaderText is expected to turn them into the text, an empty string and an
    // exception.
    const char* GetHeader(const char* name, Core::IErrorCode** error) override {
        if (std::string(name) == "Response")
            return "HTTP/1.1 404 Not Found";
        if (std::string(name) == "Empty")
            return nullptr;
        Core::StoreError(error, Core::ErrorCodeStandard, "invalid unordered_map<K, T> key");
        return nullptr;
    }
    Platform::Interfaces::IAsyncStream* GetStream(Core::IErrorCode**) override { return nullptr; }
};

class FakeResponse final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpResponse> {
public:
    // Keeps the pointer and does not copy the text, so the string must outlive the object; the
    // tests pass literals. Null stands for a response without a status line.
    explicit FakeResponse(const char* line) : m_line(line) {}
    std::int32_t GetStatusCode() override { return 500; }
    bool SaveToFile(const char*) override { return false; }
    std::uint64_t GetBodySize() override { return 0; }
    const unsigned char* GetBody() override { return nullptr; }
    const char* GetHeader(const char* name) override { return std::string(name) == "Response" ? m_line : nullptr; }

private:
    const char* m_line;
};

TEST(HttpDates, ResponseHeaderTextAndErrors) {
    auto response = Core::MakeObject<FakeResponseStream>();
    EXPECT_EQ(GetResponseHeaderText(response.GetRaw(), "Response"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(GetResponseHeaderText(response.GetRaw(), "Empty"), "");
    // The inner catch checks the message and throws again, because EXPECT_THROW would otherwise
    // see no exception and fail.
    EXPECT_THROW(
        {
            try {
                GetResponseHeaderText(response.GetRaw(), "Missing");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
                throw;
            }
        },
        std::runtime_error);
    try {
        GetResponseHeaderText(nullptr, "Response");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The message holds the qualified name of the interface, so renaming or moving that type
        // changes the expected text.
        EXPECT_STREQ(e.what(), "Null pointer exception! Interface is not accessible: struct "
                               "Platform::Interfaces::IHttpResponseStream");
    }

    const Core::ErrorCode streamed = MakeResponseError(response.GetRaw());
    // The fake has no stream, and the message ends right behind the colon where body text would
    // follow.
    EXPECT_EQ(streamed.GetMessage(), "HTTP/1.1 404 Not Found: ");
    EXPECT_EQ(streamed.GetCode(), 0);

    auto withLine = Core::MakeObject<FakeResponse>("HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(MakeResponseError(withLine.GetRaw()).GetMessage(), "HTTP/1.1 500 Internal Server Error");
    auto withoutLine = Core::MakeObject<FakeResponse>(nullptr);
    const Core::ErrorCode buffered = MakeResponseError(withoutLine.GetRaw());
    // Without a status line the message is built from GetStatusCode, which is 500 in the fake.
    EXPECT_EQ(buffered.GetMessage(), "HTTP Error: 500");
    EXPECT_EQ(buffered.GetCode(), 0);
}

} // namespace
