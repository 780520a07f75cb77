/*
 * Checks ShellExecuteW by letting it start small shell scripts, which either record the folder and
 * arguments they get or end with a chosen exit code. Programs are run directly, while addresses
 * and documents go to the opener set with ZRShell_SetOpener. Results above 32 mean success, and
 * the SE_ERR codes below that name the failure. The tests that set an opener set it back to null
 * at their end, so that later ones do not inherit it.
 */
#include <Outside/Shell/ShellApi.h>

#include <gtest/gtest.h>

#include <ZrTesting/TempFolder.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A program that writes its folder and each argument on a line of its own into "<record>".
void WriteStub(const fs::path& path, const fs::path& record) {
    // The braces send pwd and the loop into one redirect, and "$@" in quotes keeps an argument
    // with spaces whole. printf writes backslashes as they are, which echo may not.
    std::ofstream(path) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << record.string()
                        << "'\n";
    ::chmod(path.c_str(), 0755);
}

std::string WaitFor(const fs::path& path) {
    // At most 500 waits of 10 ms, about five seconds; if the file never comes, the text is empty
    // and the caller's check fails.
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The redirect creates the record before the script has written to it, so its lines get a
    // moment to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::intptr_t Open(const std::u16string& file, const std::u16string& parameters, const std::u16string& folder) {
    return reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, u"open", file.c_str(),
                                                         parameters.empty() ? nullptr : parameters.c_str(),
                                                         folder.empty() ? nullptr : folder.c_str(), 1));
}

// Widens byte by byte, which is right for ASCII only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(ShellExecute, ProgramGetsItsParametersAsOneArgumentInTheFolder) {
    ZrTesting::TempFolder folder;
    const fs::path work = folder.Path() / "work folder";
    fs::create_directory(work);
    const fs::path program = folder.Path() / "stub program";
    const fs::path record = folder.Path() / "record";
    WriteStub(program, record);
    // A shell would split this text and run touch; it must arrive unchanged as one line of the
    // record.
    const std::string parameters = "\"C:\\las files\\a b.las\" 'x' $(touch pwned); echo";
    EXPECT_GT(Open(Wide(program.string()), Wide(parameters), Wide(work.string())), 32);
    EXPECT_EQ(WaitFor(record), work.string() + "\n" + parameters + "\n");
    EXPECT_FALSE(fs::exists(work / "pwned"));
}

TEST(ShellExecute, AddressesAndDocumentsGoToTheOpener) {
    ZrTesting::TempFolder folder;
    const fs::path opener = folder.Path() / "opener";
    const fs::path record = folder.Path() / "record";
    WriteStub(opener, record);
    ZRShell_SetOpener(opener.c_str());
    const std::string address = "https://tarsel.example/help?a=1&b=\"2\" ; rm -rf /";
    EXPECT_GT(Open(Wide(address), u"ignored", u""), 32);
    EXPECT_NE(WaitFor(record).find("\n" + address + "\n"), std::string::npos);
    // Otherwise WaitFor would return at once with the first call's record.
    fs::remove(record);
    const fs::path document = folder.Path() / "log file.log";
    std::ofstream(document) << "x";
    EXPECT_GT(Open(Wide(document.string()), u"", u""), 32);
    EXPECT_NE(WaitFor(record).find("\n" + document.string() + "\n"), std::string::npos);
    ZRShell_SetOpener(nullptr);
}

TEST(ShellExecute, FailuresGiveTheShellErrors) {
    ZrTesting::TempFolder folder;
    struct Case {
        std::string file, directory;
        std::intptr_t result;
    } cases[] = {
        {(folder.Path() / "missing.exe").string(), "", SE_ERR_FNF},
        {"", "", SE_ERR_FNF},
        {"/bin/true", (folder.Path() / "no folder").string(), SE_ERR_PNF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Open(Wide(c.file), u"", Wide(c.directory)), c.result) << c.file;
    ZRShell_SetOpener((folder.Path() / "no opener").c_str());
    EXPECT_EQ(Open(u"https://example.org/", u"", u""), SE_ERR_FNF);
    ZRShell_SetOpener(nullptr);
}

// An opener that finds no way to open the file ends with an error, which the caller gets; one
// that keeps running has handed the file to a viewer.
TEST(ShellExecute, AnOpenerThatFailsIsAFailureAndOneStillRunningASuccess) {
    ZrTesting::TempFolder folder;
    const fs::path document = folder.Path() / "arborist.log";
    std::ofstream(document) << "x";
    // Exit 2 is a missing file, the other failures, a kill among them, are no association, and
    // exit 0 gives 42.
    const struct {
        const char* script;
        std::intptr_t result;
    } cases[] = {
        {"echo 'xdg-open: no method available' >&2; exit 3", SE_ERR_NOASSOC},
        {"exit 4", SE_ERR_NOASSOC},
        {"exit 2", SE_ERR_FNF},
        {"kill -9 $$", SE_ERR_NOASSOC},
        {"exit 0", 42},
    };
    const fs::path opener = folder.Path() / "opener";
    for (const auto& c : cases) {
        std::ofstream(opener) << "#!/bin/sh\n" << c.script << "\n";
        ::chmod(opener.c_str(), 0755);
        ZRShell_SetOpener(opener.c_str());
        EXPECT_EQ(Open(Wide(document.string()), u"", u""), c.result) << c.script;
        EXPECT_EQ(Open(u"https://example.org/", u"", u""), c.result) << c.script;
    }
    // A viewer still open after the opener's time is a success.
    std::ofstream(opener) << "#!/bin/sh\nexec sleep 5\n";
    // exec puts sleep in the script's own process, so the opener itself is still running.
    ZRShell_SetOpener(opener.c_str());
    EXPECT_GT(Open(Wide(document.string()), u"", u""), 32);
    ZRShell_SetOpener(nullptr);
}

} // namespace
