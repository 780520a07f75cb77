/*
 * Gives the Sentinel tests a shared fixture product, file helpers and float comparison. The
 * product is generated by a Python script on first use and then shared by the whole test program,
 * so tests that change it work on a copy and edit its metadata with Replace. Raw files written by
 * the scripts come back through ReadRaw, image pixels through Floats, and ExpectSameFloats
 * compares the two.
 */
#pragma once

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZR/Spatial/Raster/Sentinel/SafeImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SentinelTesting {

using ZR::Spatial::Raster::Sentinel::impl::SafeImpl;

// The script paths are relative, so the tests have to run from the directory that contains
// TestingData.
inline const std::string ProductScript = "TestingData/Sentinel2/sentinel2_product.py";
inline const std::string IndexScript = "TestingData/Sentinel2/sentinel2_indices_numpy.py";
inline const std::string Identifier = "S2B_MSIL2A_20230615T100559_N0509_R022_T33TVM_20230615T131455";

inline std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A non-zero exit status becomes an exception carrying the output, so a broken script cannot pass
// for an empty result.
inline std::string RunPeer(const std::vector<std::string>& arguments) {
    ZrTesting::CommandResult result = ZrTesting::RunCommand(arguments, ZrTesting::CommandOptions{std::nullopt, true});
    if (result.status != 0)
        throw std::runtime_error("peer failed: " + result.output);
    return result.output;
}

// The fixture product, made once per test program by GDAL and numpy.
inline const std::string& FixtureProduct() {
    // The folder has to be declared before the path, which is made inside it. If the script
    // throws, the path stays uninitialised and the next call tries again.
    static ZrTesting::TempFolder folder;
    static const std::string path =
        Trimmed(RunPeer({"/usr/bin/python3", ProductScript, "product", folder.Path().string()}));
    return path;
}

// A copy of the fixture product to change, under a folder of the caller.
inline std::string CopyProduct(const ZrTesting::TempFolder& folder) {
    std::filesystem::path target = folder.Path() / (Identifier + ".SAFE");
    // Existing files are not overwritten, so a second copy into the same folder throws.
    std::filesystem::copy(FixtureProduct(), target, std::filesystem::copy_options::recursive);
    return target.string();
}

// A file that cannot be opened reads as an empty string, without an error.
inline std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Replaces the first occurrence of a text in a file; the text must be there.
inline void Replace(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadText(path);
    std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("not in " + path + ": " + from);
    text.replace(at, from.size(), to);
    WriteText(path, text);
}

inline Core::Ptr<SafeImpl> Open(const std::string& folder) { return Core::MakeObject<SafeImpl>(folder); }

// Bytes that do not fill a whole T at the end are dropped: 10 bytes read as float give 2 values.
template <class T>
std::vector<T> ReadRaw(const std::string& path) {
    std::string bytes = ReadText(path);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

inline std::vector<float> Floats(Pixmill::ITiffImage* image) {
    const auto* data = reinterpret_cast<const float*>(image->GetData(0, 0));
    // Both sides are widened before multiplying, so the product of large dimensions does not
    // overflow 32 bits.
    return std::vector<float>(data, data + std::size_t(image->GetWidth()) * std::size_t(image->GetHeight()));
}

inline std::array<double, 6> GeoTransform(Pixmill::ITiffImage* image) {
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image->GetTransform(transform.GetAddressOf()) || !transform)
        throw std::runtime_error("no transform");
    double scale[3] = {}, origin[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, origin, rotation);
    // This is GDAL's order, for example 500000, 10, 0, 5100000, 0, -10 for a north-up 10 m grid.
    return {origin[0], scale[0], rotation[0], origin[1], rotation[1], scale[1]};
}

// Compares with numpy's floats: the same NaN mask, equal infinities, finite values within 1e-6.
inline void ExpectSameFloats(const std::vector<float>& ours, const std::vector<float>& reference,
                             const std::string& label) {
    // A fatal assertion leaves just this helper; the calling test goes on.
    ASSERT_EQ(ours.size(), reference.size()) << label;
    std::size_t failures = 0;
    // Reporting stops after five differences, so a wrong formula does not flood the log.
    for (std::size_t i = 0; i < ours.size() && failures < 5; ++i) {
        // The tolerance is absolute up to magnitude 1 and relative above: 1e-6 for a reference of
        // 0.5, but 2e-4 for 200. Infinities must also agree in sign.
        float a = ours[i], b = reference[i];
        bool same = (std::isnan(a) && std::isnan(b)) || (std::isinf(a) && a == b) ||
                    (std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 1e-6 * std::max(1.0f, std::fabs(b)));
        if (!same) {
            ++failures;
            ADD_FAILURE() << label << " at " << i << ": " << a << " vs numpy " << b;
        }
    }
}

} // namespace SentinelTesting
