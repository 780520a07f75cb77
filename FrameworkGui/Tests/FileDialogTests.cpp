/*
 * Drives the open, save and folder dialogs and the path-to-shell-item conversion against a real
 * temporary folder. The fixture fills that folder, points a dialog at it and collects log records
 * through a hook while a test runs. A scripted test first sets up a DialogScript holding the steps
 * for the window, then calls the show method and checks the returned paths and filter index.
 * Expected paths are built on the canonical form of the folder.
 */
#include <UI/FolderPicker.h>

#include <Core/LogRecord.h>
#include <Outside/Gdi/Utf16.h>
#include <ZrTesting/TempFolder.h>

#include "DialogScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ShellTesting;

struct Logged {
    std::int32_t Level;
    std::string Function;
    std::string File;
    std::string Message;
};
// Keep has no argument that could carry a target, so the records go into a global. SetUp empties
// it, so no test sees records left by another.
std::vector<Logged> g_logged;
// Copies the texts into strings, so a record stays usable after the caller's buffers are gone.
// None of the three pointers may be null, because std::string is built from them.
void Keep(std::int32_t level, const char* function, const char* file, std::int32_t, const char* message) {
    g_logged.push_back({level, function, file, message});
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_folder.Path() / "one");
        fs::create_directories(m_folder.Path() / "two");
        // The stream is a temporary, so the file is written and closed at the end of the
        // statement, before a dialog lists the folder.
        std::ofstream(m_folder.Path() / "spans.csv") << "x";
        std::ofstream(m_folder.Path() / "poles.las") << "x";
        m_dialog.initialFolder = m_folder.Path().string();
        g_logged.clear();
        m_previous = Platform::Logger::SetLogHook(&Keep);
    }
    // The hook that SetUp found goes back, so later tests do not write into g_logged.
    void TearDown() override { Platform::Logger::SetLogHook(m_previous); }
    // Only the folder is made canonical and the name is appended as it is, so the name may belong
    // to a file that does not exist yet, as in the save test.
    std::string Real(const std::string& name) const { return (fs::canonical(m_folder.Path()) / name).string(); }

    ZrTesting::TempFolder m_folder;
    UI::FileDialog m_dialog;
    Platform::Logger::LogHook m_previous = nullptr;
};

TEST_F(FileDialogs, FiltersCountFromZero) {
    UI::FileDialog dialog;
    EXPECT_TRUE(dialog.filters.empty());
    EXPECT_TRUE(dialog.initialFolder.empty());
    EXPECT_EQ(dialog.AddFilter("Datoteke CSV", "*.csv"), 0);
    EXPECT_EQ(dialog.AddFilter("LAS", "*.las;*.laz"), 1);
    EXPECT_EQ(dialog.filters[1], (std::pair<std::string, std::string>{"LAS", "*.las;*.laz"}));
}

TEST_F(FileDialogs, SaveCompletesTheNameWithTheSelectedTypesFirstPattern) {
    struct Case {
        std::string Pattern;
        std::string Typed;
        std::string Expected;
    };
    // The first non-empty pattern gives the ending, which is added unless the typed name already
    // has it in the same case: ";;*.txt;*.csv" turns b into b.txt, and a.CSV becomes a.CSV.csv.
    // With "*.*" only a missing dot is added, and "*" adds nothing.
    for (const Case& c : {Case{"*.csv;*.txt", "a", "a.csv"}, Case{"*.csv", "a.CSV", "a.CSV.csv"},
                          Case{"*.csv", "report.csv", "report.csv"}, Case{";;*.txt;*.csv", "b", "b.txt"},
                          Case{"*.*", "c", "c."}, Case{"*.*", "d.", "d."}, Case{"*", "e", "e"}}) {
        UI::FileDialog dialog;
        dialog.initialFolder = m_folder.Path().string();
        // The pattern under test stands at index 1, so an ending taken from the first type instead
        // would show up as .las.
        dialog.AddFilter("Other", "*.las");
        dialog.AddFilter("Chosen", c.Pattern);
        std::u16string title;
        DialogScript script([&](HWND window) {
            title = TextOf(window);
            Choose(window, ZRSHELL_ID_TYPES, 1);
            Type(window, Outside::ToUtf16(c.Typed));
            Press(window, IDOK);
        });
        const auto result = dialog.ShowSave("", "Izvoz");
        ASSERT_TRUE(result.has_value()) << c.Pattern;
        EXPECT_EQ(result->path, Real(c.Expected)) << c.Pattern << " " << c.Typed;
        EXPECT_EQ(result->filterIndex, 1);
        EXPECT_EQ(title, u"Izvoz");
    }
}

TEST_F(FileDialogs, OpenGivesThePathAndTheZeroBasedType) {
    std::u16string nameShown;
    DialogScript script([&](HWND window) {
        nameShown = Text(window, ZRSHELL_ID_NAME);
        Press(window, IDOK);
    });
    auto result = m_dialog.ShowOpen("spans.csv", "Uvoz");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(nameShown, u"spans.csv");
    EXPECT_EQ(result->path, Real("spans.csv"));
    EXPECT_EQ(result->filterIndex, 0) << "no filters";

    m_dialog.AddFilter("CSV", "*.csv");
    m_dialog.AddFilter("LAS", "*.las");
    DialogScript second([&](HWND window) {
        Choose(window, ZRSHELL_ID_TYPES, 1);
        Choose(window, ZRSHELL_ID_FILES, 2); // after the two folders
        Press(window, IDOK);
    });
    result = m_dialog.ShowOpen("", "Uvoz");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, Real("poles.las"));
    EXPECT_EQ(result->filterIndex, 1);

    // One script cancels the three dialogs below. Each reports this as an empty optional, not as
    // an empty path.
    DialogScript cancel([](HWND window) { Press(window, IDCANCEL); });
    EXPECT_FALSE(m_dialog.ShowOpen("", "Uvoz").has_value());
    EXPECT_FALSE(m_dialog.ShowSave("x", "Izvoz").has_value());
    EXPECT_FALSE(m_dialog.ShowOpenMultiple("Uvoz").has_value());
    EXPECT_TRUE(g_logged.empty()) << "a cancelled dialog logs nothing";
}

TEST_F(FileDialogs, OpenMultipleKeepsTheDialogsOrder) {
    m_dialog.AddFilter("All", "*.*");
    DialogScript script([](HWND window) {
        // Typed against alphabetical order, so a sorted result would fail the comparison.
        Type(window, u"\"spans.csv\" \"poles.las\"");
        Press(window, IDOK);
    });
    const auto result = m_dialog.ShowOpenMultiple("Uvoz");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->paths, (std::vector<std::string>{Real("spans.csv"), Real("poles.las")}));
    EXPECT_EQ(result->filterIndex, 0);
}

TEST_F(FileDialogs, TheFolderPickerGivesEveryChosenFolder) {
    UI::FolderPicker picker{m_folder.Path().string()};
    std::vector<std::u16string> listed;
    DialogScript script([&](HWND window) {
        listed = Items(window, ZRSHELL_ID_FILES);
        Type(window, u"\"two\" \"one\"");
        Press(window, IDOK);
    });
    auto chosen = picker.Show(true);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"one/", u"two/"})) << "folders only";
    EXPECT_EQ(*chosen, (std::vector<std::string>{Real("two"), Real("one")}));

    // With one folder allowed, the first OK leaves the window open and the script can type again.
    // The second Type has to replace the text, since only "one" comes back.
    DialogScript single([](HWND window) {
        Type(window, u"\"two\" \"one\"");
        Press(window, IDOK); // refused: one folder only
        Type(window, u"one");
        Press(window, IDOK);
    });
    chosen = picker.Show(false);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<std::string>{Real("one")}));

    DialogScript cancel([](HWND window) { SendMessageW(window, WM_CLOSE, 0, 0); });
    EXPECT_FALSE(picker.Show(true).has_value());
}

TEST_F(FileDialogs, ShellItemsOfNormalisedPathsOrAFatalError) {
    const std::string dotted = (m_folder.Path() / "one" / ".." / "two").string();
    const auto item = UI::PathToShellItem(Outside::ToUtf16(dotted));
    ASSERT_TRUE(item);
    LPWSTR name = nullptr;
    // The shell allocates the name and the caller frees it with CoTaskMemFree, which must wait
    // until ToUtf8 has made its copy.
    ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &name), S_OK);
    EXPECT_EQ(Outside::ToUtf8(name), Real("two"));
    CoTaskMemFree(name);
    EXPECT_TRUE(g_logged.empty());

    // The error text keeps the path as it was passed in, with its "..", and not the normalised
    // form.
    const std::string missing = (m_folder.Path() / "nowhere" / ".." / "gone").string();
    try {
        UI::PathToShellItem(Outside::ToUtf16(missing));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to create shell item from path " + missing);
    }
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(g_logged.empty());
    EXPECT_EQ(g_logged.front().Level, Platform::Logger::LevelFatal);
    EXPECT_EQ(g_logged.front().Function, "UI::PathToShellItem");
    EXPECT_EQ(g_logged.front().File, "FrameworkGui/Source/FolderPicker");
    EXPECT_EQ(g_logged.front().Message, "Failed to create shell item from path " + missing);

    // An initial folder that cannot be one leaves the show operation.
    g_logged.clear();
    UI::FileDialog dialog;
    dialog.initialFolder = missing;
    // Runs() staying at 0 shows that the exception came before any window was handed to the
    // script.
    DialogScript never([](HWND window) { Press(window, IDCANCEL); });
    EXPECT_THROW(dialog.ShowOpen("", "Uvoz"), std::runtime_error);
    EXPECT_EQ(never.Runs(), 0);
    UI::FolderPicker picker{missing};
    EXPECT_THROW(picker.Show(false), std::runtime_error);
}

} // namespace
