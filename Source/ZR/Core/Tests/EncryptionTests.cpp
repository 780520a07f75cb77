/*
 * Tests the AES and CBC factories and the cipher objects through the exported functions. The
 * helpers turn byte vectors into library arrays, run one call and copy the result back, so most
 * tests compare plain vectors. The tests for refused input call the interface directly instead,
 * because they need the exact error text and must see that an output pointer was left alone.
 */
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time. The bound i + 1 < size() drops a lone last digit, so "69c" gives the
// single byte 69, and empty text gives no bytes.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes the high half of a byte first, so 0x69 becomes "69". The digits are lower case because
// the results are compared as text with lower-case literals.
std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0xf];
    }
    return hex;
}

// Callers use MakeArray(x).GetRaw() right in an argument list. The temporary pointer lives until
// the end of that full expression, so the array outlasts the call; storing only the raw pointer
// would leave it dangling.
Core::Ptr<Data::Interfaces::IArray> MakeArray(const Bytes& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    EXPECT_TRUE(Data_CreateArray(array.GetAddressOf()));
    array->Assign(bytes.data(), 1, bytes.size());
    return array;
}

// Copies GetSize() bytes, so the result stays valid after the array is released.
Bytes Read(const Core::Ptr<Data::Interfaces::IArray>& array) {
    const auto* data = static_cast<const unsigned char*>(array->GetData());
    return Bytes(data, data + array->GetSize());
}

// A function that returns a value cannot use ASSERT, so a refused key is recorded as a failure and
// an empty pointer comes back.
Core::Ptr<ZR::Interfaces::IEncryption> Create(const Bytes& key) {
    Core::Ptr<ZR::Interfaces::IEncryption> aes;
    Core::ErrorCode error;
    EXPECT_TRUE(
        ZRCore_CreateEncryptionInstanceAes256(MakeArray(key).GetRaw(), aes.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return aes;
}

// A failed call is recorded with its message and yields an empty vector instead of reading through
// an empty pointer. Empty input yields an empty vector too, so only the recorded failure tells the
// two apart.
Bytes Encrypt(const Core::Ptr<ZR::Interfaces::IEncryption>& aes, const Bytes& input) {
    Core::Ptr<Data::Interfaces::IArray> output;
    Core::ErrorCode error;
    EXPECT_TRUE(aes->Encrypt(MakeArray(input).GetRaw(), output.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return output.IsEmpty() ? Bytes() : Read(output);
}

// The result still holds the zero bytes that encryption filled in, as nothing in the cipher text
// records the input's length. Callers therefore compare with the filled input, not with the
// original one.
Bytes Decrypt(const Core::Ptr<ZR::Interfaces::IEncryption>& aes, const Bytes& input) {
    Core::Ptr<Data::Interfaces::IArray> output;
    Core::ErrorCode error;
    EXPECT_TRUE(aes->Decrypt(MakeArray(input).GetRaw(), output.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return output.IsEmpty() ? Bytes() : Read(output);
}

// Values wrap after 255, so Sequence(4096) is the run 00 to ff sixteen times. Sequence(16) is 00
// 01 ... 0f, the key that goes with the first example vector.
Bytes Sequence(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

} // namespace

// FIPS-197 Appendix C: one block under 128, 192 and 256-bit keys, both ways.
TEST(Aes256Test, MatchesTheStandardsExampleVectors) {
    // Only the key length is stored, since the key of each case is the sequence 00, 01, 02 and so
    // on up to that length.
    struct Case {
        std::size_t KeyBytes;
        const char* Cipher;
    };
    const Case cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                          {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                          {32, "8ea2b7ca516745bfeafc49904b496089"}};
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.KeyBytes);
        auto aes = Create(Sequence(c.KeyBytes));
        // Stops the test here, because the calls below go through the pointer.
        ASSERT_FALSE(aes.IsEmpty());
        EXPECT_EQ(ToHex(Encrypt(aes, plain)), c.Cipher);
        EXPECT_EQ(Decrypt(aes, FromHex(c.Cipher)), plain);
    }
}

// The openssl command line, given the input zero-filled to whole blocks, writes the same bytes.
TEST(Aes256Test, EqualsOpensslOnZeroFilledInput) {
    // A missing tool fails the test rather than skipping it, so the comparison cannot drop out
    // unnoticed.
    if (!std::ifstream("/usr/bin/openssl"))
        GTEST_FAIL() << "openssl is listed in scripts/packages.txt and must be installed";
    // The fixed seed gives the same key and input on each run, so a mismatch can be reproduced.
    std::mt19937 random(20261218);
    Bytes key(32);
    Bytes input(1000);
    for (auto& b : key)
        b = static_cast<unsigned char>(random());
    for (auto& b : input)
        b = static_cast<unsigned char>(random());

    ZrTesting::TempFolder folder;
    Bytes filled = input;
    // 1000 bytes are 62 blocks and 8 bytes over, so 8 zeros complete block 63: 63 * 16 = 1008.
    filled.resize(1008, 0);
    // The stream is a temporary, closed at the end of this statement. The file is therefore
    // complete before the command reads it.
    std::ofstream(folder / "plain.bin", std::ios::binary).write(reinterpret_cast<const char*>(filled.data()), 1008);
    // Without -nopad the tool would add a whole padding block to input that already fills its
    // blocks, giving 1024 bytes instead of 1008. The single quotes keep a path with spaces in one
    // argument.
    const std::string command = "/usr/bin/openssl enc -aes-256-ecb -nopad -K " + ToHex(key) + " -in '" +
                                (folder / "plain.bin") + "' -out '" + (folder / "cipher.bin") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream stream(folder / "cipher.bin", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes expected((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

    auto aes = Create(key);
    // The unfilled 1000 bytes go in here, so equality with the tool's output shows that the cipher
    // fills with zeros itself.
    const Bytes cipher = Encrypt(aes, input);
    EXPECT_EQ(cipher.size(), 1008u);
    EXPECT_EQ(cipher, expected);
    EXPECT_EQ(Decrypt(aes, cipher), filled);
}

TEST(Aes256Test, OutputIsWholeZeroFilledBlocks) {
    auto aes = Create(Sequence(32));
    // Pairs of input and output size: the size is rounded up to a multiple of 16. 17 becomes 32,
    // while 16 stays 16 because a full block gets no extra one, and 0 stays 0.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}};
    for (const auto& [in, out] : sizes) {
        SCOPED_TRACE(in);
        const Bytes input(in, 0xA5);
        const Bytes cipher = Encrypt(aes, input);
        EXPECT_EQ(cipher.size(), out);
        Bytes expected = input;
        expected.resize(out, 0);
        EXPECT_EQ(Decrypt(aes, cipher), expected);
    }
    // No chaining: equal blocks give equal blocks wherever they stand.
    Bytes twice = FromHex("00112233445566778899aabbccddeeff");
    Bytes other(16, 7);
    twice.insert(twice.end(), other.begin(), other.end());
    twice.insert(twice.end(), twice.begin(), twice.begin() + 16);
    const Bytes cipher = Encrypt(aes, twice);
    // Plain blocks 0 and 2 are equal with a different one between them, so cipher bytes 0 to 15
    // must equal bytes 32 to 47.
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.begin() + 16, cipher.begin() + 32));
}

TEST(Aes256Test, FactoryRefusesBadArguments) {
    const std::string prefix =
        "Failed to create AES256 instance. Supported key lengths are 16, 24 and 32 bytes. You passed key length of ";
    // No key at all, one byte below the shortest length, a length between two supported ones, and
    // one byte above the longest.
    for (std::size_t length : {0u, 15u, 20u, 33u}) {
        Core::Ptr<ZR::Interfaces::IEncryption> aes;
        Core::ErrorCode error;
        EXPECT_FALSE(ZRCore_CreateEncryptionInstanceAes256(MakeArray(Bytes(length, 1)).GetRaw(), aes.GetAddressOf(),
                                                           error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), prefix + std::to_string(length) + " bytes!");
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_TRUE(aes.IsEmpty());
    }
    Core::Ptr<ZR::Interfaces::IEncryption> aes;
    Core::ErrorCode error;
    EXPECT_FALSE(ZRCore_CreateEncryptionInstanceAes256(nullptr, aes.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Data::Interfaces::IArray must not be null!");
    // Each call gets its own error holder, so a message can only come from the call just made.
    Core::ErrorCode error2;
    EXPECT_FALSE(
        ZRCore_CreateEncryptionInstanceAes256(MakeArray(Sequence(16)).GetRaw(), nullptr, error2.GetAddressOf()));
    EXPECT_EQ(error2.GetMessage(), "Pointer to a pointer of struct ZR::Interfaces::IEncryption must not be null! "
                                   "Address of return must be specified!");
    auto existing = Create(Sequence(16));
    // A plain copy of the pointer that owns nothing; existing keeps the object alive. The factory
    // must refuse a filled output and leave it unchanged, as overwriting it would lose the
    // caller's reference.
    ZR::Interfaces::IEncryption* occupied = existing.GetRaw();
    Core::ErrorCode error3;
    EXPECT_FALSE(
        ZRCore_CreateEncryptionInstanceAes256(MakeArray(Sequence(16)).GetRaw(), &occupied, error3.GetAddressOf()));
    EXPECT_EQ(error3.GetMessage(),
              "Pointer of struct ZR::Interfaces::IEncryption must be null in order to avoid memory leaks!");
    EXPECT_EQ(occupied, existing.GetRaw());
}

TEST(Aes256Test, CallsRefuseBadArgumentsAndLeaveOutputsAlone) {
    auto aes = Create(Sequence(32));
    Core::ErrorCode error;
    Core::Ptr<Data::Interfaces::IArray> output;
    EXPECT_FALSE(aes->Encrypt(nullptr, output.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Data::Interfaces::IArray must not be null!");

    // Five bytes are no valid cipher text either, yet the message expected below is about the
    // output pointer, so that check has to come before the length check.
    auto input = MakeArray(Bytes(5, 1));
    Core::ErrorCode error2;
    EXPECT_FALSE(aes->Decrypt(input.GetRaw(), nullptr, error2.GetAddressOf()));
    EXPECT_EQ(error2.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IArray must not be null! "
                                   "Address of return must be specified!");

    Data::Interfaces::IArray* occupied = input.GetRaw();
    Core::ErrorCode error3;
    EXPECT_FALSE(aes->Encrypt(input.GetRaw(), &occupied, error3.GetAddressOf()));
    EXPECT_EQ(error3.GetMessage(),
              "Pointer of struct Data::Interfaces::IArray must be null in order to avoid memory leaks!");
    EXPECT_EQ(occupied, input.GetRaw());

    // A cipher text is whole blocks: anything else is not one.
    Core::ErrorCode error4;
    // 17 is one block and one byte. Encryption would fill this up to 32, but decryption refuses
    // it.
    EXPECT_FALSE(aes->Decrypt(MakeArray(Bytes(17, 1)).GetRaw(), output.GetAddressOf(), error4.GetAddressOf()));
    EXPECT_EQ(error4.GetMessage(),
              "Failed to decrypt the buffer. Its length must be a multiple of 16 bytes. You passed 17 bytes!");
    EXPECT_TRUE(output.IsEmpty());
}

// An array that claims a size without holding the bytes: the size is checked first.
class HugeArray final : public Core::impl::ObjectImpl<Data::Interfaces::IArray> {
public:
    void* Assign(const void*, std::uint64_t, std::uint64_t) override { return nullptr; }
    void Resize(std::uint64_t, std::uint64_t) override {}
    void* GetDataAt(std::uint64_t, std::uint64_t, Core::IErrorCode**) override { return nullptr; }
    const void* GetData() const override { return nullptr; }
    void* GetBuffer() override { return nullptr; }
    std::uint64_t GetElementSize() const override { return 1; }
    // This is 2^31 = 2147483648, one more than the largest signed 32-bit value and so the smallest
    // size refused. It is also a multiple of 16, so decryption cannot be refusing it for a broken
    // last block.
    std::uint64_t GetCount() const override { return 0x80000000ull; }
    std::uint64_t GetSize() const override { return 0x80000000ull; }
    std::uint64_t Write(std::uint64_t, const void*, std::uint64_t) override { return 0; }
    std::uint64_t Append(const void*, std::uint64_t) override { return 0; }
};

// Sizes are signed 32-bit counts: 2^31 bytes and more are refused before any work.
TEST(Aes256Test, RefusesInputsOf2GiBOrMore) {
    auto aes = Create(Sequence(16));
    auto input = Core::MakeObject<HugeArray>();
    for (bool encrypt : {true, false}) {
        Core::Ptr<Data::Interfaces::IArray> output;
        Core::ErrorCode error;
        const bool ok = encrypt ? aes->Encrypt(input.GetRaw(), output.GetAddressOf(), error.GetAddressOf())
                                : aes->Decrypt(input.GetRaw(), output.GetAddressOf(), error.GetAddressOf());
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.GetMessage(), std::string("Failed to ") + (encrypt ? "encrypt" : "decrypt") +
                                          " the buffer. Buffers of 2147483648 bytes or more are not supported. You "
                                          "passed 2147483648 bytes!");
        EXPECT_TRUE(output.IsEmpty());
    }
}

// Calls on one instance from several threads: the block state is per call.
TEST(Aes256Test, OneInstanceServesThreadsAtOnce) {
    auto aes = Create(Sequence(32));
    const Bytes input = Sequence(4096);
    // Computed before the threads start, so the concurrent calls are measured against a result
    // made without competition.
    const Bytes expected = Encrypt(aes, input);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread makes 50 rounds on the shared instance. The second call of a round is
            // skipped when the first already differs, so a round adds at most one mismatch.
            for (int i = 0; i < 50; ++i)
                if (Encrypt(aes, input) != expected || Decrypt(aes, expected) != input)
                    ++mismatches;
        });
    // The threads use this function's locals by reference, so they must end before the count is
    // read and before those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CbcCipherTest, BothFactoriesAlwaysFail) {
    auto key = MakeArray(Sequence(32));
    Core::Ptr<ZR::Interfaces::ICipher> cipher;
    Core::ErrorCode error;
    EXPECT_FALSE(ZRCore_CreateCbcCipherInstanceWithRandomIV(key.GetRaw(), cipher.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Cbc cipher with random IV is not implemented!");
    EXPECT_EQ(error.GetCode(), 2);
    Core::ErrorCode error2;
    // Null arguments still give the "not implemented" text, so the refusal must come before any
    // argument check.
    EXPECT_FALSE(ZRCore_CreateCbcCipherInstanceWithIV(nullptr, nullptr, nullptr, error2.GetAddressOf()));
    EXPECT_EQ(error2.GetMessage(), "Cbc cipher for custom IV block is not implemented!");
    EXPECT_TRUE(cipher.IsEmpty());
    // With no error holder the call must still return false rather than write through the null
    // pointer.
    EXPECT_FALSE(ZRCore_CreateCbcCipherInstanceWithRandomIV(nullptr, nullptr, nullptr));
}
