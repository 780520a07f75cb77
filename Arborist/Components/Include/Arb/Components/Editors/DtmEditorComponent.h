#pragma once

// The terrain editor: the canopy-height editor over the table "Dtm", whose vertex heights
// come from the server's terrain model whenever a vertex, a part or a polygon changes and
// for the point under the cursor.

#include <Arb/Components/Editors/ChmEditorComponent.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Arb::Components::impl {

class DtmEditorComponentImpl final : public ChmEditorComponentImpl {
public:
    // The contextual tab group "UREJANJE TERENA".
    static constexpr int TabGroup = 17;
    // How long one height and one list of heights are waited for.
    static constexpr std::chrono::milliseconds PointWait{1000};
    static constexpr std::chrono::milliseconds ListWait{10000};

    explicit DtmEditorComponentImpl(const ComponentArguments& arguments);

    void OnActivate() override;
    void OnDeactivate() override;
    Geometry::Point3<double> AdjustInputPoint(Geometry::Point3<double> point) override { return GetDtmPoint(point); }

    // The point with the terrain height as z when the server answers in time, else as it was.
    Geometry::Point3<double> GetDtmPoint(const Geometry::Point3<double>& point);
    // The terrain heights as the points' z when the server answers in time with one per point.
    void ModifyDtmPoints(std::vector<Geometry::Point3<double>>& points);
    // The layer's geometry-changed callback: a vertex (index 0 or more), a part's vertices,
    // or the shape's (both negative).
    void UpdateHeights(ShapeObject* shape, std::int32_t part, std::int32_t vertex);

protected:
    // The terrain layer keeps its style (the canopy-height editor greys its own).
    void StyleEditedLayer(ShapeLayer&) override {}
    ~DtmEditorComponentImpl() override;
    std::vector<Tarsel::CommandItem> BuildProcessingCommands(const Tarsel::Modules::CellSet& cells) const override;
    // Refused while a changed polygon has a corner whose height the terrain did not give.
    bool ReadyToSave() override;

private:
    void DatabaseInitialize() override;
    void UpdatePart(ShapeObject* shape, std::int32_t part);
    // The server's answer for one point (NaN where the terrain has no height); none when no
    // answer came in time.
    std::optional<double> RequestHeight(const Geometry::Point3<double>& point);
    // The heights written into the points that got one; which did.
    std::vector<bool> RequestHeights(std::vector<Geometry::Point3<double>>& points);
    // Notes whether the corner of the shape at the point has its terrain height.
    void NoteHeight(ShapeObject* shape, const Geometry::Point3<double>& point, bool known);

    // The corners (x, y) of each shape whose last height request gave no height.
    struct CornersWithoutHeight {
        Core::Ptr<ShapeObject> Shape;
        std::set<std::pair<double, double>> Corners;
    };
    std::unordered_map<const ShapeObject*, CornersWithoutHeight> m_withoutHeight;

    // Set while a height request waits: its wait dispatches messages, and a second request
    // from inside it would nest waits.
    bool m_waiting = false;
    // Set while heights are written, so that the layer's callback does not ask again.
    bool m_writing = false;
};

} // namespace Arb::Components::impl
