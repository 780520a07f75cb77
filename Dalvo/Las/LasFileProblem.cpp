#include "LasFileProblem.h"

#include "LASPoint.h"
#include "LasHeaderCheck.h"
#include <Common/PosixFile.h>

#include <cstring>
#include <vector>

using Dalvo::PosixFile;

namespace LasFileProblem {

namespace {

constexpr std::size_t LegacyHeaderSize = 227;
constexpr std::size_t WaveformHeaderSize = 235;

template <class T>
T At(const std::uint8_t* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The laszip record among the VLRs before the points.
bool HasLaszipRecord(const PosixFile& file, std::uint64_t headerSize, std::uint64_t pointsAt, std::uint32_t count) {
    std::uint64_t at = headerSize;
    for (std::uint32_t k = 0; k < count && at + 54 <= pointsAt; ++k) {
        std::uint8_t record[54];
        if (!file.ReadAt(record, sizeof record, at))
            return false;
        const std::string user(reinterpret_cast<const char*>(record + 2),
                               strnlen(reinterpret_cast<const char*>(record + 2), 16));
        if (user == "laszip encoded" && At<std::uint16_t>(record, 18) == 22204)
            return true;
        at += 54 + At<std::uint16_t>(record, 20);
    }
    return false;
}

} // namespace

std::string CompressedText(const std::string& path) {
    // x.laz becomes x.las; a compressed file already named .las gets a name beside it.
    std::string plain = path;
    const std::size_t dot = plain.rfind('.');
    const bool laz =
        dot != std::string::npos && plain.find('/', dot) == std::string::npos &&
        (plain.compare(dot, std::string::npos, ".laz") == 0 || plain.compare(dot, std::string::npos, ".LAZ") == 0);
    if (laz)
        plain.replace(dot, std::string::npos, ".las");
    else
        plain.insert(dot != std::string::npos && plain.find('/', dot) == std::string::npos ? dot : plain.size(),
                     "-decompressed");
    return "LAZ (compressed LAS) files cannot be read: no LAZ decoder is available. Decompress the file first, "
           "for instance with \"laszip -i " +
           path + " -o " + plain + "\" or \"pdal translate " + path + " " + plain + "\", and open the LAS file.";
}

std::optional<std::string> WhyNotShown(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "The file does not exist."
                               : "The file cannot be opened: " + std::string(std::strerror(errno)) + ".";
    if (S_ISDIR(info.st_mode))
        return std::string("It is a folder, not a LAS file.");
    if (!S_ISREG(info.st_mode))
        return std::string("It is not a plain file.");
    PosixFile file(path, O_RDONLY);
    if (!file.IsOpen())
        return "The file cannot be opened: " + std::string(std::strerror(errno)) + ".";
    const std::int64_t size = file.Size();
    if (size == 0)
        return std::string("The file is empty.");
    std::uint8_t header[WaveformHeaderSize] = {};
    const std::size_t got = file.ReadUpTo(header, sizeof header, 0);
    if (got < 4 || std::memcmp(header, "LASF", 4) != 0)
        return std::string("It is not a LAS file: a LAS file starts with \"LASF\".");
    if (got < LegacyHeaderSize)
        return "The file is cut short: it ends at byte " + Number(got) + ", inside the " + Number(LegacyHeaderSize) +
               "-byte LAS header.";
    const unsigned major = header[24], minor = header[25];
    if (major != 1 || minor > 4)
        return "LAS version " + Number(major) + "." + Number(minor) + " is not read (LAS 1.0 to 1.4 are).";
    if (minor >= 3 && got < WaveformHeaderSize)
        return "The file is cut short: it ends at byte " + Number(got) + ", inside the " + Number(WaveformHeaderSize) +
               "-byte header of LAS 1." + Number(minor) + ".";
    const std::uint16_t headerSize = At<std::uint16_t>(header, 94);
    const std::uint32_t pointsAt = At<std::uint32_t>(header, 96);
    const std::uint32_t records = At<std::uint32_t>(header, 100);
    const std::uint8_t format = header[104];
    const std::uint16_t length = At<std::uint16_t>(header, 105);
    const std::uint32_t count = At<std::uint32_t>(header, 107);
    if ((format & 0xC0) != 0 || HasLaszipRecord(file, headerSize, pointsAt, records))
        return CompressedText(path);
    if (format > 10)
        return "Point format " + Number(format) + " is not defined (LAS defines 0 to 10).";
    if (format > 5)
        return "Point format " + Number(format) +
               " is not shown by this program: it shows point formats 0 to 5 (LAS 1.0 to 1.4).";
    if (pointsAt < headerSize || pointsAt > static_cast<std::uint64_t>(size))
        return "The header is damaged: its points start at byte " + Number(pointsAt) + ", outside the file (" +
               Number(static_cast<std::uint64_t>(size)) + " bytes).";
    const auto standard = static_cast<std::uint32_t>(LASPointLayout::StandardLength(format));
    if (length < standard)
        return "The header is damaged: its point records of " + Number(length) + " bytes are shorter than the " +
               Number(standard) + " bytes of point format " + Number(format) + ".";
    if (const auto fault = LasHeaderCheck::Fault(header, static_cast<std::uint64_t>(size)))
        return "The header is damaged: " + *fault + ".";
    const std::uint64_t needed = pointsAt + static_cast<std::uint64_t>(count) * length;
    if (needed > static_cast<std::uint64_t>(size))
        return "The file is cut short: the header counts " + Number(count) + " points of " + Number(length) +
               " bytes from byte " + Number(pointsAt) + ", which end at byte " + Number(needed) +
               ", but the file has " + Number(static_cast<std::uint64_t>(size)) + " bytes.";
    return std::nullopt;
}

std::string Describe(const std::string& path, const std::string& readerText) {
    const std::optional<std::string> reason = WhyNotShown(path);
    std::string text = path + "\n\n" + (reason ? *reason : std::string("The file cannot be read."));
    // A compressed file's plain reason says all there is: the reader's text would only repeat
    // that it cannot decode the records, whatever the file is named.
    if (!readerText.empty() && !(reason && *reason == CompressedText(path)))
        text += "\n\n" + readerText;
    return text;
}

} // namespace LasFileProblem
