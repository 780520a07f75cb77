#include <Tarsel/Products/RasterProduct.h>

#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace Tarsel::Products {

namespace Raster::Vegetation {

std::string ToString(Type type) {
    switch (type) {
    case Type::Dtm: return "Dtm";
    case Type::LowVeg: return "LowVeg";
    case Type::MidVeg: return "MidVeg";
    case Type::HighVeg: return "HighVeg";
    }
    return {};
}

} // namespace Raster::Vegetation

namespace {

constexpr std::int32_t Level = 1000;

bool IsVegetation(Type type) { return type == Type::LowVeg || type == Type::MidVeg || type == Type::HighVeg; }

void RequireKnown(Type type) {
    if (type != Type::Dtm && !IsVegetation(type))
        throw std::runtime_error("Unsupported");
}

void RequireMidOrHigh(Type type, const char* message) {
    if (type != Type::MidVeg && type != Type::HighVeg)
        throw std::runtime_error(message);
}

// "nizke", "srednje", "visoke" in descriptions; "Nizka", "Srednja", "Visoka" in titles.
std::string_view Adjective(Type type) {
    switch (type) {
    case Type::LowVeg: return "nizke";
    case Type::MidVeg: return "srednje";
    default: return "visoke";
    }
}

std::string_view TitleAdjective(Type type) {
    switch (type) {
    case Type::LowVeg: return "Nizka";
    case Type::MidVeg: return "Srednja";
    default: return "Visoka";
    }
}

std::string Join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

std::filesystem::path RasterFolder(const Instance& instance) {
    return std::filesystem::path(instance->GetRasterPath());
}

RasterProduct InFolder(const Instance& instance, const char* relativeFolder, const std::string& folderName,
                       std::int32_t category, std::string title, std::string description) {
    RasterProduct product = RasterProduct::FromFolder(RasterFolder(instance), relativeFolder, folderName, Level);
    product.title = std::move(title);
    product.description = std::move(description);
    product.category = category;
    return product;
}

// The rendered copy: the same folder name and level in a parallel tree; texts and name kept.
RasterProduct Rendered(const RasterProduct& product, const char* renderedFolder) {
    RasterProduct rendered = RasterProduct::FromFolder(product.root, renderedFolder, product.folderName, product.level);
    rendered.description = product.description;
    rendered.title = product.title;
    rendered.name = product.name;
    return rendered;
}

// Folder name of a typed product: "dtm" for the terrain, else the type's name.
std::string TypeFolder(Type type) { return type == Type::Dtm ? "dtm" : Raster::Vegetation::ToString(type); }

RasterProduct LidarProduct(const Instance& instance, std::string_view kind) {
    const std::string folder = instance->GetRasterPath();
    return RasterProduct::FromShapefile(Join({folder, "lidar/", kind, "/", kind, ".shp"}));
}

} // namespace

RasterProduct RasterProduct::FromFolder(const std::filesystem::path& root, const std::filesystem::path& relativeFolder,
                                        const std::string& folderName, std::int32_t level) {
    RasterProduct product;
    product.path = root / relativeFolder / folderName / std::to_string(level);
    product.root = root;
    product.folderName = folderName;
    product.level = level;
    std::string name = (relativeFolder / folderName).string();
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    product.name = name;
    product.title = std::move(name);
    return product;
}

RasterProduct RasterProduct::FromShapefile(const std::filesystem::path& shapefile) {
    const std::string text = shapefile.string();
    const std::size_t separator = text.find_last_of("/\\");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    std::string fileName = text.substr(start);
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string::npos && dot != 0)
        fileName.resize(dot);
    RasterProduct product;
    product.root = text.substr(0, start);
    product.path = product.root;
    product.name = fileName;
    product.title = std::move(fileName);
    product.level = Level;
    return product;
}

RasterProduct CreateVegetationModelProduct(const Instance& instance, Type type) {
    RequireKnown(type);
    if (type == Type::Dtm)
        return InFolder(instance, "vegetation", "dtm", 3, "Teren",
                        "Rastrska karta digitalnega modela reliefa zgrajenega iz uvoženih podatkov snemanj LiDAR");
    return InFolder(instance, "vegetation/chm", TypeFolder(type), 3, Join({TitleAdjective(type), " vegetacija"}),
                    Join({"Rastrska karta digitalnega modela višin ", Adjective(type),
                          " vegetacije zgrajene iz uvoženih podatkov snemanj LiDAR"}));
}

RasterProduct CreateRenderedVegetationModelProduct(const Instance& instance, Type type) {
    return Rendered(CreateVegetationModelProduct(instance, type),
                    type == Type::Dtm ? "rendered/vegetation" : "rendered/vegetation/chm");
}

RasterProduct CreateVegetationGrowthProduct(const Instance& instance, Type type) {
    RequireKnown(type);
    if (type == Type::Dtm) {
        RasterProduct product = RasterProduct::FromFolder(RasterFolder(instance), "vegetation/growthmap", "dtm", Level);
        product.category = 3;
        return product;
    }
    return InFolder(instance, "vegetation/growthmap/chm", TypeFolder(type), 3,
                    Join({"Prirastek ", Adjective(type), " vegetacije"}),
                    Join({"Rastrska karta prirastka višin ", Adjective(type),
                          " vegetacije od prejšnjega snemanja LiDAR. Pozitivne vrednosti predstavljajo prirastek, "
                          "negativne vrednosti predstavljajo poseg v vegetacijo"}));
}

RasterProduct CreateRenderedVegetationGrowthProduct(const Instance& instance, Type type) {
    return Rendered(CreateVegetationGrowthProduct(instance, type), "rendered/vegetation/growthmap");
}

RasterProduct CreateVegetationDateMapProduct(const Instance& instance, Type type) {
    RequireKnown(type);
    if (type == Type::Dtm)
        return InFolder(instance, "vegetation/datemap", "dtm", 0, "Ažurnost terena",
                        "Rastrska karta ažurnosti digitalnega modela reliefa pri čemer vsak slikovni element "
                        "predstavlja zadnji datum snemanja na podani lokaciji");
    return InFolder(instance, "vegetation/datemap/chm", TypeFolder(type), 0,
                    Join({"Ažurnost ", Adjective(type), " vegetacije"}),
                    Join({"Rastrska karta ažurnosti digitalnega modela višin ", Adjective(type),
                          " vegetacije pri čemer vsak slikovni element predstavlja zadnji datum snemanja na podani "
                          "lokaciji"}));
}

RasterProduct CreateRenderedVegetationDateMapProduct(const Instance& instance, Type type) {
    return Rendered(CreateVegetationDateMapProduct(instance, type), "rendered/vegetation/datemap");
}

RasterProduct CreateTerrainNormalsProduct(const Instance& instance) {
    return InFolder(instance, "vegetation/normals", "dtm", 4, "Normale terena",
                    "Rastrska karta normal digitalnega modela reliefa");
}

RasterProduct CreateVegetationMaskProduct(const Instance& instance) {
    return InFolder(instance, "vegetation/", "mask", 3, "Maska",
                    "Rastrska karta delovnega območja vegetacije (meje znotraj katerih se izvaja procesiranje)");
}

RasterProduct CreateAllowedVegetationHeightProduct(const Instance& instance) {
    return InFolder(instance, "assessment", "spatialfilter", 3, "Dovoljene višine vegetacije",
                    "Rastrska karta dovoljenih višin rasti vegetacije");
}

RasterProduct CreateRenderedAllowedVegetationHeightProduct(const Instance& instance) {
    return Rendered(CreateAllowedVegetationHeightProduct(instance), "rendered/assessment");
}

RasterProduct CreateVegetationRiskAreasProduct(const Instance& instance, Type type) {
    RequireMidOrHigh(type, "Not supported");
    return InFolder(instance, "assessment/risk", TypeFolder(type), 3,
                    Join({"Območja ogroženosti (", TitleAdjective(type), " vegetacija)"}),
                    Join({"Rastrska karta ogroženosti ", Adjective(type),
                          " vegetacije aktualnih snemanj, pri čemer vsak slikovni element predstavlja preseženo "
                          "višino od karte dovoljenih višin vegetacije"}));
}

RasterProduct CreateRenderedVegetationRiskAreasProduct(const Instance& instance, Type type) {
    return Rendered(CreateVegetationRiskAreasProduct(instance, type), "rendered/assessment/risk");
}

RasterProduct CreateVegetationPredictionProduct(const Instance& instance, Type type) {
    RequireMidOrHigh(type, "Vegetation type not supported");
    return InFolder(instance, "simulation/chm", TypeFolder(type), 3,
                    Join({"Napoved višin (", TitleAdjective(type), " vegetacija)"}),
                    Join({"Rastrska karta napovedi digitalnega modela višin ", Adjective(type), " vegetacije"}));
}

RasterProduct CreateRenderedVegetationPredictionProduct(const Instance& instance, Type type) {
    return Rendered(CreateVegetationPredictionProduct(instance, type), "rendered/simulation/chm");
}

RasterProduct CreateVegetationPredictionDateProduct(const Instance& instance, Type type) {
    RequireMidOrHigh(type, "Vegetation type not supported");
    return InFolder(instance, "simulation/datemap/chm", TypeFolder(type), 3,
                    Join({"Čas napovedi višin (", TitleAdjective(type), " vegetacija)"}),
                    Join({"Rastrska karta napovedi digitalnega modela višin ", Adjective(type),
                          " vegetacije, pri čemer vsak slikovni element predstavlja leto napovedi na podani "
                          "lokaciji"}));
}

RasterProduct CreateRenderedVegetationPredictionDateProduct(const Instance& instance, Type type) {
    return Rendered(CreateVegetationPredictionDateProduct(instance, type), "rendered/simulation/datemap");
}

RasterProduct CreatePredictedRiskAreasProduct(const Instance& instance, Type type) {
    RequireMidOrHigh(type, "Not supported");
    return InFolder(instance, "simulation/risk", TypeFolder(type), 3,
                    Join({"Napovedana območja ogroženosti (", TitleAdjective(type), " vegetacija)"}),
                    Join({"Rastrska karta napovedi ogroženosti ", Adjective(type),
                          " vegetacije, pri čemer vsak slikovni element predstavlja preseženo višino od karte "
                          "dovoljenih višin vegetacije"}));
}

RasterProduct CreateRenderedPredictedRiskAreasProduct(const Instance& instance, Type type) {
    return Rendered(CreatePredictedRiskAreasProduct(instance, type), "rendered/simulation/risk");
}

RasterProduct CreateLidarAcquisitionsProduct(const Instance& instance) {
    RasterProduct product = LidarProduct(instance, "lidar");
    product.title = "LiDAR";
    product.description = "Rastrska karta snemanj LiDAR";
    product.category = 4;
    return product;
}

RasterProduct CreateLidarVegetationProduct(const Instance& instance) {
    RasterProduct product = LidarProduct(instance, "vegetation");
    product.title = "LiDAR - Vegetacija";
    product.description = "Rastrska karta digitalnega modela višin snemanj LiDAR";
    product.category = 3;
    return product;
}

std::vector<RasterProductEntry> GetRasterProductEntries(const Instance& instance) {
    std::vector<RasterProductEntry> entries;
    entries.reserve(24);
    const auto add = [&](RasterProduct product, RasterProduct rendered, bool flag) {
        entries.push_back({std::move(product), std::move(rendered), flag});
    };
    const auto twice = [&](RasterProduct product, bool flag) {
        RasterProduct copy = product;
        add(std::move(product), std::move(copy), flag);
    };
    constexpr Type vegetation[] = {Type::HighVeg, Type::MidVeg, Type::LowVeg};
    constexpr Type midAndHigh[] = {Type::HighVeg, Type::MidVeg};
    add(CreateVegetationModelProduct(instance, Type::Dtm), CreateRenderedVegetationModelProduct(instance, Type::Dtm),
        false);
    for (Type type : vegetation)
        add(CreateVegetationModelProduct(instance, type), CreateRenderedVegetationModelProduct(instance, type), false);
    for (Type type : vegetation)
        add(CreateVegetationGrowthProduct(instance, type), CreateRenderedVegetationGrowthProduct(instance, type),
            false);
    twice(CreateTerrainNormalsProduct(instance), false);
    add(CreateVegetationDateMapProduct(instance, Type::Dtm),
        CreateRenderedVegetationDateMapProduct(instance, Type::Dtm), false);
    for (Type type : vegetation)
        add(CreateVegetationDateMapProduct(instance, type), CreateRenderedVegetationDateMapProduct(instance, type),
            false);
    for (Type type : midAndHigh)
        add(CreateVegetationRiskAreasProduct(instance, type), CreateRenderedVegetationRiskAreasProduct(instance, type),
            false);
    add(CreateAllowedVegetationHeightProduct(instance), CreateRenderedAllowedVegetationHeightProduct(instance), false);
    twice(CreateVegetationMaskProduct(instance), false);
    for (Type type : midAndHigh)
        add(CreateVegetationPredictionProduct(instance, type),
            CreateRenderedVegetationPredictionProduct(instance, type), true);
    for (Type type : midAndHigh)
        add(CreateVegetationPredictionDateProduct(instance, type),
            CreateRenderedVegetationPredictionDateProduct(instance, type), true);
    for (Type type : midAndHigh)
        add(CreatePredictedRiskAreasProduct(instance, type), CreateRenderedPredictedRiskAreasProduct(instance, type),
            true);
    twice(CreateLidarAcquisitionsProduct(instance), true);
    twice(CreateLidarVegetationProduct(instance), true);
    return entries;
}

std::vector<RasterProduct> GetDistinctRasterProducts(const Instance& instance) {
    std::unordered_set<std::string> seen{CreateLidarAcquisitionsProduct(instance).path.string(),
                                         CreateLidarVegetationProduct(instance).path.string()};
    std::vector<RasterProduct> products;
    for (RasterProductEntry& entry : GetRasterProductEntries(instance))
        for (RasterProduct* product : {&entry.product, &entry.rendered})
            if (seen.insert(product->path.string()).second)
                products.push_back(std::move(*product));
    return products;
}

TableProduct GetLidarTableProduct() {
    return {{"dbo::Lidar"}, "dbo::Lidar", "Snemanja LiDAR", "Vektorska karta snemanj LiDAR"};
}

TableProduct GetClearancesTableProduct() {
    return {{"dbo::Clearances"},
            "dbo::Clearances",
            "Posegi v vegetacijo",
            "Karta uporabniško nastavljivih posegov v vegetacijo"};
}

} // namespace Tarsel::Products
