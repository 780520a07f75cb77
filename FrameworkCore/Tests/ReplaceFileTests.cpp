#include <Core/ReplaceFile.h>

#include <ZrTesting/FileSizeLimit.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOne) {
    ZrTesting::TempFolder folder;
    const fs::path target = folder.Path() / "layer.gpkg";
    fs::path seen;
    ASSERT_TRUE(Core::ReplaceFile(target, [&](const fs::path& temporary) {
        seen = temporary;
        // A new empty file beside the target, hidden, with the target's extension.
        EXPECT_EQ(temporary.parent_path(), folder.Path());
        EXPECT_EQ(temporary.filename().string().front(), '.');
        EXPECT_EQ(temporary.extension(), ".gpkg");
        EXPECT_TRUE(fs::is_regular_file(temporary));
        EXPECT_EQ(fs::file_size(temporary), 0u);
        WriteText(temporary, "first");
        return true;
    }));
    EXPECT_EQ(ReadText(target), "first");
    EXPECT_FALSE(fs::exists(seen));

    ::chmod(target.c_str(), 0640);
    Core::ReplaceFile(target, std::string_view("second"));
    EXPECT_EQ(ReadText(target), "second");
    // The replacement keeps the old file's mode.
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"layer.gpkg"});

    // A given mode always wins.
    Core::ReplaceFile(target, std::string_view("third"), 0600);
    EXPECT_EQ(ModeOf(target), 0600u);
    const fs::path fresh = folder.Path() / "secret";
    Core::ReplaceFile(fresh, std::string_view("key"), 0600);
    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_EQ(ReadText(fresh), "key");
}

// A writer that fails part way, by exception or by giving up, leaves the old file whole and
// no temporary file (nor the journals a database writer leaves beside it) behind.
TEST(ReplaceFile, FailureMidWriteLeavesTheOldFile) {
    ZrTesting::TempFolder folder;
    const fs::path target = folder.Path() / "notes.txt";
    WriteText(target, "old contents");
    const auto halfWritten = [](const fs::path& temporary) {
        WriteText(temporary, "new con");
        WriteText(temporary.string() + "-journal", "journal");
    };
    EXPECT_THROW(Core::ReplaceFile(target,
                                   [&](const fs::path& temporary) -> bool {
                                       halfWritten(temporary);
                                       throw std::runtime_error("disk full");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"notes.txt"});

    EXPECT_FALSE(Core::ReplaceFile(target, [&](const fs::path& temporary) {
        halfWritten(temporary);
        return false;
    }));
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"notes.txt"});

    // The file-size limit makes the write of the bytes fail part way.
    {
        const ZrTesting::FileSizeLimit limit(1024);
        EXPECT_THROW(Core::ReplaceFile(target, std::string(4096, 'x')), std::system_error);
    }
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"notes.txt"});

    // A file written but never committed goes with its object.
    {
        Core::FileBeside pending(target);
        pending.Write("new contents");
        EXPECT_EQ(ReadText(pending.Path()), "new contents");
    }
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"notes.txt"});

    // A writer that takes the file away fails the replacement.
    EXPECT_THROW(Core::ReplaceFile(target,
                                   [](const fs::path& temporary) {
                                       fs::remove(temporary);
                                       return true;
                                   }),
                 std::system_error);
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"notes.txt"});
}

// A caller that must know the file before it exists (to remove it on a signal) hears its
// name first.
TEST(ReplaceFile, TheNameIsHeardBeforeTheFileIsMade) {
    ZrTesting::TempFolder folder;
    const fs::path target = folder / "notes.txt";
    std::vector<std::pair<fs::path, bool>> heard;
    Core::FileBeside file(target, std::nullopt,
                          [&](const fs::path& name) { heard.emplace_back(name, fs::exists(name)); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, file.Path());
    EXPECT_FALSE(heard[0].second) << "not made yet";
    EXPECT_TRUE(fs::exists(file.Path()));
}

// Suffixes of every length are lowercase hexadecimal; past 16 digits (one draw's worth) a new
// draw begins, so a long suffix does not end in zeros.
TEST(ReplaceFile, RandomSuffixesAreHexDigitsOfTheAskedLength) {
    for (const std::size_t digits : {0u, 1u, 12u, 16u, 17u, 40u}) {
        const std::string suffix = Core::RandomSuffix(digits);
        EXPECT_EQ(suffix.size(), digits);
        EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
    }
    EXPECT_EQ(Core::RandomSuffix().size(), 16u);
    std::vector<std::string> drawn;
    for (int i = 0; i < 50; ++i)
        drawn.push_back(Core::RandomSuffix(32));
    EXPECT_TRUE(std::ranges::none_of(drawn, [](const std::string& s) { return s.ends_with(std::string(16, '0')); }));
    std::ranges::sort(drawn);
    EXPECT_EQ(std::ranges::adjacent_find(drawn), drawn.end()) << "no two draws alike";
}

TEST(ReplaceFile, StepsThatFailNameTheTarget) {
    ZrTesting::TempFolder folder;
    // No folder to write beside.
    const fs::path missing = folder.Path() / "none" / "file.txt";
    try {
        Core::ReplaceFile(missing, std::string_view("x"));
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_NE(std::string(error.what()).find("Cannot create a file beside " + missing.string()), std::string::npos)
            << error.what();
    }
    // A folder in the target's place cannot be renamed over.
    const fs::path occupied = folder.Path() / "occupied";
    fs::create_directories(occupied / "inside");
    try {
        Core::ReplaceFile(occupied, std::string_view("x"));
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot replace " + occupied.string()), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"occupied"});
}

} // namespace
