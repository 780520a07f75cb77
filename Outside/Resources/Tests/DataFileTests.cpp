// Resource files loaded as data, and version blocks.

#include <Outside/Gdi/Gdi.h>
#include <Outside/Resources/Resources.h>
#include <Outside/Resources/WinVer.h>

#include <gtest/gtest.h>

#include <ZrTesting/TempFolder.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::u16string DataFile = [] {
    const std::string path = ZR_TEST_DATA_FILE;
    return std::u16string(path.begin(), path.end());
}();

std::u16string StringOf(HMODULE module, UINT id) {
    char16_t text[128] = {};
    const int length = LoadStringW(module, id, text, 128);
    return std::u16string(text, static_cast<std::size_t>(length));
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(DataFiles, AreModulesOfResourcesUntilFreed) {
    const HMODULE module = LoadLibraryExW(DataFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(StringOf(module, 7), u"From the data file");
    // The program's own strings are not the file's.
    EXPECT_NE(StringOf(nullptr, 7), u"From the data file");
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(101));
    EXPECT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
    // A second load is the same module, counted: one free keeps it.
    const HMODULE again = LoadLibraryExW(DataFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(again, module);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_EQ(StringOf(module, 7), u"From the data file");
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(101), RT_BITMAP), nullptr);
    EXPECT_FALSE(FreeLibrary(module));
}

TEST(DataFiles, RefuseWhatIsNoResourceFile) {
    ZrTesting::TempFolder folder;
    const std::string garbage = (folder.Path() / "garbage.dll").string();
    std::ofstream(garbage, std::ios::binary) << "ZRRS\x01\0\0\0\xff\xff\xff\x0f and more";
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    struct Case {
        std::u16string path;
        DWORD flags;
        int error;
    };
    const std::vector<Case> cases = {
        {Wide(garbage), LOAD_LIBRARY_AS_DATAFILE, ENOEXEC},
        // A program is no resource file: its code is never loaded this way.
        {Wide(program), LOAD_LIBRARY_AS_DATAFILE, ENOEXEC},
        {Wide(folder.Path().string()), LOAD_LIBRARY_AS_DATAFILE, EACCES},
        {Wide((folder.Path() / "missing.dll").string()), LOAD_LIBRARY_AS_DATAFILE, ENOENT},
        // Only data loads are offered.
        {DataFile, 0, EINVAL},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(LoadLibraryExW(c.path.c_str(), nullptr, c.flags), nullptr);
        EXPECT_EQ(errno, c.error);
    }
}

TEST(VersionInfo, GivesTheFixedInformationAndTexts) {
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(DataFile.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(DataFile.c_str(), 0, size, block.data()));
    EXPECT_FALSE(GetFileVersionInfoW(DataFile.c_str(), 0, size - 1, block.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 9u);
    EXPECT_EQ(fixed->dwFileVersionLS, (3u << 16) | 4u);
    EXPECT_EQ(fixed->dwProductVersionMS, (5u << 16) | 6u);
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"2.9.3.4");
    EXPECT_EQ(length, 8u);
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const std::uint16_t*>(value)[0], 0x409);
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Comments", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\NoSuchBlock", &value, &length));
}

TEST(VersionInfo, IsMissingForModulesWithout) {
    // The test program carries resources but no version block; an unknown file has none.
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(u"libNoSuchModule.so", &handle), 0u);
    EXPECT_EQ(errno, ENOENT);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(GetFileVersionInfoSizeW(Wide(program).c_str(), &handle), 0u);
}

} // namespace
