#include "TestSupport.h"

#include <Platform/File.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace PlatformTests;
namespace IO = Platform::IO;
using Platform::Interfaces::IFile;
using Platform::Interfaces::ISynchrounousFile;

namespace {

IO::SynchronousFileResult OpenSync(const std::string& path, std::uint32_t access, std::uint32_t share,
                                   std::uint32_t disposition) {
    return IO::ToSynchronousFile(IO::OpenOrCreateFile(path.c_str(), access, share, disposition, 0));
}

class Files : public LocalLogFixture {
protected:
    TempFolder m_folder;
};

TEST_F(Files, WriteReadAndPosition) {
    const std::string path = m_folder / "data.bin";
    auto [file, error] = OpenSync(path, IO::GenericRead | IO::GenericWrite, IO::FileShareRead, IO::CreateAlways);
    ASSERT_TRUE(file) << error->GetMessage();
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(file->GetDesiredAccess(), IO::GenericRead | IO::GenericWrite);
    EXPECT_EQ(file->GetShareMode(), IO::FileShareRead);
    EXPECT_EQ(file->Write("hello world", 11, nullptr), 11u);
    EXPECT_EQ(file->GetPosition(nullptr), 11u);
    ASSERT_TRUE(file->SetPosition(6, nullptr));
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer, nullptr), 5u);
    EXPECT_STREQ(buffer, "world");
    // At the end a read gives 0 bytes and no error.
    Core::ErrorCode error2;
    EXPECT_EQ(file->Read(buffer, sizeof buffer, error2.GetAddressOf()), 0u);
    EXPECT_TRUE(error2.IsEmpty());
    ASSERT_TRUE(file->SetPosition(0, nullptr));
    ASSERT_TRUE(file->SeekToEnd(nullptr));
    EXPECT_EQ(file->GetPosition(nullptr), 11u);
    Core::ErrorCode negative;
    EXPECT_FALSE(file->SetPosition(-1, negative.GetAddressOf()));
    EXPECT_EQ(negative.GetCode(), 2);

    Core::Ptr<Data::Interfaces::IString> reported;
    ASSERT_TRUE(file->GetPath(reported.GetAddressOf(), nullptr));
    EXPECT_EQ(std::string(reported->GetUtf8()), std::filesystem::canonical(path).string());

    Core::ErrorCode nullBuffer;
    EXPECT_EQ(file->Read(nullptr, 4, nullBuffer.GetAddressOf()), 0u);
    EXPECT_EQ(nullBuffer.GetMessage(), "Pointer of void must not be null!");
}

TEST_F(Files, CachedSizeWithoutWriteSharing) {
    const std::string path = m_folder / "sized.bin";
    WriteText(path, "12345");
    {
        auto [file, error] = OpenSync(path, IO::GenericRead | IO::GenericWrite, IO::FileShareRead, IO::OpenExisting);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->SeekToEnd(nullptr));
        file->Write("678", 3, nullptr);
        EXPECT_EQ(file->GetSize(nullptr), 5u);
    }
    {
        auto [file, error] = OpenSync(path, IO::GenericWrite, IO::FileShareRead | IO::FileShareWrite, IO::OpenExisting);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->SeekToEnd(nullptr));
        file->Write("9", 1, nullptr);
        EXPECT_EQ(file->GetSize(nullptr), 9u);
    }
    {
        // An empty file has no cached size: the system is asked each time.
        auto [file, error] = OpenSync(m_folder / "empty.bin", IO::GenericWrite, 0, IO::CreateNew);
        ASSERT_TRUE(file);
        file->Write("ab", 2, nullptr);
        EXPECT_EQ(file->GetSize(nullptr), 2u);
    }
}

TEST_F(Files, OpenFailuresAreErrorsWithoutLogLines) {
    const std::string missing = m_folder / "missing.txt";
    auto [file, error] = IO::OpenOrCreateFile(missing.c_str(), IO::GenericRead, IO::FileShareRead, IO::OpenExisting, 0);
    EXPECT_FALSE(file);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetCode(), ENOENT);
    EXPECT_EQ(std::string(error->GetMessage()),
              "2: Failed to open or create file at location " + missing + "::[Win32(2)] " + std::strerror(ENOENT));
    EXPECT_TRUE(Lines().empty());

    WriteText(m_folder / "exists.txt", "x");
    auto created = IO::OpenOrCreateFile((m_folder / "exists.txt").c_str(), IO::GenericWrite, 0, IO::CreateNew, 0);
    ASSERT_TRUE(created.second);
    EXPECT_EQ(created.second->GetCode(), EEXIST);

    Core::Ptr<IFile> overlapped;
    Core::ErrorCode asyncError;
    EXPECT_FALSE(IO::OpenFile(missing.c_str(), overlapped.GetAddressOf(), IO::GenericRead, 0, IO::OpenAlways, 0, 0,
                              IO::FileFlagOverlapped, 0, asyncError.GetAddressOf()));
    EXPECT_EQ(asyncError.GetMessage(), "Support for async files not yet implemented");

    Core::ErrorCode nullPath;
    EXPECT_FALSE(IO::OpenFile(nullptr, overlapped.GetAddressOf(), 0, 0, 3, 0, 0, 0, 0, nullPath.GetAddressOf()));
    EXPECT_EQ(nullPath.GetMessage(), "Pointer of char must not be null!");
}

TEST_F(Files, WithoutAccessTheFileIsNotSynchronous) {
    const std::string path = m_folder / "plain.txt";
    WriteText(path, "abc");
    auto opened = IO::OpenOrCreateFile(path.c_str(), 0, IO::FileShareRead, IO::OpenExisting, 0);
    ASSERT_TRUE(opened.first);
    EXPECT_EQ(opened.first->GetSize(nullptr), 3u);
    EXPECT_EQ(opened.first->GetAttributes(nullptr), IO::FileAttributeNormal);
    auto converted = IO::ToSynchronousFile(std::move(opened));
    EXPECT_FALSE(converted.first);
    ASSERT_TRUE(converted.second);
    EXPECT_EQ(converted.second->GetCode(), 0);
    EXPECT_STREQ(converted.second->GetMessage(), "File could not be converted to Synchronous file.");
}

TEST_F(Files, AttributesFollowTheWriteBits) {
    const std::string path = m_folder / ".hidden";
    WriteText(path, "x");
    auto [file, error] = OpenSync(path, IO::GenericRead, IO::FileShareRead, IO::OpenExisting);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetAttributes(nullptr), IO::FileAttributeHidden);
    ASSERT_TRUE(file->SetAttributes(IO::FileAttributeReadonly, nullptr));
    EXPECT_EQ(file->GetAttributes(nullptr), IO::FileAttributeHidden | IO::FileAttributeReadonly);
    ASSERT_TRUE(file->SetAttributes(IO::FileAttributeNormal, nullptr));
    EXPECT_EQ(file->GetAttributes(nullptr), IO::FileAttributeHidden);
}

TEST_F(Files, FailingReadLogsFatalAndReportsTheError) {
    // A directory opened for reading cannot be read.
    auto [file, error] = OpenSync(m_folder.Path().string(), IO::GenericRead, IO::FileShareRead, IO::OpenExisting);
    ASSERT_TRUE(file) << error->GetMessage();
    char buffer[8];
    Core::ErrorCode readError;
    EXPECT_EQ(file->Read(buffer, sizeof buffer, readError.GetAddressOf()), 0u);
    EXPECT_EQ(readError.GetCode(), 2);
    EXPECT_NE(readError.GetMessage().find("[Win32(21)]"), std::string::npos) << readError.GetMessage();
    EXPECT_EQ(CountLinesStartingWith("FATAL: 21: [Win32(21)]"), 1u);
    EXPECT_EQ(CountLinesStartingWith("STACK_TRACE: "), 1u);
}

TEST_F(Files, FailingWriteReportsTheError) {
    auto [full, fullError] = OpenSync("/dev/full", IO::GenericWrite, IO::FileShareWrite, IO::OpenExisting);
    ASSERT_TRUE(full);
    Core::ErrorCode writeError;
    EXPECT_EQ(full->Write("abc", 3, writeError.GetAddressOf()), 0u);
    EXPECT_EQ(writeError.GetCode(), 2);
    EXPECT_NE(writeError.GetMessage().find("[Win32(28)]"), std::string::npos) << writeError.GetMessage();
}

TEST_F(Files, WriteFailingAfterSomeBytesReportsCountAndError) {
    const std::string path = m_folder / "limited.bin";
    auto [file, error] = OpenSync(path, IO::GenericWrite, 0, IO::CreateAlways);
    ASSERT_TRUE(file);
    // A file size limit lets the first bytes through, then the next write fails.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Core::ErrorCode writeError;
    const std::uint32_t written = file->Write("0123456789", 10, writeError.GetAddressOf());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(file->GetPosition(nullptr), 4u);
    EXPECT_NE(writeError.GetMessage().find("[Win32(27)]"), std::string::npos) << writeError.GetMessage();
    EXPECT_EQ(ReadAll(path), "0123");
}

TEST(FileExists, TellsFilesFromFoldersAndLeavesTheFlagAlone) {
    TempFolder folder;
    WriteText(folder / "f.txt", "x");
    bool isDirectory = false;
    EXPECT_TRUE(IO::FileExists(folder.Path().c_str(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(IO::FileExists((folder / "f.txt").c_str(), &isDirectory));
    EXPECT_FALSE(isDirectory);
    isDirectory = true;
    EXPECT_FALSE(IO::FileExists((folder / "none").c_str(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(IO::FileExists((folder / "f.txt").c_str(), nullptr));
    EXPECT_FALSE(IO::FileExists(nullptr, nullptr));
    EXPECT_FALSE(IO::FileExists("", nullptr));
}

struct ListedEntry {
    std::string path;
    IO::PathEntryRecord record;
};

std::vector<ListedEntry> ReadListing(Data::Interfaces::IArrayContainer* listing) {
    std::vector<ListedEntry> entries;
    EXPECT_EQ(listing->GetBlockCount() % 2, 0u);
    for (std::size_t i = 0; i + 1 < listing->GetBlockCount(); i += 2) {
        ListedEntry entry;
        entry.path.assign(static_cast<const char*>(listing->GetBlockData(i, nullptr)), listing->GetBlockSize(i, nullptr));
        EXPECT_EQ(listing->GetBlockSize(i + 1, nullptr), 24u);
        std::memcpy(&entry.record, listing->GetBlockData(i + 1, nullptr), sizeof entry.record);
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return entries;
}

TEST(ListDirectory, OneFileGivesTwoBlocks) {
    TempFolder folder;
    WriteText(folder / "a.txt", "12345");
    Core::Ptr<Data::Interfaces::IArrayContainer> listing;
    Core::ErrorCode error;
    ASSERT_TRUE(IO::ListDirectory(folder.Path().c_str(), false, listing.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_EQ(listing->GetBlockCount(), 2u);
    const auto entries = ReadListing(listing.GetRaw());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, folder / "a.txt");
    EXPECT_EQ(entries[0].record.Size, 24);
    EXPECT_EQ(entries[0].record.Kind, 3);
    EXPECT_EQ(entries[0].record.FileSize, 5u);
    struct stat info{};
    ASSERT_EQ(::stat((folder / "a.txt").c_str(), &info), 0);
    EXPECT_EQ(entries[0].record.LastWriteTime, info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000);
}

TEST(ListDirectory, RecursiveListingWithKinds) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "sub");
    WriteText(folder / "sub/b.txt", "b");
    std::filesystem::create_symlink(folder.Path() / "gone", folder.Path() / "dangling");
    Core::Ptr<Data::Interfaces::IArrayContainer> listing;
    Core::ErrorCode error;
    ASSERT_TRUE(IO::ListDirectory(folder.Path().c_str(), true, listing.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    const auto entries = ReadListing(listing.GetRaw());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, folder / "dangling");
    EXPECT_EQ(entries[0].record.Kind, 2);
    EXPECT_EQ(entries[1].path, folder / "sub");
    EXPECT_EQ(entries[1].record.Kind, 4);
    EXPECT_EQ(entries[1].record.FileSize, 0u);
    EXPECT_EQ(entries[2].path, folder / "sub/b.txt");
    EXPECT_EQ(entries[2].record.Kind, 3);

    Core::Ptr<Data::Interfaces::IArrayContainer> flat;
    ASSERT_TRUE(IO::ListDirectory(folder.Path().c_str(), false, flat.GetAddressOf(), nullptr));
    EXPECT_EQ(flat->GetBlockCount(), 4u);
}

TEST(ListDirectory, MissingFolderIsAnError) {
    Core::Ptr<Data::Interfaces::IArrayContainer> listing;
    Core::ErrorCode error;
    EXPECT_FALSE(IO::ListDirectory("/nonexistent-zr-folder", false, listing.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_NE(error.GetMessage().find("directory iterator"), std::string::npos) << error.GetMessage();
    EXPECT_TRUE(listing.IsEmpty());
}

TEST(CreateDirectories, CreatesParentsAndReportsAnExistingFolder) {
    TempFolder folder;
    const std::string path = folder / "a/b/c";
    Core::ErrorCode error;
    EXPECT_TRUE(IO::CreateDirectories(path.c_str(), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    Core::ErrorCode again;
    EXPECT_TRUE(IO::CreateDirectories(path.c_str(), again.GetAddressOf()));
    ASSERT_FALSE(again.IsEmpty());
    EXPECT_EQ(again.GetCode(), 0);
}

TEST(CreateDirectories, FailureIsReportedAsFailure) {
    TempFolder folder;
    WriteText(folder / "file", "x");
    Core::ErrorCode error;
    EXPECT_FALSE(IO::CreateDirectories((folder / "file/sub").c_str(), error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), ENOTDIR);
    Core::ErrorCode nullPath;
    EXPECT_FALSE(IO::CreateDirectories(nullptr, nullPath.GetAddressOf()));
    EXPECT_EQ(nullPath.GetMessage(), "Pointer of char must not be null!");
}

TEST(MovePath, ReplaceDecidesAboutAnExistingTarget) {
    TempFolder folder;
    WriteText(folder / "a", "A");
    WriteText(folder / "b", "B");
    Core::ErrorCode refused;
    EXPECT_FALSE(IO::MovePath((folder / "a").c_str(), (folder / "b").c_str(), false, refused.GetAddressOf()));
    EXPECT_EQ(refused.GetCode(), EEXIST);
    EXPECT_EQ(refused.GetMessage(), "17: FileAPI::[Win32(17)] " + std::string(std::strerror(EEXIST)));
    EXPECT_EQ(ReadAll(folder / "b"), "B");

    Core::ErrorCode error;
    EXPECT_TRUE(IO::MovePath((folder / "a").c_str(), (folder / "b").c_str(), true, error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(ReadAll(folder / "b"), "A");
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));

    EXPECT_TRUE(IO::MovePath((folder / "b").c_str(), (folder / "c").c_str(), false, nullptr));
    EXPECT_EQ(ReadAll(folder / "c"), "A");

    Core::ErrorCode missing;
    EXPECT_FALSE(IO::MovePath((folder / "none").c_str(), (folder / "d").c_str(), true, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetCode(), ENOENT);
}

TEST(FileSizeOf, SizeOrError) {
    TempFolder folder;
    WriteText(folder / "f", "123");
    EXPECT_EQ(IO::FileSizeOf((folder / "f").c_str(), nullptr), 3u);
    Core::ErrorCode error;
    EXPECT_EQ(IO::FileSizeOf((folder / "none").c_str(), error.GetAddressOf()), 0u);
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_NE(error.GetMessage().find("file size"), std::string::npos) << error.GetMessage();
}

TEST(LongPaths, PathsStayAsGiven) {
    for (const char* path : {"/data//x.txt", "data/x.txt", "C:", "/a/../b"})
        EXPECT_EQ(IO::ToLongPath(path), path);
    EXPECT_EQ(IO::ToAbsoluteLongPath("/data/x.txt"), "/data/x.txt");
    struct Case {
        const char* path;
        const char* message;
    } refused[] = {
        {"/a", "Path is too short. Path must be absolute! Path: /a"},
        {"/data/./x", "Path must be absolute! Given path contains '.' in the folder part! Path: /data/./x"},
        {"/data/.", "Path must be absolute! Given path contains '.' in the folder part! Path: /data/."},
        {"/data/..", "Path must be absolute! Given path contains '..' in the folder part! Path: /data/.."},
        {"data/x.txt", "Path must begin either as NT Path (\\\\?\\) or with the drive letter (C:\\) or as network "
                       "share (\\)! Path: data/x.txt"},
    };
    for (const Case& c : refused) {
        try {
            IO::ToAbsoluteLongPath(c.path);
            ADD_FAILURE() << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
