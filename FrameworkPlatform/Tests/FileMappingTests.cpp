#include "TestSupport.h"

#include <Data/Exports.h>
#include <Platform/File.h>
#include <Platform/FileMapping.h>
#include <Platform/MappedFileView.h>

#include <Outside/System/MappedFiles.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace IO = Platform::IO;
namespace fs = std::filesystem;
using namespace PlatformTests;
using Platform::Interfaces::IFileMapping;

namespace {

class FileMapping : public LocalLogFixture {
protected:
    // Maps the file and returns the error text on failure.
    std::string Map(const std::string& path, std::uint64_t size, bool readOnly, Core::Ptr<IFileMapping>& mapping) {
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        text->SetUtf8(path.data(), path.size());
        Core::ErrorCode error;
        mapping = nullptr;
        IO::CreateFileMapping(text.GetRaw(), size, readOnly, mapping.GetAddressOf(), error.GetAddressOf());
        return std::string(error.GetMessage());
    }

    TempFolder m_folder;
    std::string m_path = m_folder / "data.bin";
};

std::int64_t ModificationSeconds(const std::string& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mtim.tv_sec;
}

} // namespace

TEST_F(FileMapping, ReadOnlyMappingOfTheWholeFile) {
    std::string content(100, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i);
    WriteText(m_path, content);
    Core::Ptr<IFileMapping> mapping;
    ASSERT_EQ(Map(m_path, 0, true, mapping), "");
    EXPECT_EQ(mapping->GetSize(), 100u);
    EXPECT_TRUE(mapping->IsReadOnly());
    EXPECT_EQ(mapping->GetBuffer(), mapping->GetConstBuffer());
    EXPECT_EQ(std::memcmp(mapping->GetConstBuffer(), content.data(), 100), 0);
    EXPECT_TRUE(IO::IsFileMapped(m_path.c_str()));
    mapping = nullptr;
    EXPECT_FALSE(IO::IsFileMapped(m_path.c_str()));

    ASSERT_EQ(Map(m_path, 50, true, mapping), "");
    EXPECT_EQ(mapping->GetSize(), 50u);
    EXPECT_EQ(Map(m_path, 200, true, mapping),
              "When creating file mapping in read only mode, size should not be greater than file size");
    EXPECT_TRUE(mapping.IsEmpty());
}

TEST_F(FileMapping, FailuresCreateNothingAndLeaveNothingOpen) {
    Core::Ptr<IFileMapping> mapping;
    const std::string missing = m_folder / "missing.bin";
    EXPECT_NE(Map(missing, 0, true, mapping).find("Could not create file"), std::string::npos);
    EXPECT_FALSE(fs::exists(missing));

    WriteText(m_path, "");
    EXPECT_NE(Map(m_path, 0, true, mapping).find("Could not create file mapping object"), std::string::npos);
    EXPECT_NE(Map(m_folder.Path().string(), 0, true, mapping).find("Could not create file"), std::string::npos);
    EXPECT_FALSE(IO::IsFileMapped(m_path.c_str()));

    Core::ErrorCode nullPath;
    IFileMapping* out = nullptr;
    EXPECT_FALSE(IO::CreateFileMapping(nullptr, 0, true, &out, nullPath.GetAddressOf()));
    EXPECT_EQ(nullPath.GetMessage(), "Pointer of struct Data::Interfaces::IString must not be null!");
    EXPECT_EQ(nullPath.GetCode(), 2);
}

TEST_F(FileMapping, ReadWriteMappingGrowsTheFileAndWritesThrough) {
    WriteText(m_path, "");
    Core::Ptr<IFileMapping> mapping;
    ASSERT_EQ(Map(m_path, 4096, false, mapping), "");
    EXPECT_EQ(fs::file_size(m_path), 4096u);
    EXPECT_FALSE(mapping->IsReadOnly());
    std::memcpy(mapping->GetBuffer(), "mapped", 6);

    Core::ErrorCode flushed;
    mapping->Flush(false, 0, mapping->GetSize(), flushed.GetAddressOf());
    EXPECT_TRUE(flushed.IsEmpty()) << flushed.GetMessage();
    EXPECT_EQ(ReadAll(m_path).substr(0, 6), "mapped");
    Core::ErrorCode sameOffsets;
    mapping->Flush(true, 100, 100, sameOffsets.GetAddressOf());
    EXPECT_TRUE(sameOffsets.IsEmpty());

    for (auto [from, to] : {std::pair<std::uint64_t, std::uint64_t>{10, 5}, {0, 4097}}) {
        Core::ErrorCode error;
        mapping->Flush(false, from, to, error.GetAddressOf());
        EXPECT_EQ(error.GetMessage(), "Invalid offsets");
        EXPECT_EQ(error.GetCode(), 1);
    }

    // A smaller size maps part of the file and never shrinks it.
    Core::Ptr<IFileMapping> part;
    ASSERT_EQ(Map(m_path, 10, false, part), "");
    EXPECT_EQ(part->GetSize(), 10u);
    part = nullptr;
    mapping = nullptr;
    EXPECT_EQ(fs::file_size(m_path), 4096u);
}

TEST_F(FileMapping, FlushOfAReadOnlyMappingDoesNothing) {
    WriteText(m_path, "abc");
    Core::Ptr<IFileMapping> mapping;
    ASSERT_EQ(Map(m_path, 0, true, mapping), "");
    Core::ErrorCode error;
    mapping->Flush(false, 10, 5, error.GetAddressOf());
    EXPECT_TRUE(error.IsEmpty());
}

TEST_F(FileMapping, ReleaseTouchesTheWriteTimeOnlyWhenWritable) {
    WriteText(m_path, "abc");
    const std::int64_t old = 1000000000;
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
    Core::Ptr<IFileMapping> mapping;
    ASSERT_EQ(Map(m_path, 0, true, mapping), "");
    mapping = nullptr;
    EXPECT_EQ(ModificationSeconds(m_path), old);
    ASSERT_EQ(Map(m_path, 0, false, mapping), "");
    mapping = nullptr;
    EXPECT_GT(ModificationSeconds(m_path), old);
}

TEST_F(FileMapping, OpenerThrowsTheErrorText) {
    EXPECT_THROW(IO::OpenFileMapping(m_folder / "none"), std::runtime_error);
    WriteText(m_path, "xyz");
    auto mapping = IO::OpenFileMapping(m_path);
    EXPECT_EQ(mapping->GetSize(), 3u);
    EXPECT_TRUE(mapping->IsReadOnly());
}

TEST_F(FileMapping, TruncatingAMappedFileIsRefused) {
    WriteText(m_path, std::string(64, 'x'));
    Core::Ptr<IFileMapping> mapping;
    ASSERT_EQ(Map(m_path, 0, true, mapping), "");
    for (std::uint32_t disposition : {IO::CreateAlways, IO::TruncateExisting}) {
        auto [file, error] = IO::OpenOrCreateFile(m_path.c_str(), IO::GenericWrite, 0, disposition, 0);
        EXPECT_TRUE(file.IsEmpty());
        EXPECT_FALSE(error.IsEmpty());
    }
    EXPECT_EQ(std::memcmp(mapping->GetConstBuffer(), std::string(64, 'x').data(), 64), 0);
    mapping = nullptr;
    auto [file, error] = IO::OpenOrCreateFile(m_path.c_str(), IO::GenericWrite, 0, IO::TruncateExisting, 0);
    EXPECT_FALSE(file.IsEmpty());
}

TEST_F(FileMapping, ViewsOfEveryLibraryInTheProcessCount) {
    WriteText(m_path, std::string(64, 'x'));
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    // A view that another library's copy of the file layer holds, counted where every library looks.
    ASSERT_EQ(ZRSystem_AddMappedFile(info.st_dev, info.st_ino), 0);
    EXPECT_TRUE(IO::IsFileMapped(m_path.c_str()));
    auto [refused, error] = IO::OpenOrCreateFile(m_path.c_str(), IO::GenericWrite, 0, IO::TruncateExisting, 0);
    EXPECT_TRUE(refused.IsEmpty());
    ZRSystem_RemoveMappedFile(info.st_dev, info.st_ino);
    EXPECT_FALSE(IO::IsFileMapped(m_path.c_str()));

    Core::Ptr<IFileMapping> mapping;
    ASSERT_EQ(Map(m_path, 0, true, mapping), "");
    EXPECT_EQ(ZRSystem_IsFileMapped(info.st_dev, info.st_ino), 1);
    mapping = nullptr;
    EXPECT_EQ(ZRSystem_IsFileMapped(info.st_dev, info.st_ino), 0);
}

// The private read-only view that the libraries use for whole files they read.
TEST_F(FileMapping, ReadOnlyViewOfAWholeFile) {
    WriteText(m_path, "some bytes");
    {
        const IO::MappedFileView view(m_path);
        EXPECT_EQ(view.Text(), "some bytes");
        EXPECT_EQ(view.Size(), 10u);
    }
    // An empty file has an empty view.
    WriteText(m_path, "");
    const IO::MappedFileView empty(m_path);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.Text(), "");

    // The size is checked before anything is mapped.
    WriteText(m_path, std::string(64, 'x'));
    std::uint64_t seen = 0;
    EXPECT_THROW(IO::MappedFileView(m_path,
                                    [&](std::uint64_t size) {
                                        seen = size;
                                        throw std::length_error("too large");
                                    }),
                 std::length_error);
    EXPECT_EQ(seen, 64u);

    const std::string missing = m_folder / "missing.bin";
    try {
        IO::MappedFileView view(missing);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open " + missing, 0), 0u) << error.what();
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_THROW(IO::MappedFileView(m_folder.Path()), std::system_error);
}
