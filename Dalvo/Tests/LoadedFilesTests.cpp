// The loaded-files model: density, classes, formats, and working copies that are
// the model's own and nothing else.
#include "LasTestSupport.h"
#include "LcmpEncoder.h"

#include <Las/CLoadedFiles.h>
#include <Las/LASException.h>
#include <Las/LCMPFile.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

using namespace DalvoTesting;

TEST(LoadedFiles, DensityOfTheBox) {
    CLoadedFiles files(3);
    // Density is points over the ground area of the box: 1,000,000 / (100 x 50) = 200. The height
    // of 10 takes no part in it. The view target reset below is the centre of the same box, 50 and
    // 25.
    files.BoundingBox() = CBoundingBox(0, 0, 0, 100, 50, 10);
    files.SetTotalPoints(1000000);
    EXPECT_EQ(files.GetDensity(), 200.0f);
    files.ResetViewTarget();
    EXPECT_EQ(files.GetViewTarget()[0], 50.0f);
    EXPECT_EQ(files.GetViewTarget()[1], 25.0f);
    // With minX equal to maxX the area is 0 and the model hands back infinity. A caller that shows
    // the figure has to deal with that case itself.
    files.BoundingBox() = CBoundingBox(5, 0, 0, 5, 50, 10);
    EXPECT_TRUE(std::isinf(files.GetDensity()));
}

TEST(LoadedFiles, ClassMaskAndDefaults) {
    // The mask has one bit for each of 32 classes, so a class number counts modulo 32: 34 and 2
    // share bit 2. Toggling class 2 hides 34 as well, and toggling 34 afterwards sets the shared
    // bit again and restores the full mask.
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
    // Version 1.3 is asked for because point formats 4 and 5 first appear in it. The header alone
    // answers the questions of this test, so two points are enough.
    auto make = [&](int format) {
        std::string path = folder / ("f" + std::to_string(format) + ".las");
        MakeLasCli(path, {"--version", "1.3", "--format", std::to_string(format), "--points", "2"});
        return path;
    };
    // Format 2 carries colour, format 4 a waveform and format 5 both. Each pair below therefore
    // agrees on one property and differs in the other, which shows that a single file without it
    // turns the answer to false.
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
    // No file lacks colour in an empty model, so the answer is true. Code that acts on it has to
    // ask for the file count separately.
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
    // Different seeds and point counts give the two files different bytes, so copies made in the
    // wrong order would fail the comparisons below.
    MakeLasCli(first, {"--version", "1.2", "--format", "1", "--points", "3", "--seed", "1"});
    MakeLasCli(second, {"--version", "1.2", "--format", "1", "--points", "4", "--seed", "2"});
    std::string work = folder / "work";
    {
        // The inner block ends the model's life before the checks on the disk, because its
        // destructor is what deletes the copies.
        CLoadedFiles files(2);
        files.GetFile(0).LoadHeader(first);
        files.GetFile(1).LoadHeader(second);
        files.CopyToFolder(work);
        ASSERT_EQ(files.GetWorkingCopies().size(), 2u);
        EXPECT_EQ(files.GetFile(0).GetFilePath(), folder / "work/a.las");
        // The name a.las is taken by the first copy, so the second gets _1 before its extension.
        EXPECT_EQ(files.GetFile(1).GetFilePath(), folder / "work/a_1.las");
        EXPECT_EQ(FileBytes(files.GetFile(0).GetFilePath()), FileBytes(first));
        EXPECT_EQ(FileBytes(files.GetFile(1).GetFilePath()), FileBytes(second));
        // Index 3 is the last of the second file's four points and lies past the end of the first
        // file's three. It can be read only if file 1 is bound to its own copy.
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
        // Both entries load a good header first. Renaming the second one afterwards gives a file
        // that is known to the model but cannot be opened, so the copying fails at the second file
        // with the first already copied.
        files.GetFile(1).LoadHeader(original);
        files.GetFile(1).SetFileName(missing);
        DALVO_EXPECT_THROW_MESSAGE(files.CopyToFolder(folder.Path().string()),
                                   "CLASReader::CopyFile - File could not be open.");
        // The first file's copy was finished before the failure: its name gives way to the a.las
        // in the same folder, and the model already points at it. It stays on the model's list, so
        // it is deleted at the end of the block.
        EXPECT_EQ(files.GetFile(0).GetFilePath(), folder / "a_1.las");
        EXPECT_EQ(files.GetFile(1).GetFilePath(), missing);
    }
    EXPECT_EQ(FileBytes(original), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder / "a_1.las"));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.las"));
}

namespace {

// Records of one format whose bytes count up from seed.
std::vector<Lcmp::Bytes> CountingRecords(int format, std::size_t n, std::uint8_t seed) {
    // The cast to a byte wraps at 256. With seed 1, byte 3 of record 2 is 1 + 2 * 7 + 3 = 18.
    // Neighbouring records differ, so a lost or swapped record shows up in a byte comparison.
    std::vector<Lcmp::Bytes> records(n, Lcmp::Bytes(static_cast<std::size_t>(LASPointLayout::StandardLength(format))));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < records[i].size(); ++k)
            records[i][k] = static_cast<std::uint8_t>(seed + i * 7 + k);
    return records;
}

} // namespace

// Listing never throws: every unreadable archive gives no members, and the reason
// lands in the log.
TEST(LoadedFilesArchive, ListingMembersOrNothing) {
    ZrTesting::TempFolder folder;
    const Lcmp::Bytes good = Lcmp::EncodeArchive({{"b.las", Lcmp::MakeLas(1, CountingRecords(1, 3, 1))},
                                                  {"a.las", Lcmp::MakeLas(0, CountingRecords(0, 2, 2)), true}});
    Lcmp::Bytes noEntries = {0x1D, 0x2C, 0x3B, 0x4A, 0, 0, 0, 0};
    Lcmp::Bytes bigEndian = good;
    // Reversing the first four bytes alone is enough to have the archive refused by its format
    // check.
    std::swap(bigEndian[0], bigEndian[3]);
    std::swap(bigEndian[1], bigEndian[2]);
    Lcmp::Bytes hugeCount = good;
    // Only the last byte but one changes. The start of the archive still passes the format check,
    // so the failure comes later, at the file headers.
    hugeCount[hugeCount.size() - 2] = 0x7F;
    struct Case {
        const char* name;
        std::optional<Lcmp::Bytes> bytes;
        std::vector<std::string> members;
        const char* logged;
    };
    // An absent optional writes no file at all, while an empty one writes a file of no bytes. The
    // first logs an error, the second nothing.
    const Case cases[] = {
        {"good", good, {"b.las", "a.las"}, nullptr},
        {"missing", std::nullopt, {}, "Error opening file!"},
        {"empty", Lcmp::Bytes{}, {}, nullptr},
        {"no entries", noEntries, {}, nullptr},
        {"big endian magic", bigEndian, {}, "Wrong file format!"},
        {"huge count", hugeCount, {}, "Cannot read LCMPFile file headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log lies in the working directory and outlives a model. Without the removal, a case
        // that expects an empty log would find the text of the one before.
        std::filesystem::remove("LOGFile.log");
        const std::string path = folder / (std::string(c.name) + ".lcmp");
        if (c.bytes)
            WriteBytes(path, *c.bytes);
        CLoadedFiles files(path);
        EXPECT_EQ(files.GetFileCount(), 1u);
        EXPECT_EQ(files.GetArchivePath(), path);
        // A leftover entry shows that listing replaces what the vector held, also when it ends
        // with no members.
        std::vector<std::string> names{"stale"};
        EXPECT_EQ(files.ListArchiveMembers(names), static_cast<std::int32_t>(c.members.size()));
        EXPECT_EQ(names, c.members);
        EXPECT_EQ(LogText(), c.logged ? std::string(c.logged) + " \n" : std::string());
    }
    std::vector<std::string> names;
    // A model made from a file count has no archive behind it and answers 0.
    EXPECT_EQ(CLoadedFiles(2).ListArchiveMembers(names), 0);
}

// The member unpacks bit for bit into the folder, file 0 and the model take its
// header, and the model's end deletes the unpacked file but not the archive.
TEST(LoadedFilesArchive, OpeningAMemberAndItsEnd) {
    ZrTesting::TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "work");
    const Lcmp::Bytes first = Lcmp::MakeLas(2, CountingRecords(2, 5, 3));
    const Lcmp::Bytes second = Lcmp::MakeLas(0, CountingRecords(0, 4, 9));
    const std::string archive = folder / "set.lcmp";
    // The wanted member stands second, so an index that was ignored or off by one would unpack the
    // other one, with 4 points and no colour.
    WriteBytes(archive, Lcmp::EncodeArchive({{"one.las", second}, {"two.las", first}}));
    const std::string reference = folder / "reference.las";
    WriteBytes(reference, first);
    // The expected box comes from the same header reader run on a plain file of the same bytes, so
    // the comparison tests only that the model took the box over.
    CLasFile expected;
    expected.LoadHeader(reference);
    const std::string unpacked = folder / "work/two.las";
    {
        CLoadedFiles files(archive);
        // Before a member is chosen file 0 has no header, and colour is denied. After opening, the
        // format 2 member makes the same question true.
        EXPECT_FALSE(files.AllHaveColor());
        LCMPFile reader;
        files.OpenArchiveMember(1, folder / "work", reader);
        // The chosen member is kept as 34000 plus its index, so 0 is free to mean that none is
        // chosen.
        EXPECT_EQ(files.GetChosenMember(), 34001);
        EXPECT_EQ(files.GetWorkingCopies(), std::vector<std::string>{unpacked});
        EXPECT_EQ(FileBytes(unpacked), first);
        EXPECT_EQ(files.GetFile(0).GetFilePath(), unpacked);
        EXPECT_EQ(files.GetTotalPoints(), 5u);
        EXPECT_EQ(files.BoundingBox().minX, expected.GetBoundingBox().minX);
        EXPECT_EQ(files.BoundingBox().maxZ, expected.GetBoundingBox().maxZ);
        EXPECT_EQ(files.BoundingBox().centerY, expected.GetBoundingBox().centerY);
        EXPECT_TRUE(files.AllHaveColor());
    }
    EXPECT_FALSE(std::filesystem::exists(unpacked));
    EXPECT_TRUE(std::filesystem::exists(archive));
}

// Failures and cancellation return the chosen member to 0, leave no working copy
// and never touch a file that was in the folder before.
TEST(LoadedFilesArchive, FailedOpeningsLeaveNothing) {
    ZrTesting::TempFolder folder;
    const std::string archive = folder / "set.lcmp";
    WriteBytes(archive, Lcmp::EncodeArchive({{"one.las", Lcmp::MakeLas(1, CountingRecords(1, 4, 5))},
                                             {"../up.las", Lcmp::MakeLas(0, CountingRecords(0, 1, 5))}}));
    const std::string existing = folder / "one.las";
    // This file bears the name of the first member and lies in the folder that is unpacked into.
    // Its three bytes must come through each failure unchanged.
    WriteBytes(existing, {1, 2, 3});
    // The flag is set before the extraction begins, so cancelling does not depend on timing.
    const std::atomic<bool> cancelled{true};
    struct Case {
        const char* name;
        std::string archive;
        std::int32_t index;
        const std::atomic<bool>* cancel;
        const char* message;
    };
    const Case cases[] = {
        {"cancelled", archive, 0, &cancelled, "Decompression aborted"},
        {"past the last member", archive, 2, nullptr, "LAS file not found in archive!"},
        {"negative index", archive, -1, nullptr, "LAS file not found in archive!"},
        {"name with a folder", archive, 1, nullptr, "LCMPFile::Extract - member name is not a plain file name"},
        {"missing archive", folder / "none.lcmp", 0, nullptr, "Error opening archive!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLoadedFiles files(c.archive);
        LCMPFile reader;
        DALVO_EXPECT_THROW_MESSAGE(files.OpenArchiveMember(c.index, folder.Path().string(), reader, c.cancel),
                                   c.message);
        EXPECT_EQ(files.GetChosenMember(), 0);
        EXPECT_TRUE(files.GetWorkingCopies().empty());
        // A header would mean that file 0 had been bound to an output that was then dropped.
        EXPECT_EQ(files.GetFile(0).GetHeader(), nullptr);
        EXPECT_EQ(FileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));
    }
    // The member named ../up.las would land one folder above the target if its name were joined to
    // the path as it is.
    EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "up.las"));
    // After a cancellation the same model and reader unpack the member.
    CLoadedFiles files(archive);
    LCMPFile reader;
    const std::atomic<bool> running{false};
    files.OpenArchiveMember(0, folder.Path().string(), reader, &running);
    EXPECT_EQ(files.GetTotalPoints(), 4u);
}
