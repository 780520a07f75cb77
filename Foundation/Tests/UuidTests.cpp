/*
 * Checks the exported functions that create, print and parse 16-byte identifiers. Results are
 * compared as raw bytes with SameBytes or as text with ToText, and many tests go both ways to show
 * that nothing is lost. Destinations are prefilled with Filled so that a refused parse can be
 * shown to have written nothing. One test forks the process to check that parent and child do not
 * draw the same identifiers.
 */
#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using Data::Structures::_UUID;
using Data::Interfaces::IString;

namespace {

// Bytes 78 56 34 12 34 12 78 56 12 34 56 78 9A BC DE F0 in memory.
const _UUID Example = {0x12345678, 0x1234, 0x5678, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
const char ExampleText[] = "12345678-1234-5678-1234-56789abcdef0";

// Compares the whole structure byte for byte, so it also notices a wrong byte order inside a
// field.
bool SameBytes(const _UUID& a, const _UUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A failure becomes a text that no identifier can have, so the comparison in the calling test
// fails visibly.
std::string ToText(const _UUID& uuid) {
    Core::Ptr<IString> text;
    if (!Data_UuidToString(&uuid, text.GetAddressOf()))
        return "<failed>";
    return std::string(text->GetUtf8(), text->GetLength());
}

// Gives every byte a known value, so that a later comparison shows whether a call wrote to the
// structure.
_UUID Filled(unsigned char value) {
    _UUID uuid;
    std::memset(&uuid, value, sizeof uuid);
    return uuid;
}

} // namespace

TEST(Uuid, TextFormIsLowerCaseGuidOrder) {
    const unsigned char bytes[16] = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56,
                                     0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    _UUID fromBytes;
    std::memcpy(&fromBytes, bytes, sizeof bytes);
    // The first three fields are numbers stored low byte first, so 78 56 34 12 prints as 12345678.
    // The last eight bytes print in memory order.
    EXPECT_EQ(ToText(fromBytes), ExampleText);
    EXPECT_EQ(ToText(_UUID{}), "00000000-0000-0000-0000-000000000000");

    _UUID parsed = Filled(0);
    ASSERT_TRUE(Data_UuidFromString(ExampleText, &parsed));
    EXPECT_TRUE(SameBytes(parsed, fromBytes));
}

TEST(Uuid, UpperCaseTextParsesToTheSameBytes) {
    _UUID parsed = Filled(0);
    ASSERT_TRUE(Data_UuidFromString("12345678-1234-5678-1234-56789ABCDEF0", &parsed));
    EXPECT_TRUE(SameBytes(parsed, Example));
    EXPECT_EQ(ToText(parsed), ExampleText);
}

TEST(Uuid, NewIdentifiersAreRandomVersion4) {
    _UUID previous{};
    for (int i = 0; i < 64; ++i) {
        _UUID uuid{};
        ASSERT_TRUE(Data_NewUuid(&uuid));
        // The version sits in the top four bits of Data3, and the variant in the top two bits of
        // Data4[0], which must be binary 10.
        EXPECT_EQ(uuid.Data3 >> 12, 4);
        EXPECT_EQ(uuid.Data4[0] & 0xC0, 0x80);
        // Compares with the identifier of the round before; in the first round that is the
        // all-zero one.
        EXPECT_FALSE(SameBytes(uuid, previous));
        const std::string text = ToText(uuid);
        // Index 14 is the first digit of the third group: 8 digits, a dash, 4 digits and a dash
        // come before it.
        EXPECT_EQ(text[14], '4');

        _UUID back = Filled(0);
        ASSERT_TRUE(Data_UuidFromString1(text.data(), text.size(), &back));
        EXPECT_TRUE(SameBytes(back, uuid));
        previous = uuid;
    }
    EXPECT_FALSE(Data_NewUuid(nullptr));
}

// Identifiers are drawn ahead per thread: a forked child must not repeat its parent's next ones.
TEST(Uuid, AForkedChildDrawsItsOwnIdentifiers) {
    // Drawing once before the fork makes sure this thread already has identifiers in store for the
    // child to inherit.
    _UUID first{};
    ASSERT_TRUE(Data_NewUuid(&first));
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports only through the pipe and its exit code. It leaves with _exit so that it
    // neither runs the parent's exit handlers nor goes on with the remaining tests.
    if (child == 0) {
        _UUID drawn{};
        const bool made = Data_NewUuid(&drawn);
        const ssize_t written = made ? write(channel[1], &drawn, sizeof drawn) : 0;
        _exit(written == static_cast<ssize_t>(sizeof drawn) ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies without writing makes the read return
    // 0 instead of blocking for ever.
    close(channel[1]);
    _UUID theirs{};
    // The leading :: is needed because the variable named read already hides the function in its
    // own initializer.
    const ssize_t read = ::read(channel[0], &theirs, sizeof theirs);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(read, static_cast<ssize_t>(sizeof theirs));
    // Drawn after the fork, so parent and child each take the next identifier from the same
    // inherited state.
    _UUID mine{};
    ASSERT_TRUE(Data_NewUuid(&mine));
    EXPECT_FALSE(SameBytes(mine, theirs));
    EXPECT_FALSE(SameBytes(first, theirs));
}

TEST(Uuid, RejectedTextsLeaveTheDestinationUntouched) {
    const std::string good = ExampleText;
    auto replaced = [&](std::size_t position, char c) {
        std::string text = good;
        text[position] = c;
        return text;
    };
    // Positions 8, 13, 18 and 23 must hold dashes and all others hex digits. The text with a
    // leading blank drops its first digit and the last text has no dashes, yet both are 36
    // characters long, so length alone does not reject them.
    const std::string rejected[] = {
        std::string("{").append(good).append("}"),
        std::string("urn:uuid:").append(good),
        std::string(" ").append(good, 1),
        good.substr(0, 35),
        good + "0",
        replaced(8, '0'),
        replaced(13, '0'),
        replaced(18, '0'),
        replaced(23, '0'),
        replaced(0, 'g'),
        replaced(20, 'x'),
        replaced(35, ' '),
        replaced(9, '-'),
        "12345678123456781234567890abcdef0000",
    };
    for (const std::string& text : rejected) {
        SCOPED_TRACE(text);
        _UUID destination = Filled(0xAB);
        EXPECT_FALSE(Data_UuidFromString1(text.data(), text.size(), &destination));
        // Both entry points, with and without a length, must refuse the same texts.
        EXPECT_FALSE(Data_UuidFromString(text.c_str(), &destination));
        EXPECT_TRUE(SameBytes(destination, Filled(0xAB)));
    }
}

TEST(Uuid, ParseArgumentsAreChecked) {
    _UUID destination = Filled(0xAB);
    EXPECT_FALSE(Data_UuidFromString("", &destination));
    EXPECT_FALSE(Data_UuidFromString(nullptr, &destination));
    EXPECT_FALSE(Data_UuidFromString(ExampleText, nullptr));
    EXPECT_FALSE(Data_UuidFromString1(ExampleText, 0, &destination));
    EXPECT_FALSE(Data_UuidFromString1(nullptr, 36, &destination));
    EXPECT_FALSE(Data_UuidFromString1(ExampleText, 36, nullptr));
    EXPECT_TRUE(SameBytes(destination, Filled(0xAB)));

    // Exactly the given bytes are read, whatever follows them.
    const std::string longer = std::string(ExampleText) + "-and-more";
    // The length decides where the text ends, so a terminator is not needed after the 36
    // characters.
    ASSERT_TRUE(Data_UuidFromString1(longer.data(), 36, &destination));
    EXPECT_TRUE(SameBytes(destination, Example));
}

TEST(Uuid, ToStringRefusesMissingOrOccupiedArguments) {
    Core::Ptr<IString> text;
    EXPECT_FALSE(Data_UuidToString(nullptr, text.GetAddressOf()));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(Data_UuidToString(&Example, nullptr));

    Core::Ptr<IString> held;
    Data_CreateString(held.GetAddressOf());
    held->SetUtf8("kept", 4);
    IString* slot = held.GetRaw();
    // The slot already holds a string. Filling it would lose that pointer, so the call is refused
    // and both slot and text stay as they were.
    EXPECT_FALSE(Data_UuidToString(&Example, &slot));
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_STREQ(held->GetUtf8(), "kept");
}
