// zrraster: loads an image file into a raster layer and describes it as JSON, so that
// GDAL can check what was read.
#include <Core/Ptr.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

std::string Number(double value) {
    if (std::isnan(value))
        return "null";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

int Describe(const std::string& path, const char* planeFile) {
    auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>();
    auto result = layer->LoadFromFile(path);
    if (!result.Success) {
        std::cerr << result.Message << '\n';
        return 1;
    }
    const double* e = layer->GetExtentValues();
    std::cout << "{\"name\": " << Quoted(layer->GetName()) << ", \"srid\": " << Quoted(layer->GetSrid())
              << ", \"extent\": [" << Number(e[0]) << ", " << Number(e[1]) << ", " << Number(e[2]) << ", "
              << Number(e[3]) << "], \"planes\": [";
    for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i) {
        auto* object = layer->GetRasterObject(i);
        Pixmill::ITiffImage* image = object->GetImage();
        const auto* values = reinterpret_cast<const float*>(image->GetData(0, 0));
        const std::size_t count = std::size_t(image->GetWidth()) * std::size_t(image->GetHeight());
        double minimum = NAN, maximum = NAN;
        for (std::size_t k = 0; values != nullptr && k < count; ++k) {
            if (std::isnan(values[k]))
                continue;
            minimum = std::isnan(minimum) ? values[k] : std::min<double>(minimum, values[k]);
            maximum = std::isnan(maximum) ? values[k] : std::max<double>(maximum, values[k]);
        }
        std::cout << (i ? ", " : "") << "{\"label\": " << Quoted(object->GetLabel())
                  << ", \"coloring\": " << object->GetRasterColoring() << ", \"min\": " << Number(minimum)
                  << ", \"max\": " << Number(maximum) << "}";
        if (planeFile != nullptr && values != nullptr) {
            std::string file = std::string(planeFile) + "." + std::to_string(i) + ".f32";
            if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
                std::fwrite(values, sizeof(float), count, out);
                std::fclose(out);
            }
        }
    }
    std::cout << "]}\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "describe") {
        std::cerr << "usage: zrraster describe <image file> [plane file prefix]\n";
        return 2;
    }
    try {
        return Describe(argv[2], argc > 3 ? argv[3] : nullptr);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
