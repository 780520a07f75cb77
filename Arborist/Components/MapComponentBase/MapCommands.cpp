/*
 * Ties ribbon commands to the map's drawing state and shows that state on the status bar. Ribbon
 * callbacks and keyboard shortcuts meet in ExecuteMapCommand, which toggles a mode on
 * m_shapeDrawing, acts on its objects, or switches measuring. IsCommandChecked answers from the
 * same modes, so the button state is read back and not stored a second time. After a mode change
 * RefreshCommandStates invalidates the ribbon and rewrites the read-outs; it has to run last,
 * because it reads the new modes. m_readOuts keeps what each status item shows, even while there
 * is no bar to write to.
 */
#include <Arb/Components/MapComponentBase.h>

#include <Core/ObjectLock.h>
#include <Geometry/RingArea.h>

#include <cmath>
#include <cstdio>

namespace Arb::Components::impl {

namespace {

using namespace MapCommands;

// Packs an opaque ARGB colour with alpha fixed at 0xFF. The parts are not masked, so each must lie
// in 0 to 255 or it spills into its neighbour: Rgb(214, 200, 132) gives 0xFFD6C884.
constexpr std::uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t Black = Rgb(0, 0, 0);
constexpr std::uint32_t White = Rgb(255, 255, 255);
constexpr std::uint32_t Hidden = Rgb(239, 239, 239);

// The ribbon's checked-state functions and actions, in the order they are registered.
constexpr int StateCommands[] = {Draw,       Rotate,    Move,     Select, SelectPoints,      InsertPoints,
                                 MovePoints, SnapPoint, SnapLine, Unsnap, LinearMeasurement, PolygonMeasurement,
                                 ShowPoints, ShowLines, ShowFill};
// A command missing here does nothing when clicked, even if ExecuteMapCommand handles it.
// SnapSelected, Undo, Redo and DuplicateObject appear here but not in StateCommands, as they act
// once and have no checked state.
constexpr int ActionCommands[] = {Draw,
                                  Rotate,
                                  Move,
                                  Select,
                                  MovePoints,
                                  InsertPoints,
                                  SelectPoints,
                                  SnapPoint,
                                  SnapLine,
                                  Unsnap,
                                  SnapSelected,
                                  Undo,
                                  Redo,
                                  ShowPoints,
                                  ShowLines,
                                  ShowFill,
                                  DuplicateObject,
                                  LinearMeasurement,
                                  PolygonMeasurement};
// Commands whose checked state follows from a drawing, transform, snap or measurement mode. They
// are invalidated together because switching one on unchecks another of its group: going from Draw
// to Select changes both buttons.
constexpr int InvalidatedCommands[] = {Draw,
                                       Rotate,
                                       Move,
                                       Select,
                                       SnapLine,
                                       SnapPoint,
                                       SelectPoints,
                                       InsertPoints,
                                       MovePoints,
                                       LinearMeasurement,
                                       PolygonMeasurement,
                                       Unsnap};

// The style extension of a layer, which the shape model's layers offer; null for any other
// layer or none.
ZR::Interfaces::IShapeLayer3* Styled(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    return dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw());
}

// The layer's style record, read in place; null without one.
const ZR::Structures::_STYLE* StyleRecordOf(ZR::Interfaces::IShapeLayer3* layer) {
    ZR::Interfaces::IShapeStyle* style = layer != nullptr ? layer->GetStyle() : nullptr;
    return style != nullptr ? style->GetStyleRecord() : nullptr;
}

// Returns a literal for every mode, with an empty one for mode 0 and unknown values, so the result
// can be assigned to a std::string without a null test.
const char* DrawingModeLabel(int mode) {
    switch (mode) {
    // A plain click pans and selects; drawing takes Ctrl, which the label says.
    case 1: return "✎ Risanje (Ctrl+klik)";
    case 2: return "▭ Izbira objektov";
    case 3: return "▭ Izbira točk";
    case 4: return "‧ Vstavljanje točk";
    case 5: return "Razcepitev";
    default: return "";
    }
}

const char* TransformModeLabel(int mode) {
    switch (mode) {
    case 1: return "↔ Točka";
    case 2: return "↔ Del";
    case 3: return "↔ Objekt";
    case 4: return "🔄 Rotacija objekta";
    case 5: return "↗ Skaliranje objekta";
    default: return "";
    }
}

const char* SnapModeLabel(int mode) {
    switch (mode) {
    case 1: return "Pripenjanje točk (2D)";
    case 2: return "Pripenjanje točk (3D)";
    case 3: return "Pripenjanje linij";
    case 4: return "Odpenjanje";
    default: return "";
    }
}

// Anything other than ShowPoints and ShowLines maps to Fill, so callers pass only the three Show
// commands; both do so from inside those case labels.
int StylePartOf(int command) {
    switch (command) {
    case ShowPoints: return ZR::Structures::_STYLE::Point;
    case ShowLines: return ZR::Structures::_STYLE::Outline;
    default: return ZR::Structures::_STYLE::Fill;
    }
}

// Shoelace area of a ring, always positive.
double RingArea(const Geometry::Point3<double>* points, std::uint64_t count) {
    return Geometry::RingArea(points, static_cast<std::size_t>(count));
}

} // namespace

// Registers the checked-state getters; the click actions are registered in SetRibbonUpdateEvents.
// Each lambda copies its command number, since the loop variable is gone by the time the ribbon
// calls. The hook runs even without a ribbon, so an override has to test its argument.
void MapUIComponentBaseImpl::SetRibbonExecuteEvents() {
    const UI::RibbonFramework ribbon = GetRibbonFramework();
    if (ribbon) {
        for (int command : StateCommands)
            ribbon->SetOnBooleanValue(command, Guard([this, command] { return IsCommandChecked(command); }));
    }
    OnSetRibbonExecuteEvents(ribbon);
}

void MapUIComponentBaseImpl::SetRibbonUpdateEvents() {
    const UI::RibbonFramework ribbon = GetRibbonFramework();
    if (ribbon) {
        for (int command : ActionCommands)
            ribbon->SetOnCommandExecute(command, Guard([this, command] { ExecuteMapCommand(command); }));
    }
    OnSetRibbonUpdateEvents(ribbon);
}

// The mode numbers must match those in ExecuteMapCommand, or a button would start a mode and never
// appear pressed. Rotate, for example, toggles transform mode 4 and is checked while that mode is
// 4.
bool MapUIComponentBaseImpl::IsCommandChecked(int command) const {
    const ShapeDrawing& drawing = *m_shapeDrawing;
    switch (command) {
    case Select: return drawing.GetDrawingMode() == 2;
    case Draw: return drawing.GetDrawingMode() == 1;
    case InsertPoints: return drawing.GetDrawingMode() == 4;
    case SelectPoints: return drawing.GetDrawingMode() == 3;
    case SnapPoint: return drawing.GetSnapMode() == 1;
    case SnapLine: return drawing.GetSnapMode() == 3;
    case Unsnap: return drawing.GetSnapMode() == 4;
    case Rotate: return drawing.GetTransformMode() == 4;
    case Move: return drawing.GetTransformMode() == 3;
    case MovePoints: return drawing.GetTransformMode() == 1;
    case ShowPoints:
    case ShowLines:
    case ShowFill: return IsStylePartShown(StylePartOf(command));
    case LinearMeasurement: return m_measurementMode == 1;
    case PolygonMeasurement: return m_measurementMode == 2;
    default: return false;
    }
}

// Entry point shared by ribbon buttons and shortcuts, so a key toggles a mode off just as a second
// click does. Commands without a case are ignored.
void MapUIComponentBaseImpl::ExecuteMapCommand(int command) {
    switch (command) {
    case Select: ToggleDrawingMode(2); break;
    case Draw: ToggleDrawingMode(1); break;
    case InsertPoints: ToggleDrawingMode(4); break;
    case SelectPoints: ToggleDrawingMode(3); break;
    case SnapPoint: ToggleSnapMode(1); break;
    case SnapLine: ToggleSnapMode(3); break;
    case Unsnap: ToggleSnapMode(4); break;
    case Rotate: ToggleTransformMode(4); break;
    case Move: ToggleTransformMode(3); break;
    case MovePoints: ToggleTransformMode(1); break;
    case DuplicateObject:
        m_shapeDrawing->DuplicateSelectedObjects();
        m_shapeDrawing->UpdateAllLayers();
        // Announced only after the copies are made and the layers updated, so a handler finds the
        // finished state.
        OnSelectionChanged();
        break;
    case SnapSelected:
        static_cast<void>(m_shapeDrawing->SnapSelectedPoints());
        m_shapeDrawing->UpdateAllLayers();
        break;
    case Undo:
        m_shapeDrawing->Undo();
        m_shapeDrawing->UpdateAllLayers();
        break;
    case Redo:
        m_shapeDrawing->Redo();
        m_shapeDrawing->UpdateAllLayers();
        break;
    case ShowPoints:
    case ShowLines:
    case ShowFill: ToggleStylePart(StylePartOf(command)); break;
    case LinearMeasurement: SetMeasurementMode(1); break;
    case PolygonMeasurement: SetMeasurementMode(2); break;
    default: break;
    }
}

// Choosing the active mode again switches it off: with mode 1 active, Draw leads to 0 while Select
// leads to 2. The transform and snap toggles work the same way on their own modes.
void MapUIComponentBaseImpl::ToggleDrawingMode(int mode) {
    m_shapeDrawing->SetDrawingMode(m_shapeDrawing->GetDrawingMode() == mode ? 0 : mode);
    RefreshCommandStates();
}

void MapUIComponentBaseImpl::ToggleTransformMode(int mode) {
    m_shapeDrawing->SetTransformMode(m_shapeDrawing->GetTransformMode() == mode ? 0 : mode);
    RefreshCommandStates();
}

void MapUIComponentBaseImpl::ToggleSnapMode(int mode) {
    m_shapeDrawing->SetSnapMode(m_shapeDrawing->GetSnapMode() == mode ? 0 : mode);
    RefreshCommandStates();
}

bool MapUIComponentBaseImpl::IsStylePartShown(int part) const {
    const ZR::Structures::_STYLE* style = StyleRecordOf(Styled(m_shapeDrawing->GetSelectedLayer()));
    // A part counts as shown only with both flags set; without a selected layer that carries a
    // style the answer is false.
    return style != nullptr && style->Symbols[part].Enable && style->Symbols[part].Show;
}

void MapUIComponentBaseImpl::ToggleStylePart(int part) {
    ZR::Interfaces::IShapeLayer3* layer = Styled(m_shapeDrawing->GetSelectedLayer());
    const ZR::Structures::_STYLE* current = StyleRecordOf(layer);
    if (current == nullptr)
        return;
    {
        // The layer loader reads the style under the layer's lock.
        Core::ObjectLock<ZR::Interfaces::IShapeLayer3> hold(layer);
        // Works on a copy, since the record is read in place, and hands the whole record back
        // through SetStyleRecord.
        ZR::Structures::_STYLE style = *current;
        // Both flags get the same value, so a part with Enable set and Show clear counts as
        // hidden, and one toggle turns it fully on.
        const bool show = !(style.Symbols[part].Enable && style.Symbols[part].Show);
        style.Symbols[part].Enable = show;
        style.Symbols[part].Show = show;
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetStyleRecord(&style, error); });
    }
    m_shapeDrawing->UpdateLayer(m_shapeDrawing->GetSelectedLayer());
}

// Choosing the active measurement again ends it. Every call first empties the measurement layer,
// so no earlier figure carries over into the new mode, and takes the main drawing out of its mode
// so that the two drawings are not both drawing.
void MapUIComponentBaseImpl::SetMeasurementMode(int mode) {
    m_measurementMode = m_measurementMode == mode ? 0 : mode;
    {
        Core::ObjectLock<ShapeLayer> hold(m_measurementLayer.GetRaw());
        m_measurementLayer->RemoveAllShapeObjects();
    }
    m_shapeDrawing->SetDrawingMode(0);
    {
        Core::ObjectLock<ShapeLayer> hold(m_measurementLayer.GetRaw());
        // Type 2 is measured by length only; type 3 is the one for which RefreshMeasurementReadOut
        // also sums an area. Switching off (mode 0) sets 3 as well.
        m_measurementLayer->SetGeometryType(m_measurementMode == 1 ? 2 : 3);
    }
    m_measurementDrawing->SetDrawingMode(m_measurementMode != 0 ? 1 : 0);
    m_measurementDrawing->UpdateLayer(m_measurementLayer);
    RefreshMeasurementReadOut();
    RefreshCommandStates();
}

// Measures the first object of the measurement layer and ignores further ones. An empty layer
// gives 0.00, which is what SetMeasurementMode shows after clearing it.
void MapUIComponentBaseImpl::RefreshMeasurementReadOut() {
    double length = 0.0, area = 0.0;
    if (m_measurementLayer->GetShapeObjectCount() > 0) {
        ZR::Interfaces::IShapeObject* shape = m_measurementLayer->GetShapeObjectAt(0);
        if (shape != nullptr && shape->CountParts() > 0) {
            const auto* points = shape->GetPartPointsConst(0);
            const std::uint64_t count = shape->CountPartPoints(0);
            // Writing i + 1 < count keeps an empty part from wrapping the unsigned count below
            // zero. Heights are left out: (0,0), (3,4), (3,10) gives 5 + 6 = 11.
            for (std::uint64_t i = 0; points != nullptr && i + 1 < count; ++i)
                length += std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
            // Only the low byte decides, so higher bits in the type do not stop a polygon from
            // being measured.
            if ((m_measurementLayer->GetGeometryType() & 0xFF) == 3) {
                for (std::uint64_t part = 0; part < shape->CountParts(); ++part) {
                    const auto index = static_cast<std::int32_t>(part);
                    const auto* ring = shape->GetPartPointsConst(index);
                    if (ring == nullptr)
                        continue;
                    const double ringArea = RingArea(ring, shape->CountPartPoints(index));
                    // Ring areas come without a sign, so the part's role supplies it: an outer
                    // ring of 10000 with a hole of 400 gives 9600.
                    area += shape->IsOuterPart(index) ? ringArea : -ringArea;
                }
            }
        }
    }
    char text[128];
    if (m_measurementMode == 1)
        std::snprintf(text, sizeof text, "%s %.2f %s", "📏 Dolžina:", length, "m");
    else
        std::snprintf(text, sizeof text, "%s %.2f %s", "📐 Površina:", area, "m²");
    ReadOut readOut = GetReadOut("distanceAndAreaDisplayIcon");
    readOut.text = text;
    // Stored before the bar is looked up, because RefreshCommandStates later takes this entry and
    // changes only its visibility and colours.
    m_readOuts["distanceAndAreaDisplayIcon"] = readOut;
    const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
    if (bar.GetImpl()) {
        bar.SetItemText("distanceAndAreaDisplayIcon", readOut.text);
        bar.Render();
    }
}

void MapUIComponentBaseImpl::RefreshCommandStates() {
    if (const UI::RibbonFramework ribbon = GetRibbonFramework()) {
        for (int command : InvalidatedCommands) {
            ribbon->InvalidateProperties(command);
            ribbon->InvalidateValue(command);
        }
    }
    const int drawingMode = m_shapeDrawing->GetDrawingMode();
    const int transformMode = m_shapeDrawing->GetTransformMode();
    const int snapMode = m_shapeDrawing->GetSnapMode();

    ReadOut grab;
    // Drawing and transform modes share one status item, and drawing wins. With drawing mode 0 and
    // transform mode 3 the item reads "↔ Objekt" in white on the last of the background colours.
    grab.text = drawingMode != 0 ? DrawingModeLabel(drawingMode) : TransformModeLabel(transformMode);
    grab.visible = drawingMode != 0 || transformMode != 0;
    grab.background = !grab.visible      ? Hidden
                      : drawingMode == 2 ? Rgb(214, 200, 132)
                      : drawingMode == 1 ? Rgb(203, 132, 214)
                                         : Rgb(209, 84, 44);
    grab.textColor = drawingMode == 1 || drawingMode == 2 ? Black : White;
    WriteReadOut("drawGrabMode", grab, true);

    ReadOut snap = GetReadOut("snapModemode");
    snap.text = SnapModeLabel(snapMode);
    // Object selection (drawing mode 2) hides the snap label, although the snap mode itself stays
    // set.
    snap.visible = snapMode != 0 && drawingMode != 2;
    snap.background = snap.visible ? Rgb(138, 204, 109) : Hidden;
    WriteReadOut("snapModemode", snap, true);

    ReadOut measure = GetReadOut("distanceAndAreaDisplayIcon");
    measure.visible = m_measurementMode != 0;
    measure.background = Rgb(203, 132, 214);
    measure.textColor = Black;
    // The text is not sent again here; RefreshMeasurementReadOut is what writes it to the bar.
    WriteReadOut("distanceAndAreaDisplayIcon", measure, false);
}

// Records the read-out first and then passes it to the bar, so the state is kept when there is no
// bar. Render comes once, after all properties are set.
void MapUIComponentBaseImpl::WriteReadOut(const std::string& item, const ReadOut& readOut, bool writeText) {
    // This item keeps the text colour it already had: the colour passed in is neither stored nor
    // sent to the bar.
    const bool keepTextColor = item == "snapModemode";
    ReadOut stored = readOut;
    if (keepTextColor)
        stored.textColor = GetReadOut(item).textColor;
    m_readOuts[item] = stored;
    const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
    if (!bar.GetImpl())
        return;
    if (writeText)
        bar.SetItemText(item, readOut.text);
    bar.SetItemVisible(item, readOut.visible);
    bar.SetItemBackgroundColor(item, readOut.background);
    if (!keepTextColor)
        bar.SetItemTextColor(item, readOut.textColor);
    bar.Render();
}

// Returns a copy, so a change counts only once it is written back to m_readOuts. An unknown item
// yields a default read-out and is not added to the map.
MapUIComponentBaseImpl::ReadOut MapUIComponentBaseImpl::GetReadOut(const std::string& item) const {
    const auto found = m_readOuts.find(item);
    return found != m_readOuts.end() ? found->second : ReadOut{};
}

} // namespace Arb::Components::impl
