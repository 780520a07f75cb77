// zrraster: loads an image file or a raster-layer description into a raster layer and
// describes it as JSON, draws its display image, or answers its corners, and burns a
// vector file into a GeoTIFF, so that GDAL can check what was read and computed.
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterInterpolation.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RowParallelism.h>
#include <ZR/Spatial/Raster/TilePyramid.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapefileBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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
    // Integer bands become float planes whose no-data pixels are not a number; the value the
    // file declares is the one reported.
    std::optional<double> declared;
    Core::Ptr<Pixmill::ITiffImage> stored;
    if (Pixmill_OpenImageAsStored(path.c_str(), stored.GetAddressOf()) && stored)
        if (auto* stored2 = dynamic_cast<Pixmill::ITiffImage2*>(stored.GetRaw()); stored2 && stored2->HasNoData())
            declared = stored2->GetNoData();
    stored = nullptr;
    const double* e = layer->GetExtentValues();
    std::cout << "{\"name\": " << Quoted(layer->GetName()) << ", \"srid\": " << Quoted(layer->GetSrid())
              << ", \"extent\": [" << Number(e[0]) << ", " << Number(e[1]) << ", " << Number(e[2]) << ", "
              << Number(e[3]) << "], \"planes\": [";
    for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i) {
        auto* object = layer->GetRasterObject(i);
        Pixmill::ITiffImage* image = object->GetImage();
        const auto* values = reinterpret_cast<const float*>(image->GetData(0, 0));
        const std::size_t count = std::size_t(image->GetWidth()) * std::size_t(image->GetHeight());
        // No-data pixels are no values, as gdalinfo -stats leaves them out.
        auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image);
        const bool hasNoData = image2 != nullptr && image2->HasNoData();
        const float noData = hasNoData ? static_cast<float>(image2->GetNoData()) : 0.0f;
        double minimum = NAN, maximum = NAN;
        for (std::size_t k = 0; values != nullptr && k < count; ++k) {
            if (std::isnan(values[k]) || (hasNoData && values[k] == noData))
                continue;
            minimum = std::isnan(minimum) ? values[k] : std::min<double>(minimum, values[k]);
            maximum = std::isnan(maximum) ? values[k] : std::max<double>(maximum, values[k]);
        }
        std::cout << (i ? ", " : "") << "{\"label\": " << Quoted(object->GetLabel())
                  << ", \"coloring\": " << object->GetRasterColoring() << ", \"min\": " << Number(minimum)
                  << ", \"max\": " << Number(maximum) << ", \"nodata\": "
                  << (hasNoData  ? Number(image2->GetNoData())
                      : declared ? Number(*declared)
                                 : std::string("null"))
                  << "}";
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

using ZR::Spatial::Raster::impl::RasterLayer;

// The display image of the layer of a description (.rsx) or an image file, saved as a GeoTIFF.
int Visualize(const std::string& source, const std::string& output) {
    auto layer = Core::MakeObject<RasterLayer>();
    const bool description = source.size() >= 4 && source.compare(source.size() - 4, 4, ".rsx") == 0;
    auto result = description ? layer->LoadFromRsx(source) : layer->LoadFromFile(source);
    if (!result.Success) {
        std::cerr << result.Message << '\n';
        return 1;
    }
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!layer->Visualize(image.GetAddressOf()) || !image || !image->SaveToFile(output.c_str())) {
        std::cerr << "The display image cannot be made\n";
        return 1;
    }
    return 0;
}

void PrintCorners(const ZR::Spatial::Raster::Corners& corners) {
    std::cout << "[";
    for (std::size_t i = 0; i < corners.size(); ++i)
        std::cout << (i ? ", " : "") << "[" << Number(corners[i].x) << ", " << Number(corners[i].y) << "]";
    std::cout << "]";
}

// The layer's corners in the target system, and whether each corner and each edge's
// midpoint count as inside.
int Corners(const std::string& path, int targetEpsg) {
    auto layer = Core::MakeObject<RasterLayer>();
    const auto loaded = layer->LoadFromFile(path);
    if (!loaded.Success) {
        std::cerr << loaded.Message << '\n';
        return 1;
    }
    // Corners in a system the file does not name would be its own coordinates under the
    // target's name.
    if (layer->GetSourceCrs() == nullptr) {
        std::cerr << path << ": the image has no reference system to take its corners into EPSG:" << targetEpsg << '\n';
        return 1;
    }
    ZR::Spatial::Raster::Corners corners{};
    try {
        auto target = ZR::Spatial::Projection::RequireCrsFromEpsg(targetEpsg);
        layer->SetTargetCrs(target.GetRaw());
        corners = layer->GetTransformedCorners();
    } catch (const std::exception& e) {
        std::cerr << path << ": " << e.what() << '\n';
        return 1;
    }
    std::cout << "{\"corners\": ";
    PrintCorners(corners);
    bool inside = true;
    for (const auto& corner : corners)
        inside = inside && layer->ContainsPoint(corner.x, corner.y);
    std::cout << ", \"cornersInside\": " << (inside ? "true" : "false") << "}\n";
    return 0;
}

// Georeferences the layer of an image from four corners (x0 y0 ... x3 y3) and prints
// each object's pixel-to-world mapping as a GDAL geotransform.
int Bounds(const std::string& path, char** values) {
    auto layer = Core::MakeObject<RasterLayer>();
    if (!layer->LoadFromFile(path).Success)
        return 1;
    double corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = std::stod(values[i]);
    Core::Ptr<Core::IErrorCode> error;
    if (!layer->SetBounds(corners, error.GetAddressOf())) {
        std::cerr << (error ? error->GetMessage() : "SetBounds failed") << '\n';
        return 1;
    }
    Core::Ptr<Pixmill::ITransform> transform;
    layer->GetRasterObject(0)->GetImage()->GetTransform(transform.GetAddressOf());
    double x0, y0, x1, y1, x2, y2, z;
    transform->PixelToWorld(0, 0, &x0, &y0, &z);
    transform->PixelToWorld(1, 0, &x1, &y1, &z);
    transform->PixelToWorld(0, 1, &x2, &y2, &z);
    std::cout << "{\"geotransform\": [" << Number(x0) << ", " << Number(x1 - x0) << ", " << Number(x2 - x0) << ", "
              << Number(y0) << ", " << Number(y1 - y0) << ", " << Number(y2 - y0) << "], \"corners\": ";
    PrintCorners(layer->GetTransformedCorners());
    std::cout << "}\n";
    return 0;
}

// A save that failed, told with the image library's reason.
int SaveFailed(const std::string& output) {
    Core::Ptr<Core::IErrorCode> error;
    std::cerr << "Cannot save " << output;
    if (Pixmill_GetLastError(error.GetAddressOf()) && error && error->GetLength() > 0)
        std::cerr << ": " << std::string(error->GetMessage(), error->GetLength());
    std::cerr << '\n';
    return 1;
}

// Reprojects a single-band image file as it is stored (its type, no-data value and palette
// kept), and the first plane of another one, into the system of an EPSG code; with a
// thread count, the output is split over that many threads whatever its size.
int Reproject(const std::string& path, int epsg, const std::string& output, int threads) {
    if (threads > 0) {
        ZR::Spatial::Raster::SetRowParallelism(static_cast<unsigned>(threads));
        ZR::Spatial::Raster::RasterUtils::SetReprojectionPixelsPerThread(1);
    }
    Core::Ptr<Pixmill::ITiffImage> image;
    if (Pixmill_OpenImageAsStored(path.c_str(), image.GetAddressOf()) && image && image->GetSamplesPerPixel() == 1) {
        bool saved = false;
        try {
            const auto source = ZR::Spatial::Raster::ImageCrs(image.GetRaw());
            if (!source)
                throw std::runtime_error("The image has no reference system to reproject from");
            const auto target = ZR::Spatial::Projection::RequireCrsFromEpsg(epsg);
            const auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(source.GetRaw(), target.GetRaw());
            saved = ZR::Spatial::Raster::RasterUtils::ReprojectImageToFile(Pixmill::ImageBase(image.GetRaw()),
                                                                           transformation, output.c_str());
        } catch (const std::exception& e) {
            std::cerr << path << ": " << e.what() << '\n';
            return 1;
        }
        return saved ? 0 : SaveFailed(output);
    }
    const bool integerSource = image && image->GetSampleFormat() != 3;
    image = nullptr;
    auto layer = Core::MakeObject<RasterLayer>();
    const auto loaded = layer->LoadFromFile(path);
    if (!loaded.Success || layer->GetRasterObjectCount() == 0) {
        std::cerr << path << ": " << (loaded.Success ? "no image" : loaded.Message) << '\n';
        return 1;
    }
    // The float plane of an integer band writes not-a-number where it has no value, and
    // declares it.
    if (auto* plane = dynamic_cast<Pixmill::ITiffImage2*>(layer->GetRasterObject(0)->GetImage());
        integerSource && plane != nullptr && !plane->HasNoData() && plane->GetSampleFormat() == 3)
        plane->SetNoData(std::numeric_limits<double>::quiet_NaN());
    bool saved = false;
    try {
        saved = ZR::Spatial::Raster::RasterUtils::ReprojectRasterObjectToFile(layer->GetRasterObject(0), epsg,
                                                                              output.c_str());
    } catch (const std::exception& e) {
        std::cerr << path << ": " << e.what() << '\n';
        return 1;
    }
    if (!saved)
        return SaveFailed(output);
    return 0;
}

// The bilinear or bicubic value of an image's first band at pixel coordinates, the pixels
// read as their own type, shortest form.
int Sample(const std::string& path, const std::string& kernel, double x, double y) {
    Core::Ptr<Pixmill::ITiffImage> opened;
    if (!Pixmill_OpenImageAsStored(path.c_str(), opened.GetAddressOf()) || !opened) {
        std::cerr << path << ": cannot be read as an image\n";
        return 1;
    }
    const Pixmill::TiffImage<float> image = ZR::Spatial::Raster::RasterUtils::FloatValues(opened.GetRaw());
    const float value = kernel == "bicubic" ? ZR::Spatial::Raster::RasterUtils::BicubicInterpolate(image, x, y)
                                            : ZR::Spatial::Raster::RasterUtils::BilinearInterpolate(image, x, y);
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::cout << std::string(buffer, result.ptr) << '\n';
    return 0;
}

// Fills the gaps of an image (NaN, or transparent black in RGBA images) and saves the result.
int Fill(const std::string& path, const std::string& output) {
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!Pixmill_OpenImageAsStored(path.c_str(), image.GetAddressOf()) || !image) {
        std::cerr << path << ": cannot be read as an image\n";
        return 1;
    }
    ZR::Spatial::Raster::RasterUtils::FillReport report;
    auto filled = ZR::Spatial::Raster::RasterUtils::InterpolateImage(image.GetRaw(), &report);
    // Gaps of which none could be filled are told, and nothing is written.
    if (report.gaps > 0 && report.filled == 0) {
        std::cerr << path << ": none of its " << report.gaps << " no-data pixels could be filled\n";
        return 1;
    }
    if (!filled->SaveToFile(output.c_str()))
        return SaveFailed(output);
    return 0;
}

// The tile pyramid of an image file's first plane ("values"), of its display image
// ("display") or of the layer's display image ("layer").
int Tiles(const std::string& path, const std::string& folder, const std::string& mode) {
    auto layer = Core::MakeObject<RasterLayer>();
    if (!layer->LoadFromFile(path).Success || layer->GetRasterObjectCount() == 0)
        return 1;
    if (mode == "layer")
        ZR::Spatial::Raster::RasterUtils::GenerateTiles(static_cast<ZR::Interfaces::IRasterLayer*>(layer.GetRaw()),
                                                        folder);
    else
        ZR::Spatial::Raster::RasterUtils::GenerateTiles(layer->GetRasterObject(0), mode == "display", folder);
    return 0;
}

// The options of a rasterisation, as gdal_rasterize spells them.
struct RasterizeOptions {
    std::string attribute, source, output;
    double extent[4] = {};
    bool hasExtent = false;
    int width = 0, height = 0;
    double resolution[2] = {};
    // -a_nodata: declared on the output and taken by the pixels no shape covers.
    std::optional<double> noData;
};

std::optional<double> ParseNumber(const char* text) {
    double value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    auto result = std::from_chars(text, end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads "-a NAME -te XMIN YMIN XMAX YMAX (-ts WIDTH HEIGHT | -tr XRES YRES) [-ot Float32]
// [-a_nodata VALUE] [-q] SOURCE OUTPUT"; a message for what is wrong, empty when all is well.
std::string ParseRasterize(int argc, char** argv, RasterizeOptions& options) {
    std::vector<std::string> positional;
    auto numbers = [&](int& i, int count, double* into, const char* option) -> std::string {
        if (i + count >= argc)
            return std::string(option) + " needs " + std::to_string(count) + " numbers";
        for (int k = 0; k < count; ++k) {
            auto value = ParseNumber(argv[i + 1 + k]);
            if (!value)
                return std::string(option) + ": \"" + argv[i + 1 + k] + "\" is not a finite number";
            into[k] = *value;
        }
        i += count;
        return {};
    };
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        std::string error;
        if (option == "-a") {
            if (i + 1 >= argc)
                return "-a needs an attribute name";
            options.attribute = argv[++i];
        } else if (option == "-te") {
            error = numbers(i, 4, options.extent, "-te");
            options.hasExtent = true;
        } else if (option == "-ts") {
            double size[2] = {};
            error = numbers(i, 2, size, "-ts");
            if (error.empty() && (size[0] < 1 || size[1] < 1 || size[0] > 1e6 || size[1] > 1e6 ||
                                  size[0] != std::floor(size[0]) || size[1] != std::floor(size[1])))
                error = "-ts needs two whole numbers from 1 to 1000000";
            options.width = static_cast<int>(size[0]);
            options.height = static_cast<int>(size[1]);
        } else if (option == "-tr") {
            error = numbers(i, 2, options.resolution, "-tr");
            if (error.empty() && (options.resolution[0] <= 0 || options.resolution[1] <= 0))
                error = "-tr needs two positive numbers";
        } else if (option == "-ot") {
            if (i + 1 >= argc || std::string(argv[i + 1]) != "Float32")
                return "-ot: only Float32 is written";
            ++i;
        } else if (option == "-a_nodata") {
            if (i + 1 >= argc)
                return "-a_nodata needs a value";
            const std::string text = argv[++i];
            if (text == "nan" || text == "NaN") {
                options.noData = std::numeric_limits<double>::quiet_NaN();
            } else {
                options.noData = ParseNumber(text.c_str());
                if (!options.noData)
                    return "-a_nodata: \"" + text + "\" is neither a finite number nor nan";
            }
        } else if (option == "-q") {
        } else if (option.size() > 1 && option[0] == '-') {
            return "unknown option " + option;
        } else {
            positional.push_back(option);
        }
        if (!error.empty())
            return error;
    }
    if (positional.size() != 2)
        return "a vector file and an output file are needed";
    options.source = positional[0];
    options.output = positional[1];
    if (options.attribute.empty())
        return "-a names the attribute to burn";
    if (!options.hasExtent)
        return "-te gives the extent";
    const double* e = options.extent;
    if (!(e[2] > e[0] && e[3] > e[1]))
        return "-te: the extent is empty";
    const bool bySize = options.width > 0, byResolution = options.resolution[0] > 0;
    if (bySize == byResolution)
        return "either -ts or -tr gives the grid";
    if (byResolution) {
        // As gdal_rasterize: the count of whole cells, a half cell rounding up.
        const double width = std::floor((e[2] - e[0]) / options.resolution[0] + 0.5);
        const double height = std::floor((e[3] - e[1]) / options.resolution[1] + 0.5);
        if (width < 1 || height < 1 || width > 1e6 || height > 1e6)
            return "-tr gives a grid of " + Number(width) + " x " + Number(height) + " pixels";
        options.width = static_cast<int>(width);
        options.height = static_cast<int>(height);
    }
    return {};
}

// Burns a numeric attribute of the polygons, lines and points of a vector file (.shp,
// .geojson, .json) into a Float32 GeoTIFF over the extent; pixels nothing covers are 0 (the
// no-data value where one is given) and a pixel covered by several shapes takes the largest
// value.
int Rasterize(const RasterizeOptions& options) {
    ZR::Spatial::Shape::Backends::RegisterShapefileIO();
    ZR::Spatial::Shape::Backends::RegisterGeoJsonIO();
    // The grid is made while the file is read (neither needs the other); a failure of either
    // is told once both are done, the file's first.
    Core::Ptr<RasterLayer> raster;
    Core::Ptr<ZR::Interfaces::IRasterObject> target;
    std::string gridFailure;
    std::exception_ptr gridError;
    std::jthread grid([&] {
        try {
            const double* e = options.extent;
            // By -tr the cells keep their size from the extent's left and top edge, as
            // gdal_rasterize lays them out: the grid ends where its last whole cell does.
            const double* r = options.resolution;
            const bool byResolution = r[0] > 0;
            const double bottom = byResolution ? e[3] - options.height * r[1] : e[1];
            const double right = byResolution ? e[0] + options.width * r[0] : e[2];
            raster = Core::MakeObject<RasterLayer>(e[0], bottom, right, e[3]);
            target =
                Core::Ptr<ZR::Interfaces::IRasterObject>(raster->CreateRasterObject(options.width, options.height));
            if (byResolution) {
                Core::Ptr<Pixmill::ITransform> transform;
                if (!CreateTransformFromParams(r[0], -r[1], e[0], e[3], 0.0, 0.0, transform.GetAddressOf()) ||
                    !transform)
                    gridFailure = "zrraster rasterize: the grid of -tr cannot be made";
                else
                    target->GetImage()->SetTransform(transform.GetRaw());
            }
        } catch (...) {
            gridError = std::current_exception();
        }
    });
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    try {
        if (!layer->LoadFromFile(options.source).Success) {
            std::cerr << options.source << ": cannot be read as a vector layer (.shp, .geojson or .json)\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << options.source << ": " << e.what() << '\n';
        return 1;
    }
    grid.join();
    if (gridError)
        std::rethrow_exception(gridError);
    if (!gridFailure.empty()) {
        std::cerr << gridFailure << '\n';
        return 1;
    }
    ZR::Spatial::Raster::RasterUtils::FillRasterObjectWithAttributes(
        target, {Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw())}, options.attribute,
        ZR::Spatial::Raster::RasterUtils::Max, options.noData ? static_cast<float>(*options.noData) : 0.0f);
    if (options.noData) {
        auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(target->GetImage());
        if (image2 == nullptr) {
            std::cerr << "zrraster rasterize: the output image cannot carry a no-data value\n";
            return 1;
        }
        image2->SetNoData(*options.noData);
    }
    // The raster takes the layer's reference system, as gdal_rasterize copies it: its EPSG
    // code, else its WKT.
    ZR::Spatial::Raster::SetImageCrs(target->GetImage(), layer->GetSourceCrs());
    if (!target->GetImage()->SaveToFile(options.output.c_str()))
        return SaveFailed(options.output);
    // The layer lives to the process's end, which frees it at once: freeing its shapes one
    // by one costs a good part of their read.
    static auto* const kept = new std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>();
    kept->emplace_back(layer.GetRaw());
    return 0;
}

// A rasterisation that wrote its file ends the process at once: the file is synced and
// renamed, and tearing down GDAL, the reference-system databases and the burned image
// only adds to the command's time. Under the leak checker, what the process leaked is
// reported first, as at a normal end.
int Finish(int code) {
    if (code != 0)
        return code;
    std::cout.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const bool known = (command == "describe" && argc >= 3) || (command == "visualize" && argc == 4) ||
                       (command == "corners" && argc == 4) || (command == "bounds" && argc == 11) ||
                       (command == "reproject" && (argc == 5 || argc == 6)) || (command == "sample" && argc == 6) ||
                       (command == "fill" && argc == 4) || (command == "tiles" && argc == 5) ||
                       (command == "rasterize" && argc >= 4);
    if (!known) {
        std::cerr << "usage: zrraster describe <image file> [plane file prefix]\n"
                     "       zrraster visualize <description.rsx | image file> <output.tif>\n"
                     "       zrraster corners <image file> <target EPSG code>\n"
                     "       zrraster bounds <image file> x0 y0 x1 y1 x2 y2 x3 y3\n"
                     "       zrraster reproject <image file> <target EPSG code> <output.tif> [threads]\n"
                     "       zrraster sample <image file> bilinear|bicubic <x> <y>\n"
                     "       zrraster fill <image file> <output.tif>\n"
                     "       zrraster tiles <image file> <folder> values|display|layer\n"
                     "       zrraster rasterize -a <attribute> -te <xmin> <ymin> <xmax> <ymax>\n"
                     "                (-ts <width> <height> | -tr <xres> <yres>) [-ot Float32]\n"
                     "                [-a_nodata <value>] [-q]\n"
                     "                <vector file> <output.tif>\n";
        return 2;
    }
    RasterizeOptions rasterize;
    if (command == "rasterize") {
        const std::string error = ParseRasterize(argc, argv, rasterize);
        if (!error.empty()) {
            std::cerr << "zrraster rasterize: " << error << '\n';
            return 2;
        }
    }
    try {
        if (command == "visualize")
            return Visualize(argv[2], argv[3]);
        if (command == "corners")
            return Corners(argv[2], std::stoi(argv[3]));
        if (command == "bounds")
            return Bounds(argv[2], argv + 3);
        if (command == "reproject")
            return Reproject(argv[2], std::stoi(argv[3]), argv[4], argc == 6 ? std::stoi(argv[5]) : 0);
        if (command == "sample")
            return Sample(argv[2], argv[3], std::stod(argv[4]), std::stod(argv[5]));
        if (command == "fill")
            return Fill(argv[2], argv[3]);
        if (command == "tiles")
            return Tiles(argv[2], argv[3], argv[4]);
        if (command == "rasterize")
            return Finish(Rasterize(rasterize));
        return Describe(argv[2], argc > 3 ? argv[3] : nullptr);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
