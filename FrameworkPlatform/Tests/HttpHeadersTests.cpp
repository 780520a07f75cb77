/*
 * Checks a header collection that ignores the case of names, first through its interface and then
 * through the HttpHeaders value type, and after that a list of accept types. The interface drops
 * bad names and values silently, while the value type throws std::runtime_error for them. The
 * table cases replay short scripts of Add and Get on a fresh collection and compare its whole
 * content, so an entry too many fails as surely as a missing one.
 */
#include <HttpClient/AcceptTypesImpl.h>
#include <HttpClient/HttpHeadersImpl.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHeaders.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Interfaces::IAcceptTypes;
using Platform::Interfaces::IHttpHeaders;
using Platform::Network::Http::HttpHeaders;

Core::Ptr<IHttpHeaders> NewHeaders() {
    return Core::Ptr<IHttpHeaders>::Adopt(new Platform::Network::Http::impl::HttpHeadersImpl());
}

// "Name=Value" for each entry, in enumeration order.
std::vector<std::string> Contents(IHttpHeaders& headers) {
    std::vector<std::string> lines;
    for (std::uint64_t i = 0; i < headers.GetCount(); ++i) {
        const char* name = headers.GetNameAt(i);
        // Get adds a name it does not find, but these names come from the collection itself, so
        // the count does not grow while the loop runs.
        lines.push_back(std::string(name) + "=" + headers.Get(name));
    }
    return lines;
}

// A null value removes the name and a null name empties the whole collection. For 'G' the value is
// not used.
struct Step {
    char operation; // 'A' Add, 'G' Get
    const char* name;
    const char* value;
};

// The title appears in the trace of a failing case, so it states the rule under test.
struct HeaderCase {
    const char* title;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

// clang-format off
const HeaderCase HeaderCases[] = {
    {"second value of a name is appended, first spelling kept",
     {{'A', "Accept", "text/xml"}, {'A', "accept", "text/html"}}, {"Accept=text/xml;text/html"}},
    {"null value removes the name whatever its case",
     {{'A', "X-Key", "1"}, {'A', "Y", "2"}, {'A', "x-KEY", nullptr}}, {"Y=2"}},
    {"removing an absent name changes nothing",
     {{'A', "X-Key", "1"}, {'A', "Other", nullptr}}, {"X-Key=1"}},
    {"null name empties the collection",
     {{'A', "A", "1"}, {'A', "B", "2"}, {'A', nullptr, "x"}}, {}},
    {"get of an absent name adds it empty; a later add sets the value",
     {{'G', "X-Absent", nullptr}, {'A', "x-absent", "v"}}, {"X-Absent=v"}},
    {"an empty value is replaced, not appended to",
     {{'A', "X-Empty", ""}, {'A', "X-EMPTY", "v"}}, {"X-Empty=v"}},
    {"order is insertion order and survives removal",
     {{'A', "B", "1"}, {'A', "A", "2"}, {'A', "C", "3"}, {'A', "a", nullptr}}, {"B=1", "C=3"}},
    {"a value with CR LF is refused",
     {{'A', "X-Note", "a\r\nInjected: 1"}}, {}},
    {"a value with a lone LF or CR is refused and the old value kept",
     {{'A', "X-Note", "ok"}, {'A', "X-Note", "a\nb"}, {'A', "X-Note", "a\rb"}}, {"X-Note=ok"}},
    {"names that are not tokens are refused",
     {{'A', "Bad Name", "v"}, {'A', "X:Y", "v"}, {'A', "", "v"}, {'A', "X\r\nY", "v"}, {'A', "Ba\xc3\xa9", "v"}}, {}},
    {"get of an invalid name adds nothing",
     {{'G', "Bad\r\nName", nullptr}, {'G', "", nullptr}}, {}},
    {"tabs and non-ASCII bytes are allowed in values",
     {{'A', "X-Name", "a\tb \xc5\xbe"}}, {"X-Name=a\tb \xc5\xbe"}},
};
// clang-format on

TEST(HttpHeaders, AddAndGetFollowTheCollectionRules) {
    for (const HeaderCase& c : HeaderCases) {
        SCOPED_TRACE(c.title);
        Core::Ptr<IHttpHeaders> headers = NewHeaders();
        for (const Step& step : c.steps) {
            // Each 'G' step in the table asks for an absent or invalid name, so the expected text
            // is fixed as empty. A case that reads a stored value would need another kind of step.
            if (step.operation == 'A')
                headers->Add(step.name, step.value);
            else
                EXPECT_STREQ(headers->Get(step.name), "");
        }
        EXPECT_EQ(Contents(*headers), c.expected);
    }
}

TEST(HttpHeaders, IndexAccessEndsAtTheCount) {
    Core::Ptr<IHttpHeaders> headers = NewHeaders();
    EXPECT_EQ(headers->GetNameAt(0), nullptr);
    headers->Add("Content-Type", "application/json");
    headers->Add("Authorization", "Bearer abc");
    ASSERT_EQ(headers->GetCount(), 2u);
    EXPECT_STREQ(headers->GetNameAt(1), "Authorization");
    EXPECT_EQ(headers->GetNameAt(headers->GetCount()), nullptr);
    // ~0ull is the largest 64-bit index; a bounds check that adds one to it would wrap to 0 and
    // let it through.
    EXPECT_EQ(headers->GetNameAt(~0ull), nullptr);
    EXPECT_STREQ(headers->Get("CONTENT-TYPE"), "application/json");
    // The lookup in another case found the existing entry, so it added none.
    EXPECT_EQ(headers->GetCount(), 2u);
}

// The value type starts without a collection. Reading, Clear and Remove leave it that way, and the
// first Add creates one. Here an index past the end gives an empty string, where the interface
// gives null.
TEST(HttpHeaders, ValueTypeCreatesOnFirstUseAndRefusesBadInput) {
    HttpHeaders headers;
    EXPECT_TRUE(headers.IsEmpty());
    EXPECT_EQ(headers.GetCount(), 0u);
    EXPECT_EQ(headers.GetNameAt(0), "");
    headers.Clear();
    headers.Remove("X");
    EXPECT_TRUE(headers.IsEmpty());

    headers.Add("Content-Type", "text/plain");
    headers.Add("content-type", "charset=utf-8");
    EXPECT_EQ(headers.Get("Content-Type"), "text/plain;charset=utf-8");
    headers.Set("CONTENT-TYPE", "application/octet-stream");
    EXPECT_EQ(headers.Get("content-type"), "application/octet-stream");
    // Set removes first, so the name takes the new spelling.
    EXPECT_EQ(headers.GetNameAt(0), "CONTENT-TYPE");

    // Copies share one collection.
    HttpHeaders copy = headers;
    // The Range entry added through the copy is visible in the original, and its removal through
    // the original is visible in the copy.
    copy.Add("Range", "bytes=0-9");
    EXPECT_EQ(headers.GetCount(), 2u);
    headers.Remove("range");
    EXPECT_EQ(copy.GetCount(), 1u);

    // Views with an explicit length are needed for the NUL cases: a view made from the plain
    // literal would end at the NUL and hold just "abc" or "X".
    struct Bad {
        std::string_view name;
        std::string_view value;
        const char* message;
    } bad[] = {
        {"X-Token", "abc\r\nX-Admin: 1", "Invalid HTTP header value: CR, LF and NUL are not allowed"},
        {"X-Token", std::string_view("abc\0def", 7), "Invalid HTTP header value: CR, LF and NUL are not allowed"},
        {"X Token", "abc", "Invalid HTTP header name: it must be a non-empty token"},
        {std::string_view("X\0Y", 3), "abc", "Invalid HTTP header name: it must be a non-empty token"},
        {"", "abc", "Invalid HTTP header name: it must be a non-empty token"},
    };
    for (const Bad& b : bad) {
        // Runs each bad pair through Add first and then through Set, which must refuse it with the
        // same message.
        for (int set = 0; set < 2; ++set) {
            try {
                set ? headers.Set(b.name, b.value) : headers.Add(b.name, b.value);
                ADD_FAILURE() << "no exception for " << b.message;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), b.message);
            }
        }
    }
    EXPECT_THROW((void)headers.Get("Bad\nName"), std::runtime_error);
    // Range was removed above and the refused calls left nothing behind, so the content type is
    // the one entry left.
    EXPECT_EQ(headers.GetCount(), 1u);
    headers.Clear();
    EXPECT_EQ(headers.GetCount(), 0u);
}

TEST(AcceptTypes, CreateAddAndBuildTheArray) {
    EXPECT_FALSE(Platform::Network::Http::CreateAcceptTypes(nullptr));

    Core::Ptr<IAcceptTypes> types;
    ASSERT_TRUE(Platform::Network::Http::CreateAcceptTypes(types.GetAddressOf()));
    // The array and the reference count are not reached through the interface here, hence the cast
    // to the implementation.
    auto* impl = dynamic_cast<Platform::Windows::Network::Http::AcceptTypesImpl*>(types.GetRaw());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->GetReferenceCount(), 1);
    EXPECT_EQ(types->GetCount(), 0u);
    EXPECT_EQ(impl->GetAcceptTypesArray()[0], nullptr);

    // An out pointer that already holds an object is refused and left as it was; overwriting it
    // would lose the reference it stands for.
    IAcceptTypes* occupied = types.GetRaw();
    EXPECT_FALSE(Platform::Network::Http::CreateAcceptTypes(&occupied));
    EXPECT_EQ(occupied, types.GetRaw());

    types->Add("*/*");
    types->Add("text/plain; charset=\"\xc5\xbe\"");
    types->Add("text/html\r\nX-Admin: 1");
    types->Add(nullptr);
    // Four calls leave two entries: the value with CR LF and the null are dropped without an
    // error.
    ASSERT_EQ(types->GetCount(), 2u);
    // Entries are converted from UTF-8 to UTF-16, so the bytes c5 be become the single unit 017e.
    // A null pointer ends the array, also when the list is empty.
    const char16_t* const* array = impl->GetAcceptTypesArray();
    EXPECT_EQ(std::u16string(array[0]), u"*/*");
    EXPECT_EQ(std::u16string(array[1]), u"text/plain; charset=\"\u017e\"");
    EXPECT_EQ(array[2], nullptr);

    types->Clear();
    EXPECT_EQ(types->GetCount(), 0u);
    EXPECT_EQ(impl->GetAcceptTypesArray()[0], nullptr);
}

} // namespace
