/*
 * Builds ZIP archives through the exported factory functions and checks them field by field at
 * fixed offsets, with outside tools, and through the project's own reader. The helpers turn a list
 * of names, data and levels into a zip stream and drain it into a string. Entries must be added
 * before the stream is read to its end, since a finished archive refuses more. Version 45 gives
 * the ZIP64 form and 20 the plain one. The tool checks need a Unix shell with unzip, zipinfo,
 * Python 3 and bsdtar.
 */
#include "TestStream.h"

#include <ZR/Data/Exports.h>

#include <Data/DateTime.h>
#include <Data/Interfaces/IString.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

using DataTests::MakeStream;
using DataTests::ReadAll;
using DataTests::RunShell;

namespace {

// One entry to write. Level runs from 0, stored as is, to 3; the writer refuses 4.
struct Source {
    std::string Name;
    std::string Data;
    unsigned Level;
};

// Reads a little-endian number of up to 8 bytes by starting at the highest byte and shifting down
// to the lowest: 50 4B 03 04 gives 0x04034B50. The cast to unsigned char keeps bytes from 0x80 up
// from being sign-extended over the rest of the value.
std::uint64_t Le(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string Message(const Core::Ptr<Core::IErrorCode>& error) { return error ? error->GetMessage() : "<no error>"; }

// Uses EXPECT rather than ASSERT, because ASSERT can only return from void functions. The streams
// made for the entries are temporaries that end with each AddEntry statement, while the data is
// read later, so this also relies on the zip stream keeping its sources alive.
Core::Ptr<ZR::Interfaces::IZipStream> Writer(int version, const std::vector<Source>& sources,
                                             const char* time = "2024-03-01T10:20:30Z") {
    Core::Ptr<ZR::Interfaces::IZipStream> zip;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ZRData_CreateZipStream1(version, 0, zip.GetAddressOf(), error.GetAddressOf())) << Message(error);
    const Data::DateTime modified = Data::DateTime::FromIso8601(time);
    for (const Source& source : sources)
        EXPECT_TRUE(zip->AddEntry(source.Name.c_str(), MakeStream(source.Data, 1000).GetRaw(),
                                  modified.GetInterface().GetRaw(), source.Level, error.GetAddressOf()))
            << Message(error);
    return zip;
}

std::string Archive(int version, const std::vector<Source>& sources, std::size_t readSize = 65536) {
    // The pointer returned by Writer lives until the end of this full expression, so the stream
    // outlasts the read.
    return ReadAll(*Writer(version, sources), readSize);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary file stream closes at the end of the statement, so the bytes are on disk
    // before a tool opens the path.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// The byte layout of a one-entry archive in both forms.
TEST(ZipWriter, ByteLayoutOfOneStoredEntry) {
    // The ZIP64 parts add up to 259: local header 30 + name 5 + extra 20 = 55, data to 58,
    // descriptor 24 to 82, central entry 46 + 5 + 28 to 161, ZIP64 end record 56 to 217, its
    // locator 20 to 237, and the end record 22. A change in any part moves every later offset.
    const std::string z64 = Archive(45, {{"a.txt", "abc", 0}});
    ASSERT_EQ(z64.size(), 259u);
    EXPECT_EQ(Le(z64, 0, 4), 0x04034B50u);
    EXPECT_EQ(Le(z64, 4, 2), 45u);
    EXPECT_EQ(Le(z64, 6, 2), 0x0808u); // data descriptor, UTF-8 names
    EXPECT_EQ(Le(z64, 8, 2), 0u);
    // DOS date: years since 1980 from bit 9, month from bit 5, then the day. 2024-03-01 gives 44,
    // 3 and 1.
    EXPECT_EQ(Le(z64, 12, 2), ((2024u - 1980) << 9) | (3 << 5) | 1);
    // DOS time counts seconds in steps of two, so 30 is stored as 15.
    EXPECT_EQ(Le(z64, 10, 2), (10u << 11) | (20 << 5) | 15);
    // All ones in a 32-bit size field sends the reader to the 64-bit values in the ZIP64 extra
    // field.
    EXPECT_EQ(Le(z64, 18, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(z64, 22, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(z64, 26, 2), 5u);
    EXPECT_EQ(Le(z64, 28, 2), 20u);
    EXPECT_EQ(z64.substr(30, 5), "a.txt");
    EXPECT_EQ(Le(z64, 35, 2), 1u); // the ZIP64 extra field of the local header
    EXPECT_EQ(Le(z64, 37, 2), 16u);
    EXPECT_EQ(z64.substr(55, 3), "abc");
    EXPECT_EQ(Le(z64, 58, 4), 0x08074B50u);
    EXPECT_EQ(Le(z64, 62, 4), crc32(0, reinterpret_cast<const Bytef*>("abc"), 3));
    // The ZIP64 descriptor has 8-byte sizes, compressed then uncompressed; both are 3 because
    // level 0 stores the data unchanged.
    EXPECT_EQ(Le(z64, 66, 8), 3u);
    EXPECT_EQ(Le(z64, 74, 8), 3u);
    EXPECT_EQ(Le(z64, 82, 4), 0x02014B50u);
    EXPECT_EQ(Le(z64, 82 + 20, 4), 0xFFFFFFFFu);
    // 28 is a 4-byte field header plus three 8-byte values: both sizes and the offset of the local
    // header, which is 0 for the first entry.
    EXPECT_EQ(Le(z64, 82 + 30, 2), 28u);
    EXPECT_EQ(Le(z64, 82 + 42, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(z64, 82 + 51, 2), 1u);
    EXPECT_EQ(Le(z64, 82 + 55, 8), 3u);
    EXPECT_EQ(Le(z64, 82 + 63, 8), 3u);
    EXPECT_EQ(Le(z64, 82 + 71, 8), 0u);
    EXPECT_EQ(Le(z64, 161, 4), 0x06064B50u);
    EXPECT_EQ(Le(z64, 161 + 32, 8), 1u);
    // The central directory is 161 - 82 = 79 bytes long and starts at 82.
    EXPECT_EQ(Le(z64, 161 + 40, 8), 79u);
    EXPECT_EQ(Le(z64, 161 + 48, 8), 82u);
    EXPECT_EQ(Le(z64, 217, 4), 0x07064B50u);
    EXPECT_EQ(Le(z64, 217 + 8, 8), 161u);
    EXPECT_EQ(Le(z64, 237, 4), 0x06054B50u);
    // The classic end record holds only filler here; the real count, size and offset are in the
    // ZIP64 end record.
    EXPECT_EQ(Le(z64, 237 + 8, 2), 0xFFFFu);
    EXPECT_EQ(Le(z64, 237 + 12, 4), 0xFFFFFFFFu);

    // Without ZIP64 parts: 30 + 5 + 3 = 38, descriptor 16 to 54, central entry 51 to 105, end
    // record 22 to 127.
    const std::string z20 = Archive(20, {{"a.txt", "abc", 0}});
    ASSERT_EQ(z20.size(), 127u);
    EXPECT_EQ(Le(z20, 4, 2), 20u);
    // Zero rather than all ones: the sizes are known only after the data and follow in the
    // descriptor, here as 4-byte fields.
    EXPECT_EQ(Le(z20, 18, 4), 0u);
    EXPECT_EQ(Le(z20, 28, 2), 0u);
    EXPECT_EQ(Le(z20, 38, 4), 0x08074B50u);
    EXPECT_EQ(Le(z20, 46, 4), 3u);
    EXPECT_EQ(Le(z20, 54, 4), 0x02014B50u);
    EXPECT_EQ(Le(z20, 54 + 30, 2), 0u);
    EXPECT_EQ(Le(z20, 105, 4), 0x06054B50u);
    EXPECT_EQ(Le(z20, 105 + 8, 2), 1u);
    EXPECT_EQ(Le(z20, 105 + 12, 4), 51u);
    EXPECT_EQ(Le(z20, 105 + 16, 4), 54u);

    // Reading in 1-byte reads gives the same bytes.
    EXPECT_EQ(Archive(45, {{"a.txt", "abc", 0}}, 1), z64);
}

// Archives we write pass unzip -t and Python's testzip with their names, and read back.
TEST(ZipWriter, ArchivesPassUnzipAndPython) {
    ZrTesting::TempFolder folder;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(11);
    // Random bytes hardly compress and the repeating text below compresses well, so the deflate
    // levels meet both extremes.
    std::string megabyte(1 << 20, '\0');
    for (char& c : megabyte)
        c = static_cast<char>(random());
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i % 97) + "\n";
    for (int version : {45, 20}) {
        SCOPED_TRACE(version);
        std::vector<Source> sources;
        // Five entries for each of the four levels give 20; the level in the name keeps names
        // unique within the archive.
        for (unsigned level = 0; level <= 3; ++level) {
            const std::string suffix = std::to_string(level);
            sources.push_back({"empty" + suffix, "", level});
            sources.push_back({"three" + suffix, "abc", level});
            sources.push_back({"random" + suffix + ".bin", megabyte, level});
            sources.push_back({"dir/text" + suffix + ".txt", text, level});
            sources.push_back({"\xC4\x8D" + suffix + ".txt", "\xC4\x8D", level});
        }
        const std::string bytes = Archive(version, sources);
        const std::string path = folder / ("out" + std::to_string(version) + ".zip");
        WriteFile(path, bytes);
        EXPECT_EQ(std::system(("unzip -tq '" + path + "' >/dev/null").c_str()), 0);
        // testzip returns None when it finds no bad entry, and the joined name list also proves
        // the order of the entries.
        const std::string python =
            RunShell("/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                     "print(z.testzip()); print('|'.join(z.namelist()))\" '" +
                     path + "'");
        std::string names;
        for (const Source& source : sources)
            names += (names.empty() ? "" : "|") + source.Name;
        EXPECT_EQ(python, "None\n" + names + "\n");
        // Version 20 has no ZIP64 extra field and needs no ZIP64 reader.
        const std::string zipinfo = RunShell("zipinfo -v '" + path + "'");
        // Comparing with version == 45 checks both ways: the text must appear for 45 and must be
        // absent for 20.
        EXPECT_EQ(zipinfo.find("required to extract:   4.5") != std::string::npos, version == 45);
        EXPECT_EQ(zipinfo.find("length of extra field:                          28 bytes") != std::string::npos,
                  version == 45);

        Core::Ptr<ZR::Interfaces::IZipStreamReader> reader;
        ASSERT_TRUE(ZRData_CreateZipStreamReader(MakeStream(bytes).GetRaw(), reader.GetAddressOf(), nullptr));
        for (const Source& source : sources) {
            Core::Ptr<Platform::Interfaces::IStream> entry;
            ASSERT_TRUE(reader->OpenEntry(source.Name.c_str(), entry.GetAddressOf(), nullptr));
            EXPECT_EQ(ReadAll(*entry), source.Data) << source.Name;
            // unzip reads names of entries made on a FAT host (host byte 0) as code page 437,
            // so it is asked for the ASCII names only; Python listed all of them intact.
            if (static_cast<unsigned char>(source.Name[0]) < 0x80) {
                EXPECT_EQ(RunShell("unzip -p '" + path + "' '" + source.Name + "'"), source.Data) << source.Name;
            }
        }
        // bsdtar extracts bytes equal to the sources, under their UTF-8 names.
        const std::string extracted = folder / ("bsdtar" + std::to_string(version));
        // bsdtar -C changes into the folder, so it has to exist beforehand.
        std::filesystem::create_directories(extracted);
        ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 bsdtar -xf '" + path + "' -C '" + extracted + "'").c_str()), 0);
        for (const Source& source : sources) {
            std::ifstream file(std::filesystem::path(extracted) / source.Name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), source.Data) << source.Name;
        }
        // An empty source deflates to zlib's 2-byte empty stream.
        Core::Ptr<Data::Interfaces::IDateTime> modified;
        // Starting at 7 shows that the call really writes the 0 expected for the uncompressed
        // size.
        std::uint64_t uncompressed = 7, compressed = 7;
        ASSERT_TRUE(reader->GetEntryInfo("empty3", modified.GetAddressOf(), &uncompressed, &compressed, nullptr));
        EXPECT_EQ(uncompressed, 0u);
        EXPECT_EQ(compressed, 2u);
        EXPECT_EQ(modified->GetYear(), 2024);
        // An even second survives the two-second resolution of DOS time.
        EXPECT_EQ(modified->GetSecond(), 30);
    }
}

// Runs one stream through its life: refused entries leave it usable, one good entry is added,
// reading completes it, and then nothing more can be added.
TEST(ZipWriter, ChecksAndClamps) {
    Core::Ptr<Core::IErrorCode> error;
    Core::Ptr<ZR::Interfaces::IZipStream> zip;
    EXPECT_FALSE(ZRData_CreateZipStream1(30, 0, zip.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(Message(error), "ZipStream - Invalid Zip Version 30.");
    ASSERT_TRUE(ZRData_CreateZipStream(zip.GetAddressOf(), nullptr));
    const Data::DateTime old = Data::DateTime::FromIso8601("1970-06-01T00:00:00Z");
    auto source = MakeStream("x");
    // Without the reset, a call that set no error would still show the message of the previous
    // one.
    error.Reset();
    EXPECT_FALSE(zip->AddEntry("x", source.GetRaw(), old.GetInterface().GetRaw(), 4, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Invalid compression level");
    error.Reset();
    EXPECT_FALSE(zip->AddEntry("x", source.GetRaw(), nullptr, 0, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct Data::Interfaces::IDateTime must not be null!");
    ASSERT_TRUE(zip->AddEntry("x", source.GetRaw(), old.GetInterface().GetRaw(), 0, nullptr));
    const std::string bytes = ReadAll(*zip);
    // A date before 1980 cannot be expressed in DOS form, so 1970-06-01 is clamped to the earliest
    // one: year 0, month 1, day 1, at midnight.
    EXPECT_EQ(Le(bytes, 12, 2), 1u << 5 | 1); // 1980-01-01
    EXPECT_EQ(Le(bytes, 10, 2), 0u);
    EXPECT_TRUE(zip->IsEof());
    error.Reset();
    EXPECT_FALSE(zip->AddEntry("late", source.GetRaw(), old.GetInterface().GetRaw(), 0, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "ZipStream - The archive is complete; no entry can be added");

    // The lambdas drop any return value, so only the error's text and code are checked.
    const struct {
        std::function<void(Core::IErrorCode**)> Call;
        const char* Text;
    } unsupported[] = {
        {[&](Core::IErrorCode** e) { zip->Write("x", 1, e); }, "ZipStream Write not supported!"},
        {[&](Core::IErrorCode** e) { zip->SetPosition(0, e); }, "ZipStream SetPosition not supported!"},
        {[&](Core::IErrorCode** e) { zip->SetLength(0, e); }, "ZipStream SetLength not supported!"},
    };
    for (const auto& item : unsupported) {
        error.Reset();
        item.Call(error.GetAddressOf());
        EXPECT_EQ(Message(error), item.Text);
        EXPECT_EQ(error->GetCode(), 1);
    }
}
