/*
 * Checks the path helpers and the local storage controller on real files inside temporary folders.
 * The path tests call the helper functions directly and touch no disk. The controller tests first
 * lay out files with WriteText, then open a controller on that root through OpenLocal and drive it
 * through its _abi_ methods. Those methods report success as a bool and put results and errors in
 * out pointers, which ErrorText turns into comparable text. An out pointer that is used again is
 * emptied first where the next check depends on it.
 */
#include "Storage/StorageControllerUtilities.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Streams/MultiFileStream.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <Data/Exports.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Properties.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ZR::Storage::impl::NormalizePath;

// Parent folders are created first because an ofstream opens no file in a missing folder. The
// stream is a temporary, so the file is flushed and closed when the statement ends and can be read
// at once.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A failed creation is recorded with EXPECT_TRUE, since the ASSERT macros return void and cannot
// stand in a function that returns a value. The caller then gets the pointer as the factory left
// it.
Core::Ptr<ZR::Interfaces::IStorage> OpenLocal(const fs::path& root) {
    Core::Ptr<ZR::Interfaces::IStorage> storage;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ZRCore_CreateLocalStorageController(root.c_str(), storage.GetAddressOf(), error.GetAddressOf()));
    return storage;
}

// Built from pointer and length, so the message need not end in a zero byte. With no error the
// result is an empty string, which lets assertions stream it without a check of their own.
std::string ErrorText(const Core::Ptr<Core::IErrorCode>& error) {
    return error.IsEmpty() ? std::string() : std::string(error->GetMessage(), error->GetLength());
}

// Each row is a path, the current directory it is read in and the expected path below the root,
// without a leading slash. Climbing stops at the root: "../../x" in "/proj" uses one step to leave
// proj and the second has no effect, so "x" remains. Drive letters and the server part of a
// network path are dropped, and a drive-relative "C:x" ignores the current directory.
TEST(StoragePathTest, NormalizesBelowTheRoot) {
    const struct {
        const char* text;
        const char* current;
        const char* expected;
    } cases[] = {
        {"a/./b//c", "/", "a/b/c"},
        {"../x", "/", "x"},
        {"C:\\data\\x.tif", "/", "data/x.tif"},
        {"\\\\srv\\share\\x", "/", "share/x"},
        {"", "/", ""},
        {"/", "/", ""},
        {"x", "/proj", "proj/x"},
        {"/x", "/proj", "x"},
        {"", "/proj", "proj/"},
        {"../../x", "/proj", "x"},
        {"C:x", "/proj", "x"},
        {"\\\\?\\C:\\a\\b", "/", "a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizePath(c.text, c.current), c.expected) << c.text << " in " << c.current;
}

// A path survives TopmostPaths only if no other path in the list contains it. Here "a/b" and
// "a/b/c" lie below "a", while "d/e" has no parent in the list although "d" would be one.
TEST(StoragePathTest, TopmostPathsAndParentPrefixes) {
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using V = std::vector<std::string>;
    // Sorted before comparing, so the check does not depend on the order of the result.
    EXPECT_EQ(sorted(ZR::Storage::impl::TopmostPaths(V{"a", "a/b", "a/b/c", "d/e"}, '/')), (V{"a", "d/e"}));
    // A duplicate does not remove both copies: one remains.
    EXPECT_EQ(ZR::Storage::impl::TopmostPaths(V{"a", "a"}, '/'), V{"a"});
    // The root contains everything, so it displaces the other two paths.
    EXPECT_EQ(ZR::Storage::impl::TopmostPaths(V{"a/b", "/", "c"}, '/'), V{"/"});
    // Prefixes keep their trailing slash and are unique: the two files in a/b give one entry, and
    // the file at the root gives the empty prefix.
    EXPECT_EQ(ZR::Storage::impl::ParentPrefixes(V{"a/b/c.txt", "a/b/d.txt", "e.txt"}),
              (std::unordered_set<std::string>{"a/b/", ""}));
    // A path relative to itself is a dot, not an empty string. The next check shows that a leading
    // slash on one side only makes no difference.
    EXPECT_EQ(ZR::Storage::impl::MakeRelativeStoragePath("docs", "docs"), ".");
    EXPECT_EQ(ZR::Storage::impl::MakeRelativeStoragePath("docs", "/docs/sub/b.txt"), "sub/b.txt");
}

TEST(LocalStorageTest, FactoryChecks) {
    Core::Ptr<ZR::Interfaces::IStorage> storage;
    Core::Ptr<Core::IErrorCode> error;
    // A null root is answered with an error that names the pointed-to type, not with a crash.
    EXPECT_FALSE(ZRCore_CreateLocalStorageController(nullptr, storage.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Pointer of char must not be null!");
    // The second call has to start without an error, so that the text compared below can come only
    // from it.
    error = nullptr;
    EXPECT_FALSE(
        ZRCore_CreateLocalStorageController("/nonexistent/zr-root", storage.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "'/nonexistent/zr-root' does not exist!");
    EXPECT_TRUE(storage.IsEmpty());
}

// The listed folder holds a ten-byte file, a subfolder and an empty file in it. The empty file
// must report size 0 and the folder must report null, so the two cases stay distinguishable.
TEST(LocalStorageTest, ListingRowsAndNulls) {
    const ZrTesting::TempFolder root;
    WriteText(root.Path() / "docs/a.txt", "0123456789");
    WriteText(root.Path() / "docs/sub/b.txt", "");
    const Core::Ptr<ZR::Interfaces::IStorage> storage = OpenLocal(root.Path());
    EXPECT_EQ(storage->_abi_GetStorageType(), 0);

    Core::Ptr<Data::Interfaces::ITable> table;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(storage->_abi_List("docs", true, true, false, table.GetAddressOf(), error.GetAddressOf()))
        << ErrorText(error);
    ASSERT_EQ(table->GetColumnCount(), 4);
    // Rows are gathered by path, which keeps the checks independent of the row order.
    std::map<std::string, std::pair<bool, std::string>> rows;
    for (std::int64_t r = 0; r < table->GetRowCount(); ++r) {
        Data::Variant path, dir, size;
        table->GetValue(r, table->GetColumn("SLR_PATH", nullptr), &path, nullptr);
        table->GetValue(r, table->GetColumn("SLR_IS_DIR", nullptr), &dir, nullptr);
        table->GetValue(r, table->GetColumn("SLR_SIZE", nullptr), &size, nullptr);
        // A boolean cell may print as "true" or "1", and both count. Null is recognised by the
        // type tag before any text is made from the size.
        rows[path.ToString()] = {dir.ToString() == "true" || dir.ToString() == "1",
                                 Data::Structures::TypeOf(size) ==
                                         static_cast<std::uint16_t>(Data::Structures::ValueType::Null)
                                     ? "null"
                                     : size.ToString()};
    }
    // The count is checked before the lookups, because operator[] would add an entry for a missing
    // path. The paths are relative to the listed folder: "a.txt", not "docs/a.txt".
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["a.txt"].second, "10");
    EXPECT_EQ(rows["sub/b.txt"].second, "0");
    EXPECT_TRUE(rows["sub"].first);
    EXPECT_EQ(rows["sub"].second, "null");

    table = nullptr;
    // The first and last flags differ from the call above, and the table shrinks from four columns
    // to two and from three rows to two.
    ASSERT_TRUE(storage->_abi_List("docs", false, true, true, table.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(table->GetColumnCount(), 2);
    EXPECT_EQ(table->GetRowCount(), 2);

    table = nullptr;
    // Listing a file is an error like listing a missing folder. The message shows the full
    // filesystem path, not the path inside the storage.
    EXPECT_FALSE(storage->_abi_List("docs/a.txt", true, false, false, table.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Directory " + (root.Path() / "docs/a.txt").string() + " doesn't exist!");
}

TEST(LocalStorageTest, CurrentDirectoryAndAbsolutePaths) {
    const ZrTesting::TempFolder root;
    fs::create_directories(root.Path() / "a/b");
    const Core::Ptr<ZR::Interfaces::IStorage> storage = OpenLocal(root.Path());
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(storage->_abi_SetCurrentDirectory("a", error.GetAddressOf()));
    // A relative name is resolved against the current directory, so "a" followed by "b" ends in
    // "/a/b".
    ASSERT_TRUE(storage->_abi_SetCurrentDirectory("b", error.GetAddressOf()));
    Core::Ptr<Data::Interfaces::IString> text;
    ASSERT_TRUE(storage->_abi_GetCurrentDirectory(text.GetAddressOf(), error.GetAddressOf()));
    EXPECT_STREQ(text->GetUtf8(), "/a/b");
    EXPECT_FALSE(storage->_abi_SetCurrentDirectory("/missing", error.GetAddressOf()));
    text = nullptr;
    // From "/a/b" two steps up reach the root and the third has no effect, which gives "/x". The
    // path need not exist, and a null error pointer is accepted.
    ASSERT_TRUE(storage->_abi_GetAbsolutePath("../../../x", text.GetAddressOf(), nullptr));
    EXPECT_STREQ(text->GetUtf8(), "/x");
    EXPECT_FALSE(storage->_abi_OpenFile("x", nullptr));
}

TEST(LocalStorageTest, StreamReadsBackWithHashes) {
    const ZrTesting::TempFolder root;
    WriteText(root.Path() / "a/b/c.txt", "abc");
    WriteText(root.Path() / "a/empty.txt", "");
    const Core::Ptr<ZR::Interfaces::IStorage> storage = OpenLocal(root.Path());
    // The two paths overlap: a/b/c.txt lies below both "a" and "a/b". It must still be streamed
    // once, so two files are expected in all.
    const Core::Ptr<Data::Interfaces::IObjectList> paths = ZR::Storage::impl::ToStringList({"a", "a/b"});
    Core::Ptr<Data::Interfaces::IObjectList> metadata;
    Core::Ptr<Platform::Interfaces::IStream> stream;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(storage->_abi_OpenFilesAsStream(paths.GetRaw(), true, metadata.GetAddressOf(), stream.GetAddressOf(),
                                                error.GetAddressOf()))
        << ErrorText(error);
    ASSERT_EQ(metadata->GetCount(), 2u);
    const Core::Ptr<Data::Interfaces::IArray> bytes = Platform::IO::Stream(stream).ReadAll();
    Core::Ptr<Data::Interfaces::IObjectList> files;
    ASSERT_TRUE(Platform::IO::DeserializeFiles(bytes.GetRaw(), files.GetAddressOf(), error.GetAddressOf()))
        << ErrorText(error);
    ASSERT_EQ(files->GetCount(), 2u);
    // Keyed by file name, so the order of files in the container does not matter.
    std::map<std::string, std::pair<std::string, std::string>> read;
    for (std::size_t i = 0; i < files->GetCount(); ++i) {
        // The list hands out a general object pointer. The cast is checked with ASSERT_NE because
        // the next lines dereference it.
        auto* file = dynamic_cast<Platform::Interfaces::IDeserializedFile*>(files->GetAt(i));
        ASSERT_NE(file, nullptr);
        Core::Ptr<Platform::Interfaces::IFileMetadata> meta;
        Core::Ptr<Data::Interfaces::IArray> data;
        ASSERT_TRUE(file->GetMetadata(meta.GetAddressOf(), nullptr));
        ASSERT_TRUE(file->GetData(data.GetAddressOf(), nullptr));
        read[meta->GetName()] = {meta->GetSha2(),
                                 std::string(static_cast<const char*>(data->GetData()), data->GetSize())};
    }
    // The hash is SHA-256 in lower-case hex, here of the three bytes "abc". A file without content
    // has a hash too, as the last check shows.
    EXPECT_EQ(read["c.txt"].first, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(read["c.txt"].second, "abc");
    EXPECT_EQ(read["empty.txt"].first, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Folder f has distinct file names at both levels. Folder g has x.txt at both levels, which
// clashes as soon as the levels are merged.
TEST(LocalStorageTest, CopyModes) {
    const ZrTesting::TempFolder root;
    const ZrTesting::TempFolder out;
    WriteText(root.Path() / "f/x.txt", "1");
    WriteText(root.Path() / "f/sub/y.txt", "2");
    WriteText(root.Path() / "g/x.txt", "1");
    WriteText(root.Path() / "g/sub/x.txt", "2");
    const Core::Ptr<ZR::Interfaces::IStorage> storage = OpenLocal(root.Path());
    // Gives an empty string on success and the error text on failure, so a failed comparison shows
    // the reason.
    const auto run = [&](const char* path, const std::string& dest, bool recursive, bool contents) {
        Core::Ptr<Core::IErrorCode> error;
        const bool done = storage->_abi_ExportFiles(ZR::Storage::impl::ToStringList({path}).GetRaw(), dest.c_str(),
                                                    recursive, contents, error.GetAddressOf());
        return done ? std::string() : ErrorText(error);
    };
    // Recursive with contents flattens the tree: f/sub/y.txt lands as ry/y.txt, without its
    // subfolder.
    EXPECT_EQ(run("f", out / "ry", true, true), "");
    EXPECT_TRUE(fs::exists(out.Path() / "ry/x.txt") && fs::exists(out.Path() / "ry/y.txt"));
    EXPECT_EQ(run("f", out / "ny", false, true), "");
    EXPECT_TRUE(fs::exists(out.Path() / "ny/x.txt") && !fs::exists(out.Path() / "ny/y.txt"));
    // Without contents the folder itself is copied, so the name f and the subfolder both appear
    // under the destination.
    EXPECT_EQ(run("f", out / "yn", true, false), "");
    EXPECT_TRUE(fs::exists(out.Path() / "yn/f/sub/y.txt"));
    EXPECT_EQ(run("f", out / "nn", false, false), "");
    EXPECT_TRUE(fs::exists(out.Path() / "nn/f/x.txt") && !fs::exists(out.Path() / "nn/f/sub/y.txt"));
    // Both x.txt files would become dup/x.txt. The clash is found before copying starts, so not
    // even the first of them is written.
    EXPECT_NE(run("g", out / "dup", true, true).find("would both be copied"), std::string::npos);
    EXPECT_FALSE(fs::exists(out.Path() / "dup/x.txt"));
    EXPECT_NE(run("missing", out / "m", false, false).find("copy_file"), std::string::npos);
}

} // namespace

namespace {

TEST(LocalStorageTest, ImportWriteAndOptions) {
    const ZrTesting::TempFolder root;
    const ZrTesting::TempFolder outside;
    WriteText(outside.Path() / "in.txt", "in");
    const Core::Ptr<ZR::Interfaces::IStorage> storage = OpenLocal(root.Path());
    Core::Ptr<Core::IErrorCode> error;
    const std::string missing = outside / "missing.txt";
    // One source exists and one is missing. The whole import is refused and the target folder t is
    // not created.
    EXPECT_FALSE(storage->_abi_ImportFiles(ZR::Storage::impl::ToStringList({outside / "in.txt", missing}).GetRaw(), "t",
                                           false, false, error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Missing directory/file: " + missing);
    EXPECT_FALSE(fs::exists(root.Path() / "t"));
    // An error already there is kept.
    Core::IErrorCode* kept = error.GetRaw();
    // Here kept is a plain alias of the error held above, passed in as an occupied slot. The call
    // fails but must leave the pointer as it was; with an empty slot the same call reports its own
    // text.
    EXPECT_FALSE(storage->_abi_Reserved(nullptr, nullptr, &kept));
    EXPECT_EQ(kept, error.GetRaw());
    Core::Ptr<Core::IErrorCode> fresh;
    EXPECT_FALSE(storage->_abi_Reserved(nullptr, nullptr, fresh.GetAddressOf()));
    EXPECT_EQ(ErrorText(fresh), "Function not implemented");

    Core::Ptr<Data::Interfaces::IArray> bytes;
    ASSERT_TRUE(Data_CreateArray(bytes.GetAddressOf()));
    bytes->Append("xyz", 3);
    error = nullptr;
    // The time is in milliseconds since 1970: 86400000 is one day, read back below as 86400
    // seconds.
    ASSERT_TRUE(storage->_abi_WriteFileFromArray("", "w.txt", bytes.GetRaw(), 86400000, error.GetAddressOf()))
        << ErrorText(error);
    const auto written = fs::last_write_time(root.Path() / "w.txt");
    // The epoch of the file clock depends on the implementation, so the time is converted to the
    // system clock before counting from 1970.
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
            .count(),
        86400);
    // A write does not create a missing folder; it fails and leaves the disk unchanged.
    EXPECT_FALSE(storage->_abi_WriteFileFromArray("nofolder", "w.txt", bytes.GetRaw(), 0, nullptr));
    EXPECT_FALSE(fs::exists(root.Path() / "nofolder"));

    Core::Ptr<Data::Interfaces::IProperties> own;
    ASSERT_TRUE(storage->_abi_GetOptions(own.GetAddressOf(), nullptr));
    // Registering on the returned object must affect the storage itself, because SetOptions below
    // takes over only names that are already registered there.
    Data::Properties(own).RegisterProperty("Flag", "", Data::Structures::ValueType::Bool, "bool", "bool", true);
    Data::Properties given;
    given.RegisterProperty("Flag", "", Data::Structures::ValueType::Bool, "bool", "bool", true);
    given.SetValue("Flag", Data::Variant(true));
    given.RegisterProperty("Unknown", "", Data::Structures::ValueType::Bool, "bool", "bool", true);
    ASSERT_TRUE(storage->_abi_SetOptions(given.GetInterface().GetRaw(), nullptr));
    // Changed after SetOptions on purpose: the stored value must stay true, which shows that the
    // value was taken over and not the given object.
    given.SetValue("Flag", Data::Variant(false));
    const Data::Variant flag = Data::Properties(own).GetValue("Flag");
    // The boolean is read from the variant's raw storage as a 32-bit integer, so true appears as
    // 1.
    std::int32_t stored = 0;
    std::memcpy(&stored, flag.Value, sizeof stored);
    EXPECT_EQ(stored, 1);
    // "Unknown" was given but never registered on the storage's options, so it must not appear
    // there.
    EXPECT_EQ(Data::Properties(own).GetNames().size(), 1u);
}

} // namespace
