#include <Platform/UrlRedaction.h>

#include <gtest/gtest.h>

namespace {

TEST(UrlRedaction, CredentialsAndQueryValuesAreMasked) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"no url here", "no url here"},
        {"https://example.com/a/b", "https://example.com/a/b"},
        {"https://example.com/a?key=secret", "https://example.com/a?key=***"},
        {"https://u:p@example.com:8443/a?x=1&y=2#frag", "https://***@example.com:8443/a?x=***&y=***#frag"},
        {"http://token@host", "http://***@host"},
        {"see [https://h/p?apikey=abc] now", "see [https://h/p?apikey=***] now"},
        {"(https://h/?t=1) and ftp://a:b@c/d", "(https://h/?t=***) and ftp://***@c/d"},
        {"https://[::1]:8080/x?q=v", "https://[::1]:8080/x?q=***"},
        {"https://h/p?barevalue&k=", "https://h/p?***&k=***"},
        {"\"https://h/p?k=v\"", "\"https://h/p?k=***\""},
        {"://nothing?x=1", "://nothing?x=1"},
        {"file:///tmp/a?b=c", "file:///tmp/a?b=***"},
        {"https://h/p?k=v; next https://u@h2", "https://h/p?k=***; next https://***@h2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::Logger::RedactUrls(c.text), c.expected) << c.text;
}

} // namespace
