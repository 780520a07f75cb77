/*
 * Fills raster objects from satellite products, either Sentinel band images or NetCDF pixels, by
 * making layers from the matching products and handing them to a common fill. On the Sentinel path
 * the target's extent and system select the day's footprints, each footprint leads to its product,
 * and the product delivers images that become layers in the target's system. Products are queried
 * in their own system, so the target's box is transformed before each request. Filling comes last,
 * once the sources are gathered.
 */
#include <ZR/Spatial/Raster/SatelliteFills.h>

#include "RasterSampling.h"

#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/INetCdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

using ShapePtr = Core::Ptr<ZR::Interfaces::IShapeObject>;
using RasterObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;
using LayerPtr = Core::Ptr<impl::RasterLayer>;

// The acquisition day of a date text: its date at 00:00:00.
::Data::DateTime ParseDay(const std::string& date) {
    ::Data::DateTime day = ::Data::DateTime::FromIso8601(date);
    day->SetHour(0);
    day->SetMinute(0);
    day->SetSecond(0);
    day->SetNanosecond(0);
    return day;
}

::Data::Variant Attribute(ZR::Interfaces::IShapeObject& shape, const char* name) {
    ::Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.GetAttributeVariantByNameOrAlias(name, &value, error); });
    return value;
}

::Data::Interfaces::IDateTime* TimeOf(const ::Data::Variant& value) {
    // The cast gives null both for an empty value and for an object of another type, so either one
    // throws here.
    auto* time = dynamic_cast<::Data::Interfaces::IDateTime*>(value.GetObject());
    if (time == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
    return time;
}

// What the fills need to know of a target. Layer and Crs are plain pointers that this struct does
// not keep alive, so the target has to outlive it.
struct Target {
    ZR::Interfaces::IRasterLayer* Layer;
    ZR::Interfaces::ICrs* Crs;
    Extent Box;
    std::int32_t Width;
};

// Checks every link from the raster object to its layer, extent and image, and throws at the first
// that is missing, so callers can use the result without further tests. The extent is copied out
// as numbers because the box object is held only within this function.
Target Describe(const RasterObjectPtr& target) {
    if (!target)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
    ZR::Interfaces::IRasterLayer* layer = target->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (!target->GetTransformedExtent(box.GetAddressOf()) || !box)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    const auto* extent = box->GetBox();
    Pixmill::ITiffImage* image = target->GetImage();
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    return Target{
        layer, layer->GetTargetCrs(), {extent->min.x, extent->min.y, extent->max.x, extent->max.y}, image->GetWidth()};
}

// Boxes are ordered min x, min y, max x, max y throughout, and the result keeps that order in the
// system of to.
Extent Transformed(ZR::Interfaces::ICrs* from, ZR::Interfaces::ICrs* to, const Extent& box) {
    return TransformBoundingBox(detail::CachedTransformation(from, to), box[0], box[1], box[2], box[3]);
}

// The footprints of the container's layer inside the box (given in the system of the box).
std::vector<ShapePtr> FootprintsIn(ZR::Interfaces::ISafeContainer& container, ZR::Interfaces::ICrs* system,
                                   const Extent& box, ::Data::Interfaces::IDateTime* day) {
    ZR::Interfaces::IShapeLayer* layer = container.GetFootprints();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    // The layer is searched in its own source system, so the box has to be converted before the
    // query.
    const Extent query = Transformed(system, layer->GetSourceCrs(), box);
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    layer->GetShapeObjectsInBoundingBox(query[0], query[1], query[2], query[3], list.GetAddressOf());
    std::vector<ShapePtr> shapes;
    // A null list counts as no footprints, while an element that is not a shape throws.
    for (std::size_t i = 0; list && i < list->GetCount(); ++i) {
        auto* shape = dynamic_cast<ZR::Interfaces::IShapeObject*>(list->GetAt(i));
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        shapes.emplace_back(shape);
    }
    return SelectFootprints(shapes, day);
}

// Goes from a footprint to its product through the identifier attribute. A product that cannot be
// found throws, so one bad footprint ends the whole fill instead of leaving a gap.
ZR::Interfaces::ISafe& ProductOf(ZR::Interfaces::ISafeContainer& container, ZR::Interfaces::IShapeObject& footprint) {
    const std::string identifier = Attribute(footprint, "identifier").ToString();
    ZR::Interfaces::ISafe* product =
        Core::CallChecked([&](Core::IErrorCode** error) { return container.GetProduct(identifier.c_str(), error); });
    if (product == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ISafe>());
    return *product;
}

// A new layer over the band image; empty when the image gives no raster object.
LayerPtr LayerOf(Pixmill::ITiffImage* image, ZR::Interfaces::ICrs* system) {
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    auto layer = Core::MakeObject<impl::RasterLayer>();
    layer->LoadFromImage(image, "", true);
    // The empty pointer makes the callers skip this image, whereas a null image has already thrown
    // above.
    if (layer->GetRasterObjectCount() == 0)
        return {};
    layer->SetTargetCrs(system);
    return layer;
}

// Gives a reference that can always have its address taken, so the product calls get a non-null
// pointer even when the caller passed none. The defaults are built once, on first use.
const SentinelIndexParams& ParametersOr(const SentinelIndexParams* parameters) {
    static const SentinelIndexParams defaults{};
    return parameters != nullptr ? *parameters : defaults;
}

Core::Ptr<ZR::Interfaces::IBoundingBox2d> BoxObject(const Extent& box) { return CreateBoundingBox(box); }

// The pixel size of what the product reads for the band at the resolution: the band file it
// chooses (as its band lookup does), or the index's own resolution; 0 when unknown. Asked
// for at that size the product hands out the file's own pixels, which the fill then samples
// once at the target's pixel centres.
struct NativeGrid {
    double size = 0.0;
    // A corner of a pixel of the grid (0, 0 for an index, whose bands share the tile's grid).
    double x = 0.0, y = 0.0;
};

// Repeats the product's choice of band file to learn its pixel size and origin. An index
// resolution above 0 wins; next comes a file named exactly like the band; then the suffixed names
// are tried from fine to coarse. A size of 0 tells the callers to keep the resolution they
// computed.
NativeGrid NativeResolution(ZR::Interfaces::ISafe& product, const std::string& band, double resolution) {
    const float index = product.GetIndexResolution(band.c_str(), nullptr);
    if (index > 0)
        return {index, 0.0, 0.0};
    // Capping first keeps the conversion within the integer range for very large resolutions. The
    // fraction is cut off, so 19.9 counts as 19 and still allows the 10 m file.
    const std::int32_t metres = static_cast<std::int32_t>(std::min(resolution, double(INT32_MAX)));
    std::string key;
    if (product.HasBandFile(band.c_str())) {
        key = band;
    } else {
        const std::string name = band == "B08" && metres > 10 ? std::string("B8A") : band;
        for (const char* suffix : {"_10m", "_20m", "_60m"}) {
            const std::string candidate = name + suffix;
            // The character after the underscore identifies the suffix. At 35 the _10m name is
            // skipped and _20m is tried before _60m; at 60 or more only _60m is left. At 15 all
            // three are tried, beginning with _10m.
            if ((suffix[1] == '1' && metres >= 20) || (suffix[1] == '2' && metres >= 60))
                continue;
            if (product.HasBandFile(candidate.c_str())) {
                key = candidate;
                break;
            }
        }
    }
    if (key.empty())
        return {};
    Core::Ptr<Pixmill::ITransform> transform;
    if (!product.GetBandTransform(key.c_str(), transform.GetAddressOf(), nullptr) || !transform)
        return {};
    double scale[3] = {}, origin[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, origin, rotation);
    const double size = std::fabs(scale[0]);
    // Written as a negated condition so that NaN is rejected as well. GridBox divides by the size,
    // so a zero or non-finite one must not get through.
    if (!(std::isfinite(size) && size > 0 && std::isfinite(origin[0]) && std::isfinite(origin[1])))
        return {};
    // The size comes from the x scale alone and is used for both axes.
    return {size, origin[0], origin[1]};
}

// The box grown by two pixels of the grid on each side, its edges on the grid's pixel edges.
Extent GridBox(const Extent& box, const NativeGrid& grid) {
    // Rounds to a pixel edge counted from the grid's origin. floor also moves values below the
    // origin downwards, where a cast to an integer would move them up.
    auto down = [&grid](double value, double origin) {
        return origin + std::floor((value - origin) / grid.size) * grid.size;
    };
    auto up = [&grid](double value, double origin) {
        return origin + std::ceil((value - origin) / grid.size) * grid.size;
    };
    // With a size of 10, an origin of 0 and x from 103 to 197, the margin gives 83 to 217 and the
    // rounding 80 to 220.
    const double margin = 2 * grid.size;
    return {down(box[0] - margin, grid.x), down(box[1] - margin, grid.y), up(box[2] + margin, grid.x),
            up(box[3] + margin, grid.y)};
}

} // namespace

// Reduces the footprints to one for each pair of time and tile: those that do not compare equal to
// day are dropped, and within a pair the one with the latest gentime is taken. The result follows
// the order in which the pairs first appear in the input.
std::vector<ShapePtr> SelectFootprints(const std::vector<ShapePtr>& footprints, ::Data::Interfaces::IDateTime* day) {
    if (day == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
    // Groups by exact time and tile, in the order first met.
    std::vector<std::vector<ShapePtr>> groups;
    // Maps ticks and then tile to a position in groups. The groups sit in a vector because the
    // unordered maps would lose the order of first appearance.
    std::unordered_map<std::int64_t, std::unordered_map<std::string, std::size_t>> index;
    for (const ShapePtr& footprint : footprints) {
        if (!footprint)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        ::Data::Interfaces::IDateTime* time = TimeOf(Attribute(*footprint, "time"));
        if (time->CompareTo(day) != 0)
            continue;
        const std::string tile = Attribute(*footprint, "tileid").ToString();
        auto& tiles = index[time->GetTicks()];
        // The size before the insertion is the position the new group will get, so the group has
        // to be appended right after a successful emplace. For a known tile the existing position
        // is returned.
        const auto [slot, added] = tiles.emplace(tile, groups.size());
        if (added)
            groups.emplace_back();
        groups[slot->second].push_back(footprint);
    }
    std::vector<ShapePtr> chosen;
    for (const std::vector<ShapePtr>& group : groups) {
        if (group.empty())
            throw std::runtime_error("Bug in logic. Should not be possible!");
        ShapePtr best = group.front();
        // Only a strictly later gentime replaces the best so far, so on a tie the footprint met
        // first stays.
        for (std::size_t i = 1; i < group.size(); ++i)
            if (TimeOf(Attribute(*group[i], "gentime"))->CompareTo(TimeOf(Attribute(*best, "gentime"))) > 0)
                best = group[i];
        chosen.push_back(best);
    }
    return chosen;
}

// Fills one target with one band. Each chosen footprint contributes at most one source, and the
// fill also runs when there are no sources at all.
void FillRasterObjectWithSentinel(const Core::Ptr<ZR::Interfaces::ISafeContainer>& container,
                                  const RasterObjectPtr& target, const std::string& date, const std::string& band,
                                  int type, bool flag, const SentinelIndexParams* parameters) {
    if (!container)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ISafeContainer>());
    const ::Data::DateTime day = ParseDay(date);
    const Target described = Describe(target);
    // Holds the layers until the fill has run, alongside the raster objects taken from them.
    std::vector<LayerPtr> layers;
    std::vector<RasterObjectPtr> sources;
    for (const ShapePtr& footprint :
         FootprintsIn(*container, described.Crs, described.Box, day.GetInterface().GetRaw())) {
        ZR::Interfaces::ISafe& product = ProductOf(*container, *footprint);
        Extent box = Transformed(described.Crs, product.GetCrs(), described.Box);
        // Units of the product's system per target pixel: a box 5000 wide over 500 pixels gives
        // 10.
        double resolution = (box[2] - box[0]) / described.Width;
        // The band's own pixels, in a box on their grid two of them wider on each side.
        if (const NativeGrid native = NativeResolution(product, band, resolution); native.size > 0) {
            // The native size replaces the target's resolution together with the box. Changing
            // just one of them would put the requested pixels off the file's own grid.
            resolution = native.size;
            box = GridBox(box, native);
        }
        Core::Ptr<Pixmill::ITiffImage> image;
        Core::CallChecked([&](Core::IErrorCode** error) {
            // The temporary box object lives until the call returns, so its raw pointer is valid
            // for the request.
            return product.GetImageWithOptions(band.c_str(), BoxObject(box).GetRaw(), 1, resolution, flag,
                                               &ParametersOr(parameters), image.GetAddressOf(), error);
        });
        if (LayerPtr layer = LayerOf(image.GetRaw(), described.Crs)) {
            // The raster object is taken first, because the next line moves the layer away.
            sources.emplace_back(layer->GetRasterObject(0));
            layers.push_back(std::move(layer));
        }
    }
    FillRasterObjectWithRaster(target, sources, type);
}

// Fills several targets, each label naming the band wanted. Targets with the same box and system
// share their footprint search and requests; the images are fetched for all groups first and are
// then given to the targets by label.
void FillRasterObjectsWithSentinel(const Core::Ptr<ZR::Interfaces::ISafeContainer>& container,
                                   const std::vector<RasterObjectPtr>& targets, const std::string& date, int type,
                                   bool flag, const SentinelIndexParams* parameters) {
    // Without targets this returns before the container is checked, so a null container is
    // accepted in that case.
    if (targets.empty())
        return;
    if (!container)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ISafeContainer>());
    const ::Data::DateTime day = ParseDay(date);
    // Targets that can be served by the same requests, and the layers fetched for them.
    struct Group {
        Extent Box;
        std::int32_t Width;
        ZR::Interfaces::ICrs* Crs;
        std::vector<RasterObjectPtr> Members;
        std::vector<LayerPtr> Layers;
    };
    std::vector<Group> groups;
    for (const RasterObjectPtr& target : targets) {
        const Target described = Describe(target);
        auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            // Boxes must match exactly, and systems are compared by pointer, so equal systems held
            // in different objects end up in separate groups.
            return group.Box == described.Box && group.Crs == described.Crs;
        });
        if (found == groups.end()) {
            groups.push_back(Group{described.Box, described.Width, described.Crs, {target}, {}});
        } else {
            found->Members.push_back(target);
            // The widest member sets the resolution of the group: over a box 5000 wide, widths of
            // 500 and 1000 give 5 and not 10.
            found->Width = std::max(found->Width, described.Width);
        }
    }
    for (Group& group : groups) {
        // Runs parallel to Members; the grid lists below hold indices into it. A null label
        // becomes an empty string, since a std::string must not be built from null.
        std::vector<std::string> bands;
        for (const RasterObjectPtr& member : group.Members)
            bands.emplace_back(member->GetLabel() != nullptr ? member->GetLabel() : "");
        for (const ShapePtr& footprint : FootprintsIn(*container, group.Crs, group.Box, day.GetInterface().GetRaw())) {
            ZR::Interfaces::ISafe& product = ProductOf(*container, *footprint);
            const Extent box = Transformed(group.Crs, product.GetCrs(), group.Box);
            const double resolution = (box[2] - box[0]) / group.Width;
            // Bands of one pixel grid are fetched together, each at its own pixels as in the
            // single fill; a band of no known grid at the group's resolution.
            std::vector<std::pair<NativeGrid, std::vector<std::size_t>>> grids;
            for (std::size_t i = 0; i < bands.size(); ++i) {
                const NativeGrid native = NativeResolution(product, bands[i], resolution);
                // Bands of unknown grid all carry zeros, so they compare equal and share one
                // request.
                auto same = std::find_if(grids.begin(), grids.end(), [&native](const auto& entry) {
                    return entry.first.size == native.size && entry.first.x == native.x && entry.first.y == native.y;
                });
                if (same == grids.end())
                    grids.push_back({native, {i}});
                else
                    same->second.push_back(i);
            }
            for (const auto& [native, members] : grids) {
                std::vector<std::string> subset;
                for (std::size_t i : members)
                    subset.push_back(bands[i]);
                const ::Data::ObjectList subsetNames = ::Data::ObjectList::FromStrings(subset);
                // An unknown grid has size 0, which GridBox would divide by, so the plain box and
                // the group's resolution are used instead.
                const Extent fetchBox = native.size > 0 ? GridBox(box, native) : box;
                const double fetchResolution = native.size > 0 ? native.size : resolution;
                Core::Ptr<::Data::Interfaces::IObjectList> images;
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return product.GetImages(subsetNames.GetInterface().GetRaw(), BoxObject(fetchBox).GetRaw(), 1,
                                             fetchResolution, flag, &ParametersOr(parameters), images.GetAddressOf(),
                                             error);
                });
                // Images are matched to bands by position alone, so a differing count would put
                // labels on the wrong bands.
                if (!images || images->GetCount() != subset.size())
                    throw std::runtime_error(
                        "Implementation flaw. Expected equal amount of returned images as there are input bands!");
                for (std::size_t k = 0; k < subset.size(); ++k) {
                    // An element that is not an image becomes null here, and LayerOf then throws.
                    auto* image = dynamic_cast<Pixmill::ITiffImage*>(images->GetAt(k));
                    if (LayerPtr layer = LayerOf(image, group.Crs)) {
                        // This label is what the loop over the targets compares when it picks
                        // sources, so it has to be set before then.
                        layer->GetRasterObject(0)->SetLabel(subset[k].c_str());
                        group.Layers.push_back(std::move(layer));
                    }
                }
            }
        }
    }
    // Runs after every group has been fetched. A source is picked by its label alone, from the
    // layers of all groups, in the order they were fetched.
    for (const RasterObjectPtr& target : targets) {
        const std::string label = target->GetLabel() != nullptr ? target->GetLabel() : "";
        std::vector<RasterObjectPtr> sources;
        for (const Group& group : groups)
            for (const LayerPtr& layer : group.Layers)
                if (label == layer->GetRasterObject(0)->GetLabel())
                    sources.emplace_back(layer->GetRasterObject(0));
        FillRasterObjectWithRaster(target, sources, type);
    }
}

// Builds one pixel layer for each product that overlaps the time range and has the variable, then
// fills the target from the attribute named by the last part of the path. A null from or to leaves
// that end of the range open.
void FillRasterObjectWithNetCdf(const RasterObjectPtr& target,
                                const Core::Ptr<ZR::Interfaces::INetCdfContainer>& container,
                                const std::string& variablePath, const Core::Ptr<::Data::Interfaces::IDateTime>& from,
                                const Core::Ptr<::Data::Interfaces::IDateTime>& to, int type) {
    if (!container)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::INetCdfContainer>());
    // For group/value the attribute is value; a path without a slash is used whole.
    const std::size_t slash = variablePath.rfind('/');
    const std::string attribute = slash == std::string::npos ? variablePath : variablePath.substr(slash + 1);
    const Target described = Describe(target);
    Core::Ptr<::Data::Interfaces::IObjectList> products;
    Core::CallChecked([&](Core::IErrorCode** error) { return container->GetProducts(products.GetAddressOf(), error); });
    std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>> layers;
    const ::Data::ObjectList variables = ::Data::ObjectList::FromStrings({variablePath});
    for (std::size_t i = 0; products && i < products->GetCount(); ++i) {
        auto* product = Core::PtrCast<ZR::Interfaces::INetCdf>(Core::Ptr<Core::IObject>(products->GetAt(i)));
        Core::Ptr<::Data::Interfaces::IDateTime> start, end;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return product->GetTimeRange(start.GetAddressOf(), end.GetAddressOf(), error);
        });
        // Drops a product only if it ends before from or starts after to, so one that just touches
        // the range stays. A product that reports no start or no end is not dropped on that side.
        if ((from && end && end->CompareTo(from.GetRaw()) < 0) || (to && start && start->CompareTo(to.GetRaw()) > 0))
            continue;
        if (!product->HasDataset(variablePath.c_str()))
            continue;
        const Extent box = Transformed(described.Crs, product->GetCrs(), described.Box);
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> filter;
        // A transformed box whose minimum exceeds its maximum, or that has NaN edges, fails this
        // test, and the filter is then passed as null.
        if (box[0] <= box[2] && box[1] <= box[3])
            filter = BoxObject(box);
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return product->CreatePixelLayer(variables.GetInterface().GetRaw(), filter.GetRaw(), from.GetRaw(),
                                             to.GetRaw(), layer.GetAddressOf(), error);
        });
        if (!layer)
            continue;
        // Brings the pixels into the target's system, as the other fills do for their layers.
        layer->SetTargetCrs(described.Crs);
        layers.push_back(std::move(layer));
    }
    // With no layer the target keeps its present values; the fill that writes NaN to uncovered
    // pixels is not reached.
    if (layers.empty())
        return;
    // Pixels that no product covers are missing, as in the other fills.
    detail::FillWithAttributes(target, layers, attribute, type, std::numeric_limits<float>::quiet_NaN());
}

} // namespace ZR::Spatial::Raster::RasterUtils
