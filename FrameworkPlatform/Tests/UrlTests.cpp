#include <HttpClient/UrlImpl.h>
#include <Platform/Http/Url.h>

#include <Core/ErrorCode.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Platform::Interfaces::IUrl;
using Platform::Network::Url;

Core::Ptr<IUrl> NewUrl() {
    Core::Ptr<IUrl> url;
    EXPECT_TRUE(Platform::Network::CreateUrl(url.GetAddressOf(), nullptr));
    return url;
}

// Parses a text; the error message, or empty on success.
std::string ParseInto(IUrl& url, const char* text) {
    Core::ErrorCode error;
    const bool parsed = url.Parse(text, error.GetAddressOf());
    EXPECT_EQ(parsed, error.IsEmpty()) << (text ? text : "(null)");
    return std::string(error.GetMessage());
}

struct UrlCase {
    const char* text;
    // Either an error message...
    const char* error;
    // ...or the parts, as GetAuthority, GetHost and the others return them.
    const char* scheme;
    const char* authority;
    const char* host;
    std::uint16_t port;
    bool defaultPort;
    const char* path;
    const char* query;
    const char* fragment;
    const char* textForm;
};

constexpr UrlCase Fails(const char* text, const char* error) {
    return {text, error, nullptr, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr, nullptr};
}

// clang-format off
const UrlCase UrlCases[] = {
    // Local paths become file URLs.
    {R"(C:\Data\Folder\file.txt)", nullptr, "file", "localhost", "localhost", 0, true, "C:/Data/Folder/file.txt", "", "", "file:///C:/Data/Folder/file.txt"},
    {R"(\\?\C:\Data\long.txt)", nullptr, "file", "localhost", "localhost", 0, true, "//?/C:/Data/long.txt", "", "", "file://///?/C:/Data/long.txt"},
    {R"(\\?\C:\a?b=1#f)", nullptr, "file", "localhost", "localhost", 0, true, "//?/C:/a", "b=1", "f", "file://///?/C:/a?b=1#f"},
    {"C:", nullptr, "file", "localhost", "localhost", 0, true, "C:", "", "", "file:///C:"},
    {"/srv/data//tiles", nullptr, "file", "localhost", "localhost", 0, true, "srv/data/tiles", "", "", "file:///srv/data/tiles"},
    {"", nullptr, "file", "localhost", "localhost", 0, true, "", "", "", "file:///"},
    // Ports, paths, queries and fragments.
    {"https://example.com:8443/api/v1/items?id=5&x=y#part", nullptr, "https", "example.com:8443", "example.com", 8443, false, "api/v1/items", "id=5&x=y", "part", "https://example.com:8443/api/v1/items?id=5&x=y#part"},
    {"http://example.com/a", nullptr, "http", "example.com", "example.com", 80, true, "a", "", "", "http://example.com/a"},
    {"https://example.com:80/a", nullptr, "https", "example.com:80", "example.com", 80, false, "a", "", "", "https://example.com:80/a"},
    {"http://example.com:0/a", nullptr, "http", "example.com:0", "example.com", 0, true, "a", "", "", "http://example.com:0/a"},
    {"http://example.com:/a", nullptr, "http", "example.com:", "example.com", 80, true, "a", "", "", "http://example.com:/a"},
    {"ftp://files.example.com/pub", nullptr, "ftp", "files.example.com", "files.example.com", 21, true, "pub", "", "", "ftp://files.example.com/pub"},
    {"sftp://h:2222/x", nullptr, "sftp", "h:2222", "h", 2222, false, "x", "", "", "sftp://h:2222/x"},
    {"tcp://h/x", nullptr, "tcp", "h", "h", 0, true, "x", "", "", "tcp://h/x"},
    {"http://example.com/a/b#frag", nullptr, "http", "example.com", "example.com", 80, true, "a/b#frag", "", "", "http://example.com/a/b#frag"},
    {"http://example.com/a//b///c", nullptr, "http", "example.com", "example.com", 80, true, "a/b/c", "", "", "http://example.com/a/b/c"},
    {"http://example.com//a?q=//x", nullptr, "http", "example.com", "example.com", 80, true, "a", "q=//x", "", "http://example.com/a?q=//x"},
    {"http://h/p??a#b#c", nullptr, "http", "h", "h", 80, true, "p", "a", "b#c", "http://h/p?a#b#c"},
    {"http://example.com", nullptr, "http", "example.com", "example.com", 80, true, "", "", "", "http://example.com/"},
    {"http:///x", nullptr, "http", "", "localhost", 80, true, "x", "", "", "http:///x"},
    {"https://[::1]:8443/x", nullptr, "https", "[::1]:8443", "[::1]", 8443, false, "x", "", "", "https://[::1]:8443/x"},
    {"https://[fe80::1%25eth0]/x", nullptr, "https", "[fe80::1%25eth0]", "[fe80::1%25eth0]", 443, true, "x", "", "", "https://[fe80::1%25eth0]/x"},
    // The authority ends at "?" and "#" as well as at "/".
    {"https://example.com?x=1", nullptr, "https", "example.com", "example.com", 443, true, "", "x=1", "", "https://example.com/?x=1"},
    // Scheme letter case does not change its meaning; the text keeps it.
    {"HTTPS://Example.com/x", nullptr, "HTTPS", "Example.com", "Example.com", 443, true, "x", "", "", "HTTPS://Example.com/x"},
    {"FILE:///C:/x", nullptr, "FILE", "localhost", "localhost", 0, true, "C:/x", "", "", "FILE:///C:/x"},
    // Ports that do not read as written.
    Fails("http://example.com:abc/x", "invalid stoi argument"),
    Fails("http://example.com:-80/x", "invalid stoi argument"),
    Fails("http://example.com: 80/x", "invalid stoi argument"),
    Fails("http://example.com:99999999999/x", "stoi argument out of range"),
    Fails("http://example.com:8080abc/x", "Invalid URL port: only digits are allowed"),
    Fails("http://host:80:90/x", "Invalid URL port: only digits are allowed"),
    Fails("http://example.com:70000/x", "Invalid URL port: the port is above 65535"),
    // Malformed schemes, hosts and characters.
    Fails("://host/x", "Invalid URL scheme"),
    Fails("1http://host/x", "Invalid URL scheme"),
    Fails("/tmp/a://b", "Invalid URL scheme"),
    Fails(R"(C:\dir\x://y)", "Invalid URL scheme"),
    Fails("http://user:secret@example.com/x", "Invalid URL: user information in the authority is not supported"),
    Fails("http://example.com\\@evil.com/x", "Invalid URL: user information in the authority is not supported"),
    Fails("http://:8080/x", "Invalid URL host"),
    Fails("http://exa mple.com/x", "Invalid URL host"),
    Fails("http://exa\\mple.com/x", "Invalid URL host"),
    Fails("https://[::1/x", "Invalid URL host"),
    Fails("https://[::1]x:80/x", "Invalid URL host"),
    Fails("https://[]/x", "Invalid URL host"),
    Fails("http://::1/x", "Invalid URL host"),
    Fails("http://example.com/a\r\nHost: evil", "Invalid URL: control characters are not allowed"),
    Fails("http://example.com/a\tb", "Invalid URL: control characters are not allowed"),
};
// clang-format on

TEST(Url, ParsesTextIntoPartsOrFails) {
    for (const UrlCase& c : UrlCases) {
        SCOPED_TRACE(c.text);
        Core::Ptr<IUrl> url = NewUrl();
        const std::string error = ParseInto(*url, c.text);
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_STREQ(url->GetScheme(), c.scheme);
        EXPECT_STREQ(url->GetAuthority(), c.authority);
        EXPECT_STREQ(url->GetHost(), c.host);
        EXPECT_EQ(url->GetPort(), c.port);
        EXPECT_EQ(url->IsDefaultPort(), c.defaultPort);
        EXPECT_STREQ(url->GetPath(), c.path);
        EXPECT_STREQ(url->GetQuery(), c.query);
        EXPECT_STREQ(url->GetFragment(), c.fragment);
        const std::string textForm = Url(url).ToString();
        EXPECT_EQ(textForm, c.textForm);
        // The text form parses back into the same URL.
        EXPECT_EQ(Url(textForm).ToString(), textForm);
    }
}

// The cut the parser and the HTTP client share: at the first "://", then at the first
// "/", "?" or "#"; nothing checked.
TEST(Url, SplitUrlCutsAsWritten) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* authority;
        const char* target;
    } cases[] = {
        {"https://h:8443/a//b?q=http://x#f", "https", "h:8443", "/a//b?q=http://x#f"},
        {"http://[::1]:8080?x", "http", "[::1]:8080", "?x"},
        {"http://u:p@h#f", "http", "u:p@h", "#f"},
        {"HTTP://", "HTTP", "", ""},
        {"/tmp/a://b/c", "/tmp/a", "b", "/c"},
        {"://h", "", "h", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto pieces = Platform::Network::SplitUrl(c.text);
        ASSERT_TRUE(pieces.has_value());
        EXPECT_EQ(pieces->Scheme, c.scheme);
        EXPECT_EQ(pieces->Authority, c.authority);
        EXPECT_EQ(pieces->Target, c.target);
    }
    EXPECT_FALSE(Platform::Network::SplitUrl("C:\\Data\\x").has_value());
    EXPECT_FALSE(Platform::Network::SplitUrl("h:80/x").has_value());
    EXPECT_FALSE(Platform::Network::SplitUrl("").has_value());
}

// The host of an authority: user information and port left out, an IP literal whole; a
// literal the parser would refuse gives nothing.
TEST(Url, AuthorityHostLeavesOutUserAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"h", "h"},
        {"h:8080", "h"},
        {"u:p@h:1", "h"},
        {"a@b@127.0.0.1", "127.0.0.1"},
        {"[::1]", "[::1]"},
        {"u@[::1]:99", "[::1]"},
        {"", ""},
        {":80", ""},
        {"u@", ""},
        {"[::1", nullptr},
        {"[]", nullptr},
        {"[::1]x", nullptr},
        {"[::1]@evil.example", "evil.example"},
        {"u@[::1]evil.example:80", nullptr},
    };
    for (const auto& [authority, host] : cases) {
        const std::optional<std::string_view> found = Platform::Network::AuthorityHost(authority);
        if (host == nullptr)
            EXPECT_FALSE(found.has_value()) << authority;
        else
            EXPECT_EQ(found.value_or("<none>"), host) << authority;
    }
}

TEST(Url, NullTextFailsAndFailedParseKeepsTheObject) {
    Core::Ptr<IUrl> url = NewUrl();
    EXPECT_EQ(ParseInto(*url, nullptr), "Pointer of char must not be null!");

    ASSERT_EQ(ParseInto(*url, "https://a.example:8443/p?q=1#f"), "");
    EXPECT_EQ(ParseInto(*url, "http://b.example:99x/other"), "Invalid URL port: only digits are allowed");
    EXPECT_EQ(Url(url).ToString(), "https://a.example:8443/p?q=1#f");

    // A second parse replaces every part, also those the new text lacks.
    ASSERT_EQ(ParseInto(*url, "http://b.example"), "");
    EXPECT_EQ(Url(url).ToString(), "http://b.example/");
    EXPECT_EQ(url->GetPort(), 80);
}

TEST(Url, CreateUrlChecksItsOutParameter) {
    Core::ErrorCode error;
    EXPECT_FALSE(Platform::Network::CreateUrl(nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(),
              "Pointer to a pointer of struct Platform::Interfaces::IUrl must not be null! Address of return must be "
              "specified!");

    Core::Ptr<IUrl> existing = NewUrl();
    IUrl* raw = existing.GetRaw();
    Core::ErrorCode second;
    EXPECT_FALSE(Platform::Network::CreateUrl(&raw, second.GetAddressOf()));
    EXPECT_EQ(second.GetMessage(),
              "Pointer of struct Platform::Interfaces::IUrl must be null in order to avoid memory leaks!");
    EXPECT_EQ(raw, existing.GetRaw());

    auto* impl = dynamic_cast<Platform::Network::impl::UrlImpl*>(existing.GetRaw());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->GetReferenceCount(), 1);
    EXPECT_STREQ(existing->GetScheme(), "");
    EXPECT_EQ(existing->GetPort(), 0);
}

TEST(Url, ValueTypeParsesRendersAndAppends) {
    struct Case {
        const char* url;
        const char* segment;
        const char* expected;
    } cases[] = {
        {"https://gis.example/arcgis/rest/services/Lines/MapServer?f=json", "3",
         "https://gis.example/arcgis/rest/services/Lines/MapServer/3?f=json"},
        {"https://gis.example/a/?f=json#top", "/b//c/", "https://gis.example/a/b/c/?f=json#top"},
        {"http://h:8080", "x", "http://h:8080/x"},
        {R"(C:\Data)", "tiles", "file:///C:/Data/tiles"},
        {R"(\\?\C:\Data)", "tiles", "file://///?/C:/Data/tiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Url url(c.url);
        const Url appended = url.Append(c.segment);
        EXPECT_EQ(appended.ToString(), c.expected);
        EXPECT_NE(appended.GetInterface(), url.GetInterface());
    }
    EXPECT_STREQ(Url(R"(\\?\C:\Data)").Append("tiles")->GetPath(), "//?/C:/Data/tiles");
}

TEST(Url, ValueTypeErrors) {
    const Url empty;
    EXPECT_TRUE(empty.IsEmpty());
    try {
        (void)empty.ToString();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IUrl");
    }
    EXPECT_THROW((void)empty.Append("x"), std::runtime_error);

    try {
        (void)Url("http://h:port/x");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    // A zero byte would cut the text short and give another URL.
    EXPECT_THROW((void)Url(std::string_view("http://good.example\0.evil.example/", 34)), std::runtime_error);
    EXPECT_THROW((void)Url("http://h/a").Append(std::string_view("b\0c", 3)), std::runtime_error);
}

// Arbitrary text never reads outside its bounds; whatever parses renders into a text
// that parses again into the same text.
TEST(Url, ArbitraryTextParsesOrFailsCleanly) {
    const std::string alphabet = "hts:/\\?#@[]%.:0123456789aZ -_~\x7f\x01\xc3\xa9";
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    const char* prefixes[] = {"", "http://", "https://", "file://", "\\\\?\\", "x://"};
    int parsed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = prefixes[static_cast<std::size_t>(i) % std::size(prefixes)];
        const std::size_t count = length(random);
        for (std::size_t j = 0; j < count; ++j)
            text += alphabet[pick(random)];
        Core::Ptr<IUrl> url = NewUrl();
        if (!ParseInto(*url, text.c_str()).empty())
            continue;
        ++parsed;
        const std::string textForm = Url(url).ToString();
        Core::Ptr<IUrl> again = NewUrl();
        ASSERT_EQ(ParseInto(*again, textForm.c_str()), "") << text << " -> " << textForm;
        EXPECT_EQ(Url(again).ToString(), textForm) << text;
    }
    // Enough texts parse for the round trip to mean something.
    EXPECT_GT(parsed, 500);
}

// The hosts to which plain http may carry credentials, and spellings that only look like them.
TEST(Url, LoopbackHosts) {
    const struct {
        std::string_view host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"127.0.0.9", true},
        {"::1", true},
        {"[::1]", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"0:0::1", true},
        {"", false},
        {"[]", false},
        {"[localhost]", false},
        {"[127.0.0.1]", false},
        {"localhost.", false},
        {"localhost:80", false},
        {"127.0.0.1:80", false},
        {"[::1]:80", false},
        {"127.0.0.1.example.com", false},
        {"127.example.com", false},
        {"127.1", false},
        {"127.0.0.01", false},
        {"0x7f.0.0.1", false},
        {"127.0.0.256", false},
        {"127..0.1", false},
        {"127.0.0.1.", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"::2", false},
        {"::ffff:127.0.0.1", false},
        {"[::1", false},
        {"::1]", false},
        {"example.com", false},
        {std::string_view("127.0.0.1\0", 10), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::Network::IsLoopbackHost(c.host), c.loopback) << c.host;
    EXPECT_FALSE(Platform::Network::IsLoopbackHost(std::string(100, '1')));
}

} // namespace
