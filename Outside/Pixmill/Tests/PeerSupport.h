/*
 * Gives the tests small inline helpers that turn files, JSON text, image memory and the library's
 * last error into standard values that can be compared. Failing to read or parse throws
 * std::runtime_error, while the lack of an error comes back as an empty string.
 */
#pragma once

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace PixmillTesting {

using ZrTesting::RunCommand;

inline std::string PeerScript() { return std::string(PIXMILL_TEST_DATA) + "/../Peer/gdal_peer.py"; }

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline rapidjson::Document ParseJson(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (document.HasParseError())
        throw std::runtime_error("Invalid JSON: " + text.substr(0, 200));
    return document;
}

// The pixels of an image held in memory, row after row.
inline std::vector<std::uint8_t> PixelsOf(Pixmill::IImage* image) {
    // Whole bytes per sample, so the bit depth must be a multiple of 8: 10 pixels of 3 samples at
    // 16 bits give 10 * 3 * 2 = 60 bytes.
    std::size_t rowBytes =
        static_cast<std::size_t>(image->GetWidth()) * image->GetSamplesPerPixel() * (image->GetBitsPerSample() / 8);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < image->GetHeight(); ++y) {
        const std::uint8_t* row = image->GetData(0, y);
        if (row == nullptr)
            throw std::runtime_error("No pixel data");
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    return pixels;
}

// Call it on the thread that saw the failure, before another library call succeeds and clears the
// error.
inline std::string LastError() {
    Core::Ptr<Core::IErrorCode> error;
    if (!Pixmill_GetLastError(error.GetAddressOf()))
        return std::string();
    return std::string(error->GetMessage(), error->GetLength());
}

} // namespace PixmillTesting
