// Paths, times, texts, lists, comparisons and property merging of the storage client.
#include <Network/UrlText.h>
#include <Storage/StorageUtilities.h>
#include <Storage/StorageWrappers.h>
#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Data/DateTime.h>
#include <Data/DetectDateTime.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Platform/File.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using ZR::Api::Services::SyncFileComparison;
namespace impl = ZR::Network::impl;

// One tick is 100 ns, so 10000 ticks make a millisecond and 10000000 a second; the offsets added
// to times in the tests below count in these units.
constexpr std::int64_t EpochTicks = 116444736000000000LL; // 1970 in ticks since 1601

// Builds metadata in which just the path, time and hash can differ: the name is fixed to "f" and
// the size to 1. Tests can therefore put down any difference in a result to these three arguments.
// Left out, the hash is an empty text, which counts as equal to another empty one.
Platform::IO::FileMetadata Copy(const std::string& path, std::int64_t ticks, const std::string& sha2 = {}) {
    // The texts are named locals because the call below takes raw pointers from them, so they have
    // to live until it returns.
    const Data::String name("f"), hash(sha2), text(path);
    const Data::DateTime time = Data::DateTime::FromFileTime(static_cast<std::uint64_t>(ticks));
    Core::Ptr<Platform::Interfaces::IFileMetadata> file;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::IO::CreateFileMetadata(name.GetRaw(), hash.GetRaw(), text.GetRaw(),
                                                time.GetInterface().GetRaw(), 1, file.GetAddressOf(), error);
    });
    return Platform::IO::FileMetadata(file);
}

// Copies the array into a vector so that it can be compared by value. The element count serves as
// the length in bytes, so this suits arrays of one-byte elements and no others.
std::vector<std::uint8_t> Bytes(const Core::Ptr<Data::Interfaces::IArray>& array) {
    const auto* data = static_cast<const std::uint8_t*>(array->GetData());
    return std::vector<std::uint8_t>(data, data + array->GetCount());
}

// Trailing separators of both kinds are dropped from the component, so "b\\/" added to "a" gives
// "a/b". A component that is empty or nothing but a separator leaves the path as it was, while a
// real absolute one such as "/abs" replaces it.
TEST(StorageUtilities, AppendPathComponent) {
    const struct {
        const char* Path;
        const char* Component;
        const char* Generic;
    } cases[] = {
        {"root", "sub/", "root/sub"},     {"root", "", "root"},       {"root", "/", "root"},    {"root", "\\", "root"},
        {"", "data/x.txt", "data/x.txt"}, {"root/", "x//", "root/x"}, {"root", "/abs", "/abs"}, {"a", "b\\/", "a/b"},
    };
    for (const auto& c : cases) {
        std::filesystem::path path(c.Path);
        impl::AppendPathComponent(path, c.Component);
        // Normalising both sides hides doubled separators but not a trailing one: "root/" stays
        // different from "root", so a separator left at the end still fails the test.
        EXPECT_EQ(path.lexically_normal().generic_string(),
                  std::filesystem::path(c.Generic).lexically_normal().generic_string())
            << c.Path << " + " << c.Component;
    }
}

TEST(StorageUtilities, CollapseSlashesAndJoins) {
    // A run of slashes shrinks to a single one wherever it stands, at the start and end too, and
    // is not removed: "x///" gives "x/".
    const std::pair<const char*, const char*> collapse[] = {{"a//b///c", "a/b/c"}, {"/", "/"},     {"", ""},
                                                            {"//", "/"},           {"a/b", "a/b"}, {"x///", "x/"}};
    for (const auto& [text, expected] : collapse) {
        std::string value = text;
        ZR::Network::UrlText::CollapseSlashes(value, 0);
        EXPECT_EQ(value, expected) << text;
    }
    std::string kept = "http://h//a";
    ZR::Network::UrlText::CollapseSlashes(kept, 6);
    EXPECT_EQ(kept, "http://h/a");

    const Platform::Network::Url url("https://host:8443/services/storage/?q=1");
    // The new segment goes before the query, and the slash that already ends the path is not
    // doubled.
    EXPECT_EQ(url.Append("files").ToString(), "https://host:8443/services/storage/files?q=1");

    // Remote paths are joined as plain text with one slash between the parts, so a second part
    // with a leading slash stays below the root. JoinPaths, tested next, lets an absolute second
    // part replace the first. An empty root still yields a leading slash.
    EXPECT_EQ(ZR::Storage::impl::JoinRemotePath("root", "/x/y"), "root/x/y");
    EXPECT_EQ(ZR::Storage::impl::JoinRemotePath("root/", "x"), "root/x");
    EXPECT_EQ(ZR::Storage::impl::JoinRemotePath("", "x"), "/x");
    EXPECT_EQ(ZR::Storage::impl::JoinRemotePath("root", "///"), "root/");

    EXPECT_EQ(impl::JoinPaths("base", "rel/x"), "base/rel/x");
    EXPECT_EQ(impl::JoinPaths("base", "/abs"), "/abs");
    // Joined, this is "base/./a/../b//c": the "." goes, ".." cancels "a", and the double slash
    // shrinks.
    EXPECT_EQ(impl::JoinPathsNormalized("base/./a", "../b//c"), "base/b/c");
    // Backslashes have to count as separators before ".." is resolved; otherwise the whole text
    // would be a single file name on a POSIX system and nothing would cancel "sub".
    EXPECT_EQ(impl::ToNormalizedGenericPath("dir\\sub\\..\\file.txt"), "dir/file.txt");
    EXPECT_EQ(impl::ToNormalizedGenericPath("./a//b"), "a/b");

    // Escaping works on UTF-8 bytes, so the one letter C3 BC becomes two escapes. The slash is
    // kept as a separator, and "%" is itself escaped, so a path that is already encoded would be
    // encoded a second time.
    EXPECT_EQ(ZR::Network::UrlText::EncodePath("a b/\xC3\xBC?#%"), "a%20b/%C3%BC%3F%23%25");
}

TEST(StorageUtilities, HexTextsAndTrim) {
    EXPECT_EQ(Bytes(impl::HexToBytes("0aFF")), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    // Digits are taken in pairs and an odd last one is dropped: "abc" gives AB and the "c" is
    // ignored.
    EXPECT_EQ(Bytes(impl::HexToBytes("abc")), (std::vector<std::uint8_t>{0xAB}));
    EXPECT_TRUE(Bytes(impl::HexToBytes("")).empty());
    EXPECT_EQ(impl::HexToBytes(std::string(64, 'f'))->GetCount(), 32u);
    EXPECT_EQ(Bytes(impl::HexToBytes("0g")), (std::vector<std::uint8_t>{0x00})); // as stol reads "0g"
    // stol reads the longest valid start of a text and throws when there is none. "0g" still has
    // its "0" to read, but "zz" has nothing, so this pair raises the error.
    ZR_EXPECT_THROW_MESSAGE(impl::HexToBytes("zz"), "invalid stol argument");

    const std::pair<const char*, const char*> trims[] = {{"  a b \t", "a b"}, {" \t ", ""}, {"", ""}, {"x", "x"}};
    for (const auto& [text, expected] : trims) {
        std::string value = text;
        value = Core::Trim(value, " \t");
        EXPECT_EQ(value, expected);
    }
}

TEST(StorageUtilities, LastWriteTimeIsSetAloneAndKindsAreRead) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "file.bin";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before it is opened again below.
    std::ofstream(path) << "x";
    const auto file = impl::OpenFileChecked(path, Platform::IO::GenericRead | Platform::IO::GenericWrite,
                                            Platform::IO::FileShareRead, Platform::IO::OpenExisting, 0);
    // Taken before the first change, as the reference for the access time, which has to stay the
    // same through all rounds.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The times are milliseconds since 1970. Zero has to be set as a real time and not be taken
    // for "leave unchanged", and -1 covers times before 1970.
    for (const std::int64_t milliseconds : {0LL, 1714557600123LL, -1LL}) {
        const Core::ErrorCode error = impl::SetLastWriteTime(*file, milliseconds);
        EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // The nanosecond part is not negative even before 1970: -1 ms is stored as second -1 plus
        // 999000000 ns, and -1000 + 999 gives -1 again.
        EXPECT_EQ(static_cast<std::int64_t>(after.st_mtim.tv_sec) * 1000 + after.st_mtim.tv_nsec / 1000000,
                  milliseconds);
        EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
        EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
    }
    EXPECT_EQ(impl::GetPathKind(path), impl::PathKindFile);
    EXPECT_EQ(impl::GetPathKind(folder.Path()), impl::PathKindDirectory);
    // A path that doesn't exist is a kind of its own here, not an error.
    EXPECT_EQ(impl::GetPathKind(folder / "none"), impl::PathKindNotFound);

    // Listing a missing folder reports the failure in the second part of the result, next to an
    // empty list, and does not throw. Callers have to look at the error to tell this from a folder
    // without entries.
    const auto [entries, error] = impl::ListDirectory(folder / "none", false);
    EXPECT_TRUE(entries.IsEmpty());
    EXPECT_FALSE(error.IsEmpty());
    const auto [listed, none] = impl::ListDirectory(folder.Path(), false);
    ASSERT_FALSE(listed.IsEmpty());
    // The test put a single file in the folder, so entry 0 has to be that file. The name is
    // searched, not compared whole, which leaves open what else it holds.
    const impl::PathEntry entry = impl::GetPathEntry(listed, 0);
    EXPECT_EQ(entry.Record.size(), 24u);
    EXPECT_NE(std::string(entry.Name.begin(), entry.Name.end()).find("file.bin"), std::string::npos);
}

TEST(StorageUtilities, ComparisonsOfTwoCopies) {
    EXPECT_EQ(impl::ToString(SyncFileComparison::TimeModified), "TimeModified");
    EXPECT_EQ(impl::ToString(SyncFileComparison::Hash), "Hash");
    // A value outside the enumeration gives an empty text and no error.
    EXPECT_EQ(impl::ToString(static_cast<SyncFileComparison>(7)), "");

    // The offset is a whole number of milliseconds, 1714557600123. So t + 1 stays within the same
    // millisecond and t + 10000 is exactly the next one.
    const std::int64_t t = EpochTicks + 17145576001230000LL;
    const auto Time = SyncFileComparison::TimeModified;
    const auto Hash = SyncFileComparison::Hash;
    const auto Other = static_cast<SyncFileComparison>(7);
    // ATransfers is the answer when A is asked against B, BTransfers the reverse. By time, 1 ms is
    // enough for a conflict but moves neither copy; at one second the newer copy is to be
    // transferred and the older is not. By hash, a difference calls for a transfer in both
    // directions, and two empty hashes count as equal.
    const struct {
        Platform::IO::FileMetadata A, B;
        SyncFileComparison Comparison;
        bool Conflict, ATransfers, BTransfers;
    } cases[] = {
        // Below one millisecond, the unit of the interfaces, nothing changed.
        {Copy("a/b.txt", t), Copy("a/b.txt", t + 1), Time, false, false, false},
        {Copy("a/b.txt", t), Copy("a/b.txt", t + 10000), Time, true, false, false},
        {Copy("a/b.txt", t + 10000000), Copy("a/b.txt", t), Time, true, true, false},
        {Copy("a/b.txt", t, ""), Copy("a/b.txt", t + 10000000, ""), Hash, false, false, false},
        {Copy("a/b.txt", t, "aa"), Copy("a/b.txt", t, "bb"), Hash, true, true, true},
        {Copy("a/b.txt", t), Copy("a\\b.txt", t + 99999999), Time, false, false, true},
        {Copy("a/b.txt", t), Copy("other", t), Other, false, false, false},
    };
    // A conflict needs the same path text: "a/b.txt" and "a\\b.txt" do not conflict despite their
    // times, yet the newer one still needs a transfer. With an unknown comparison,
    // IsTransferNeeded answers false.
    for (const auto& c : cases) {
        EXPECT_EQ(impl::IsConflictingFile(c.A, c.B, c.Comparison), c.Conflict) << c.A.GetPath() << " " << c.B.GetPath();
        EXPECT_EQ(impl::IsTransferNeeded(c.A, c.B, c.Comparison), c.ATransfers) << c.A.GetPath();
        EXPECT_EQ(impl::IsTransferNeeded(c.B, c.A, c.Comparison), c.BTransfers) << c.A.GetPath();
    }
    // The unknown method throws here because the paths are equal. In the last case above they
    // differ, and the answer is false before the method matters.
    ZR_EXPECT_THROW_MESSAGE(impl::IsConflictingFile(Copy("p", t), Copy("p", t), Other),
                            "Unknown file comparison method");
}

TEST(StorageUtilities, MetadataListsByPath) {
    const std::int64_t t = EpochTicks;
    // All copies share one time, so only paths and hashes can decide the results. The second list
    // holds "z" twice with different hashes, to show how duplicates are treated.
    const impl::MetadataList a = {Copy("x", t, "1"), Copy("y", t, "1"), Copy("z", t, "1")};
    const impl::MetadataList b = {Copy("y", t, "1"), Copy("z", t, "2"), Copy("z", t, "1"), Copy("w", t, "1")};
    // The path alone decides: "z" is removed although one of its counterparts has another hash.
    // What remains keeps the order of the first list.
    EXPECT_EQ(impl::GetPaths(impl::ExceptByPath(a, b)), (std::vector<std::string>{"x"}));
    EXPECT_EQ(impl::GetPaths(impl::ExceptByPath(a, {})), (std::vector<std::string>{"x", "y", "z"}));
    // One conflicting counterpart is enough. "z" with hash "1" meets "2" first and then an equal
    // "1", and is still reported, once. "y" has an equal hash, and "x" has no counterpart.
    EXPECT_EQ(impl::GetPaths(impl::WhereAnyMatches(a, b, SyncFileComparison::Hash)), (std::vector<std::string>{"z"}));
    EXPECT_TRUE(impl::WhereAnyMatches(a, {}, SyncFileComparison::Hash).empty());
    // Of several entries with the same path, the first is returned, hence hash "2".
    EXPECT_EQ(impl::FindByPath(b, "z").GetSha2(), "2");
    ZR_EXPECT_THROW_MESSAGE(impl::FindByPath(b, "q"), "No element was found that matches given predicate.");
    // Each copy has size 1, so two of them make 2; the text paired with each adds nothing.
    EXPECT_EQ(impl::TotalSize({{a[0], Data::String("p")}, {a[1], Data::String("q")}}), 2u);
    EXPECT_EQ(impl::ToStdStrings(impl::ToDataStrings({"a", "", "b"})), (std::vector<std::string>{"a", "", "b"}));
}

TEST(StorageUtilities, DateTextRecognition) {
    // Text, digits only allowed, year and month allowed, whether it reads.
    const struct {
        const char* Text;
        bool Digits, YearMonth, Reads;
    } cases[] = {
        {"2024-05-01T10:00:00Z", false, false, true},
        {"2024-05-01", false, false, true},
        {"2024-05-01 10:00", false, false, true},
        {"T10:30", false, false, true},
        {"10:30", false, false, false},
        {"2024-05", false, false, false},
        {"2024-05", false, true, true},
        {"2024", false, false, false},
        {"2024", true, false, true},
        {"20240501", true, true, false},
        {"2024-05-01t10:00", false, false, false},
        {"2024-05-01T10:00:00.123456789Z", false, false, true},
        {"", true, true, false},
        {"2024-05-01T10:00:00.0000000000000000Z", false, false, false},
        {"dir/2024-05-01", false, false, false},
        {"2024-13-45", false, false, false},
    };
    // The whole text has to be a date, so a folder in front spoils it. A time alone needs a
    // capital "T" before it, and the month and day have to be in range. The two flags admit "2024"
    // and "2024-05", but even both together do not admit "20240501". Nine fraction digits are
    // read; the much longer fraction is refused.
    for (const auto& c : cases)
        EXPECT_EQ(!Data::DetectDateTime(c.Text, c.Digits, c.YearMonth).IsEmpty(), c.Reads) << c.Text;
}

TEST(StorageUtilities, JsonReading) {
    // The text starts with a UTF-8 byte order mark, which the parser has to skip. "a" occurs three
    // times with values of different types.
    const Data::JsonObject bom = Json::Parse("\xEF\xBB\xBF{\"a\": 1, \"a\": \"x\", \"b\": \"y\", \"a\": \"z\"}");
    // A repeated name keeps its first place and its last value, as Python's json reads it.
    const auto members = Json::GetStringMembers(bom);
    EXPECT_EQ(members.size(), 2u);
    EXPECT_EQ(members.at("a"), "z");
    EXPECT_EQ(Json::GetMemberNames(bom), (std::vector<std::string>{"a", "b"}));
    // Asking an object for array elements gives an empty list, not an error.
    EXPECT_TRUE(Json::GetStringElements(bom).empty());
    EXPECT_TRUE(Json::GetArrayElements(bom).empty());
    ZR_EXPECT_THROW_MESSAGE(Json::Parse(""), "Json content is not valid!");
    ZR_EXPECT_THROW_MESSAGE(Json::Parse("[1,"), "Json content is not valid!");
    // Nesting is read without recursion, and no deeper than the trees may be walked.
    EXPECT_NO_THROW(Json::Parse(std::string(512, '[') + std::string(512, ']')));
    ZR_EXPECT_THROW_MESSAGE(Json::Parse(std::string(100000, '[') + std::string(100000, ']')),
                            "Json content nests deeper than 512 levels!");
    // 512 levels are accepted above, so 513 pins the limit exactly; the far deeper text before it
    // shows that the parser stops with an error and does not exhaust the stack.
    ZR_EXPECT_THROW_MESSAGE(Json::Parse(std::string(513, '[') + std::string(513, ']')),
                            "Json content nests deeper than 512 levels!");
    // A tree of the deepest kind is written back without recursion.
    const std::string deepest = "{\"a\":" + std::string(510, '[') + "{\"b\":1.5}" + std::string(510, ']') + "}";
    EXPECT_EQ(Json::ToString(Json::Parse(deepest)), deepest);

    // Type 4 gives an empty array, as the text written below shows.
    Data::JsonObject array = Json::CreateDocument(4);
    Json::PushBackString(array, *array.GetDocument(), "q\"uote");
    EXPECT_EQ(Json::ToString(array), R"(["q\"uote"])");
    // The parsed document is a temporary that is gone after this statement, yet the elements are
    // read afterwards, so each has to keep what it refers to alive.
    const auto elements = Json::GetArrayElements(Json::Parse(R"([1, "x", {"k": 2}])"));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(Json::ToString(elements[2]), R"({"k":2})");

    const Data::JsonObject object = Json::Parse(R"({"n": null, "i": 7})");
    // A member that is present but null yields the default, here "abc". A member with a value,
    // like "i", ignores the default even when that is of another type.
    EXPECT_EQ(Json::GetMemberAsVariant(object, "n", Data::Variant::FromString("abc")).GetString(), "abc");
    EXPECT_EQ(Json::GetMemberAsVariant(object, "i", Data::Variant::FromString("abc")).ToInt64(), 7);
}

TEST(StorageUtilities, MergeFromCopiesMatchingValuesOnly) {
    // "Name" and "Count" are registered without a value, so whatever they hold after the merge
    // came from the source.
    Data::Properties target;
    target.RegisterProperty("Name", "", Data::Structures::ValueType::String, "", "", false);
    target.RegisterProperty("Count", "", Data::Structures::ValueType::Int32, "", "", false);
    target.RegisterProperty("Kept", "", Data::Structures::ValueType::String, "", "", false);
    target.RegisterProperty("Typed", "", Data::Structures::ValueType::String, "", "", false);
    target.SetValue("Kept", Data::Variant::FromString("mine"));
    target.SetValue("Typed", Data::Variant::FromString("mine"));

    // Each property stands for one case: "Name" and "Count" match in type and have values, "Kept"
    // is registered but never set, "Typed" has a value of another type, and "Extra" is unknown to
    // the target.
    Data::Properties source;
    source.RegisterProperty("Name", "", Data::Structures::ValueType::String, "", "", false);
    source.RegisterProperty("Count", "", Data::Structures::ValueType::Int32, "", "", false);
    source.RegisterProperty("Kept", "", Data::Structures::ValueType::String, "", "", false);
    source.RegisterProperty("Typed", "", Data::Structures::ValueType::Int32, "", "", false);
    source.RegisterProperty("Extra", "", Data::Structures::ValueType::String, "", "", false);
    source.SetValue("Name", Data::Variant::FromString("theirs"));
    source.SetValue("Count", Data::Variant(std::int32_t{5}));
    source.SetValue("Typed", Data::Variant(std::int32_t{9}));
    source.SetValue("Extra", Data::Variant::FromString("x"));

    impl::MergeFrom(target, source);
    EXPECT_EQ(target.GetValue("Name").GetString(), "theirs");
    EXPECT_EQ(target.GetValue("Count").ToInt32(), 5);
    EXPECT_EQ(target.GetValue("Kept").GetString(), "mine");  // the source's value is Null
    EXPECT_EQ(target.GetValue("Typed").GetString(), "mine"); // another type
    EXPECT_EQ(target.GetNames().size(), 4u);                 // nothing added
    // Changing the source after the merge must not show in the target, which proves that the value
    // was taken over and not linked.
    source.SetValue("Name", Data::Variant::FromString("later"));
    EXPECT_EQ(target.GetValue("Name").GetString(), "theirs");
}

} // namespace
