#include "TestSupport.h"

#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/Streams/MultiFileStream.h>

#include <cstdio>
#include <random>

namespace IO = Platform::IO;
namespace fs = std::filesystem;
using namespace PlatformTests;
using Platform::Interfaces::IFileMetadata;
using Platform::Interfaces::IStream;

namespace {

constexpr const char* EmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string ErrorText(const Core::ErrorCode& error) { return std::string(error.GetMessage()); }

Core::Ptr<Data::Interfaces::IString> Text(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> result;
    Data_CreateString(result.GetAddressOf());
    result->SetUtf8(text.data(), text.size());
    return result;
}

Core::Ptr<Data::Interfaces::IArray> ArrayOf(const std::string& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    if (!bytes.empty())
        array->Assign(bytes.data(), 1, bytes.size());
    return array;
}

std::string ArrayText(Data::Interfaces::IArray* array) {
    const auto* data = static_cast<const char*>(array->GetData());
    return data == nullptr ? std::string() : std::string(data, array->GetSize());
}

// A description with the given path and digest, the other values from the local file.
Core::Ptr<IFileMetadata> Describe(const std::string& localPath, const std::string& path, const std::string& sha2) {
    Core::Ptr<Data::Interfaces::IDateTime> time;
    Data_CreateDateTimeFromIso8601("2024-05-06T07:08:09.123000000Z", time.GetAddressOf(), nullptr);
    Core::Ptr<IFileMetadata> metadata;
    const std::string name = fs::path(localPath).filename().string();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return IO::CreateFileMetadata(Text(name).GetRaw(), Text(sha2).GetRaw(), Text(path).GetRaw(), time.GetRaw(),
                                      fs::file_size(localPath), metadata.GetAddressOf(), error);
    });
    return metadata;
}

Core::Ptr<Data::Interfaces::IVariantPairList> Pairs(
    const std::vector<std::pair<Core::Ptr<IFileMetadata>, std::string>>& files) {
    Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
    Data_CreateVariantPairList(pairs.GetAddressOf(), nullptr);
    for (const auto& [metadata, localPath] : files) {
        Data::Variant first(metadata);
        Data::Variant second = Data::Variant::FromString(localPath);
        pairs->Add(&first, &second, nullptr);
    }
    return pairs;
}

std::string Serialize(Data::Interfaces::IVariantPairList* pairs) {
    IO::Stream stream = IO::CreateMultiSerializedFileStream(pairs);
    std::string bytes(static_cast<std::size_t>(stream.GetLength()), '\0');
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t n = stream.Read(bytes.data() + done, 7777);
        if (n == 0)
            break;
        done += n;
    }
    EXPECT_EQ(done, bytes.size());
    EXPECT_TRUE(stream.IsEof());
    return bytes;
}

IO::Stream StreamOf(const std::string& bytes) { return IO::CreateArrayStream(ArrayOf(bytes).GetRaw(), true, false); }

std::string JsonOf(IFileMetadata* metadata) {
    return IO::FileMetadata(Core::Ptr<IFileMetadata>(metadata)).ToJson()->GetText()->GetUtf8();
}

// The digest that sha256sum prints; empty when the tool is missing.
std::string Sha256Sum(const std::string& path) {
    const std::string command = "sha256sum '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read)
        return std::string();
    const std::string text(line);
    return text.size() >= 64 ? text.substr(0, 64) : std::string();
}

class MultiFileStream : public LocalLogFixture {
protected:
    std::string File(const std::string& name, const std::string& content) {
        const std::string path = m_source / name;
        fs::create_directories(fs::path(path).parent_path());
        WriteText(path, content);
        return path;
    }

    // Reads a batch into the output folder and expects the given failure.
    std::string FolderFailure(const std::string& bytes, bool checkPaths = false) {
        IO::Stream stream = StreamOf(bytes);
        Core::ErrorCode error;
        Data::Interfaces::IVariantPairList* out = nullptr;
        EXPECT_FALSE(IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), m_target.Path().c_str(), 4096,
                                                  checkPaths, &out, error.GetAddressOf()));
        EXPECT_EQ(out, nullptr);
        if (out != nullptr)
            out->Release();
        return ErrorText(error);
    }

    std::string MemoryFailure(const std::string& bytes) {
        Core::ErrorCode error;
        Data::Interfaces::IObjectList* out = nullptr;
        EXPECT_FALSE(IO::DeserializeFiles(ArrayOf(bytes).GetRaw(), &out, error.GetAddressOf()));
        EXPECT_EQ(out, nullptr);
        if (out != nullptr)
            out->Release();
        return ErrorText(error);
    }

    TempFolder m_source;
    TempFolder m_target;
};

} // namespace

TEST_F(MultiFileStream, MetadataFromFile) {
    const std::string a = File("a.txt", "abc");
    const std::string empty = File("b.txt", "");
    IO::FileMetadata hashed = IO::CreateFileMetadataFromFile(a.c_str(), false);
    EXPECT_EQ(hashed.GetName(), "a.txt");
    EXPECT_EQ(hashed.GetPath(), a);
    EXPECT_EQ(hashed.GetSize(), 3u);
    EXPECT_EQ(hashed.GetSha2(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Millisecond precision of the modification time.
    const auto written = fs::last_write_time(a);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::file_clock::to_sys(written).time_since_epoch())
                                  .count();
    auto time = hashed.GetTimeModified();
    EXPECT_EQ(time->ToPosixTime(), milliseconds / 1000);
    EXPECT_EQ(time->GetNanosecond(), static_cast<std::int32_t>(milliseconds % 1000) * 1000000);

    EXPECT_EQ(IO::CreateFileMetadataFromFile(a.c_str(), true).GetSha2(), "");
    EXPECT_EQ(IO::CreateFileMetadataFromFile(empty.c_str(), true).GetSha2(), EmptySha256);

    for (const std::string& missing : {m_source / "none.txt", m_source.Path().string()}) {
        Core::ErrorCode error;
        IFileMetadata* out = nullptr;
        EXPECT_FALSE(IO::CreateFileMetadataFromFile(missing.c_str(), &out, false, error.GetAddressOf()));
        EXPECT_EQ(ErrorText(error), "File specified does not exists");
    }
}

TEST_F(MultiFileStream, WriterLaysOutMetadataThenContent) {
    const std::string a = File("a.txt", "abc");
    const std::string b = File("b.txt", "");
    auto metaA = IO::CreateFileMetadataFromFile(a.c_str(), false).GetInterface();
    auto metaB = Describe(b, "b.txt", "");
    const std::string jsonA = JsonOf(metaA.GetRaw());
    const std::string jsonB = JsonOf(metaB.GetRaw());
    EXPECT_EQ(jsonA.rfind("{\"Name\":\"a.txt\",\"Sha2\":\"ba7816bf", 0), 0u) << jsonA;
    EXPECT_EQ(jsonB, "{\"Name\":\"b.txt\",\"Path\":\"b.txt\",\"TimeModified\":\"2024-05-06T07:08:09.123000000Z\","
                     "\"Size\":0}");
    EXPECT_EQ(IO::FileMetadata(metaB).GetJsonLength(), jsonB.size());

    auto pairs = Pairs({{metaA, a}, {metaB, b}});
    const std::string bytes = Serialize(pairs.GetRaw());
    // The absolute path of a is written as its file name.
    std::string writtenA = jsonA;
    const std::string absolutePath = "\"Path\":\"" + a + "\"";
    ASSERT_NE(writtenA.find(absolutePath), std::string::npos);
    writtenA.replace(writtenA.find(absolutePath), absolutePath.size(), "\"Path\":\"a.txt\"");
    EXPECT_EQ(bytes, writtenA + "abc" + jsonB);

    IO::Stream stream = IO::CreateMultiSerializedFileStream(pairs.GetRaw());
    EXPECT_TRUE(stream.CanSeek());
    EXPECT_FALSE(stream.CanWrite());
    EXPECT_TRUE(stream.SetPosition(writtenA.size() + 1));
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_TRUE(stream.SetPosition(bytes.size()));
    EXPECT_TRUE(stream.IsEof());
    EXPECT_EQ(stream.Read(buffer, 4), 0u);
    Core::ErrorCode error;
    EXPECT_FALSE(stream->SetPosition(bytes.size() + 1, error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Attempting to set position past files end");
    Core::ErrorCode writeError;
    EXPECT_EQ(stream->Write("x", 1, writeError.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(writeError), "Writing to a serialized file is not supported");
    Core::ErrorCode lengthError;
    EXPECT_FALSE(stream->SetLength(1, lengthError.GetAddressOf()));
    EXPECT_EQ(ErrorText(lengthError), "Attempting to set length is not supported");
}

TEST_F(MultiFileStream, WriterWithoutFiles) {
    auto pairs = Pairs({});
    IO::Stream stream = IO::CreateMultiSerializedFileStream(pairs.GetRaw());
    EXPECT_EQ(stream.GetLength(), 0u);
    EXPECT_TRUE(stream.IsEof());
    EXPECT_EQ(stream->Read(nullptr, 10, nullptr), 0u);
    EXPECT_TRUE(stream.SetPosition(0));
    EXPECT_FALSE(stream->SetPosition(1, nullptr));
}

TEST_F(MultiFileStream, WriterRefusesBadPairsAndChangedFiles) {
    const std::string a = File("a.txt", "abc");
    auto metadata = Describe(a, "a.txt", "");
    WriteText(a, "abcd");
    Core::ErrorCode sizeError;
    IStream* out = nullptr;
    EXPECT_FALSE(IO::CreateMultiSerializedFileStream(Pairs({{metadata, a}}).GetRaw(), &out,
                                                     sizeError.GetAddressOf()));
    EXPECT_NE(ErrorText(sizeError).find("differs from the size of the file"), std::string::npos);

    Core::Ptr<Data::Interfaces::IVariantPairList> invalid;
    Data_CreateVariantPairList(invalid.GetAddressOf(), nullptr);
    Data::Structures::_VARIANT unknown{};
    Data::Variant path = Data::Variant::FromString(a);
    invalid->Add(&unknown, &path, nullptr);
    Core::ErrorCode invalidError;
    EXPECT_FALSE(IO::CreateMultiSerializedFileStream(invalid.GetRaw(), &out, invalidError.GetAddressOf()));
    EXPECT_EQ(ErrorText(invalidError), "Invalid value in Variant");

    // A file that shrinks after the stream was made fails the read instead of faulting.
    metadata = Describe(a, "a.txt", "");
    IO::Stream stream = IO::CreateMultiSerializedFileStream(Pairs({{metadata, a}}).GetRaw());
    WriteText(a, "ab");
    std::string buffer(100, '\0');
    const std::uint64_t first = stream.Read(buffer.data(), buffer.size());
    EXPECT_EQ(first, JsonOf(metadata.GetRaw()).size());
    Core::ErrorCode readError;
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), readError.GetAddressOf()), 0u);
    EXPECT_NE(ErrorText(readError).find("changed its size"), std::string::npos);
}

TEST_F(MultiFileStream, FolderBatchReadsBackIdenticallyThroughBothReaders) {
    std::mt19937 random(7);
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (char& c : large)
        c = static_cast<char>(random());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "abc"},
        {"empty.txt", ""},
        {"sub/large.bin", large},
        {"sub/deeper/braces }{ \"quoted\".txt", "name with braces and quotes"},
    };
    std::vector<std::pair<Core::Ptr<IFileMetadata>, std::string>> entries;
    for (const auto& [name, content] : files) {
        const std::string local = File(name, content);
        auto hashed = IO::CreateFileMetadataFromFile(local.c_str(), false);
        const std::string sum = Sha256Sum(local);
        if (!sum.empty()) {
            EXPECT_EQ(hashed.GetSha2(), sum) << name;
        }
        entries.emplace_back(Describe(local, name, hashed.GetSha2()), local);
    }
    auto pairs = Pairs(entries);
    const std::string bytes = Serialize(pairs.GetRaw());

    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return IO::DeserializeFiles(ArrayOf(bytes).GetRaw(), list.GetAddressOf(), error);
    });
    ASSERT_EQ(list->GetCount(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto file = Core::Ptr<Platform::Interfaces::IDeserializedFile>(list->GetAt(i));
        Core::Ptr<Data::Interfaces::IArray> data;
        Core::Ptr<IFileMetadata> metadata;
        file->GetData(data.GetAddressOf(), nullptr);
        file->GetMetadata(metadata.GetAddressOf(), nullptr);
        EXPECT_EQ(ArrayText(data.GetRaw()), files[i].second);
        EXPECT_STREQ(metadata->GetPath(), files[i].first.c_str());
    }

    IO::Stream source = IO::CreateMultiSerializedFileStream(pairs.GetRaw());
    Core::Ptr<Data::Interfaces::IVariantPairList> written;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return IO::DeserializeFilesToFolder(source.GetInterface().GetRaw(), m_target.Path().c_str(), 65536, true,
                                            written.GetAddressOf(), error);
    });
    ASSERT_EQ(written->GetCount(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        Data::Variant first;
        Data::Variant second;
        written->GetAt(i, &first, &second, nullptr);
        auto metadata = Core::Ptr<IFileMetadata>(first.GetObject());
        EXPECT_STREQ(metadata->GetName(), fs::path(files[i].first).filename().c_str());
        ASSERT_EQ(second.GetType(), Data::Structures::ValueType::Uuid);
        const std::string uuidText = Data::Uuid(*reinterpret_cast<const Data::Structures::_UUID*>(second.Value)).ToString();
        const std::string target = m_target / uuidText;
        EXPECT_EQ(ReadAll(target), files[i].second) << files[i].first;
        const std::string sum = Sha256Sum(target);
        if (!sum.empty()) {
            EXPECT_EQ(sum, metadata->GetSha2());
        }
    }
}

TEST_F(MultiFileStream, DescriptionWithoutDigestRoundTrips) {
    const std::string a = File("a.txt", "abc");
    const std::string bytes = Serialize(Pairs({{Describe(a, "a.txt", ""), a}}).GetRaw());
    EXPECT_EQ(bytes.find("Sha2"), std::string::npos);
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return IO::DeserializeFiles(ArrayOf(bytes).GetRaw(), list.GetAddressOf(), error);
    });
    ASSERT_EQ(list->GetCount(), 1u);
    Core::Ptr<IFileMetadata> metadata;
    Core::Ptr<Platform::Interfaces::IDeserializedFile>(list->GetAt(0))->GetMetadata(metadata.GetAddressOf(), nullptr);
    EXPECT_STREQ(metadata->GetSha2(), "");
    EXPECT_EQ(metadata->GetSize(), 3u);
}

TEST_F(MultiFileStream, MalformedBatchesFailBothReaders) {
    const std::string time = "\"TimeModified\":\"2024-01-01T00:00:00.000000000Z\"";
    struct Case {
        std::string Bytes;
        std::string Memory;
        std::string Folder;
    };
    const Case cases[] = {
        {"hello", "Json content is not valid!", "Metadata start not found"},
        {"{\"Name\":\"a\"," + time + ",\"Size\":10}abc", "Filesize described in metadata is larger than provided",
         "Failed to write data to file. Stream is likely malformed. Metadata contains different file size from what "
         "is expected!"},
        {"{\"Name\":\"a\"," + time + ",\"Size\":18446744073709551615}abc",
         "Filesize described in metadata is larger than provided",
         "Failed to write data to file. Stream is likely malformed. Metadata contains different file size from what "
         "is expected!"},
        {"{\"Name\":\"a\",\"Size\":0}", "Pointer of struct Data::Interfaces::IDateTime must not be null!",
         "Pointer of struct Data::Interfaces::IDateTime must not be null!"},
        {"{\"Name\":\"a\",\"TimeModified\":\"soon\",\"Size\":0}",
         "Must be datetime type! Meaning: Must implement Data::IDateTime interface",
         "Must be datetime type! Meaning: Must implement Data::IDateTime interface"},
        {"{\"Name\":\"a\"," + time + ",\"Size\":\"3\"}abc", "Must be value type!", "Must be value type!"},
        {"{\"Name\":\"a\"," + time + ",\"Size\":-3}abc", "File size in metadata is not valid",
         "File size in metadata is not valid"},
        {"{\"Name\":7," + time + ",\"Size\":0}", "Metadata member Name must be a text",
         "Metadata member Name must be a text"},
        {"{\"Name\":\"a\",\"Sha2\":\"" + std::string(64, '0') + "\"," + time + ",\"Size\":3}abc",
         "Sha2 digest of file a does not match its content", "Sha2 digest of file a does not match its content"},
        {"{\"Name\":\"a\",{{" + time, "Was not able to find metadata: content composition is wrong",
         "Invalid serialized stream received!"},
        {"{\"Name\":\"a\"", "Was not able to find metadata: content composition is wrong", "Json content is not valid!"},
        {"5", "Metadata must be a JSON object", "Metadata start not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoryFailure(c.Bytes), c.Memory) << c.Bytes;
        EXPECT_EQ(FolderFailure(c.Bytes), c.Folder) << c.Bytes;
    }
}

TEST_F(MultiFileStream, RefusedBatchLeavesNoFileInTheFolder) {
    const std::string time = "\"TimeModified\":\"2024-01-01T00:00:00.000000000Z\"";
    const std::string good = "{\"Name\":\"good\"," + time + ",\"Size\":3}abc";
    // A second file refused after it was started: wrong digest, or more bytes announced than sent.
    const std::string refused[] = {
        good + "{\"Name\":\"b\",\"Sha2\":\"" + std::string(64, '0') + "\"," + time + ",\"Size\":3}xyz",
        good + "{\"Name\":\"b\"," + time + ",\"Size\":900000}xyz",
    };
    for (const std::string& bytes : refused) {
        EXPECT_NE(FolderFailure(bytes), "");
        EXPECT_TRUE(fs::is_empty(m_target.Path())) << fs::directory_iterator(m_target.Path())->path();
    }
}

TEST_F(MultiFileStream, BrokenFramingIsReportedAsSuch) {
    const std::string time = "\"TimeModified\":\"2024-01-01T00:00:00.000000000Z\"";
    // A raw brace closes the description early; the rest of the object follows it, at once or after
    // the rest of a text.
    const std::string bytes = "{\"Name\":\"a\"},\"Path\":\"x\"," + time + ",\"Size\":3}abc";
    const std::string inText = "{\"Name\":\"a\"}b c\\\"d\" ,\"Path\":\"x\"," + time + ",\"Size\":3}abc";
    const std::string expected =
        "Invalid serialized stream received! A file description ends before its JSON object does: a brace in it is "
        "out of place";
    for (const std::string& framed : {bytes, inText}) {
        EXPECT_EQ(MemoryFailure(framed), expected) << framed;
        EXPECT_EQ(FolderFailure(framed), expected) << framed;
    }

    // The same as the second file of a batch, from a stream that hands over a few bytes per read, so that
    // nothing after the early brace has arrived when the description is read.
    const std::string good = "{\"Name\":\"good\"," + time + ",\"Size\":3}abc";
    for (const std::uint64_t perCall : {1u, 5u, 13u}) {
        auto trickle = Core::MakeObject<TrickleStream>(good + bytes, perCall);
        Core::ErrorCode error;
        Data::Interfaces::IVariantPairList* out = nullptr;
        EXPECT_FALSE(IO::DeserializeFilesToFolder(trickle.GetRaw(), m_target.Path().c_str(), 4096, false, &out,
                                                  error.GetAddressOf()));
        EXPECT_EQ(ErrorText(error), expected) << perCall;
        EXPECT_TRUE(fs::is_empty(m_target.Path()));
    }
}

TEST_F(MultiFileStream, AbsolutePathsAreWrittenAsFileNamesAndReadBack) {
    const std::string local = File("deep/data.bin", "payload");
    ASSERT_EQ(local.front(), '/');
    auto described = IO::CreateFileMetadataFromFile(local.c_str(), false);
    EXPECT_EQ(described.GetPath(), local);
    auto pairs = Pairs({{described.GetInterface(), local}});
    const std::string bytes = Serialize(pairs.GetRaw());
    EXPECT_NE(bytes.find("\"Path\":\"data.bin\""), std::string::npos) << bytes;

    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return IO::DeserializeFiles(ArrayOf(bytes).GetRaw(), list.GetAddressOf(), error);
    });
    ASSERT_EQ(list->GetCount(), 1u);
    for (const bool checkPaths : {true, false}) {
        IO::Stream stream = StreamOf(bytes);
        Core::Ptr<Data::Interfaces::IVariantPairList> written;
        Core::ErrorCode error;
        EXPECT_TRUE(IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), m_target.Path().c_str(), 4096,
                                                 checkPaths, written.GetAddressOf(), error.GetAddressOf()))
            << ErrorText(error);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->GetCount(), 1u);
    }
}

TEST_F(MultiFileStream, OversizedMetadataIsRefused) {
    const std::string bytes = "{\"Name\":\"" + std::string(2 * 1024 * 1024, 'x');
    EXPECT_EQ(MemoryFailure(bytes), "Was not able to find metadata: content composition is wrong");
    EXPECT_EQ(FolderFailure(bytes + std::string(9 * 1024 * 1024, 'x')), "Invalid serialized stream received!");
}

TEST_F(MultiFileStream, FolderReaderKeepsFilesBeneathItsFolder) {
    const std::string outside = m_source / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, m_target.Path() / "link");
    fs::create_directories(m_target.Path() / "inside");
    const std::string time = "\"TimeModified\":\"2024-01-01T00:00:00.000000000Z\"";
    auto batch = [&](const std::string& path) {
        std::string escaped;
        for (char c : path) {
            if (c == '\\' || c == '"')
                escaped += '\\';
            escaped += c;
        }
        return "{\"Name\":\"x\",\"Path\":\"" + escaped + "\"," + time + ",\"Size\":3}abc";
    };
    struct Case {
        std::string Path;
        bool CheckPaths;
    };
    const Case refused[] = {
        {"dir/../x", true}, {"C:x", true},           {"../x", false},   {"a/../../x", false}, {"/etc/passwd", false},
        {"\\x", false},     {"a\\..\\..\\x", false}, {"./x", false},    {"a//x", false},      {"link/x", false},
        {"link", false},    {"c:/x", false},         {"a/./b", false},  {"..", false},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(FolderFailure(batch(c.Path), c.CheckPaths), "File path contains illegal characters") << c.Path;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_target.Path()), fs::directory_iterator()), 2);

    for (const std::string accepted : {"inside/x.txt", "new/folder/x.txt", "x.txt"}) {
        IO::Stream stream = StreamOf(batch(accepted));
        Core::Ptr<Data::Interfaces::IVariantPairList> written;
        Core::ErrorCode error;
        EXPECT_TRUE(IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), m_target.Path().c_str(), 1, true,
                                                 written.GetAddressOf(), error.GetAddressOf()))
            << accepted << ": " << ErrorText(error);
    }
}

TEST_F(MultiFileStream, FolderReaderChecksItsArguments) {
    IO::Stream stream = StreamOf("");
    Data::Interfaces::IVariantPairList* out = nullptr;
    Core::ErrorCode missing;
    EXPECT_FALSE(IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), (m_target / "none").c_str(), 10, false,
                                              &out, missing.GetAddressOf()));
    EXPECT_EQ(ErrorText(missing), "Output folder does not exist");
    Core::ErrorCode nullFolder;
    EXPECT_FALSE(IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), nullptr, 10, false, &out,
                                              nullFolder.GetAddressOf()));
    EXPECT_EQ(ErrorText(nullFolder), "Pointer of char must not be null!");
    Core::ErrorCode zeroChunk;
    EXPECT_FALSE(IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), m_target.Path().c_str(), 0, false, &out,
                                              zeroChunk.GetAddressOf()));
    EXPECT_EQ(ErrorText(zeroChunk), "Chunk size must be greater than 0");

    Core::Ptr<Data::Interfaces::IVariantPairList> empty;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return IO::DeserializeFilesToFolder(stream.GetInterface().GetRaw(), m_target.Path().c_str(), 10, false,
                                            empty.GetAddressOf(), error);
    });
    EXPECT_EQ(empty->GetCount(), 0u);
}
