// The loaded-files model: density, classes, formats, and working copies that are
// the model's own and nothing else.
#include "LasTestSupport.h"

#include <Las/CLoadedFiles.h>
#include <Las/LASException.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace DalvoTesting;

TEST(LoadedFiles, DensityOfTheBox) {
    CLoadedFiles files(3);
    files.BoundingBox() = CBoundingBox(0, 0, 0, 100, 50, 10);
    files.SetTotalPoints(1000000);
    EXPECT_EQ(files.GetDensity(), 200.0f);
    files.ResetViewTarget();
    EXPECT_EQ(files.GetViewTarget()[0], 50.0f);
    EXPECT_EQ(files.GetViewTarget()[1], 25.0f);
    files.BoundingBox() = CBoundingBox(5, 0, 0, 5, 50, 10);
    EXPECT_TRUE(std::isinf(files.GetDensity()));
}

TEST(LoadedFiles, ClassMaskAndDefaults) {
    CLoadedFiles files(2);
    EXPECT_EQ(files.GetClassMask(), 0xFFFFFFFFu);
    EXPECT_EQ(files.GetSamplingStep(), 1u);
    EXPECT_TRUE(files.IsFileVisible(1));
    files.ToggleClass(2);
    EXPECT_FALSE(files.IsClassVisible(2));
    EXPECT_FALSE(files.IsClassVisible(34));
    EXPECT_TRUE(files.IsClassVisible(3));
    files.ToggleClass(34);
    EXPECT_EQ(files.GetClassMask(), 0xFFFFFFFFu);
}

TEST(LoadedFiles, ColourAndWaveformByFormat) {
    ZrTesting::TempFolder folder;
    auto make = [&](int format) {
        std::string path = folder / ("f" + std::to_string(format) + ".las");
        MakeLasCli(path, {"--version", "1.3", "--format", std::to_string(format), "--points", "2"});
        return path;
    };
    std::string f2 = make(2), f4 = make(4), f5 = make(5);
    CLoadedFiles colour(2);
    colour.GetFile(0).LoadHeader(f2);
    colour.GetFile(1).LoadHeader(f5);
    EXPECT_TRUE(colour.AllHaveColor());
    EXPECT_FALSE(colour.AllHaveWaveform());
    CLoadedFiles wave(2);
    wave.GetFile(0).LoadHeader(f4);
    wave.GetFile(1).LoadHeader(f5);
    EXPECT_FALSE(wave.AllHaveColor());
    EXPECT_TRUE(wave.AllHaveWaveform());
    CLoadedFiles none(0);
    EXPECT_TRUE(none.AllHaveColor());
}

// Two files called a.las get two copies; the files point at them; the model's end
// deletes the copies and leaves the originals.
TEST(LoadedFiles, WorkingCopiesAreDistinctAndOnlyTheyAreDeleted) {
    ZrTesting::TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "one");
    std::filesystem::create_directories(folder.Path() / "two");
    std::filesystem::create_directories(folder.Path() / "work");
    std::string first = folder / "one/a.las", second = folder / "two/a.las";
    MakeLasCli(first, {"--version", "1.2", "--format", "1", "--points", "3", "--seed", "1"});
    MakeLasCli(second, {"--version", "1.2", "--format", "1", "--points", "4", "--seed", "2"});
    std::string work = folder / "work";
    {
        CLoadedFiles files(2);
        files.GetFile(0).LoadHeader(first);
        files.GetFile(1).LoadHeader(second);
        files.CopyToFolder(work);
        ASSERT_EQ(files.GetWorkingCopies().size(), 2u);
        EXPECT_EQ(files.GetFile(0).GetFilePath(), folder / "work/a.las");
        EXPECT_EQ(files.GetFile(1).GetFilePath(), folder / "work/a_1.las");
        EXPECT_EQ(FileBytes(files.GetFile(0).GetFilePath()), FileBytes(first));
        EXPECT_EQ(FileBytes(files.GetFile(1).GetFilePath()), FileBytes(second));
        EXPECT_NE(files.GetFile(1).GetPoint(3), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "work/a.las"));
    EXPECT_FALSE(std::filesystem::exists(folder / "work/a_1.las"));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
}

// A copy into the folder a file already lives in never replaces it, and a failed
// copy leaves its original named and on disk.
TEST(LoadedFiles, CopiesNeverReplaceOrDeleteOriginals) {
    ZrTesting::TempFolder folder;
    std::string original = folder / "a.las";
    MakeLasCli(original, {"--version", "1.2", "--format", "0", "--points", "3"});
    std::vector<std::uint8_t> bytes = FileBytes(original);
    std::string missing = folder / "gone.las";
    {
        CLoadedFiles files(2);
        files.GetFile(0).LoadHeader(original);
        files.GetFile(1).LoadHeader(original);
        files.GetFile(1).SetFileName(missing);
        DALVO_EXPECT_THROW_MESSAGE(files.CopyToFolder(folder.Path().string()),
                                   "CLASReader::CopyFile - File could not be open.");
        EXPECT_EQ(files.GetFile(0).GetFilePath(), folder / "a_1.las");
        EXPECT_EQ(files.GetFile(1).GetFilePath(), missing);
    }
    EXPECT_EQ(FileBytes(original), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder / "a_1.las"));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.las"));
}
