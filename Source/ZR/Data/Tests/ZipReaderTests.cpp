/*
 * Checks ZIP reading by three routes: the ZipArchive class, the reader from
 * ZRData_CreateZipStreamReader, and ZRData_ExtractZipToDirectory. Python's zipfile and the zip
 * command write archives into a temporary folder; the tests load them into strings and pass them
 * on through MakeStream. Damaged archives are made by patching header bytes in a copy of a good
 * one. Failures arrive as IErrorCode objects or exceptions, and most checks compare the exact
 * message text. Python, zip and unzip must be available where the tests run.
 */
#include "TestStream.h"

#include <ZR/Data/Exports.h>
#include <ZR/Data/Streams.h>

#include <Data/Interfaces/IString.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using DataTests::MakeStream;
using DataTests::ReadAll;
using DataTests::RunShell;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, so an output that was not written shows
    // up as a failed comparison.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the next step reads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a Python script given as text with the folder as its one argument.
void PythonInFolder(const ZrTesting::TempFolder& folder, const std::string& script) {
    // ASSERT_EQ needs a function returning void and leaves only this helper. The calling test
    // carries on after a failed script.
    ASSERT_EQ(ZrTesting::RunPython(script, {folder.Path().string()}).status, 0);
}

// The placeholder lets a test compare the text without checking for null first; a call that
// unexpectedly gave no error then fails readably.
std::string Message(const Core::Ptr<Core::IErrorCode>& error) { return error ? error->GetMessage() : "<no error>"; }

Core::Ptr<ZR::Interfaces::IZipStreamReader> OpenReader(const std::string& bytes,
                                                       Core::Ptr<Core::IErrorCode>* failure = nullptr) {
    Core::Ptr<ZR::Interfaces::IZipStreamReader> reader;
    Core::Ptr<Core::IErrorCode> error;
    const bool opened =
        ZRData_CreateZipStreamReader(MakeStream(bytes).GetRaw(), reader.GetAddressOf(), error.GetAddressOf());
    // A caller that passes failure expects an error and checks it itself, so the result of opening
    // goes unchecked here. Without it, a refused archive fails the test along with its message.
    if (failure != nullptr)
        *failure = error;
    else
        EXPECT_TRUE(opened) << Message(error);
    return reader;
}

std::vector<std::string> Names(ZR::Interfaces::IZipStreamReader& reader) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_TRUE(reader.GetEntryNames(list.GetAddressOf(), nullptr));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* text = dynamic_cast<Data::Interfaces::IString*>(list->GetAt(i));
        names.emplace_back(text->GetUtf8(), text->GetLength());
    }
    return names;
}

std::string Entry(ZR::Interfaces::IZipStreamReader& reader, const std::string& name, std::size_t readSize = 65536) {
    Core::Ptr<Platform::Interfaces::IStream> stream;
    Core::Ptr<Core::IErrorCode> error;
    // A refused open becomes the same exception type that ReadAll throws for a failed read, so
    // tests catch both alike.
    if (!reader.OpenEntry(name.c_str(), stream.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(Message(error));
    return ReadAll(*stream, readSize);
}

// Later tests rely on details of these archives. In py.zip, a.txt is stored and precedes the
// random blob, so its bytes can be found and altered in place; the blob barely compresses, so its
// deflated data is far longer than 1000 bytes. The 65535-byte comment is the longest its 16-bit
// length field allows, which puts the end record as far from the end of the file as it can be. The
// names link and leaf match the links planted in the extraction test.
const char* const MakeArchives = R"(
import sys, zipfile, random, os
folder = sys.argv[1]
random.seed(5)
blob = bytes(random.getrandbits(8) for _ in range(200000))
with zipfile.ZipFile(os.path.join(folder, 'py.zip'), 'w') as z:
    z.writestr(zipfile.ZipInfo('dir/', (2021, 5, 6, 7, 8, 10)), b'')
    z.writestr(zipfile.ZipInfo('a.txt', (2021, 5, 6, 7, 8, 10)), b'abc', compress_type=zipfile.ZIP_STORED)
    z.writestr('b.bin', blob, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('nested/c.txt', b'text ' * 5000, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('\u010d.txt', b'\xc4\x8d', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty', b'')
    z.writestr('a..b', b'dots')
    with z.open('big64', 'w', force_zip64=True) as f:
        f.write(b'z' * 100000)
    z.comment = b'c' * 65535
with zipfile.ZipFile(os.path.join(folder, 'unsafe.zip'), 'w') as z:
    for name in ['../up', '/abs', 'a\\b', 'C:x', 'a/./b', 'a//b', 'ok/../x']:
        z.writestr(name, b'bad')
with zipfile.ZipFile(os.path.join(folder, 'tree.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('top.txt', b'top')
    z.writestr('one/two/three.txt', b'deep' * 1000)
    z.writestr('link/inside.txt', b'through a link')
with zipfile.ZipFile(os.path.join(folder, 'leaf.zip'), 'w') as z:
    z.writestr('leaf', b'replaced')
)";

} // namespace

// The archive class lists every entry of the central directory in its order, folders too, and
// opens each by its position, so two entries of one name stay apart.
TEST(ZipReader, TheArchiveOpensEntriesByPosition) {
    ZrTesting::TempFolder folder;
    // The zipfile module only warns about a repeated name and writes both entries. They differ in
    // content, size and method, so opening the wrong one would be noticed.
    PythonInFolder(folder, R"(
import sys, zipfile, os, warnings
warnings.simplefilter('ignore')
with zipfile.ZipFile(os.path.join(sys.argv[1], 'twice.zip'), 'w') as z:
    z.writestr('dir/', b'')
    z.writestr('same', b'first', compress_type=zipfile.ZIP_STORED)
    z.writestr('same', b'second ' * 100, compress_type=zipfile.ZIP_DEFLATED)
)");
    const ZR::Data::Compression::Zip::ZipArchive archive(MakeStream(ReadFile(folder / "twice.zip")));
    ASSERT_EQ(archive.Entries().size(), 3u);
    EXPECT_EQ(archive.Entries()[0].Name, "dir/");
    EXPECT_EQ(archive.Entries()[1].Name, "same");
    EXPECT_EQ(archive.Entries()[2].Name, "same");
    EXPECT_EQ(archive.Entries()[1].UncompressedSize, 5u);
    EXPECT_EQ(archive.Entries()[1].CompressedSize, 5u);
    // "second " is 7 bytes, repeated 100 times.
    EXPECT_EQ(archive.Entries()[2].UncompressedSize, 700u);
    EXPECT_LT(archive.Entries()[2].CompressedSize, 700u);
    EXPECT_EQ(ReadAll(*archive.Open(1)), "first");
    std::string second;
    for (int i = 0; i < 100; ++i)
        second += "second ";
    EXPECT_EQ(ReadAll(*archive.Open(2)), second);
    // Positions 0 to 2 exist, so 3 is the first one past the end.
    EXPECT_THROW(archive.Open(3), std::out_of_range);
    EXPECT_THROW(ZR::Data::Compression::Zip::ZipArchive(MakeStream("not a zip archive")), std::exception);
}

// Archives Python's zipfile writes (folders, stored and deflated entries, an
// empty one, a 65535-byte comment, ZIP64) list and read as unzip -p gives them.
TEST(ZipReader, ReadsWhatPythonAndUnzipRead) {
    ZrTesting::TempFolder folder;
    PythonInFolder(folder, MakeArchives);
    const std::string archive = std::string(folder / "py.zip");
    auto reader = OpenReader(ReadFile(archive));
    // In archive order, but without dir/: this reader leaves out folder entries, which
    // ZipArchive::Entries() lists.
    const std::vector<std::string> names = {"a.txt", "b.bin", "nested/c.txt", "\xC4\x8D.txt", "empty", "a..b", "big64"};
    EXPECT_EQ(Names(*reader), names);
    for (const std::string& name : names) {
        const std::string expected = RunShell("unzip -p '" + archive + "' '" + name + "'");
        // One-byte reads make the decompressor keep its state across thousands of calls, where a
        // large buffer may take a whole entry in a few.
        for (std::size_t size : {std::size_t(65536), std::size_t(1)}) {
            // Caught inside the loop so that one unreadable entry does not keep the remaining
            // names from being tried.
            try {
                EXPECT_EQ(Entry(*reader, name, size), expected) << name << " in reads of " << size;
            } catch (const std::exception& e) {
                ADD_FAILURE() << name << " in reads of " << size << ": " << e.what();
            }
        }
    }
    Core::Ptr<Data::Interfaces::IDateTime> modified;
    std::uint64_t uncompressed = 0, compressed = 0;
    // ZIP's basic timestamp counts in steps of two seconds, so the even value 10 comes back
    // exactly.
    ASSERT_TRUE(reader->GetEntryInfo("a.txt", modified.GetAddressOf(), &uncompressed, &compressed, nullptr));
    EXPECT_EQ(uncompressed, 3u);
    EXPECT_EQ(compressed, 3u);
    EXPECT_EQ(modified->GetYear(), 2021);
    EXPECT_EQ(modified->GetMonth(), 5);
    EXPECT_EQ(modified->GetDay(), 6);
    EXPECT_EQ(modified->GetHour(), 7);
    EXPECT_EQ(modified->GetMinute(), 8);
    EXPECT_EQ(modified->GetSecond(), 10);

    Core::Ptr<Core::IErrorCode> error;
    Core::Ptr<Platform::Interfaces::IStream> stream;
    // Entry names are matched with regard to case, so a.txt does not answer to A.TXT.
    EXPECT_FALSE(reader->OpenEntry("A.TXT", stream.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Zip Stream does not contain A.TXT");
    error.Reset();
    // A plain copy of the pointer, so modified still owns the date. The call must refuse an output
    // that is already filled and leave it unchanged.
    Data::Interfaces::IDateTime* occupied = modified.GetRaw();
    EXPECT_FALSE(reader->GetEntryInfo("a.txt", &occupied, &uncompressed, &compressed, error.GetAddressOf()));
    EXPECT_EQ(occupied, modified.GetRaw());
    EXPECT_EQ(Message(error),
              "Pointer of struct Data::Interfaces::IDateTime must be null in order to avoid memory leaks!");
    error.Reset();
    // Emptied so that the date output is acceptable again and the null size pointer is the sole
    // reason for the next refusal.
    modified.Reset();
    EXPECT_FALSE(reader->GetEntryInfo("a.txt", modified.GetAddressOf(), nullptr, &compressed, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of unsigned __int64 must not be null!");
}

// zip -fz writes ZIP64 records for every entry.
TEST(ZipReader, ReadsZip64FromTheZipCommandLine) {
    ZrTesting::TempFolder folder;
    // The fixed seed gives the same data on each run: letters a to g, since the remainder is 0 to
    // 6.
    std::mt19937 random(9);
    std::string data(300000, '\0');
    for (char& c : data)
        c = static_cast<char>(random() % 7 + 'a');
    std::filesystem::create_directories(folder.Path() / "src" / "sub");
    WriteFile(folder.Path() / "src" / "one.txt", data);
    WriteFile(folder.Path() / "src" / "sub" / "two.txt", "two");
    // Run from inside src so that the stored names are relative to it, and written one level up so
    // that the archive does not take itself in.
    ASSERT_EQ(std::system(("cd '" + std::string(folder / "src") + "' && zip -q -r -fz ../z64.zip . ").c_str()), 0);
    const std::string archive = std::string(folder / "z64.zip");
    auto reader = OpenReader(ReadFile(archive));
    auto names = Names(*reader);
    // The order in which zip walks a folder is not fixed, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "sub/two.txt"}));
    EXPECT_EQ(Entry(*reader, "one.txt"), data);
    EXPECT_EQ(Entry(*reader, "sub/two.txt"), "two");
}

TEST(ZipReader, DamagedArchivesFail) {
    Core::Ptr<Core::IErrorCode> error;
    // The end record (EOCD) takes at least 22 bytes. With 21 the size alone rules the stream out;
    // 22 zero bytes pass that check but hold no signature.
    OpenReader(std::string(21, '\0'), &error);
    EXPECT_EQ(Message(error), "ZipStreamReader - Invalid stream size");
    OpenReader(std::string(22, 0), &error);
    EXPECT_EQ(Message(error), "EOCD Not Found");

    ZrTesting::TempFolder folder;
    PythonInFolder(folder, MakeArchives);
    const std::string good = ReadFile(folder / "py.zip");
    const std::size_t at = good.find("abc"); // the stored data of a.txt
    ASSERT_NE(at, std::string::npos);
    std::string corrupt = good;
    // The recorded CRC stays as it was, so the archive still opens and the mismatch appears only
    // when the entry is read. Stored data has no decoder that could object first.
    corrupt[at] = 'x';
    auto reader = OpenReader(corrupt);
    EXPECT_THROW(
        {
            try {
                Entry(*reader, "a.txt");
            } catch (const std::runtime_error& e) {
                // The message is checked here, then the exception is thrown on for EXPECT_THROW to
                // check its type.
                EXPECT_STREQ(e.what(), "Zip File Reader - CRC mismatch");
                throw;
            }
        },
        std::runtime_error);

    // A directory offset beyond the stream is refused before anything is allocated.
    std::string forged = good;
    // Searched from the back because the random blob could hold the same four bytes; the comment
    // behind the record is all c and cannot.
    const std::size_t end = forged.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // Bytes 16 to 19 hold the directory offset, lowest byte first, so this spells 0x7fffffff. The
    // value 0xffffffff would not do, as it refers the reader to the ZIP64 record.
    forged[end + 16] = '\xff';
    forged[end + 17] = '\xff';
    forged[end + 18] = '\xff';
    forged[end + 19] = '\x7f';
    OpenReader(forged, &error);
    EXPECT_EQ(Message(error), "Invalid Central Directory Offset");

    // A directory that claims a smaller size than the data holds: the extra output fails.
    std::string liar = good;
    const std::size_t header = liar.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(header, std::string::npos);
    std::size_t entry = header;
    // A central header has 46 fixed bytes before its name. The walk goes from signature to
    // signature until the name is b.bin, which also passes over chance matches inside the data.
    while (liar.compare(entry + 46, 5, "b.bin") != 0)
        entry = liar.find(std::string("PK\x01\x02", 4), entry + 4);
    // The field was 40 0d 03 00, which is 200000, and now reads 1. Opening still succeeds; the
    // excess is noticed while the entry is being read.
    liar[entry + 24] = 1; // uncompressed size 200000 -> much less
    liar[entry + 25] = 0;
    liar[entry + 26] = 0;
    liar[entry + 27] = 0;
    reader = OpenReader(liar);
    try {
        Entry(*reader, "b.bin");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Zip entry b.bin holds more data than its declared size");
    }

    // Compressed data cut short ends in an error.
    std::string shortData = good;
    std::size_t local = shortData.find(std::string("PK\x03\x04", 4));
    while (shortData.compare(local + 30, 5, "b.bin") != 0)
        local = shortData.find(std::string("PK\x03\x04", 4), local + 4);
    // The central directory says so: compressed size 1000.
    entry = shortData.find(std::string("PK\x01\x02", 4));
    while (shortData.compare(entry + 46, 5, "b.bin") != 0)
        entry = shortData.find(std::string("PK\x01\x02", 4), entry + 4);
    // Bytes 20 to 23 are the compressed size, so e8 03 00 00 is 0x3e8, or 1000. The data itself
    // stays whole; the decoder is just given too little of it.
    shortData[entry + 20] = '\xe8';
    shortData[entry + 21] = '\x03';
    shortData[entry + 22] = 0;
    shortData[entry + 23] = 0;
    reader = OpenReader(shortData);
    try {
        Entry(*reader, "b.bin");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Deflate decompression error: -5");
    }
}

TEST(ZipExtraction, WritesEntriesBeneathTheTarget) {
    ZrTesting::TempFolder folder;
    PythonInFolder(folder, MakeArchives);
    // Neither out nor deeper exists yet, so extraction has to create the target as well as the
    // folders inside it.
    const std::filesystem::path target = folder.Path() / "out" / "deeper";
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(ZRData_ExtractZipToDirectory(MakeStream(ReadFile(folder / "tree.zip")).GetRaw(), target.c_str(),
                                             nullptr, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(target / "top.txt"), "top");
    // The replace swaps all 4000 spaces for the lambda's result, so the expected text is "deep"
    // 1000 times.
    EXPECT_EQ(ReadFile(target / "one" / "two" / "three.txt"), std::string(4000, ' ').replace(0, 4000, [] {
        std::string s;
        for (int i = 0; i < 1000; ++i)
            s += "deep";
        return s;
    }()));
    EXPECT_EQ(ReadFile(target / "link" / "inside.txt"), "through a link");

    // Names that leave the target or are not normalised are refused.
    error.Reset();
    // One level below the temporary folder, so ../up would land in that folder, where the check
    // below looks for it.
    const std::filesystem::path unsafe = folder.Path() / "unsafe";
    EXPECT_FALSE(ZRData_ExtractZipToDirectory(MakeStream(ReadFile(folder / "unsafe.zip")).GetRaw(), unsafe.c_str(),
                                              nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Zip entry name is not a safe relative path: ../up");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "up"));
    // The reader itself keeps the stored names.
    auto unsafeReader = OpenReader(ReadFile(folder / "unsafe.zip"));
    // Listing and reading accept such names unchanged. Code that turns them into paths has to
    // check them itself, as extraction does.
    EXPECT_EQ(Names(*unsafeReader).front(), "../up");
    EXPECT_EQ(Entry(*unsafeReader, "../up"), "bad");

    // A declared size far beyond what deflate can expand to is refused before writing.
    std::string bomb = ReadFile(folder / "tree.zip");
    std::size_t header = bomb.find(std::string("PK\x01\x02", 4));
    while (bomb.compare(header + 46, 17, "one/two/three.txt") != 0)
        header = bomb.find(std::string("PK\x01\x02", 4), header + 4);
    // The size becomes 0x7f000000. Deflate expands by roughly 1032 to 1 at best, so 30 bytes could
    // give only about 31 KB.
    bomb[header + 24] = 0;
    bomb[header + 25] = 0;
    bomb[header + 26] = 0;
    bomb[header + 27] = '\x7f'; // about 2 GiB from some 30 compressed bytes
    error.Reset();
    const std::filesystem::path bombed = folder.Path() / "bombed";
    EXPECT_FALSE(
        ZRData_ExtractZipToDirectory(MakeStream(bomb).GetRaw(), bombed.c_str(), nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Zip entry one/two/three.txt exceeds MaximumZipCompressionRatio");
    // Only the refused entry is checked. top.txt comes before it in the archive, and the test
    // leaves open whether that one was written.
    EXPECT_FALSE(std::filesystem::exists(bombed / "one" / "two" / "three.txt"));
    // The call on unsafe.zip reported just its first name, so the others need archives of their
    // own; each pass overwrites one.zip. The backslash is doubled once more for the script, where
    // Python reads 'a\\b' as a\b.
    for (const char* name : {"/abs", "a\\b", "C:x", "a/./b", "a//b", "ok/../x"}) {
        // each alone, through a one-entry archive
        PythonInFolder(
            folder,
            std::string(
                "import sys, zipfile, os\nwith zipfile.ZipFile(os.path.join(sys.argv[1], 'one.zip'), 'w') as z:\n"
                "    z.writestr(") +
                "'" + (std::string(name) == "a\\b" ? "a\\\\b" : name) + "', b'bad')\n");
        error.Reset();
        EXPECT_FALSE(ZRData_ExtractZipToDirectory(MakeStream(ReadFile(folder / "one.zip")).GetRaw(), unsafe.c_str(),
                                                  nullptr, error.GetAddressOf()))
            << name;
        EXPECT_EQ(Message(error), std::string("Zip entry name is not a safe relative path: ") + name);
    }

    // A link planted in the target does not redirect a write: neither a folder link nor a file link.
    const std::filesystem::path planted = folder.Path() / "planted";
    const std::filesystem::path outside = folder.Path() / "outside";
    std::filesystem::create_directories(planted);
    std::filesystem::create_directories(outside);
    WriteFile(outside / "leaf", "original");
    // Following this link, link/inside.txt from tree.zip would be created in outside.
    std::filesystem::create_directory_symlink(outside, planted / "link");
    // Following this one, leaf from leaf.zip would overwrite "original" with "replaced".
    std::filesystem::create_symlink(outside / "leaf", planted / "leaf");
    error.Reset();
    EXPECT_FALSE(ZRData_ExtractZipToDirectory(MakeStream(ReadFile(folder / "tree.zip")).GetRaw(), planted.c_str(),
                                              nullptr, error.GetAddressOf()));
    EXPECT_NE(Message(error).find("link/inside.txt"), std::string::npos) << Message(error);
    EXPECT_FALSE(std::filesystem::exists(outside / "inside.txt"));
    error.Reset();
    EXPECT_FALSE(ZRData_ExtractZipToDirectory(MakeStream(ReadFile(folder / "leaf.zip")).GetRaw(), planted.c_str(),
                                              nullptr, error.GetAddressOf()));
    // A false result alone would not show that the linked file was spared, so its content is
    // compared too.
    EXPECT_EQ(ReadFile(outside / "leaf"), "original");

    error.Reset();
    // The target exists and is valid as a path, which leaves the null stream as the reason for the
    // error.
    EXPECT_FALSE(ZRData_ExtractZipToDirectory(nullptr, planted.c_str(), nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct Platform::Interfaces::IStream must not be null!");
}
