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

TEST(UrlRedaction, CredentialParametersAreMaskedWhereverTheyStand) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"nothing secret", "nothing secret"},
        {"path /1/2.png?key=C3&style=plain", "path /1/2.png?key=***&style=plain"},
        {"APIKEY=a;Signature=b", "APIKEY=***;Signature=***"},
        {"token=t access_token=u id_token=v X-Token=w", "token=*** access_token=*** id_token=*** X-Token=***"},
        {"monkey=1&tokens=2&keys=3", "monkey=1&tokens=2&keys=3"},
        {"'key=a,b#c' \"token=d\"", "'key=***' \"token=***\""},
        {"token=&f=1", "token=***&f=1"},
        {"line token=a\tb\r\nnext", "line token=***\tb\r\nnext"},
        {"GET https://u:p@h/p?token=t#frag&key=k", "GET https://***@h/p?token=***#frag&key=***"},
        {"https://h/p?a=1 then key=k", "https://h/p?a=*** then key=***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::Logger::RedactCredentials(c.text), c.expected) << c.text;
    EXPECT_EQ(Platform::Logger::RedactCredentials("key=k&token=t", "##"), "key=##&token=##");
}

} // namespace
