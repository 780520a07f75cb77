// zrshape: calls the ZRSpatialShape_* exports from the command line, one subcommand per
// group of exports, so that the files they read and write can be checked with GDAL.
// A failed export prints its error object's message to stderr and exits with 1; a
// wrong command line exits with 2. With -v the library's log lines go to stderr too.
#include <ZR/Spatial/Shape/Exports.h>

#include <Platform/Console.h>
#include <Platform/Logger.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <ZR/Interfaces/IBoundingBox.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using FilterPtr = Core::Ptr<ZR::Interfaces::IFilter>;

const char* const Usage = R"(usage: zrshape [-v|-vv] <command> [arguments] [options]

  -v                         the library's log lines from INFO up on stderr; -vv from DEBUG

Sources (one per command that reads a layer):
  --gpkg PATH --table NAME   GeoPackage table
  --gpkg-blob PATH           GeoPackage file read into memory as an image
  --shp PATH                 Shapefile
  --geojson PATH             GeoJSON file
  --geojson-text PATH|-      GeoJSON text read from a file or standard input
  --offset N --count N       window of shapes (default all)
  --where ECQL               attribute filter (not with --geojson-text)

Saves (any number, in the order given; PATH - is standard output, except for --to-shp
and --append-gpkg):
  --name NAME                layer name first (the GeoPackage table name)
  --to-gpkg PATH  --append-gpkg PATH  --to-shp PATH  --to-geojson PATH
  --to-gpkg-blob PATH        the GeoPackage image as bytes
  --to-geojson-doc PATH      the GeoJSON document as text

Commands:
  load SOURCE SAVES                     load a layer and save it
  info SOURCE                           the layer header (not for --gpkg-blob)
  layers PATH                           the tables of a GeoPackage
  filter SOURCE ECQL [--out PATH|-]     shapes satisfying ECQL, as a feature collection
  ecql ECQL                             the filter, box and CRS of an ECQL text
  grid X1 Y1 X2 Y2 SIZE RESOLUTION [--snap] SAVES
  grid-over SOURCE SIZE RESOLUTION [--snap] SAVES
  index PATH TABLE COLUMN...            attribute index on a GeoPackage table
  rtree PATH TABLE [--drop]             R-tree index on a GeoPackage table
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failed export; the text is its error object's message.
struct ExportFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <typename Call>
void Check(Call&& call) {
    Core::ErrorCode error;
    if (!call(error.GetAddressOf()))
        throw ExportFailure(error.IsEmpty() ? std::string("failed without an error object")
                                            : std::string(error.GetMessage()));
}

// Positional arguments, valued options in their order, and the two flags.
class Arguments {
public:
    Arguments(int argc, char** argv) {
        for (int i = 2; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--snap" || argument == "--drop")
                m_flags.push_back(argument);
            else if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
                if (i + 1 >= argc)
                    throw UsageError(argument + " needs a value");
                m_options.emplace_back(argument, argv[++i]);
            } else
                m_positional.push_back(argument);
        }
    }

    const std::vector<std::string>& Positional() const { return m_positional; }
    const std::vector<std::pair<std::string, std::string>>& Options() const { return m_options; }
    bool Flag(const std::string& name) const {
        for (const std::string& flag : m_flags)
            if (flag == name)
                return true;
        return false;
    }
    std::optional<std::string> Get(const std::string& name) const {
        std::optional<std::string> value;
        for (const auto& [key, text] : m_options)
            if (key == name)
                value = text;
        return value;
    }
    std::string Required(const std::string& name) const {
        const std::optional<std::string> value = Get(name);
        if (!value)
            throw UsageError(name + " is needed");
        return *value;
    }
    void ExpectPositional(std::size_t count) const {
        if (m_positional.size() != count)
            throw UsageError("expected " + std::to_string(count) + " arguments, got " +
                             std::to_string(m_positional.size()));
    }

private:
    std::vector<std::string> m_positional;
    std::vector<std::pair<std::string, std::string>> m_options;
    std::vector<std::string> m_flags;
};

// A folder of its own under the temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrshape-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot make a temporary folder");
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

template <typename T>
T Number(const std::string& text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw UsageError("not a number: " + text);
    return value;
}

std::string ReadFile(const std::string& path) {
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
    if (path == "-") {
        std::cout.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        std::cout.flush();
        return;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("Cannot write " + path);
}

FilterPtr FilterOf(const Arguments& arguments) {
    FilterPtr filter;
    if (const auto where = arguments.Get("--where")) {
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
        Core::Ptr<ZR::Interfaces::ICrs> crs;
        Check([&](Core::IErrorCode** error) {
            return ZRSpatialShape_CreateFilterFromEcql(where->c_str(), filter.GetAddressOf(), box.GetAddressOf(),
                                                       crs.GetAddressOf(), error);
        });
    }
    return filter;
}

LayerPtr Load(const Arguments& arguments) {
    const std::uint64_t offset = Number<std::uint64_t>(arguments.Get("--offset").value_or("0"));
    const auto count = arguments.Get("--count");
    const std::uint64_t limit = count ? Number<std::uint64_t>(*count) : ~std::uint64_t{0};
    const FilterPtr filter = FilterOf(arguments);
    ZR::Interfaces::IFilter* const where = filter.GetRaw();
    LayerPtr layer;
    if (const auto path = arguments.Get("--gpkg")) {
        const std::string table = arguments.Required("--table");
        Check([&](Core::IErrorCode** error) {
            return where != nullptr
                       ? ZRSpatialShape_LoadShapeLayerFromGeopackage2(path->c_str(), table.c_str(), offset, limit,
                                                                      nullptr, where, layer.GetAddressOf(), error)
                       : ZRSpatialShape_LoadShapeLayerFromGeopackage(path->c_str(), table.c_str(), offset, limit,
                                                                     nullptr, layer.GetAddressOf(), error);
        });
    } else if (const auto image = arguments.Get("--gpkg-blob")) {
        const std::string bytes = ReadFile(*image);
        ::Data::Array array;
        array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
        Check([&](Core::IErrorCode** error) {
            return ZRSpatialShape_LoadShapeLayerFromGeopackageBlob(array.GetInterface().GetRaw(), nullptr, offset,
                                                                   limit, nullptr, where, layer.GetAddressOf(), error);
        });
    } else if (const auto shp = arguments.Get("--shp")) {
        Check([&](Core::IErrorCode** error) {
            return where != nullptr ? ZRSpatialShape_LoadShapeLayerFromShapefile2(shp->c_str(), offset, limit, nullptr,
                                                                                  where, layer.GetAddressOf(), error)
                                    : ZRSpatialShape_LoadShapeLayerFromShapefile(shp->c_str(), offset, limit, nullptr,
                                                                                 layer.GetAddressOf(), error);
        });
    } else if (const auto geojson = arguments.Get("--geojson")) {
        Check([&](Core::IErrorCode** error) {
            return where != nullptr ? ZRSpatialShape_LoadShapeLayerFromGeoJson2(
                                          geojson->c_str(), offset, limit, nullptr, where, layer.GetAddressOf(), error)
                                    : ZRSpatialShape_LoadShapeLayerFromGeoJson(geojson->c_str(), offset, limit, nullptr,
                                                                               layer.GetAddressOf(), error);
        });
    } else if (const auto source = arguments.Get("--geojson-text")) {
        if (where != nullptr)
            throw UsageError("--where does not go with --geojson-text");
        const std::string text = ReadFile(*source);
        Check([&](Core::IErrorCode** error) {
            return ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), offset, limit, nullptr,
                                                                   layer.GetAddressOf(), error);
        });
    } else
        throw UsageError("a source is needed (--gpkg, --gpkg-blob, --shp, --geojson or --geojson-text)");
    return layer;
}

// Copies a file to standard output.
void CopyToOutput(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path.string());
    WriteFile("-", bytes.data(), bytes.size());
}

// Runs the saves in the order given; true when one of them wrote to standard output.
bool Save(ZR::Interfaces::IShapeLayer* layer, const Arguments& arguments) {
    if (const auto name = arguments.Get("--name"))
        layer->SetName(name->c_str());
    bool toOutput = false;
    for (const auto& [option, path] : arguments.Options()) {
        const char* target = path.c_str();
        const bool output = path == "-";
        // A GeoPackage table needs a name: the file's, when the layer has none.
        if ((option == "--to-gpkg" || option == "--append-gpkg") &&
            (layer->GetName() == nullptr || *layer->GetName() == '\0'))
            layer->SetName(output ? "layer" : std::filesystem::path(path).stem().string().c_str());
        if ((option == "--append-gpkg" || option == "--to-shp") && output)
            throw UsageError(option + " needs a file path, not standard output");
        if (option == "--to-gpkg" && output) {
            const TemporaryFolder folder;
            const std::string file = (folder.Path() / "out.gpkg").string();
            Check([&](Core::IErrorCode** e) {
                return ZRSpatialShape_SaveShapeLayerToGeopackage(layer, file.c_str(), e);
            });
            CopyToOutput(file);
            toOutput = true;
        } else if (option == "--to-gpkg")
            Check([&](Core::IErrorCode** e) { return ZRSpatialShape_SaveShapeLayerToGeopackage(layer, target, e); });
        else if (option == "--append-gpkg")
            Check([&](Core::IErrorCode** e) { return ZRSpatialShape_AppendShapeLayerToGeopackage(layer, target, e); });
        else if (option == "--to-shp")
            Check([&](Core::IErrorCode** e) { return ZRSpatialShape_SaveShapeLayerToShapefile(layer, target, e); });
        else if (option == "--to-geojson" && output) {
            const TemporaryFolder folder;
            const std::string file = (folder.Path() / "out.geojson").string();
            Check([&](Core::IErrorCode** e) { return ZRSpatialShape_SaveShapeLayerToGeoJson(layer, file.c_str(), e); });
            CopyToOutput(file);
            toOutput = true;
        } else if (option == "--to-geojson")
            Check([&](Core::IErrorCode** e) { return ZRSpatialShape_SaveShapeLayerToGeoJson(layer, target, e); });
        else if (option == "--to-gpkg-blob") {
            Core::Ptr<Data::Interfaces::IArray> image;
            Check([&](Core::IErrorCode** e) {
                return ZRSpatialShape_SaveShapeLayerToGeopackageBlob(layer, image.GetAddressOf(), e);
            });
            WriteFile(path, image->GetData(), static_cast<std::size_t>(image->GetSize()));
            toOutput = toOutput || path == "-";
        } else if (option == "--to-geojson-doc") {
            Core::Ptr<Data::Interfaces::IJsonDocument> document;
            Check([&](Core::IErrorCode** e) {
                return ZRSpatialShape_SaveShapeLayerToGeoJsonDocument(layer, document.GetAddressOf(), e);
            });
            const std::string text = ::Data::JsonDocument(document).ToString();
            WriteFile(path, text.data(), text.size());
            toOutput = toOutput || path == "-";
        }
    }
    return toOutput;
}

void SaveOrCount(ZR::Interfaces::IShapeLayer* layer, const Arguments& arguments) {
    if (!Save(layer, arguments))
        std::cout << "shapes\t" << layer->GetShapeObjectCount() << '\n';
}

void Info(const Arguments& arguments) {
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> header;
    if (const auto path = arguments.Get("--gpkg")) {
        const std::string table = arguments.Required("--table");
        Check([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(path->c_str(), table.c_str(),
                                                                       header.GetAddressOf(), e);
        });
    } else if (const auto shp = arguments.Get("--shp")) {
        Check([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerMetadataFromShapefile(shp->c_str(), header.GetAddressOf(), e);
        });
    } else if (const auto geojson = arguments.Get("--geojson")) {
        Check([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson(geojson->c_str(), header.GetAddressOf(), e);
        });
    } else if (const auto source = arguments.Get("--geojson-text")) {
        const std::string text = ReadFile(*source);
        Check([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerMetadataFromGeoJsonContent(text.c_str(), header.GetAddressOf(), e);
        });
    } else
        throw UsageError("info needs --gpkg, --shp, --geojson or --geojson-text");
    std::cout << "name\t" << (header->GetName() != nullptr ? header->GetName() : "") << '\n';
    std::cout << "geometry type\t" << header->GetGeometryType() << '\n';
    std::cout << "features\t" << header->GetFeatureCount() << '\n';
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    if (header->GetExtent(extent.GetAddressOf()) && extent) {
        const auto* box = extent->GetBox();
        std::cout << "extent\t" << box->min.x << ' ' << box->min.y << ' ' << box->max.x << ' ' << box->max.y << '\n';
    }
    ZR::Interfaces::ICrs* crs = header->GetCrs();
    std::cout << "srid\t" << (crs != nullptr ? crs->GetSrsId() : 0) << '\n';
    Core::Ptr<Data::Interfaces::IObjectList> attributes;
    if (header->GetAttributeHeaders(attributes.GetAddressOf()) && attributes)
        std::cout << "attributes\t" << attributes->GetCount() << '\n';
}

void Filter(const Arguments& arguments) {
    arguments.ExpectPositional(1);
    const LayerPtr layer = Load(arguments);
    const std::string& ecql = arguments.Positional()[0];
    Core::Ptr<Data::Interfaces::IObjectList> shapes;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_FilterShapeLayerByEcql(layer.GetRaw(), ecql.c_str(), shapes.GetAddressOf(), e);
    });
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_SaveShapeObjectsToGeoJsonFeatureCollection(shapes.GetRaw(), document.GetAddressOf(), e);
    });
    const std::string text = ::Data::JsonDocument(document).ToString();
    WriteFile(arguments.Get("--out").value_or("-"), text.data(), text.size());
}

void Ecql(const Arguments& arguments) {
    arguments.ExpectPositional(1);
    FilterPtr filter;
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_CreateFilterFromEcql(arguments.Positional()[0].c_str(), filter.GetAddressOf(),
                                                   box.GetAddressOf(), crs.GetAddressOf(), e);
    });
    std::cout << "filter\t" << (filter ? 1 : 0) << '\n';
    if (box) {
        const auto* corners = box->GetBox();
        std::cout << "box\t" << corners->min.x << ' ' << corners->min.y << ' ' << corners->max.x << ' '
                  << corners->max.y << '\n';
    }
    if (crs)
        std::cout << "srid\t" << crs->GetSrsId() << '\n';
}

void Grid(const Arguments& arguments) {
    arguments.ExpectPositional(6);
    double values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = Number<double>(arguments.Positional()[static_cast<std::size_t>(i)]);
    LayerPtr grid;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_CreateProcessingGrid(values[0], values[1], values[2], values[3], values[4], values[5],
                                                   arguments.Flag("--snap"), grid.GetAddressOf(), e);
    });
    SaveOrCount(grid.GetRaw(), arguments);
}

void GridOver(const Arguments& arguments) {
    arguments.ExpectPositional(2);
    const double size = Number<double>(arguments.Positional()[0]);
    const double resolution = Number<double>(arguments.Positional()[1]);
    const LayerPtr layer = Load(arguments);
    LayerPtr grid;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_CreateProcessingGridFromPolygonLayer(layer.GetRaw(), size, resolution,
                                                                   arguments.Flag("--snap"), grid.GetAddressOf(), e);
    });
    SaveOrCount(grid.GetRaw(), arguments);
}

void Layers(const Arguments& arguments) {
    arguments.ExpectPositional(1);
    Core::Ptr<Data::Interfaces::IObjectList> tables;
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_ListGeopackageLayers(arguments.Positional()[0].c_str(), tables.GetAddressOf(), e);
    });
    for (const std::string& name : ::Data::ObjectList(tables).ToStringVector())
        std::cout << name << '\n';
}

void Index(const Arguments& arguments) {
    const std::vector<std::string>& positional = arguments.Positional();
    if (positional.size() < 2)
        throw UsageError("index needs a path, a table and columns");
    const ::Data::ObjectList columns =
        ::Data::ObjectList::FromStrings(std::vector<std::string>(positional.begin() + 2, positional.end()));
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_CreateIndexOnGeopackage(positional[0].c_str(), positional[1].c_str(),
                                                      columns.GetInterface().GetRaw(), e);
    });
}

void RTree(const Arguments& arguments) {
    arguments.ExpectPositional(2);
    Check([&](Core::IErrorCode** e) {
        return ZRSpatialShape_CreateSpatialIndexOnGeopackage(
            arguments.Positional()[0].c_str(), arguments.Positional()[1].c_str(), arguments.Flag("--drop") ? 1 : 0, e);
    });
}

// -v or -vv before the command: the library writes through this program's logger, which
// echoes to stderr from INFO (DEBUG) up while the command runs.
class VerboseLog {
public:
    VerboseLog(int argc, char** argv) {
        if (argc < 2 || (std::string(argv[1]) != "-v" && std::string(argv[1]) != "-vv"))
            return;
        m_taken = 1;
        Platform::Windows::Console::SetToolConventions(true);
        m_errors = Platform::Console();
        m_logger = Platform::Logger::GetAppLogger();
        if (!m_logger)
            return;
        m_logger->SetConsole(m_errors.Get());
        m_logger->SetLevel(std::string(argv[1]) == "-vv" ? Platform::Logger::LevelDebug : Platform::Logger::LevelInfo);
        m_logger->SetEnabled(true);
        ZRSpatialShape_SetLogger(m_logger.GetRaw());
    }
    // The logger's closing line is for log files, not the console.
    ~VerboseLog() {
        if (m_logger)
            m_logger->SetConsole(nullptr);
    }
    VerboseLog(const VerboseLog&) = delete;
    VerboseLog& operator=(const VerboseLog&) = delete;

    int Taken() const { return m_taken; }

private:
    int m_taken = 0;
    Platform::Console m_errors{Core::Ptr<Platform::Interfaces::IConsole>()};
    Core::Ptr<Platform::Interfaces::IAppLogger> m_logger;
};

int Run(int argc, char** argv) {
    if (argc < 2)
        throw UsageError("a command is needed");
    const std::string command = argv[1];
    const Arguments arguments(argc, argv);
    if (command == "load") {
        arguments.ExpectPositional(0);
        const LayerPtr layer = Load(arguments);
        SaveOrCount(layer.GetRaw(), arguments);
    } else if (command == "info") {
        arguments.ExpectPositional(0);
        Info(arguments);
    } else if (command == "layers")
        Layers(arguments);
    else if (command == "filter")
        Filter(arguments);
    else if (command == "ecql")
        Ecql(arguments);
    else if (command == "grid")
        Grid(arguments);
    else if (command == "grid-over")
        GridOver(arguments);
    else if (command == "index")
        Index(arguments);
    else if (command == "rtree")
        RTree(arguments);
    else
        throw UsageError("unknown command " + command);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const VerboseLog verbose(argc, argv);
    try {
        return Run(argc - verbose.Taken(), argv + verbose.Taken());
    } catch (const UsageError& error) {
        std::cerr << "zrshape: " << error.what() << "\n\n" << Usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
