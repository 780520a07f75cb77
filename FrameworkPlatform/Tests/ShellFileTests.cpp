/*
 * Checks the helpers that read and write whole files, name the file behind a descriptor, add a
 * message to an exception and describe the running program. The FileUtils functions and their
 * Platform counterparts are tried on the same temporary files, since they tell of a failed read
 * differently: one gives an empty string, the other an optional without a value. Where logging
 * matters, the captured messages are compared word for word.
 */
#include <Platform/FileUtils.h>
#include <Platform/Logger.h>
#include <Platform/ProgramInfo.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TempFolder.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

// Gives this test program the version that the program info test expects back, so the numbers here
// and there have to change together.
ZR_DEFINE_FILE_VERSION(3, 14, 159, 2653);

namespace {

namespace fs = std::filesystem;
using namespace Platform::Windows::IO;

// Reads with the standard library instead of the helpers under test, so that a fault in both
// reading and writing cannot cancel out. Binary mode keeps the bytes as stored.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ShellFiles, ReadTextFileDropsTheByteOrderMarkOnly) {
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::TempFolder folder;
    // One leading mark (EF BB BF) is removed and nothing else: of two marks the second stays, and
    // an incomplete one is kept as text. The last case is built with an explicit length of 3, as a
    // plain literal would end at its zero byte.
    struct Case {
        std::string stored;
        std::string read;
    } cases[] = {{"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
                 {"{\"a\":1}", "{\"a\":1}"},
                 {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
                 {"\xEF\xBBx", "\xEF\xBBx"},
                 {"", ""},
                 {std::string("a\0b", 3), std::string("a\0b", 3)}};
    for (const Case& c : cases) {
        const std::string path = folder / "text";
        ASSERT_TRUE(Platform::IO::WriteAllBytes(path, std::vector<std::uint8_t>(c.stored.begin(), c.stored.end())));
        EXPECT_EQ(FileUtils::ReadTextFile(path), c.read);
        // This overload returns an optional. For the empty file it must hold an empty string,
        // which is not the same as no value.
        EXPECT_EQ(Platform::ReadTextFile(path), c.read);
    }
}

TEST(ShellFiles, UnreadableFileIsLoggedAndEmpty) {
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::TempFolder folder;
    ZrTesting::LogCapture capture;
    const std::string missing = folder / "missing.json";
    EXPECT_EQ(FileUtils::ReadTextFile(missing), "");
    EXPECT_FALSE(Platform::ReadTextFile(missing).has_value());
    // The message appears twice below because each of the two reads logs its own failure.
    const std::string expected = "Failed to read from file: " + missing + " (Error 2: No such file or directory)";
    EXPECT_EQ(capture.Messages(Platform::Logger::LevelError, "Failed to read"),
              (std::vector<std::string>{expected, expected}));
}

TEST(ShellFiles, WritesReplaceAndFailWithoutThrowing) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "out.txt";
    // The first text is longer than the second, so a write that did not cut the file would leave a
    // visible tail after "short".
    ASSERT_TRUE(FileUtils::WriteTextFile(path, "a much longer first text"));
    ASSERT_TRUE(Platform::WriteTextFile(path, "short"));
    EXPECT_EQ(Contents(path), "short");
    EXPECT_TRUE(Platform::IO::WriteAllBytes(path, {0, 255, 7}));
    EXPECT_EQ(Contents(path), std::string("\0\xFF\x07", 3));
    // The parent folders do not exist and are not created; the next check fails because the path
    // names a folder.
    EXPECT_FALSE(Platform::IO::WriteAllBytes(folder / "no/such/folder", {1}));
    EXPECT_FALSE(FileUtils::WriteTextFile(folder.Path().string(), "x"));
}

TEST(ShellFiles, FileNameFromHandle) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "named file";
    ASSERT_TRUE(FileUtils::WriteTextFile(path, "x"));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The path is made canonical because the temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(FileUtils::GetFileNameFromHandle(fd), fs::canonical(path).string());
    ::close(fd);
    // The descriptor has just been closed, so its number no longer leads to a file.
    EXPECT_THROW(FileUtils::GetFileNameFromHandle(fd), std::runtime_error);
    EXPECT_THROW(FileUtils::GetFileNameFromHandle(-1), std::runtime_error);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe has a valid descriptor but no path in the file system, so this is refused as well.
    EXPECT_THROW(FileUtils::GetFileNameFromHandle(fds[0]), std::runtime_error);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ShellFiles, CallAndRethrowJoinsMessageAndCause) {
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::LogCapture capture;
    bool ran = false;
    Platform::call_and_rethrow([&] { ran = true; }, "never");
    EXPECT_TRUE(ran);
    try {
        Platform::call_and_rethrow([] { throw std::runtime_error("disk full"); }, "Nalaganje ni uspelo");
        // Reached only if the exception was swallowed.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Nalaganje ni uspelo\n\tdisk full");
    }
    EXPECT_EQ(capture.Messages(Platform::Logger::LevelFatal, "Nalaganje"),
              std::vector<std::string>{"Nalaganje ni uspelo\n\tdisk full"});
}

TEST(ShellProgramInfo, FolderNameAndVersion) {
    // The kernel's link to the running binary gives an expected value that does not depend on the
    // code under test.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(Platform::Application::GetExecutableFolder(), program.parent_path().string() + "/");
    EXPECT_EQ(Platform::Application::GetExecutableName(), program.stem().string());
    EXPECT_FALSE(Platform::Application::IsPackaged());
    const Platform::Application::Version version{3, 14, 159, 2653};
    EXPECT_EQ(Platform::Application::GetApplicationVersion(), version);
    // A null module stands for the program itself.
    EXPECT_EQ(Platform::Application::GetFileVersion(nullptr), version);
    // A library that states no version gives 0.0.0.0; its folder and name are its own.
    void* library = ::dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only if the library is already in the process; otherwise it is
    // loaded here.
    if (library == nullptr)
        library = ::dlopen("libz.so.1", RTLD_NOW);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(Platform::Application::GetFileVersion(library), Platform::Application::Version{});
    // Only the last extension is dropped: "libz.so.1" becomes "libz.so".
    EXPECT_EQ(Platform::Application::GetExecutableName(library), "libz.so");
    EXPECT_EQ(Platform::Application::GetExecutableFolder(library).back(), '/');
    ::dlclose(library);
}

} // namespace
