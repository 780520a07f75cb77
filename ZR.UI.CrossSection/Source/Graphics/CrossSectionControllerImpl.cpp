// The control headers first: the view's namespace ZR::UI::Components::Graphics would hide
// ::Graphics from them.
#include <ZR/UI/Components/CanvasControls.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionControllerImpl.h>

#include <ZR/Extensions/CVGrid.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Structures/Style.h>
#include <ZR/UI/Components/Limits.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Platform/Logger.h>
#include <UI/Theme.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include <sys/stat.h>

namespace ZR::UI::Components::Graphics {

namespace {

// One row joins a text's key to its wording in both languages. InitializeTexts registers rows by
// key, while Text looks a text up through TextKeys, so the key here must be spelled exactly as the
// TextKeys entry for the same id; a mismatch still compiles and shows up only as a failed lookup.
struct ControllerText {
    CrossSectionText id;
    const char* key;
    const char* english;
    const char* slovenian;
};

// SelectAllSeries and DeselectAllSeries have no entry.
constexpr ControllerText Texts[] = {
    {CrossSectionText::Refresh, "Refresh", "Refresh", "Osveži"},
    {CrossSectionText::ResetView, "ResetView", "Reset view", "Ponastavi pogled"},
    {CrossSectionText::InsertNewPointAtStart, "InsertNewPointAtStart", "Insert new point at start",
     "Vsavi novo točko na začetek"},
    {CrossSectionText::InsertNewPointAtEnd, "InsertNewPointAtEnd", "Insert new point at end",
     "Vstavi novo točko na konec"},
    {CrossSectionText::ApplyHeightHighPoint, "ApplyHeightHighPoint", "Apply height (high point)",
     "Nastavi višino (najvišja točka)"},
    {CrossSectionText::ApplyHeightLowPoint, "ApplyHeightLowPoint", "Apply height (low point)",
     "Nastavi višino (najnižja točka)"},
    {CrossSectionText::ApplyHeightHighPointsNotFound, "ApplyHeightHighPointsNotFound",
     "Apply height (high point) - Points not found!", "Nastavi višino (najvišja točka) - Ne najdem točk!"},
    {CrossSectionText::ApplyHeightLowPointsNotFound, "ApplyHeightLowPointsNotFound",
     "Apply height (low point) - Points not found!", "Nastavi višino (najnižja točka) - Ne najdem točk!"},
    {CrossSectionText::SetHeightForLeftPoint, "SetHeightForLeftPoint", "Set height for left point",
     "Nastavi višino na levo točko"},
    {CrossSectionText::SetHeightForRightPoint, "SetHeightForRightPoint", "Set height for right point",
     "Nastavi višino na desno točko"},
    {CrossSectionText::InsertPointHere, "InsertPointHere", "Insert new point here", "Vstavi novo točko na tem mestu"},
    {CrossSectionText::XZXAxisName, "XZXAxisName", "X coordinate (perpendicular to line view)",
     "Koordinata X (pravokotno na pogled premice)"},
    {CrossSectionText::XZYAxisName, "XZYAxisName", "Z coordinate (height)", "Koordinata Z (višina)"},
    {CrossSectionText::YZXAxisName, "YZXAxisName", "Y coordinate (parallel with line view)",
     "Koordinata Y (vzporedno na pogled premice)"},
    {CrossSectionText::YZYAxisName, "YZYAxisName", "Z coordinate (height)", "Koordinata Z (višina)"},
    {CrossSectionText::XYXAxisName, "XYXAxisName", "X coordinate", "Koordinata X"},
    {CrossSectionText::XYYAxisName, "XYYAxisName", "Y coordinate", "Koordinata Y"},
    {CrossSectionText::Reclassify, "Reclassify", "Reclassify...", "Spremeni razred..."},
};

// The standard classes' names in the window's language, by the class table's key; the
// reserved and user classes keep the table's name.
constexpr std::pair<const char*, const char*> SlovenianClassNames[] = {
    {"created", "Ustvarjene, nerazvrščene"},
    {"unclassified", "Nerazvrščene"},
    {"ground", "Tla"},
    {"low_vegetation", "Nizka vegetacija"},
    {"medium_vegetation", "Srednja vegetacija"},
    {"high_vegetation", "Visoka vegetacija"},
    {"building", "Stavbe"},
    {"low_point", "Nizke točke (šum)"},
    {"reserved_8", "Rezervirano"},
    {"water", "Voda"},
    {"rail", "Železnica"},
    {"road_surface", "Cestišče"},
    {"reserved_12", "Rezervirano"},
    {"wire_guard", "Žica - zaščitna"},
    {"wire_conductor", "Žica - vodnik"},
    {"transmission_tower", "Daljnovodni steber"},
    {"wire_connector", "Žica - priključek"},
    {"bridge_deck", "Most"},
    {"high_noise", "Visok šum"},
};

// Indexed by the numeric value of CrossSectionText, so the order here has to follow the
// enumerators. Inserting or moving an enumerator without the same change here shifts each later
// key by one, and the compiler does not notice.
constexpr const char* TextKeys[] = {"Refresh",
                                    "ResetView",
                                    "InsertNewPointAtStart",
                                    "InsertNewPointAtEnd",
                                    "ApplyHeightHighPoint",
                                    "ApplyHeightLowPoint",
                                    "ApplyHeightHighPointsNotFound",
                                    "ApplyHeightLowPointsNotFound",
                                    "SetHeightForLeftPoint",
                                    "SetHeightForRightPoint",
                                    "InsertPointHere",
                                    "SelectAllSeries",
                                    "DeselectAllSeries",
                                    "XZXAxisName",
                                    "XZYAxisName",
                                    "YZXAxisName",
                                    "YZYAxisName",
                                    "XYXAxisName",
                                    "XYYAxisName",
                                    "Reclassify"};

constexpr const char* ControllerClass = "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl";

using ZR::Structures::_STYLE;
using Point3 = Geometry::Point3<double>;

// The file's system from its ".prj", which is outside text of bounded size; empty without one.
Core::Ptr<ZR::Interfaces::ICrs> ProjectionOf(const std::filesystem::path& lasPath) {
    namespace fs = std::filesystem;
    // The checks run from cheap to costly: a file without a projection next to it is normal and
    // gives an empty result, while one that is present but unsuitable throws. ReadFootprint lets
    // that exception pass, so ReloadPoints logs it and goes on with the next file.
    const fs::path prj = ZR::Spatial::Lidar::LasHelper::ProjectionPath(lasPath);
    std::error_code error;
    if (!fs::exists(prj, error))
        return {};
    if (!fs::is_regular_file(prj, error))
        throw std::runtime_error("Projection file is not a regular file: " + prj.string());
    // The size is tested before GetProjection is called for the file. If the size cannot be read,
    // file_size returns the largest unsigned value, which also exceeds the limit, so that case is
    // refused here too.
    if (fs::file_size(prj, error) > ZR::UI::Components::Limits::MaxSectionProjectionFileBytes)
        throw std::runtime_error("Projection file " + prj.string() + " is larger than MaxSectionProjectionFileBytes (" +
                                 std::to_string(ZR::UI::Components::Limits::MaxSectionProjectionFileBytes) + " bytes)");
    return ZR::Spatial::Lidar::LasHelper::GetProjection(lasPath);
}

// A whole file coordinate, refused outside the 64-bit range.
std::int64_t ToFileCoordinate(double value) {
    // Converting a double outside the target's range to an integer is undefined in C++, so the
    // range is tested before the cast. The limit of 9.2e18 lies just below 2^63, about 9.223e18.
    // NaN fails both comparisons, which is why isfinite has to be asked separately.
    if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
        throw std::runtime_error("The section box lies outside the file's coordinate range");
    return static_cast<std::int64_t>(value);
}

} // namespace

// Maps an id to its key by position. A value past the end of TextKeys gives an empty key instead
// of reading beyond the array; a negative value turns into a huge unsigned index and takes the
// same path.
const char* CrossSectionTextKey(CrossSectionText id) {
    const auto index = static_cast<std::size_t>(id);
    return index < std::size(TextKeys) ? TextKeys[index] : "";
}

namespace impl {

// Turns a path taken from a footprint's attribute into an absolute one with links resolved, or
// throws with the original text in the message. The extension is compared without regard to case,
// so "A.LAS" passes.
std::filesystem::path CrossSectionControllerImpl::CheckedLasPath(const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path path(text);
    if (!Core::EqualsIgnoreCase(path.extension().string(), ".las"))
        throw std::runtime_error("Not a LAS file: " + text);
    std::error_code error;
    // canonical needs an existing path, so a missing file is reported through the error code here.
    // The regular-file test then refuses a directory that happens to be named like "x.las".
    const fs::path resolved = fs::canonical(path, error);
    if (error || !fs::is_regular_file(resolved, error))
        throw std::runtime_error("Not a regular file: " + text);
    return resolved;
}

// The language is read from the window in the initializer list, before the body has tested the
// window for null; hence the fallback to "en", which lets the test below report a missing window
// as an exception rather than dereference it. The class series come last and need the renderer's
// plot and the window's class list.
CrossSectionControllerImpl::CrossSectionControllerImpl(const Core::Ptr<CrossSectionUIImpl>& window_,
                                                       const Core::Ptr<CrossSectionRendererImpl>& renderer_,
                                                       const LayerPtr& pathLayer_, const LayerPtr& lasFootprints_,
                                                       const Core::Ptr<Drawing>& drawing_)
    : texts(window_ ? window_->texts.GetLanguage() : std::string("en")), window(window_), renderer(renderer_),
      pathLayer(pathLayer_), lasFootprints(lasFootprints_), drawing(drawing_) {
    if (!window || !renderer)
        throw std::runtime_error("The cross-section controller needs its window and renderer");
    InitializeTexts();
    Initialize();
    InitializeCrossSectionLayer();
    InitializeClassSeries();
}

// The flag is cleared before anything is released. Queued calls, timers and layer links hold a
// weak pointer to it and test both the pointer and the value, so one that fires while the members
// are being torn down returns without touching them.
CrossSectionControllerImpl::~CrossSectionControllerImpl() {
    *m_alive = false;
    ReleaseResources();
}

// Both languages are registered whatever the current one is; the choice between them is made when
// Text translates a key.
void CrossSectionControllerImpl::InitializeTexts() {
    for (const ControllerText& text : Texts) {
        texts.Set(text.key, "en", text.english);
        texts.Set(text.key, "sl", text.slovenian);
    }
}

std::string CrossSectionControllerImpl::Text(CrossSectionText id) const {
    return texts.Translate(CrossSectionTextKey(id));
}

// Builds the label "code - name". In Slovenian the prefixes give a general name first and an exact
// key in SlovenianClassNames then overrides it; a key matching neither keeps the table's name.
// With code 2 and key "ground" the result is "2 - Tla", in any other language "2 - " followed by
// the name passed in.
std::string CrossSectionControllerImpl::ClassLabel(std::int32_t code, const std::string& key,
                                                   const std::string& name) const {
    std::string shown = name;
    if (texts.GetLanguage() == "sl") {
        if (key.starts_with("reserved_"))
            shown = "Rezervirano";
        else if (key.starts_with("user_defined_"))
            shown = "Uporabniški";
        for (const auto& [entry, slovenian] : SlovenianClassNames)
            if (key == entry)
                shown = slovenian;
    }
    return std::to_string(code) + " - " + shown;
}

std::string CrossSectionControllerImpl::CoordinatesText(double x, double y) const {
    return Core::StringFormat(texts.GetLanguage() == "sl" ? "Koordinate: ( %.2f, %.2f )" : "Coords: ( %.2f, %.2f )", x,
                              y);
}

// Folds a burst of selection changes into one update. Selecting ten rows may call this ten times,
// but only the first call queues work; the rest return until ApplyClassVisibility clears the
// pending flag. The list's selection is read when the queued call runs, so it sees the final
// state.
void CrossSectionControllerImpl::QueueClassVisibility() {
    if (classUpdatePending || !window)
        return;
    classUpdatePending = true;
    const std::weak_ptr<bool> alive = m_alive;
    window->GetDispatchQueue().Push([this, alive] {
        const auto flag = alive.lock();
        if (flag && *flag)
            ApplyClassVisibility();
    });
    // Posted after the push, so the work is already in the queue when the window receives the
    // message.
    PostMessageW(window->GetHandle(), ::UI::WM_USER_DISPATCH, 0, 0);
}

// Creates the two helper layers that show the section on the map, the area band and the viewing
// edge, and links both to the path layer. The links call back into LinkAreaShape and
// LinkViewportShape to produce the derived shapes. SetSource runs this again for each new path
// layer, after detaching the old helpers.
void CrossSectionControllerImpl::InitializeCrossSectionLayer() {
    if (!pathLayer)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // Gives both helper layers the same base: outline only, no point symbols, and the path layer's
    // visibility at the moment of creation. The style record is copied, changed and set back as a
    // whole.
    auto makeLayer = [this](std::int32_t code, const char* name, std::uint32_t argb) {
        LayerPtr layer = ZR::Spatial::Shape::impl::CreateShapeLayer(code);
        layer->SetName(name);
        _STYLE style = *layer->GetStyleRecord();
        // Splits the colour into bytes and scales each to 0..1; the top byte, alpha, is not used.
        // For 0xFFBF0F00 the red byte is 0xBF = 191, giving about 0.749, green is 15, about 0.059,
        // and blue is 0.
        style.SetColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                       static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f);
        style.Symbols[_STYLE::Point].Show = false;
        style.Symbols[_STYLE::Breakpoint].Show = false;
        style.Symbols[_STYLE::Outline].Show = true;
        layer->SetStyleRecord(style);
        layer->SetVisible(pathLayer->IsVisible());
        // The drawing tool's edits never touch it.
        layer->SetEditFlags({true, false, false});
        return layer;
    };

    areaLayer = makeLayer(0x1003, "Crosssection area", 0xFFBF0F00);
    {
        _STYLE style = *areaLayer->GetStyleRecord();
        style.Symbols[_STYLE::Outline].Size = 1.0f;
        style.Symbols[_STYLE::Fill].Show = true;
        // A quarter opacity keeps the map beneath the band readable.
        style.Symbols[_STYLE::Fill].Color.a = 0.25f;
        areaLayer->SetStyleRecord(style);
    }
    // The callback may outlive this object, because the path layer holds it. It therefore checks
    // the alive flag before using the captured pointer, and returns null, meaning no linked shape,
    // once the controller is gone.
    pathLayer->AddNewShapeLink(areaLayer.GetRaw(), [this, alive](Shape* source, Layer* target) -> Shape* {
        const auto flag = alive.lock();
        return flag && *flag ? LinkAreaShape(source, target) : nullptr;
    });
    if (drawing)
        drawing->AddSupportLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(areaLayer.GetRaw())));
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::"
                                "InitializeCrossSectionLayer",
                                __FILE__, 804, "%s", "Crosssection layer visualization created!");

    viewportLayer = makeLayer(0x1002, "Crosssection viewport", 0xFF0F0F0F);
    {
        _STYLE style = *viewportLayer->GetStyleRecord();
        style.Symbols[_STYLE::Outline].Size = 6.0f;
        style.Symbols[_STYLE::LineDirection].Show = true;
        style.Symbols[_STYLE::LineDirection].Flag = true;
        // Screen-scaled, the arrow's wings are 0.09 x size of the camera height long: this gives
        // an arrowhead a few times the edge's width (4 drew wings across the whole map).
        style.Symbols[_STYLE::LineDirection].Size = 0.25f;
        style.Symbols[_STYLE::Fill].Show = false;
        viewportLayer->SetStyleRecord(style);
    }
    pathLayer->AddNewShapeLink(viewportLayer.GetRaw(), [this, alive](Shape* source, Layer* target) -> Shape* {
        const auto flag = alive.lock();
        return flag && *flag ? LinkViewportShape(source, target) : nullptr;
    });
    if (drawing)
        drawing->AddSupportLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(viewportLayer.GetRaw())));
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::"
                                "InitializeCrossSectionLayer",
                                __FILE__, 859, "%s", "Crosssection Viewport layer visualization created!");
}

// Creates one series per entry of the class table and adds it to the plot. classSeries keeps table
// order, while seriesByClass finds a series by its code. The standard classes start visible and
// their rows start selected, so the list and the plot agree from the beginning;
// ApplyClassVisibility later derives visibility from the selection alone.
void CrossSectionControllerImpl::InitializeClassSeries() {
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    // The list's rows are the table's entries: a standard class selects its own row (the
    // table need not list the standard classes first).
    int row = 0;
    for (const auto& entry : classes) {
        auto series = Core::MakeObject<Series>(renderer->canvasRenderer.GetRaw(),
                                               ClassLabel(entry.code, entry.key, entry.name), entry.colour, "");
        series->Visible = entry.kind == 0;
        seriesByClass[entry.code] = series;
        renderer->plot->AddSeries(series.GetRaw());
        classSeries.push_back(series);
        if (entry.kind == 0) {
            if (window && window->classList) {
                LVITEMW item{};
                item.mask = LVIF_STATE;
                item.state = LVIS_SELECTED | LVIS_FOCUSED;
                // The mask names more bits than the state sets, so the cut and drop-highlight
                // marks are cleared in the same message that selects and focuses the row.
                item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_CUT | LVIS_DROPHILITED;
                SendMessageW(window->classList->GetHandle(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&item));
            }
        }
        // Counted for each entry, standard or not, because a row number is a position in the whole
        // table. Moving this into the branch above would select the wrong rows as soon as another
        // kind of class came before a standard one.
        ++row;
    }
}

// ---------------------------------------------------------------- geometry

Geometry::Point2<double> CrossSectionControllerImpl::RotateIntoSegmentFrame(const SectionSegment& segment, double x,
                                                                            double y) {
    const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y, dz = segment.b.z - segment.a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double ux = length > 0.0 ? dx / length : 0.0, uy = length > 0.0 ? dy / length : 0.0;
    // Turns the plan by the angle that brings the segment's direction onto +Y, with the segment's
    // start as the fixed point. Afterwards y grows along the segment and x measures across it,
    // negative to the left. With a = (0,0) and b = (10,0) the angle is 90 degrees, and the point
    // (4,1) becomes (-1,4): 4 along and 1 to the left.
    const double angle = std::numbers::pi / 2.0 - std::atan2(uy, ux);
    const double c = std::cos(angle), s = std::sin(angle);
    const double px = x - segment.a.x, py = y - segment.a.y;
    // The start point is added back, so the result is still in map coordinates. Callers wanting
    // plot coordinates subtract segment.a themselves, as ProjectSectionPoints does.
    return {segment.a.x + px * c - py * s, segment.a.y + px * s + py * c};
}

// Returns the band as a closed ring of five vertices: left start, left end, right end, right
// start, left start again. The order matters, since LinkViewportShape picks edges by index. For a
// = (0,0), b = (10,0) and a width of 2 the ring is (0,1), (10,1), (10,-1), (0,-1), (0,1). A
// degenerate segment gives an empty vector, which callers detect by size.
std::vector<SectionVertex> CrossSectionControllerImpl::BuildSectionArea(const SectionSegment& segment,
                                                                        bool wholeSegment) const {
    const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y, dz = segment.b.z - segment.a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double plan = std::hypot(dx, dy);
    // A segment without plan length has no band.
    if (!(length > 0.0) || !(plan > 0.0) || !std::isfinite(length))
        return {};
    // depthStart and depthEnd are fractions of the segment. On a segment of length 10, values of
    // 0.25 and 0.75 keep the part from 2.5 to 7.5. Loading asks for the whole segment and display
    // for the part, so moving the depth window does not by itself require another read.
    const double s = wholeSegment ? 0.0 : depthStart, e = wholeSegment ? 1.0 : depthEnd;
    const SectionVertex start{segment.a.x + dx * s, segment.a.y + dy * s, segment.a.z + dz * s};
    const SectionVertex end{segment.a.x + dx * e, segment.a.y + dy * e, segment.a.z + dz * e};
    // The left normal in plan, of unit length, so the band is sectionWidth wide whatever the slope.
    const double half = sectionWidth / 2.0;
    const double nx = -dy / plan * half, ny = dx / plan * half;
    const SectionVertex leftStart{start.x + nx, start.y + ny, start.z};
    return {leftStart,
            {end.x + nx, end.y + ny, end.z},
            {end.x - nx, end.y - ny, end.z},
            {start.x - nx, start.y - ny, start.z},
            leftStart};
}

// The controller's reference can keep a shape after it has left its layer. A shape without a layer
// counts as gone, and the refresh paths that rely on pathShape test this first.
bool CrossSectionControllerImpl::IsCurrentShapeValid() const { return pathShape && pathShape->GetLayer() != nullptr; }

namespace {

// The segment of a part, when it has one at that index.
std::optional<SectionSegment> SegmentOf(const ZR::Spatial::Shape::impl::ShapeObjectImpl& shape, std::int32_t part,
                                        std::int32_t segment) {
    if (part < 0 || static_cast<std::size_t>(part) >= shape.Parts.size() || segment < 0)
        return std::nullopt;
    const auto& points = shape.Parts[static_cast<std::size_t>(part)].Points;
    // A part with n points has n - 1 segments: with 3 points, indices 0 and 1 are valid and 2 is
    // refused. The size is tested first because points.size() - 1 would wrap around to a huge
    // number for an empty part.
    if (points.size() < 2 || static_cast<std::size_t>(segment) >= points.size() - 1)
        return std::nullopt;
    return SectionSegment{points[static_cast<std::size_t>(segment)], points[static_cast<std::size_t>(segment) + 1]};
}

// A test in plan only: the point is passed with zero height, so its real height has no influence
// on whether it lies in the band.
bool Inside(std::span<const SectionVertex> ring, double x, double y) {
    return ZR::Spatial::Shape::PolygonContainsPoint(ring, Point3{x, y, 0.0}, false);
}

} // namespace

std::optional<std::vector<SectionVertex>> CrossSectionControllerImpl::LinkedBand(Shape* source) const {
    // The links are called for each shape of the path layer, but only the one under examination
    // has a section. For the others the empty result makes the callers return null, so no band is
    // drawn for them.
    if (source == nullptr || source != pathShape.GetRaw())
        return std::nullopt;
    const auto segment = SegmentOf(*source, partIndex, segmentIndex);
    if (!segment)
        return std::nullopt;
    return BuildSectionArea(*segment, false);
}

CrossSectionControllerImpl::Shape* CrossSectionControllerImpl::LinkAreaShape(Shape* source, Layer* target) {
    if (source == nullptr || target == nullptr)
        return nullptr;
    // Both link functions lock the source's layer first and the target second. Keep the same order
    // in any new code that takes the two locks, or two threads could wait for each other.
    Core::ObjectLock<Layer> sourceGuard(source->GetLayer());
    Core::ObjectLock<Layer> targetGuard(target);
    const auto band = LinkedBand(source);
    if (!band || band->empty())
        return nullptr;
    return target->AddShapeObject(std::span<const Layer::Point>(*band));
}

// Draws the edge of the band from which the section is viewed. The top-down view has no such edge
// and gets no shape.
CrossSectionControllerImpl::Shape* CrossSectionControllerImpl::LinkViewportShape(Shape* source, Layer* target) {
    if (source == nullptr || target == nullptr || view == XYTopDownView)
        return nullptr;
    Core::ObjectLock<Layer> sourceGuard(source->GetLayer());
    Core::ObjectLock<Layer> targetGuard(target);
    const auto band = LinkedBand(source);
    if (!band || band->size() <= 3)
        return nullptr;
    // In the parallel view this is the left long side, from start to end. In the perpendicular
    // view it is the short side at the start, from right to left, using the repeated closing
    // vertex at index 4. For the ring (0,1), (10,1), (10,-1), (0,-1), (0,1) these are (0,1) to
    // (10,1), and (0,-1) to (0,1).
    const Layer::Point edge[2] = {view == YZParallelView ? (*band)[0] : (*band)[3],
                                  view == YZParallelView ? (*band)[1] : (*band)[4]};
    return target->AddShapeObject(std::span<const Layer::Point>(edge));
}

// ---------------------------------------------------------------- source and updates

void CrossSectionControllerImpl::RemoveLayersFromDrawingAndLinks() {
    // Undoes what InitializeCrossSectionLayer registered, in the drawing and on the path layer. It
    // works on the current members, so it must run before pathLayer, the helper layers or drawing
    // are replaced or reset.
    if (drawing) {
        for (const LayerPtr& layer : {areaLayer, viewportLayer})
            if (layer)
                drawing->UnregisterLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
    }
    if (pathLayer) {
        for (const LayerPtr& layer : {areaLayer, viewportLayer})
            if (layer)
                pathLayer->RemoveLayerLink(layer.GetRaw());
    }
}

void CrossSectionControllerImpl::SetSource(const LayerPtr& layer, const ShapePtr& shape, std::int32_t part,
                                           std::int32_t segment) {
    if (layer.GetRaw() != pathLayer.GetRaw()) {
        // The helpers are detached while pathLayer still refers to the old layer; assigning the
        // new one first would leave the old layer linked to them.
        RemoveLayersFromDrawingAndLinks();
        pathLayer = layer;
        InitializeCrossSectionLayer();
    }
    // A shape is accepted only if it belongs to the path layer now in use, since the linked band
    // is produced by that layer's links.
    if (pathLayer && shape && shape->GetLayer() == pathLayer.GetRaw())
        SelectShape(shape, part, segment);
}

void CrossSectionControllerImpl::SelectShape(const ShapePtr& shape, std::int32_t part, std::int32_t segment) {
    // Another shape drops the cached points. Another segment of the same shape keeps them, and
    // UpdateDataOnShape decides from the box and the footprint paths whether they can be used
    // again.
    if (shape.GetRaw() != pathShape.GetRaw()) {
        cachedBox = Box3::Empty();
        cachedPaths.clear();
        pointsByClass.clear();
    }
    // The members are set before the update because LinkedBand reads them when the linked shapes
    // are rebuilt at its end.
    pathShape = shape;
    partIndex = part;
    segmentIndex = segment;
    UpdateDataOnShape(shape, part, segment);
}

// Refreshes now, or once after a delay. While a timer is pending further delayed requests are
// dropped, and nothing is lost by this: the callback reads the shape, part and segment when it
// fires, not when it was requested.
void CrossSectionControllerImpl::UpdateData(bool immediate) {
    if (immediate) {
        if (IsCurrentShapeValid())
            UpdateDataOnShape(pathShape, partIndex, segmentIndex);
        return;
    }
    if (updateTimerId != 0 || !window)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // The timer's id is known once it runs: AddTimer gives the window's counter + 1.
    auto id = std::make_shared<int>(0);
    *id = window->AddTimer(static_cast<std::uint32_t>(updateDelayMs), [this, alive, id] {
        const auto flag = alive.lock();
        if (!flag || !*flag)
            return;
        // A local reference keeps the window usable for RemoveTimer even if the update causes the
        // member to be reset.
        Core::Ptr<CrossSectionUIImpl> owner = window;
        if (IsCurrentShapeValid())
            UpdateDataOnShape(pathShape, partIndex, segmentIndex);
        // Cleared only after the update, so a delayed request arriving during it is still treated
        // as covered. The timer is then removed, which makes it fire once rather than repeat.
        updateTimerId = 0;
        if (owner)
            owner->RemoveTimer(static_cast<std::uint64_t>(*id));
    });
    updateTimerId = *id;
}

void CrossSectionControllerImpl::UpdateProjection() {
    if (!renderer)
        return;
    const auto area = renderer->plot->GetPlotArea();
    const double width = area.max.x - area.min.x;
    // The band becomes as wide as the plot shows at the current zoom. A plot 800 wide with zoom 2
    // and base scale 4 gives 800 / (2 * 4) = 100. All three values must be positive; otherwise the
    // previous width stays, which avoids a division by zero while the plot has no size yet.
    if (width > 0.0 && zoom > 0.0 && baseScale > 0.0)
        sectionWidth = width / (zoom * baseScale);
    // The band on the map follows at once, while the costlier point update goes through the delay
    // timer, so a run of zoom steps leads to few reloads.
    RefreshLinkedShapes();
    UpdateData(false);
}

void CrossSectionControllerImpl::RefreshLinkedShapes() {
    if (!pathLayer)
        return;
    {
        // The path layer stays locked while its shapes are walked. The enclosing block ends the
        // lock before the drawing is told to update the layers.
        Core::ObjectLock<Layer> guard(pathLayer.GetRaw());
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(pathLayer->GetShapeObjectCount()); ++i)
            if (Shape* shape = pathLayer->GetShapeObjectAt(i))
                shape->UpdateLinkedShapes();
    }
    if (drawing)
        for (const LayerPtr& layer : {pathLayer, areaLayer, viewportLayer})
            if (layer)
                drawing->UpdateLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
}

// The full refresh: load or reuse the points, project them, fit the view, draw, then update the
// map and the class list. The order is needed, because fitting reads the series' bounding boxes
// and the point buffer must be filled before Render.
void CrossSectionControllerImpl::UpdateDataOnShape(const ShapePtr& shape, std::int32_t part, std::int32_t segment) {
    if (!shape || !renderer)
        return;
    const auto current = SegmentOf(*shape, part, segment);
    if (!current)
        return;
    // Loading and the cache test use the whole segment. ProjectSectionPoints later narrows the
    // result to the chosen depth range.
    const std::vector<SectionVertex> full = BuildSectionArea(*current, true);
    if (full.size() > 3) {
        for (const auto& series : classSeries) {
            // Points and bounding box are reset together. FitViewAndGuides takes the box of each
            // non-empty series, so a stale box would keep the view stretched over points no longer
            // shown.
            series->Points.clear();
            series->BoundingBox = Box2::Empty();
        }
        renderer->plot->ClearMarkers();
        Layer* shapeLayer = shape->GetLayer();
        // An empty box has its minimum above its maximum, so this comparison fails after a reset
        // or a partial read and forces a reload. The bounds below are inclusive, which lets an
        // unchanged band match its own box.
        bool hit = cachedBox.min.x <= cachedBox.max.x;
        for (const SectionVertex& vertex : full)
            hit = hit && vertex.x >= cachedBox.min.x && vertex.x <= cachedBox.max.x && vertex.y >= cachedBox.min.y &&
                  vertex.y <= cachedBox.max.y;
        if (hit) {
            // The cache also names the footprints it was read from.
            std::vector<std::string> paths;
            const Box2 box{{cachedBox.min.x, cachedBox.min.y}, {cachedBox.max.x, cachedBox.max.y}};
            if (lasFootprints) {
                Core::ObjectLock<Layer> guard(lasFootprints.GetRaw());
                auto* header = lasFootprints->Information().Attributes.FindAttribute("Path");
                for (std::uint64_t i = 0;
                     header != nullptr && i < static_cast<std::uint64_t>(lasFootprints->GetShapeObjectCount()); ++i) {
                    Shape* footprint = lasFootprints->GetShapeObjectAt(i);
                    // Must select footprints as ReloadPoints does, by selection and by
                    // intersection with the same box, and in the same layer order, because the two
                    // path lists are compared as vectors. Selecting or deselecting a footprint
                    // thus changes the list and triggers a reload.
                    if (footprint != nullptr && lasFootprints->IsSelected(footprint) &&
                        footprint->IntersectsBoundingBox(box))
                        paths.push_back(footprint->GetAttributeValue("Path").Value.ToString());
                }
            }
            hit = paths == cachedPaths;
        }
        if (hit)
            updateDelayMs = 50;
        else
            ReloadPoints(full, shapeLayer);
        ProjectSectionPoints(*current);
    }
    FitViewAndGuides(*current);
    SetViewAxisTitles();
    renderer->plot->UpdatePointBuffer();
    Render();
    RefreshLinkedShapes();
    if (window && window->classList) {
        window->classList->RedrawAllItems();
        window->FitCountColumn();
    }
    AnalyzeSection();
}

void CrossSectionControllerImpl::ReloadPoints(const std::vector<SectionVertex>& band, Layer* shapeLayer) {
    // The cache is emptied before any reading. Each early return or failure below therefore leaves
    // it marked as empty, and the next refresh tries again.
    cachedBox = Box3::Empty();
    cachedPaths.clear();
    pointsByClass.clear();
    updateDelayMs = 1000;
    Box3 bounds = Box3::Empty();
    for (const SectionVertex& vertex : band)
        bounds.Extend(vertex);
    if (!lasFootprints)
        return;
    const Box2 plan{{bounds.min.x, bounds.min.y}, {bounds.max.x, bounds.max.y}};
    std::vector<std::string> read;
    bool failed = false;
    Core::ObjectLock<Layer> guard(lasFootprints.GetRaw());
    auto* header = lasFootprints->Information().Attributes.FindAttribute("Path");
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(lasFootprints->GetShapeObjectCount()); ++i) {
        Shape* footprint = lasFootprints->GetShapeObjectAt(i);
        if (footprint == nullptr || !lasFootprints->IsSelected(footprint) || !footprint->IntersectsBoundingBox(plan))
            continue;
        // Without a "Path" attribute the value is not asked for. The path is then empty and the
        // footprint is skipped.
        const std::string path = header != nullptr ? footprint->GetAttributeValue("Path").Value.ToString() : "";
        std::error_code error;
        if (path.empty() || !std::filesystem::exists(path, error))
            continue;
        read.push_back(path);
        // A file that fails is logged and skipped; the others are still read.
        try {
            ReadFootprint(path, band, shapeLayer);
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::"
                                        "UpdateDataOnShape",
                                        __FILE__, 1356, "LasFile exception: %s", std::string(e.what()));
            failed = true;
        }
    }
    std::string counts;
    std::size_t total = 0;
    for (const auto& [code, points] : pointsByClass) {
        counts += Core::StringFormat(" %d:%zu", code, points.size());
        total += points.size();
    }
    std::string corners;
    // Stops one short of the end because the ring repeats its first vertex; the log shows the four
    // distinct corners.
    for (std::size_t i = 0; i + 1 < band.size(); ++i)
        corners += Core::StringFormat("%s%.3f %.3f", i == 0 ? "" : ", ", band[i].x, band[i].y);
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::ReloadPoints",
                                __FILE__, __LINE__, "Section band (%s): %zu points from %zu files, by class%s", corners,
                                total, read.size(), counts);
    // A partial read is shown but not kept as complete: the next refresh reads again.
    if (!failed) {
        // Finding no footprints also counts as a complete read: the box is kept with an empty path
        // list, so a band over an area without files is not searched again on each refresh.
        cachedBox = bounds;
        cachedPaths = std::move(read);
    }
}

// Reads one file's points inside the band and adds them to pointsByClass in the layer's coordinate
// system. The band goes into the file's system, the search runs there on whole-number coordinates,
// and only the accepted points are carried back. Failures throw, and since pointsByClass is
// touched only in the last loop, a file that fails earlier adds nothing.
void CrossSectionControllerImpl::ReadFootprint(const std::string& text, const std::vector<SectionVertex>& band,
                                               Layer* shapeLayer) {
    const std::filesystem::path path = CheckedLasPath(text);
    // The object is opened by the path the layer names; the checked one is the same file.
    LasObjectPtr las = Core::MakeObject<ZR::Spatial::Lidar::impl::LasObjectImpl>(path);
    {
        struct stat info {};
        // Records size and modification time, the latter in nanoseconds: 1.5 s becomes 1500000000.
        // If the file cannot be queried, no entry is written and reading continues.
        if (::stat(las->GetFilePath().c_str(), &info) == 0)
            readFiles[las->GetFilePath()] = {static_cast<std::uint64_t>(info.st_size),
                                             static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                                 info.st_mtim.tv_nsec};
    }
    Core::Ptr<ZR::Interfaces::ICrs> fileCrs = ProjectionOf(path);
    ZR::Interfaces::ICrs* layerCrs = shapeLayer != nullptr ? shapeLayer->GetSourceCrs() : nullptr;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> toLayer, toFile;
    // A transformation is made only when both systems are known and differ. If either is missing,
    // the file's coordinates are taken as already being in the layer's system.
    if (fileCrs && layerCrs != nullptr && fileCrs->GetSrsId() != layerCrs->GetSrsId()) {
        toLayer = ZR::Spatial::Shape::CreateCrsTransformation(fileCrs.GetRaw(), layerCrs);
        toFile = ZR::Spatial::Shape::CreateCrsTransformation(layerCrs, fileCrs.GetRaw());
    }
    std::vector<SectionVertex> corridor = band;
    if (toFile)
        toFile->Transform(corridor.data(), corridor.data() + corridor.size());
    Box3 bounds = Box3::Empty();
    for (const SectionVertex& vertex : corridor)
        bounds.Extend(vertex);
    const auto& scale = las->GetScale();
    const auto& offset = las->GetOffset();
    // The scale is a divisor below, so zero is refused. The negated comparison also catches NaN,
    // for which a plain test against zero would be false. A negative scale is allowed.
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(scale[axis]) > 0.0) || !std::isfinite(scale[axis]) || !std::isfinite(offset[axis]))
            throw std::runtime_error("LAS file " + text + " has an unusable scale or offset");
    // The lower bound rounded down and the upper up: no edge point is lost, also below zero.
    std::int64_t low[3], high[3];
    const double minima[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const double maxima[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Inverts coordinate = raw * scale + offset. A negative scale swaps the two ends, hence
        // the min and max below. With scale 0.01 and offset 0, a lower bound of -12.345 becomes
        // -1234.5 and floor gives -1235; plain truncation would give -1234 and cut off the edge.
        const double a = (minima[axis] - offset[axis]) / scale[axis], b = (maxima[axis] - offset[axis]) / scale[axis];
        low[axis] = ToFileCoordinate(std::floor(std::min(a, b)));
        high[axis] = ToFileCoordinate(std::ceil(std::max(a, b)));
    }
    const ZR::Spatial::Lidar::impl::LasObjectImpl::Box box{{low[0], low[1], low[2]}, {high[0], high[1], high[2]}};

    const std::size_t classCount = classSeries.size();
    // Accepted points first, then carried into the layer's system in one run.
    std::vector<Point3> positions;
    std::vector<std::pair<std::uint64_t, std::int32_t>> records;
    // The box narrows the search to a rectangle along the axes, and the callback then tests the
    // exact band, which may lie at an angle. Points are compared with the corridor, not the
    // original band, because both are in the file's system at this stage.
    las->Filter(box, false, [&](const LAS::const_Point& point, std::uint64_t index) {
        const double x = point.GetX() * scale[0] + offset[0];
        const double y = point.GetY() * scale[1] + offset[1];
        if (!Inside(corridor, x, y))
            return;
        const std::int32_t code = point.GetClassification();
        // A code must be below the number of series; with N series the codes 0 to N - 1 pass. The
        // cast to unsigned makes a negative code fail the same test.
        if (static_cast<std::size_t>(code) >= classCount)
            return;
        positions.push_back({x, y, point.GetZ() * scale[2] + offset[2]});
        // positions and records run in parallel and are joined by index below, so an entry must be
        // added to both or to neither. Keeping the positions separate gives Transform one
        // contiguous array.
        records.emplace_back(index, code);
    });
    if (toLayer)
        toLayer->Transform(positions.data(), positions.data() + positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        pointsByClass[records[i].second].push_back(
            SectionPoint{records[i].first, positions[i].x, positions[i].y, positions[i].z, las});
}

void CrossSectionControllerImpl::ProjectSectionPoints(const SectionSegment& segment) {
    const std::vector<SectionVertex> area = BuildSectionArea(segment, false);
    if (area.size() <= 3)
        return;
    for (const auto& [code, points] : pointsByClass) {
        const auto series = seriesByClass.find(code);
        if (series == seriesByClass.end())
            continue;
        std::vector<Geometry::Point2<double>> plotted;
        plotted.reserve(points.size());
        for (const SectionPoint& point : points) {
            // The cached points cover the whole segment, so they are tested again against the band
            // between depthStart and depthEnd.
            if (!Inside(area, point.x, point.y))
                continue;
            // Each view measures from the segment's start, so the guides can be drawn from 0. For
            // a = (100,200), b = (110,200) and a point (104,201) at height 5, the perpendicular
            // view plots (-1,5), the parallel view (4,5) and the top-down view (4,1).
            switch (view) {
            case XZPerpendicularView:
                plotted.push_back({RotateIntoSegmentFrame(segment, point.x, point.y).x - segment.a.x, point.z});
                break;
            case YZParallelView:
                plotted.push_back({RotateIntoSegmentFrame(segment, point.x, point.y).y - segment.a.y, point.z});
                break;
            default: plotted.push_back({point.x - segment.a.x, point.y - segment.a.y}); break;
            }
        }
        if (!plotted.empty())
            series->second->AddPoints(plotted);
    }
}

void CrossSectionControllerImpl::FitViewAndGuides(const SectionSegment& segment) {
    auto& plot = *renderer->plot;
    Box2 box = Box2::Empty();
    for (const auto& series : classSeries)
        if (series->Visible && !series->Points.empty()) {
            box.Extend(series->BoundingBox.min);
            box.Extend(series->BoundingBox.max);
        }
    const auto area = plot.GetPlotArea();
    const double W = area.max.x - area.min.x, H = area.max.y - area.min.y;
    if (box.min.x <= box.max.x && box.min.y <= box.max.y) {
        const double w = box.max.x - box.min.x, h = box.max.y - box.min.y;
        // Widens the shorter side of the data box towards the longer one, by a share that depends
        // on the plot's shape. For a box of 20 by 10 in a plot of 800 by 400, k is 0.5 and each
        // side in y grows by 10 * 0.5 * 0.5 = 2.5, giving 20 by 15. In a square plot k is 1 and
        // the box becomes square. A box with no width or no height is left as it is.
        const double k = W > 0.0 && H > 0.0 ? std::min(W, H) / std::max(W, H) : 1.0;
        if (w > 0.0 && h > 0.0) {
            if (w > h) {
                box.min.y -= (w - h) * 0.5 * k;
                box.max.y += (w - h) * 0.5 * k;
            } else if (w < h) {
                box.min.x -= (h - w) * 0.5 * k;
                box.max.x += (h - w) * 0.5 * k;
            }
        }
        plot.SetBounds(box);
    }
    // Cleared here as well because UpdateDataOnShape clears the markers only when the segment has
    // a band, and the guides below would otherwise pile up.
    plot.ClearMarkers();
    const Box2 bounds = plot.GetBounds();
    if (!(bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y))
        return;
    const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y, dz = segment.b.z - segment.a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    switch (view) {
    case XZPerpendicularView: plot.AddMarker({{0.0, bounds.min.y}, {0.0, bounds.max.y}}); break;
    case YZParallelView: {
        plot.AddMarker({{0.0, bounds.min.y}, {0.0, bounds.max.y}});
        plot.AddMarker({{length, bounds.min.y}, {length, bounds.max.y}});
        // Lines joining the highest and the lowest points near the two ends are drawn only when
        // the whole segment is shown; with a narrower depth range the points at the ends are not
        // in the plot.
        if (depthStart == 0.0 && depthEnd == 1.0) {
            // The width of the search window follows the visible range: with 50 units shown and a
            // divisor of 100 it is 0.5.
            const double s = (bounds.max.x - bounds.min.x) / heightSearchDivisor;
            plot.AddMarker({{0.0, plot.GetMaxYInWindow(0.0, s)}, {length, plot.GetMaxYInWindow(length, s)}});
            plot.AddMarker({{0.0, plot.GetMinYInWindow(0.0, s)}, {length, plot.GetMinYInWindow(length, s)}});
        }
        // The segment itself, drawn between the heights of its two end points for comparison with
        // the points around it.
        plot.AddMarker({{0.0, segment.a.z}, {length, segment.b.z}});
        break;
    }
    default: plot.AddMarker({{0.0, 0.0}, {dx, dy}}); break;
    }
}

void CrossSectionControllerImpl::SetViewAxisTitles() {
    // Set on each refresh, because the view may have changed since the last one. The meaning of
    // the axes must match the switch in ProjectSectionPoints.
    switch (view) {
    case XZPerpendicularView:
        renderer->plot->SetAxisTitles(Text(CrossSectionText::XZXAxisName), Text(CrossSectionText::XZYAxisName));
        break;
    case YZParallelView:
        renderer->plot->SetAxisTitles(Text(CrossSectionText::YZXAxisName), Text(CrossSectionText::YZYAxisName));
        break;
    default:
        renderer->plot->SetAxisTitles(Text(CrossSectionText::XYXAxisName), Text(CrossSectionText::XYYAxisName));
        break;
    }
}

// Gathers the points in the current depth range, whatever the visibility of their class. The x and
// y of the result are in the rotated frame but still include the segment's start, unlike the
// plotted values, from which it has been subtracted.
std::vector<ProjectedSectionPoint>
CrossSectionControllerImpl::CollectSectionPoints(const SectionSegment& segment) const {
    std::vector<ProjectedSectionPoint> result;
    const std::vector<SectionVertex> area = BuildSectionArea(segment, false);
    if (area.size() <= 3)
        return result;
    for (const auto& [code, points] : pointsByClass)
        for (const SectionPoint& point : points) {
            if (!Inside(area, point.x, point.y))
                continue;
            const auto r = RotateIntoSegmentFrame(segment, point.x, point.y);
            result.push_back({point.las, point.index, r.x, r.y, point.z, code});
        }
    return result;
}

void CrossSectionControllerImpl::ApplyClassVisibility() {
    // Cleared first, so a selection change that arrives from here on queues a new update, even
    // when this call returns early.
    classUpdatePending = false;
    if (!window || !window->classList)
        return;
    // All series are hidden first and the selected ones shown again, so the list's selection is
    // the only source of visibility.
    for (auto& [code, series] : seriesByClass)
        series->Visible = false;
    const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    for (int row : window->classList->GetSelectedItems()) {
        // Rows are positions in the class table, which is how InitializeClassSeries selected them.
        // A row outside the table is ignored.
        if (row < 0 || static_cast<std::size_t>(row) >= entries.size())
            continue;
        const auto series = seriesByClass.find(entries[static_cast<std::size_t>(row)].code);
        if (series != seriesByClass.end())
            series->second->Visible = true;
    }
    // The whole refresh runs because visibility also affects the fitted bounds. Without a valid
    // shape only the flags change, and they apply at the next refresh.
    if (IsCurrentShapeValid())
        UpdateDataOnShape(pathShape, partIndex, segmentIndex);
}

void CrossSectionControllerImpl::Render() {
    // Without a drawing host there is nothing to draw into, so a refresh before the window is
    // ready still updates the data and merely skips the drawing.
    if (!window || !renderer || !window->drawingHost)
        return;
    renderer->Render(window->drawingHost.GetRaw(), window->swapChain.GetRaw());
}

void CrossSectionControllerImpl::ReleaseResources() {
    // Detaching needs pathLayer, the helper layers and drawing, so it comes before the resets
    // below. The same holds for the handler and the timer, which need the window. Each step tests
    // its references first, so a second call finds nothing left to do.
    RemoveLayersFromDrawingAndLinks();
    if (window && window->shapeView && shapeViewHandler)
        window->GetShapeView().SetHandler(nullptr);
    if (renderer && renderer->plot)
        renderer->plot->ClearSeries();
    classSeries.clear();
    seriesByClass.clear();
    if (window && updateTimerId != 0)
        window->RemoveTimer(static_cast<std::uint64_t>(updateTimerId));
    updateTimerId = 0;
    window.Reset();
    renderer.Reset();
    pathLayer.Reset();
    areaLayer.Reset();
    viewportLayer.Reset();
    lasFootprints.Reset();
    pathShape.Reset();
    drawing.Reset();
}

} // namespace impl

} // namespace ZR::UI::Components::Graphics
