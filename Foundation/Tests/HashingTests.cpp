/*
 * Checks hashing, HMAC and the factories around them against published digests, then checks
 * instance reuse, key handling and error reporting. Helpers turn the raw factory calls into owning
 * pointers, and HashHex carries a message through Hash into lowercase hex that can be compared
 * with the tables. Those tables live at namespace scope and are also read by fixed position in
 * some tests, so inserting or reordering rows changes what these tests compare. Two local
 * implementations of the secure-string interface show how the HMAC factory treats keys it did not
 * create itself.
 */
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Data::Interfaces::IArray;
using Data::Interfaces::IHashing;
using Data::Interfaces::ISecureString;
using Data::Interfaces::IString;

namespace {

// The SHA-2 kinds must stay consecutive and in this order, because NewHashing computes the
// factory's variant number from their distance to Sha256. A new kind without its own case there
// would fall into the SHA-2 branch.
enum class Kind { MD5, Sha1, Sha256, Sha384, Sha512 };

// A failed creation is recorded as a test failure and an empty pointer comes back, so callers
// assert on the result before they dereference it.
Core::Ptr<IHashing> NewHashing(Kind kind) {
    IHashing* raw = nullptr;
    Core::ErrorCode error;
    bool created = false;
    switch (kind) {
    case Kind::MD5:
        created = Data_CreateHashingInstanceMD5(&raw, error.GetAddressOf());
        break;
    case Kind::Sha1:
        created = Data_CreateHashingInstanceSha1(&raw, error.GetAddressOf());
        break;
    default:
        // Sha256 gives variant 0, Sha384 gives 3 - 2 = 1 and Sha512 gives 4 - 2 = 2.
        created = Data_CreateHashingInstanceSha2(static_cast<int>(kind) - static_cast<int>(Kind::Sha256), &raw,
                                                 error.GetAddressOf());
        break;
    }
    EXPECT_TRUE(created) << error.GetMessage();
    return Core::Ptr<IHashing>::Adopt(raw);
}

Core::Ptr<IString> NewString(const std::string& text) {
    IString* raw = nullptr;
    Data_CreateString(&raw);
    // The size is passed along, so the length does not depend on a terminator. HMAC keys take this
    // path too, and bytes such as 0xaa repeated are not valid UTF-8; they have to arrive unchanged
    // for the digests to match.
    raw->SetUtf8(text.data(), text.size());
    return Core::Ptr<IString>::Adopt(raw);
}

Core::Ptr<ISecureString> NewSecret(const std::string& text) {
    ISecureString* raw = nullptr;
    Core::ErrorCode error;
    // The plain string is a temporary that lives until the end of this statement, which covers the
    // whole factory call.
    EXPECT_TRUE(Data_CreateSecureString(NewString(text).GetRaw(), &raw, error.GetAddressOf())) << error.GetMessage();
    return Core::Ptr<ISecureString>::Adopt(raw);
}

// Variants 0, 1 and 2 select SHA-256, SHA-384 and SHA-512. The key is a borrowed pointer, and
// tests may pass one that is released right after this call.
Core::Ptr<IHashing> NewHmac(int variant, ISecureString* key) {
    IHashing* raw = nullptr;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateHashingInstanceHmacSha2(variant, key, &raw, error.GetAddressOf())) << error.GetMessage();
    return Core::Ptr<IHashing>::Adopt(raw);
}

std::string Hex(IArray& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    const auto* bytes = static_cast<const std::uint8_t*>(digest.GetData());
    for (std::uint64_t i = 0; i < digest.GetSize(); ++i) {
        // The high half of the byte comes first: 0xba gives 11, "b", and then 10, "a". The digits
        // are lowercase because the tables are.
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// A failed Hash yields an empty string, so the caller's comparison fails instead of dereferencing
// a null digest. For an empty message data() still returns a valid pointer, which matters because
// Hash refuses null even at length 0.
std::string HashHex(IHashing& hashing, const std::string& data) {
    Core::Ptr<IArray> digest;
    Core::ErrorCode error;
    EXPECT_TRUE(hashing.Hash(data.data(), data.size(), digest.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return digest ? Hex(*digest) : std::string();
}

// 56 bytes, or 448 bits. SHA-1 and SHA-256 append at least one padding byte and an 8-byte length,
// 65 bytes in all, so the padding spills into a second 64-byte block.
const std::string Message448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The counterpart for the 128-byte blocks of SHA-384 and SHA-512: 112 bytes plus one padding byte
// and a 16-byte length make 129, again one more than a block holds.
const std::string Message896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                               "klmnopqrlmnopqrsmnopqrstnopqrstu";
// Exactly 15625 blocks of 64 bytes, so there the padding fills a block of its own; with 128-byte
// blocks the last one is half full.
const std::string MillionA(1000000, 'a');

// The message is copied while the table below is initialised. Objects at namespace scope in one
// source file are initialised in order of definition, so the message constants have to stay above
// the table.
struct DigestCase {
    Kind kind;
    std::string message;
    const char* digest;
};

// RFC 1321 (MD5) and FIPS 180-4 / NIST examples (SHA-1, SHA-2).
const std::vector<DigestCase> DigestCases = {
    {Kind::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {Kind::MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {Kind::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {Kind::MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {Kind::MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {Kind::MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {Kind::MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {Kind::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {Kind::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {Kind::Sha1, Message448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {Kind::Sha1, MillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {Kind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {Kind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {Kind::Sha256, Message448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {Kind::Sha256, MillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {Kind::Sha384, "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {Kind::Sha384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {Kind::Sha384, Message896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {Kind::Sha384, MillionA,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {Kind::Sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a"
     "81a538327af927da3e"},
    {Kind::Sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
     "0e2a9ac94fa54ca49f"},
    {Kind::Sha512, Message896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2654"
     "5e96e55b874be909"},
    {Kind::Sha512, MillionA,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa"
     "2e4eadb217ad8cc09b"},
};

// One key and message with the digest for each SHA-2 variant. The vector test lists the three
// digests in variant order, so each must stay with its own algorithm.
struct HmacCase {
    const char* name;
    std::string key;
    std::string data;
    const char* sha256;
    const char* sha384;
    const char* sha512;
};

// 131 bytes exceed both the 64-byte and the 128-byte block, so every variant has to hash this key
// before using it.
const std::string Key131(131, '\xaa');

// RFC 4231, test cases 1 to 4, 6 and 7 (case 5 checks a truncated output).
const std::vector<HmacCase> HmacCases = {
    {"case 1", std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
     "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1"
     "702e696c203a126854"},
    {"case 2", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b"
     "4b636e070a38bce737"},
    {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
     "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee894"
     "2674278859e13292fb"},
    {"case 4",
     "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
     std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
     "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
     "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f"
     "2de2adebeb10a298dd"},
    {"case 6", Key131, "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
     "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0a"
     "ec8b915a985d786598"},
    {"case 7", Key131,
     "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
     "hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
     "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de044"
     "6065c97440fa8c6a58"},
};

// A secure string of another implementation: the plain text it hands out stays
// reachable, so a test can see what the hashing did with it.
class ForeignSecret final : public Core::impl::ObjectImpl<ISecureString> {
public:
    explicit ForeignSecret(std::string text) : m_text(std::move(text)) {}

    bool GetText(IString** output, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(output);
            // Each call makes a new string and remembers it, so the member refers to the one
            // handed out last.
            m_handedOut = NewString(m_text);
            // MoveTo empties the pointer it is called on, so it works on a temporary copy. Caller
            // and member then share the same string object, which lets a test see changes made to
            // it through the caller's pointer.
            Core::Ptr<IString>(m_handedOut).MoveTo(output);
            return true;
        });
    }
    std::size_t GetLength() const override { return m_text.size(); }

    // Public so that a test can inspect the string after the factory has finished with it.
    Core::Ptr<IString> m_handedOut;

private:
    std::string m_text;
};

} // namespace

TEST(Hashing, DigestsEqualPublishedVectors) {
    for (const auto& c : DigestCases) {
        // A new instance for each row keeps one digest from influencing the next; reuse has its
        // own test. On failure the message size is printed, as some messages are a million bytes
        // long.
        auto hashing = NewHashing(c.kind);
        ASSERT_TRUE(hashing);
        EXPECT_EQ(HashHex(*hashing, c.message), c.digest)
            << "kind " << static_cast<int>(c.kind) << ", message of " << c.message.size() << " bytes";
    }
}

TEST(Hashing, HmacEqualsRfc4231Vectors) {
    for (const auto& c : HmacCases) {
        // One secure string serves all three variants, so creating an HMAC instance must leave the
        // key usable for the next one.
        auto key = NewSecret(c.key);
        const char* expected[] = {c.sha256, c.sha384, c.sha512};
        for (int variant = 0; variant < 3; ++variant) {
            auto hmac = NewHmac(variant, key.GetRaw());
            ASSERT_TRUE(hmac);
            EXPECT_EQ(HashHex(*hmac, c.data), expected[variant]) << c.name << ", variant " << variant;
        }
    }
}

TEST(Hashing, EveryCallDigestsOnlyItsOwnData) {
    // A reused instance must not carry state from one call to the next; a keyed one keeps its key.
    auto sha = NewHashing(Kind::Sha256);
    // The secret is a temporary whose pointer is released at the end of this statement. The
    // instance therefore has to keep what it needs of the key by itself for all the calls below.
    auto hmac = NewHmac(0, NewSecret("Jefe").GetRaw());
    // Two messages alternate on each instance, so state left over from "abc" would spoil the
    // digest of the empty message after it, and further rounds would show a slower drift.
    for (int round = 0; round < 3; ++round) {
        // Rows 12 and 11 of the digest table are SHA-256 of "abc" and of the empty message, and
        // row 1 of the HMAC table is the "Jefe" case. These positions must follow any change to
        // the tables.
        EXPECT_EQ(HashHex(*sha, "abc"), DigestCases[12].digest);
        EXPECT_EQ(HashHex(*sha, ""), DigestCases[11].digest);
        EXPECT_EQ(HashHex(*hmac, "what do ya want for nothing?"), HmacCases[1].sha256);
        // The table holds this message only under another key, so the digest for the key "Jefe" is
        // written out here.
        EXPECT_EQ(HashHex(*hmac, "Hi There"), "6bfb115ca30df3be0dfdffe79a51cbee88186db55acc287af148d7ff6220f92e")
            << "HMAC of other data under the same key";
    }
}

TEST(Hashing, DigestArrayDescribesBytes) {
    // Digest lengths in bytes: SHA-256, for example, gives 256 / 8 = 32.
    const std::pair<Kind, std::uint64_t> lengths[] = {
        {Kind::MD5, 16}, {Kind::Sha1, 20}, {Kind::Sha256, 32}, {Kind::Sha384, 48}, {Kind::Sha512, 64}};
    for (const auto& [kind, length] : lengths) {
        auto hashing = NewHashing(kind);
        Core::Ptr<IArray> digest;
        Core::ErrorCode error;
        // Supplies a valid address for a message of length 0, since a null pointer would be
        // refused; the byte itself is not part of the message.
        const char byte = 'x';
        ASSERT_TRUE(hashing->Hash(&byte, 0, digest.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(digest->GetSize(), length);
        // Count and size agree only because each element is one byte.
        EXPECT_EQ(digest->GetCount(), length);
        EXPECT_EQ(digest->GetElementSize(), 1u);
    }
}

TEST(Hashing, HmacKeysComeFromAnySecureString) {
    // A key of another implementation is read through GetText; its plain copy is
    // overwritten once the key is set.
    auto foreign = Core::MakeObject<ForeignSecret>("Jefe");
    auto hmac = NewHmac(0, foreign.GetRaw());
    // Hashing after the key's plain text has been overwritten shows that the instance works from
    // its own key material and not from the string it was given.
    EXPECT_EQ(HashHex(*hmac, "what do ya want for nothing?"), HmacCases[1].sha256);
    // Set only if GetText was called, so this proves the key came through the interface.
    ASSERT_TRUE(foreign->m_handedOut);
    // The length 4 is given explicitly because a string built up to the first terminator would be
    // empty here and could not show that all four bytes of "Jefe" are zero.
    EXPECT_EQ(std::string(foreign->m_handedOut->GetUtf8(), 4), std::string(4, '\0'));
}

TEST(Hashing, HmacWithoutAKeyIsRefused) {
    // This key and the hollow one must outlive the table below, which stores only raw pointers to
    // them.
    auto empty = NewSecret("");
    // A foreign key that claims a length but hands out no text.
    class Hollow final : public Core::impl::ObjectImpl<ISecureString> {
    public:
        bool GetText(IString** output, Core::IErrorCode** error) override {
            return Core::CallBoundary(error, [&] {
                Core::CheckOutPointer(output);
                // Succeeds with a real string of length 0, so the refusal must come from the
                // content and not from a failed call or a null pointer.
                NewString("").MoveTo(output);
                return true;
            });
        }
        // Contradicts the empty text on purpose: a check of GetLength alone would let this key
        // through.
        std::size_t GetLength() const override { return 4; }
    };
    auto hollow = Core::MakeObject<Hollow>();
    struct Case {
        const char* name;
        ISecureString* key;
        const char* message;
    };
    const Case cases[] = {
        {"null", nullptr, "Pointer of struct Data::Interfaces::ISecureString must not be null!"},
        {"empty", empty.GetRaw(), "HMAC key must not be empty!"},
        {"empty foreign text", hollow.GetRaw(), "HMAC key must not be empty!"},
    };
    for (const Case& c : cases) {
        // The refusal must be the same whichever digest is selected.
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(c.name);
            IHashing* raw = nullptr;
            Core::ErrorCode error;
            EXPECT_FALSE(Data_CreateHashingInstanceHmacSha2(variant, c.key, &raw, error.GetAddressOf()));
            EXPECT_EQ(error.GetCode(), 2);
            EXPECT_EQ(error.GetMessage(), c.message);
            // A refused call leaves the output null, so there is nothing to release.
            EXPECT_EQ(raw, nullptr);
        }
    }
    // The variant is checked first.
    Core::ErrorCode error;
    IHashing* raw = nullptr;
    // Both arguments are wrong here, the variant just past the last valid one and the key null;
    // the message shows which check runs first.
    EXPECT_FALSE(Data_CreateHashingInstanceHmacSha2(3, nullptr, &raw, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Hashing method is not supported!");
}

TEST(Hashing, FailuresAreReported) {
    auto sha = NewHashing(Kind::Sha256);
    {
        Core::Ptr<IArray> digest;
        Core::ErrorCode error;
        // A length of 0 does not excuse a null data pointer, unlike the valid pointer with length
        // 0 used above.
        EXPECT_FALSE(sha->Hash(nullptr, 0, digest.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), "Pointer of void must not be null!");
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_FALSE(digest);
    }
    {
        Core::ErrorCode error;
        EXPECT_FALSE(sha->Hash("abc", 3, nullptr, error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IArray must not be null! "
                                      "Address of return must be specified!");
    }
    // Unknown SHA-2 variants are refused by both factories.
    for (int variant : {-1, 3, 42}) {
        IHashing* raw = nullptr;
        Core::ErrorCode error;
        EXPECT_FALSE(Data_CreateHashingInstanceSha2(variant, &raw, error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), "Hashing method is not supported!");
        EXPECT_EQ(raw, nullptr);
        // A separate error object, so the check below cannot read the message left by the previous
        // call.
        Core::ErrorCode hmacError;
        // The key is valid, which leaves the variant as the only reason for refusal.
        EXPECT_FALSE(Data_CreateHashingInstanceHmacSha2(variant, NewSecret("k").GetRaw(), &raw,
                                                        hmacError.GetAddressOf()));
        EXPECT_EQ(hmacError.GetMessage(), "Hashing method is not supported!");
        EXPECT_EQ(hmacError.GetCode(), 2);
        EXPECT_EQ(raw, nullptr);
    }
}

namespace {

// The out-parameter checks of a guarded factory: null and occupied are refused with
// the texts of the pointer checks, success hands over one reference.
template <class Interface>
void CheckFactory(const char* type, const std::function<bool(Interface**, Core::IErrorCode**)>& create) {
    SCOPED_TRACE(type);
    // Held as a raw pointer, so the reference taken here stays visible and is given back by the
    // explicit Release at the end.
    Interface* made = nullptr;
    Core::ErrorCode created;
    // A fatal assertion returns from this helper only; the calling test goes on with its next
    // factory.
    ASSERT_TRUE(create(&made, created.GetAddressOf())) << created.GetMessage();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(created.IsEmpty());

    Core::ErrorCode nullOut;
    EXPECT_FALSE(create(nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetCode(), 2);
    EXPECT_EQ(nullOut.GetMessage(),
              std::string("Pointer to a pointer of ") + type +
                  " must not be null! Address of return must be specified!");

    // A second pointer to the same object, with no reference of its own. The refused call must
    // neither replace nor release it, or the final Release would act on a wrong or destroyed
    // object.
    Interface* occupied = made;
    Core::ErrorCode occupiedOut;
    EXPECT_FALSE(create(&occupied, occupiedOut.GetAddressOf()));
    EXPECT_EQ(occupied, made);
    EXPECT_EQ(occupiedOut.GetCode(), 2);
    EXPECT_EQ(occupiedOut.GetMessage(),
              std::string("Pointer of ") + type + " must be null in order to avoid memory leaks!");

    // Count 1: this one Release destroys it (the sanitizer reports a leak otherwise).
    made->Release();
}

} // namespace

TEST(SecurityExports, OutParameterIsChecked) {
    auto text = NewString("secret");
    using Data::Interfaces::IEncoding;
    // Factories that take just the two out parameters are passed directly. The others are wrapped
    // in lambdas that fill in valid leading arguments, so that only the out parameter can cause a
    // refusal.
    CheckFactory<IEncoding>("struct Data::Interfaces::IEncoding", Data_CreateEncodingInstanceBase64);
    CheckFactory<IEncoding>("struct Data::Interfaces::IEncoding", Data_CreateEncodingInstanceBase64Url);
    CheckFactory<ISecureString>("struct Data::Interfaces::ISecureString",
                                [&](ISecureString** out, Core::IErrorCode** error) {
                                    return Data_CreateSecureString(text.GetRaw(), out, error);
                                });
    CheckFactory<IHashing>("struct Data::Interfaces::IHashing", Data_CreateHashingInstanceMD5);
    CheckFactory<IHashing>("struct Data::Interfaces::IHashing", Data_CreateHashingInstanceSha1);
    auto key = NewSecret("key");
    for (int variant = 0; variant < 3; ++variant) {
        CheckFactory<IHashing>("struct Data::Interfaces::IHashing", [&](IHashing** out, Core::IErrorCode** error) {
            return Data_CreateHashingInstanceSha2(variant, out, error);
        });
        CheckFactory<IHashing>("struct Data::Interfaces::IHashing", [&](IHashing** out, Core::IErrorCode** error) {
            return Data_CreateHashingInstanceHmacSha2(variant, key.GetRaw(), out, error);
        });
    }
}
