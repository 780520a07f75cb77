/*
 * Checks that a secure string keeps its text encrypted in memory, returns it unchanged, and wipes
 * the buffers of the plain strings around it. Utf8String and NewSecret build the objects through
 * the exported functions, and PlainText reads a secret back. Stored, IsSensitive and CountWipes
 * cast to the implementation classes, because the interfaces do not show the stored bytes or the
 * number of wipes. Those casts hold only for objects that the library itself created.
 */
#include "MultiByteStringImpl.h"
#include "SecureString.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using Data::Interfaces::ISecureString;
using Data::Interfaces::IString;

namespace {

// The size is passed on explicitly, so a text with a zero byte inside, such as "pa\0ss", arrives
// with all 5 bytes.
Core::Ptr<IString> Utf8String(const std::string& text) {
    IString* raw = nullptr;
    Data_CreateString(&raw);
    raw->SetUtf8(text.data(), text.size());
    return Core::Ptr<IString>::Adopt(raw);
}

Core::Ptr<ISecureString> NewSecret(IString* text) {
    ISecureString* raw = nullptr;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateSecureString(text, &raw, error.GetAddressOf())) << error.GetMessage();
    return Core::Ptr<ISecureString>::Adopt(raw);
}

// GetText's bytes: GetSize - 1 bytes of UTF-8, so embedded zero bytes count too.
std::string PlainText(ISecureString& secret) {
    Core::Ptr<IString> text;
    Core::ErrorCode error;
    EXPECT_TRUE(secret.GetText(text.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    if (!text)
        return {};
    const char* utf8 = text->GetUtf8();
    return std::string(utf8, static_cast<std::size_t>(text->GetLength()));
}

// The bytes the object keeps in memory. The object comes from the library, whose type
// information the test does not link, hence no dynamic type check on this one cast.
struct StoredBytes {
    // Points into the secret's own memory, so it must not be used after the secret is released.
    const std::uint8_t* data;
    std::size_t size;
};

__attribute__((no_sanitize("vptr"))) StoredBytes Stored(const Core::Ptr<ISecureString>& secret) {
    const auto& object = static_cast<const Data::impl::SecureString&>(*secret.GetRaw());
    return {object.GetProtectedData(), object.GetProtectedSize()};
}

// The library's string object behind an IString it made (no dynamic type check, as above).
__attribute__((no_sanitize("vptr"))) bool IsSensitive(IString* string) {
    return static_cast<Data::impl::MultiByteStringImpl&>(*string).IsSensitive();
}

// The string writes through this pointer up to its own release, which counts as a wipe too. The
// counter must therefore outlive the string, or the string must be reset first.
__attribute__((no_sanitize("vptr"))) void CountWipes(IString* string, std::size_t* counter) {
    static_cast<Data::impl::MultiByteStringImpl&>(*string).SetWipeCounter(counter);
}

bool AllZero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// An empty text counts as not contained, because std::search would otherwise find it at the very
// start.
bool Contains(const StoredBytes& stored, const std::string& text) {
    const auto* end = stored.data + stored.size;
    return !text.empty() && std::search(stored.data, end, text.begin(), text.end()) != end;
}

// The protected size is the UTF-8 length rounded up to a multiple of 16, with nothing added when
// it already fits: 5 bytes take 16, 16 take 16, 17 take 32, and 1000 take 1008.
struct Case {
    std::string text;
    std::size_t protectedSize;
};

} // namespace

TEST(SecureString, KeepsTheTextEncryptedInWholeBlocks) {
    const std::vector<Case> cases = {
        {"", 0},
        {"p4ss!", 16},
        {"0123456789abcdef", 16},
        {"0123456789abcdefg", 32},
        {std::string("pa\0ss", 5), 16},
        {"gesl\xc4\x8d\xc5\xa1\xc5\xbe \xe2\x82\xac \xf0\x9f\x94\x91", 32},
        {std::string(1000, 'k'), 1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        // The source string is a temporary whose reference ends with this statement, so the checks
        // below read what the secret itself holds.
        auto secret = NewSecret(Utf8String(c.text).GetRaw());
        ASSERT_TRUE(secret);
        EXPECT_EQ(secret->GetLength(), c.text.size());
        EXPECT_EQ(PlainText(*secret), c.text);
        EXPECT_EQ(Stored(secret).size, c.protectedSize);
        // Neither the text nor any 4-byte piece of it is readable in the object's memory.
        for (std::size_t i = 0; i + 4 <= c.text.size(); i += 4)
            EXPECT_FALSE(Contains(Stored(secret), c.text.substr(i, 4))) << "piece at " << i;
    }
}

TEST(SecureString, EqualTextsAreStoredDifferently) {
    auto first = NewSecret(Utf8String("same secret").GetRaw());
    auto second = NewSecret(Utf8String("same secret").GetRaw());
    const StoredBytes a = Stored(first);
    const StoredBytes b = Stored(second);
    // std::equal reads as many bytes from b as a has, so the sizes must match before the
    // comparison.
    ASSERT_EQ(a.size, b.size);
    EXPECT_FALSE(std::equal(a.data, a.data + a.size, b.data));
}

TEST(SecureString, TakesTheTextAsUtf8WhateverItsEncoding) {
    const std::u16string utf16 = u"ključ \u20ac";
    IString* raw = nullptr;
    Data_CreateString(&raw);
    auto text = Core::Ptr<IString>::Adopt(raw);
    text->SetUtf16(utf16.data(), utf16.size());
    auto secret = NewSecret(text.GetRaw());
    EXPECT_EQ(PlainText(*secret), "klju\xc4\x8d \xe2\x82\xac");
    // The length counts UTF-8 bytes, not characters: four letters of 1 byte, 2 for the accented
    // one, 1 for the space and 3 for the euro sign make 10.
    EXPECT_EQ(secret->GetLength(), 10u);
}

TEST(SecureString, EveryReadGivesANewString) {
    auto secret = NewSecret(Utf8String("token").GetRaw());
    Core::Ptr<IString> first;
    Core::Ptr<IString> second;
    ASSERT_TRUE(secret->GetText(first.GetAddressOf(), nullptr));
    ASSERT_TRUE(secret->GetText(second.GetAddressOf(), nullptr));
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    EXPECT_EQ(first->Compare(second.GetRaw(), true), 0);

    // Reads from several threads at once: the object is immutable.
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so no lock is needed. Elements of a vector<bool>
    // would share bytes and could not be used like this.
    std::vector<int> matches(4, 0);
    for (std::size_t t = 0; t < matches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                matches[t] += PlainText(*secret) == "token";
        });
    for (auto& thread : threads)
        thread.join();
    for (int count : matches)
        EXPECT_EQ(count, 50);
}

TEST(SecureString, PointerArgumentsAreChecked) {
    {
        ISecureString* out = nullptr;
        Core::ErrorCode error;
        EXPECT_FALSE(Data_CreateSecureString(nullptr, &out, error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), "Pointer of struct Data::Interfaces::IString must not be null!");
        EXPECT_EQ(out, nullptr);
    }
    auto secret = NewSecret(Utf8String("secret").GetRaw());
    {
        Core::ErrorCode error;
        EXPECT_FALSE(secret->GetText(nullptr, error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IString must not be null! "
                                      "Address of return must be specified!");
    }
    {
        // The occupant keeps ownership and out is only a copy of its pointer. A refused call must
        // leave that pointer in place.
        auto occupant = Utf8String("keep");
        IString* out = occupant.GetRaw();
        Core::ErrorCode error;
        EXPECT_FALSE(secret->GetText(&out, error.GetAddressOf()));
        EXPECT_EQ(out, occupant.GetRaw());
        EXPECT_EQ(error.GetMessage(),
                  "Pointer of struct Data::Interfaces::IString must be null in order to avoid memory leaks!");
        // The secret never appears in what is reported.
        EXPECT_EQ(error.GetMessage().find("secret"), std::string_view::npos);
    }
}

TEST(SecureString, HandsOutAStringThatWipesWhatItDrops) {
    const std::string plain = "correct horse battery staple";
    auto secret = NewSecret(Utf8String(plain).GetRaw());
    // Declared outside the block so that it still exists when text is released there and adds the
    // last wipe.
    std::size_t wiped = 0;
    {
        Core::Ptr<IString> text;
        ASSERT_TRUE(secret->GetText(text.GetAddressOf(), nullptr));
        ASSERT_TRUE(IsSensitive(text.GetRaw()));
        // Counting starts after GetText, so wipes made while the text was being produced are not
        // included.
        CountWipes(text.GetRaw(), &wiped);

        // Every conversion gives up the buffer of the old encoding, wiped.
        EXPECT_EQ(std::u16string(text->GetUtf16()), u"correct horse battery staple");
        EXPECT_EQ(wiped, 1u);
        EXPECT_EQ(std::string(text->GetMultiByte(1250)), plain);
        EXPECT_EQ(wiped, 2u);
        EXPECT_EQ(std::string(text->GetUtf8()), plain);
        EXPECT_EQ(wiped, 3u);
        // So does growing.
        const std::string longer = plain + plain;
        // 56 bytes replace 28, which the current buffer cannot hold, so a new one is allocated and
        // the old one is wiped.
        text->SetUtf8(longer.data(), longer.size());
        EXPECT_EQ(wiped, 4u);
    }
    // And releasing it.
    EXPECT_EQ(wiped, 5u);

    // Ordinary strings keep their speed: nothing is wiped.
    Core::Ptr<IString> ordinary = Utf8String(plain);
    std::size_t ordinaryWiped = 0;
    EXPECT_FALSE(IsSensitive(ordinary.GetRaw()));
    CountWipes(ordinary.GetRaw(), &ordinaryWiped);
    // The same kinds of step as above, two conversions and a release, but on a string not marked
    // sensitive.
    ordinary->GetUtf16();
    ordinary->GetMultiByte(1250);
    ordinary.Reset();
    EXPECT_EQ(ordinaryWiped, 0u);
}

TEST(SecureString, HandedOutStringKeepsNoTextInMemoryItStillHolds) {
    auto secret = NewSecret(Utf8String("0123456789abcdef").GetRaw());
    Core::Ptr<IString> text;
    ASSERT_TRUE(secret->GetText(text.GetAddressOf(), nullptr));
    const auto* buffer = static_cast<const char*>(text->GetData());
    const std::size_t size = static_cast<std::size_t>(text->GetSize());
    // 16 bytes of text and the terminating zero.
    ASSERT_EQ(size, 17u);

    // A shorter text is stored in place; the rest of the old one is wiped.
    text->SetUtf8("xy", 2);
    // Must hold before the old pointer is read: had the string moved to another buffer, the one at
    // this address could already be freed.
    ASSERT_EQ(text->GetData(), buffer);
    // The new text and its terminator take 3 of the 17 bytes, and the other 14 must be zero.
    EXPECT_EQ(std::string(buffer, 3), std::string("xy\0", 3));
    EXPECT_TRUE(AllZero(buffer + 3, size - 3));

    // Clear keeps the allocation, not the text.
    text->SetUtf8("0123456789abcdef", 16);
    ASSERT_EQ(text->GetData(), buffer);
    text->Clear();
    ASSERT_EQ(text->GetData(), buffer);
    EXPECT_TRUE(AllZero(buffer, size));
}

TEST(SecureString, InputStringIsWipedWhenConverted) {
    const std::u16string utf16 = u"ključ";
    Core::Ptr<IString> input;
    Data_CreateString(input.GetAddressOf());
    input->SetUtf16(utf16.data(), utf16.size());
    std::size_t wiped = 0;
    CountWipes(input.GetRaw(), &wiped);

    auto secret = NewSecret(input.GetRaw());
    EXPECT_EQ(PlainText(*secret), "klju\xc4\x8d");
    // Read as UTF-8 in place: the UTF-16 buffer it gave up was wiped, and the one it
    // holds now will be when the caller lets it go.
    EXPECT_STREQ(input->GetUtf8(), "klju\xc4\x8d");
    // One wipe only: making the secret converted the input to UTF-8, and GetUtf8 above found it
    // already in that form.
    EXPECT_EQ(wiped, 1u);
    // The input began as an ordinary string and was marked sensitive when the secret was made from
    // it, which is why its release below is counted as a second wipe.
    EXPECT_TRUE(IsSensitive(input.GetRaw()));
    input.Reset();
    EXPECT_EQ(wiped, 2u);
}
