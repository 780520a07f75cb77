/*
 * Turns line and polygon layers into triangle bands, arrows, vertex markers and fills, and draws
 * them with indexed Direct3D calls. A first pass counts where each part's vertices go, which lets
 * the second pass write the parts in parallel; the index step then relies on those counts, so it
 * must follow the point step. Line widths and, if the style asks for it, arrow sizes are computed
 * from the camera distance at build time. Polygon layers run the whole line path first, then
 * replace the markers in m_mainArray with fill vertices and draw the fill beneath the lines.
 */
#include <ZR/Renderers/Shape/LayerObjectLine.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <algorithm>
#include <cmath>

namespace ZR::Renderers::Shape {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Structures::_STYLE;
using ZR::Structures::_SYMBOL;

namespace {

constexpr std::int32_t LevelError = 6;
constexpr int ArrowStyle = _STYLE::LineDirection;
constexpr int MarkedVertexStyle = 8;
constexpr std::uint32_t Opaque = 0xFF000000u;
constexpr std::uint32_t MaxLineIndices = 3071999;

// Positions within a point's flags. A segment is coloured mainly by the flags of its first point.
constexpr std::size_t NoMarker = 0, Hovered = 1, Selected = 2, Visible = 3, Marked = 4;

// Used where opacity is decided later: a colour passed through here stays transparent unless
// Opaque or another alpha is added back.
std::uint32_t WithoutAlpha(std::uint32_t colour) { return colour & 0x00FFFFFFu; }

Vertex At(const Geometry::Point3<double>& p, std::uint32_t colour) {
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), colour};
}
Vertex At(double x, double y, double z, std::uint32_t colour) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), colour};
}

void LogDrawFailure(HRESULT hr) {
    if (FAILED(hr))
        Platform::Logger::Log(
            LevelError, "Draw", __FILE__, __LINE__,
            Core::StringFormat("DrawIndexedPrimitive failed (0x%x)", static_cast<unsigned>(hr)).c_str());
}

// Returns a reference into one of the two styles, never a copy, so a caller can tell by address
// whose symbol was chosen, as the polygon fill does. Both styles must outlive the picker.
struct SymbolPicker {
    const _STYLE& layer;
    const _STYLE* own;
    const _SYMBOL& operator()(int k) const {
        return own != nullptr && own->Symbols[k].Enable ? own->Symbols[k] : layer.Symbols[k];
    }
};

// The band's angle is the segment's atan plus this constant (a little more than pi/2), the
// arrow's gamma its atan2 less the other (a little less than pi/2). Their differences from
// pi/2 let both be written with the segment's unit direction instead of trigonometry.
constexpr double BandTurn = 1.5707985162734985;
constexpr double ArrowTurn = 1.570796326794895;
constexpr double HalfPi = 1.5707963267948966;
// The band's excess is about 2.19e-6 radians and the arrow's shortfall about 1.6e-15, so the
// cosines are practically 1 and the sines practically the angles themselves. They are computed
// once instead of once per segment.
const double BandExcessCos = std::cos(BandTurn - HalfPi), BandExcessSin = std::sin(BandTurn - HalfPi);
const double ArrowShortfallCos = std::cos(HalfPi - ArrowTurn), ArrowShortfallSin = std::sin(HalfPi - ArrowTurn);

// A segment's band offset (unit, before sigma x h x z) and the arrow's two directions, as
// cos/sin of alpha = atan(dy/dx) + BandTurn, beta = atan2(dy, dx) and gamma = beta - ArrowTurn.
struct SegmentTurns {
    // The band values stay 0 for a segment without length; the other four are set on both paths of
    // TurnsOf.
    double bandCos = 0.0, bandSin = 0.0;
    double betaCos = 1.0, betaSin = 0.0;
    double gammaCos = 0.0, gammaSin = -1.0;
};

// For dx = 3, dy = 4 the unit direction is (0.6, 0.8). The band direction comes out near (-0.8,
// 0.6), across the segment, beta is (0.6, 0.8) along it, and gamma is near (0.8, -0.6), a right
// turn from it.
SegmentTurns TurnsOf(double dx, double dy) {
    SegmentTurns turns;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Within these bounds the sum of squares neither overflows nor sinks into the imprecise
    // smallest doubles. NaN fails the comparison and also goes to the trigonometric path.
    if (length > 1e-150 && length < 1e150) {
        const double c = dx / length, s = dy / length;
        // atan(dy/dx) lies in [-pi/2, pi/2]: its cosine is |c|, its sine s with the sign of dx.
        const double thetaCos = std::fabs(c), thetaSin = std::signbit(dx) ? -s : s;
        // cos(theta + pi/2 + e) = -sin(theta + e), sin(theta + pi/2 + e) = cos(theta + e).
        turns.bandCos = -(thetaSin * BandExcessCos + thetaCos * BandExcessSin);
        turns.bandSin = thetaCos * BandExcessCos - thetaSin * BandExcessSin;
        turns.betaCos = c;
        turns.betaSin = s;
        // gamma = beta - pi/2 + f: cos(gamma) = sin(beta + f), sin(gamma) = -cos(beta + f).
        turns.gammaCos = s * ArrowShortfallCos + c * ArrowShortfallSin;
        turns.gammaSin = -(c * ArrowShortfallCos - s * ArrowShortfallSin);
        return turns;
    }
    // Tiny, huge or empty segments keep the written trigonometry.
    if (dx != 0.0 || dy != 0.0) {
        // With dx = 0 the division gives an infinity and atan a quarter turn, which is right for a
        // vertical segment. The test above keeps 0 / 0 out.
        const double alpha = std::atan(dy / dx) + BandTurn;
        turns.bandCos = std::cos(alpha);
        turns.bandSin = std::sin(alpha);
    }
    // For a segment without length atan2(0, 0) is 0, so its arrow points along +x.
    const double beta = std::atan2(dy, dx), gamma = beta - ArrowTurn;
    turns.betaCos = std::cos(beta);
    turns.betaSin = std::sin(beta);
    turns.gammaCos = std::cos(gamma);
    turns.gammaSin = std::sin(gamma);
    return turns;
}

// Where a part's vertices go in each array.
struct PartStart {
    // Each value is the number of vertices taken by the parts before this one, and so also the
    // part's first place.
    std::uint32_t band = 0, arrow = 0, marker = 0, marked = 0;
};

// Set beside a deferred colour, so that a colour of 0 is told from none.
constexpr std::uint64_t HoverMark = std::uint64_t{1} << 32;

// Small layers are written on the calling thread; large ones on the shared pool.
unsigned ThreadsFor(std::uint64_t vertices) {
    return vertices >= 16384 ? Platform::Threading::SharedThreadPoolSize() + 1 : 1u;
}

// Limits in 64 bits before narrowing; a plain cast would turn 2^32 + 5 into 5.
std::uint32_t Clamped(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, MaxLayerVertices));
}

} // namespace

LayerObjectLine::LayerObjectLine(ShapeLayerImpl* layer,
                                 const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                                 const Core::Ptr<GraphicsEngine::impl::Camera>& camera)
    : LayerObject(layer, graphicsDevice, camera) {
    m_indexCount = 0;
    m_showVertices = 1;
    const std::uint32_t n = Clamped(layer != nullptr ? layer->CountPoints(2) : 0);
    // A negative shape count is raised to 0 first, since the conversion to unsigned would make it
    // enormous.
    const std::uint32_t s =
        Clamped(layer != nullptr ? static_cast<std::uint64_t>(std::max(0, layer->GetShapeObjectCount())) : 0);
    // Four band and three arrow vertices per point cover the segments, which are always fewer than
    // the points. The band's 24 indices per point are six per band vertex, the ratio
    // ReserveIndexArray works with.
    m_lineVertexCapacity = 4 * n;
    m_lineIndexCapacity = 24 * n;
    m_arrowVertexCapacity = 3 * n;
    m_arrowIndexCapacity = 12 * n;
    m_endCapacity = 2 * s;
    m_lineVertices.resize(m_lineVertexCapacity);
    m_lineIndices.resize(m_lineIndexCapacity);
    m_arrowVertices.resize(m_arrowVertexCapacity);
    m_arrowIndices.resize(m_arrowIndexCapacity);
    m_endVertices.resize(m_endCapacity);
    m_lineBuffer = new VertexBuffer(m_device, m_lineVertexCapacity);
    m_lineIndexBuffer = new IndexBuffer(m_device, m_lineIndexCapacity);
    m_arrowBuffer = new VertexBuffer(m_device, m_arrowVertexCapacity);
    m_arrowIndexBuffer = new IndexBuffer(m_device, m_arrowIndexCapacity);
    m_endBuffer = new VertexBuffer(m_device, m_endCapacity);
}

// Frees the five buffers made in this constructor; the base destructor frees the ones it made
// itself.
LayerObjectLine::~LayerObjectLine() {
    delete m_lineBuffer;
    delete m_lineIndexBuffer;
    delete m_arrowBuffer;
    delete m_arrowIndexBuffer;
    delete m_endBuffer;
}

// Works in two passes. The first gives each part its places, the second writes the parts, possibly
// on several threads, each within its own places. RebuildWith holds m_mutex around it and has set
// the snapshot and build view that are read here.
void LayerObjectLine::SetPoints(const Parts& parts, const PartStyles& partStyles) {
    std::uint64_t total = 0;
    for (const auto& part : parts)
        total += part.Points.size();
    const std::uint32_t c = Clamped(total);
    if (auto r = ReserveVertexArray(c, m_mainArray, m_mainCapacity))
        m_mainCapacity = r;
    if (auto r = ReserveVertexArray(4 * c, m_lineVertices, m_lineVertexCapacity))
        m_lineVertexCapacity = r;
    if (auto r = ReserveVertexArray(3 * c, m_arrowVertices, m_arrowVertexCapacity))
        m_arrowVertexCapacity = r;
    // No part yields more marked vertices than it has points, so the point count is room enough.
    if (auto r = ReserveVertexArray(c, m_markedArray, m_markedCapacity))
        m_markedCapacity = r;
    const GraphicsEngine::impl::Camera* camera = BuildCamera();
    // Taken from the build's camera, so that all parts use one distance even if the live camera
    // moves meanwhile.
    const double z = camera != nullptr ? std::fabs(camera->GetPosition().z) : 0.0;
    const float d = static_cast<float>(m_dpi) / 96.0f;
    const _STYLE& layerStyle = m_layerSnapshot.Style;
    // Where each part writes: its first band vertex, arrow vertex, marker and marked vertex.
    std::vector<PartStart> starts(parts.size() + 1);
    // Counts the parts accepted; the extra entry starts[taken] ends up holding the layer's totals.
    std::size_t taken = 0;
    {
        PartStart at;
        for (; taken < parts.size(); ++taken) {
            const auto& part = parts[taken];
            const std::size_t n = part.Points.size();
            // Parts are accepted whole. The first one that would reach the limit ends the layer,
            // and later, smaller ones are not tried.
            if (at.band + n >= MaxLayerVertices)
                break;
            starts[taken] = at;
            // A part with fewer than two points takes no room but still counts as taken, so starts
            // and parts keep the same numbering.
            if (n < 2)
                continue;
            const auto segments = static_cast<std::uint32_t>(n - 1);
            // Parts of 3 and 2 points have 2 and 1 segments: the second starts at band vertex 8
            // and arrow vertex 6, and the totals are 12 and 9.
            at.band += 4 * segments;
            at.arrow += 3 * segments;
            // A marker per point of a segment start without the no-marker flag, and the last
            // point after the last such start.
            if (part.Flags.IsShared()) {
                // One flag value stands for the entire part here, so the counts follow without
                // walking its points.
                const auto f = part.Flags.front();
                if (f[NoMarker] == 0) {
                    at.marker += segments + 1;
                    at.marked += f[Marked] != 0 ? segments + 1 : 0;
                }
            } else {
                // Has to count exactly what writePart emits, otherwise neighbouring parts would
                // overlap or leave gaps. Three points without the no-marker flag give 1 for j = 1
                // and 2 for j = 2, three markers in all.
                for (std::size_t j = 1; j < n; ++j) {
                    const auto fp = part.Flags[j - 1];
                    if (fp[NoMarker] != 0)
                        continue;
                    at.marker += j == n - 1 ? 2 : 1;
                    at.marked += (fp[Marked] != 0 ? 1 : 0) + (j == n - 1 && part.Flags[j][Marked] != 0 ? 1 : 0);
                }
            }
        }
        starts[taken] = at;
    }
    // SetLineIndices reads this to avoid naming vertices of parts that were not written.
    m_bandParts = taken;
    // A part whose first segment is hovered colours the two band vertices before it too;
    // those belong to another part, so they are coloured after the parallel writes.
    std::vector<std::uint64_t> hoverBefore(taken, 0);
    // May run for several parts at once, so it writes only within the ranges given by starts and
    // to its own entry of hoverBefore.
    auto writePart = [&](std::size_t index) {
        const auto& part = parts[index];
        const std::size_t n = part.Points.size();
        if (n < 2)
            return;
        const SymbolPicker pick{layerStyle, index < partStyles.size() ? partStyles[index] : nullptr};
        const _SYMBOL &P = pick(_STYLE::Point), &L = pick(_STYLE::Outline), &R = pick(ArrowStyle),
                      &M = pick(MarkedVertexStyle);
        // Half the band's width per unit of camera distance: size 2 gives 0.002, which at z = 1000
        // reaches 2 units to each side.
        const double h = static_cast<double>(L.Size * 0.001f);
        const float r0 = R.Size * 6.0f * d;
        const std::uint32_t pointColour = WithoutAlpha(ToVertexColour(P.Color));
        const std::uint32_t lineColour = WithoutAlpha(ToVertexColour(L.Color));
        const std::uint32_t arrowColour = ToVertexColour(R.Color);
        const std::uint32_t markedColour = ToVertexColour(M.Color);
        // With R.Flag set the arrow grows with the camera distance; otherwise its size is fixed in
        // layer units. At 96 dpi, size 2 gives 0.09 x 2 x 1000 = 180 at z = 1000, against a fixed
        // 12.
        const double r = R.Flag ? static_cast<double>(R.Size * 0.09f * d) * z : static_cast<double>(r0);
        const PartStart& start = starts[index];
        std::uint32_t k = start.band, arrows = start.arrow, markers = start.marker, marked = start.marked;
        for (std::size_t j = 1; j < n; ++j) {
            const auto& p = part.Points[j - 1];
            const auto& q = part.Points[j];
            const auto fp = part.Flags[j - 1];
            const auto fq = part.Flags[j];
            // D is the marker colour and E the band colour. Hover is tested after selection and so
            // replaces it in both.
            std::uint32_t D = pointColour;
            std::uint32_t E = lineColour;
            if (fp[Selected] != 0) {
                D = m_selectedColour;
                E = m_selectedLineColour;
            }
            if (fp[Hovered] != 0)
                D = E = m_hoverColour;
            if (fp[Visible] != 0 && fq[Visible] != 0)
                D = WithoutAlpha(D) | Opaque;
            // A symbol that is drawn forces its vertices opaque. For one that is not, the band
            // keeps alpha 0, and the marker is opaque only through the visible flags.
            const std::uint32_t K = IsDrawn(P) ? D | Opaque : D;
            const std::uint32_t B = IsDrawn(L) ? E | Opaque : E;
            // The band: a quad of half-width h x z across the segment.
            const double ddx = q.x - p.x, ddy = q.y - p.y;
            const SegmentTurns turns = TurnsOf(ddx, ddy);
            double ox = 0.0, oy = 0.0;
            // A segment without length keeps a zero offset: its four vertices coincide and its
            // triangles cover nothing, yet its places stay filled, as the counts require.
            if (ddx != 0.0 || ddy != 0.0) {
                // The sign only decides which side is written first. Both p + o and p - o are
                // written, so the quad covers the same area either way.
                const double sigma = q.y < p.y ? -1.0 : 1.0;
                ox = sigma * turns.bandCos * h * z;
                oy = sigma * turns.bandSin * h * z;
            }
            // The two vertices before k are the far end of the previous segment, so a hovered
            // segment also tints that end of its neighbour. At j = 1 they may be in the hands of
            // another thread and the change is put off; k > 2 rules out a place with nothing
            // before it.
            if (k > 2 && fp[Hovered] != 0) {
                if (j == 1)
                    hoverBefore[index] = B | HoverMark;
                else
                    m_lineVertices[k - 2].colour = m_lineVertices[k - 1].colour = B;
            }
            // The order p+, p-, q+, q- is fixed by the index pattern 0, 1, 3, 3, 2, 0 in
            // SetLineIndices; changing one means changing the other.
            m_lineVertices[k++] = At(p.x + ox, p.y + oy, p.z, B);
            m_lineVertices[k++] = At(p.x - ox, p.y - oy, p.z, B);
            m_lineVertices[k++] = At(q.x + ox, q.y + oy, q.z, B);
            m_lineVertices[k++] = At(q.x - ox, q.y - oy, q.z, B);
            // The arrow at q, pointing along the segment.
            m_arrowVertices[arrows++] = At(q.x + r * turns.gammaCos - r * turns.betaCos,
                                           q.y + r * turns.gammaSin - r * turns.betaSin, q.z, arrowColour);
            // The tip sits on q in the marker colour, between two base corners in the arrow
            // colour. For a segment along +x with r = 12 and q at the origin, the corners lie at
            // about (-12, -12) and (-12, 12).
            m_arrowVertices[arrows++] = At(q, K);
            m_arrowVertices[arrows++] = At(q.x - r * turns.gammaCos - r * turns.betaCos,
                                           q.y - r * turns.gammaSin - r * turns.betaSin, q.z, arrowColour);
            // Vertex markers; the last point follows the point before it.
            const std::uint32_t markerColour = fp[Visible] != 0 ? K | Opaque : K;
            if (fp[NoMarker] == 0) {
                m_mainArray[markers++] = At(p, markerColour);
                if (fp[Marked] != 0)
                    m_markedArray[marked++] = At(p, markedColour);
                // Only the last segment writes its end point, since every other end is the start
                // of the next segment. It takes the colour and the no-marker flag of the point
                // before it, but its own marked flag.
                if (j == n - 1) {
                    m_mainArray[markers++] = At(q, markerColour);
                    if (fq[Marked] != 0)
                        m_markedArray[marked++] = At(q, markedColour);
                }
            }
        }
    };
    // All parts have to be finished when this returns, because the loop below changes vertices
    // that belong to them.
    Platform::Threading::ParallelFor(taken, ThreadsFor(starts[taken].band), writePart);
    for (std::size_t index = 0; index < taken; ++index)
        if (hoverBefore[index] != 0) {
            // An entry is set only where k was above 2, so k - 2 is a valid place. The cast drops
            // the mark in bit 32 and leaves the plain colour.
            const std::uint32_t k = starts[index].band;
            m_lineVertices[k - 2].colour = m_lineVertices[k - 1].colour =
                static_cast<std::uint32_t>(hoverBefore[index]);
        }
    // Taken from the counting pass, not from the writers, which is why the two must agree exactly.
    m_lineVertexCount = starts[taken].band;
    m_mainCount = starts[taken].marker;
    m_arrowVertexCount = starts[taken].arrow;
    m_markedCount = starts[taken].marked;
}

// Writes the first and last point of each part, for base geometry type 2 only; for other types it
// returns before touching the count.
void LayerObjectLine::SetEndPoints(const Parts& parts, const PartStyles& partStyles) {
    if (m_layerSnapshot.BaseGeometryType != 2)
        return;
    const std::uint32_t shapes = Clamped(2 * static_cast<std::uint64_t>(std::max(0, m_layerSnapshot.ShapeCount)));
    if (auto r = ReserveVertexArray(shapes, m_endVertices, m_endCapacity))
        m_endCapacity = r;
    const _STYLE& layerStyle = m_layerSnapshot.Style;
    std::uint32_t k = 0;
    for (std::size_t index = 0; index < parts.size() && k + 2 < MaxLayerVertices; ++index) {
        const auto& part = parts[index];
        // Room is reserved by shapes, not by parts, so parts beyond it are passed over. With room
        // for 4, two parts fit, and at k = 4 the test 5 >= 4 skips the rest.
        if (k + 1 >= m_endCapacity || part.Points.empty())
            continue;
        const SymbolPicker pick{layerStyle, index < partStyles.size() ? partStyles[index] : nullptr};
        const _SYMBOL& symbol = pick(_STYLE::Breakpoint);
        // Starts from a transparent colour, lets hover replace selection, and makes the result
        // opaque if the point is visible or the symbol is drawn.
        auto colourOf = [&](const Spatial::Shape::PointFlags& flags) {
            std::uint32_t colour = WithoutAlpha(ToVertexColour(symbol.Color));
            if (flags[Selected] != 0)
                colour = m_selectedColour;
            if (flags[Hovered] != 0)
                colour = m_hoverColour;
            if (flags[Visible] != 0)
                colour |= Opaque;
            return IsDrawn(symbol) ? colour | Opaque : colour;
        };
        // For a part with a single point this is 0, and the same point is written twice.
        const std::size_t last = part.Points.size() - 1;
        m_endVertices[k++] = At(part.Points[0], colourOf(part.Flags[0]));
        m_endVertices[k++] = At(part.Points[last], colourOf(part.Flags[last]));
    }
    m_endCount = k;
}

// Needs the vertex counts and m_bandParts that SetPoints has just stored. It never looks at
// coordinates, because each segment's vertices lie at fixed multiples of its number.
void LayerObjectLine::SetLineIndices(const Parts& parts, const PartStyles&) {
    if (auto r = ReserveIndexArray(m_lineVertexCount, m_lineIndices, m_lineIndexCapacity))
        m_lineIndexCapacity = r;
    if (auto r = ReserveIndexArray(m_arrowVertexCount, m_arrowIndices, m_arrowIndexCapacity))
        m_arrowIndexCapacity = r;
    const std::int32_t mode = m_layerSnapshot.Style.Symbols[ArrowStyle].Identifier;
    // Segment g of the layer (counted over the parts taken) has band indices from 6g on
    // naming its vertices from 4g, and its arrow three vertices from 3g; an arrow is written
    // while its indices stay below the array's capacity less one.
    const std::size_t taken = std::min(parts.size(), m_bandParts);
    std::uint32_t segments = 0;
    for (std::size_t index = 0; index < taken; ++index) {
        const std::size_t n = parts[index].Points.size();
        // Stops at the first part that could pass the index limit, so the parts after it keep
        // their vertices but get no band or arrow indices.
        if (6 * static_cast<std::uint64_t>(segments) + 6 * n > MaxLineIndices)
            break;
        segments += n > 0 ? static_cast<std::uint32_t>(n - 1) : 0;
    }
    // Mode 0 draws an arrow as two lines with four indices, mode 1 as one triangle with three, and
    // other modes draw none. An index capacity of 12 in mode 0 allows (12 - 1) / 4 = 2 arrows; the
    // tests for 0 prevent a division by zero and an unsigned wrap.
    const std::uint32_t arrowSize = mode == 0 ? 4 : mode == 1 ? 3 : 0;
    // Arrows written: the segments g with (g + 1) x size below the capacity.
    const std::uint32_t arrowSegments = arrowSize == 0 || m_arrowIndexCapacity == 0
                                            ? 0
                                            : std::min<std::uint32_t>(segments, (m_arrowIndexCapacity - 1) / arrowSize);
    for (std::uint32_t g = 0; g < segments; ++g) {
        std::uint32_t* band = &m_lineIndices[6 * static_cast<std::size_t>(g)];
        const std::uint32_t v = 4 * g;
        // Two triangles sharing the diagonal from p+ to q-. Segment 1 gets 4, 5, 7 and 7, 6, 4.
        band[0] = v;
        band[1] = v + 1;
        band[2] = v + 3;
        band[3] = v + 3;
        band[4] = v + 2;
        band[5] = v;
    }
    for (std::uint32_t g = 0; g < arrowSegments; ++g) {
        std::uint32_t* arrow = &m_arrowIndices[static_cast<std::size_t>(arrowSize) * g];
        const std::uint32_t u = 3 * g;
        // In mode 0 segment 1 gets 3, 4, 4, 5, the lines from one corner to the tip and from the
        // tip to the other corner. In mode 1 it gets 3, 4, 5.
        arrow[0] = u;
        arrow[1] = u + 1;
        arrow[2] = u + (mode == 0 ? 1 : 2);
        if (mode == 0)
            arrow[3] = u + 2;
    }
    m_lineIndexCount = 6 * segments;
    m_arrowIndexCount = arrowSize * arrowSegments;
}

// The base step sends the markers and marked vertices first. The counts passed to Upload are the
// last build's, so this must run under the same lock as the build.
void LayerObjectLine::SetPointsToVertexBuffers(std::uint32_t start, std::uint32_t reserved, std::uint32_t count) {
    LayerObject::SetPointsToVertexBuffers(start, reserved, count);
    if (m_lineBuffer == nullptr) {
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__, "VertexBuffer not initialized");
        return;
    }
    m_lineBuffer->Upload(m_lineVertices.data(), start, m_lineVertexCount);
    if (m_arrowBuffer != nullptr)
        m_arrowBuffer->Upload(m_arrowVertices.data(), 0, m_arrowVertexCount);
    if (m_endBuffer != nullptr)
        m_endBuffer->Upload(m_endVertices.data(), 0, m_endCount);
    m_pending.store(1);
}

void LayerObjectLine::SetIndicesToIndexBuffer(std::uint32_t, std::uint32_t, std::uint32_t) {
    if (m_lineIndexBuffer == nullptr) {
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__, "IndexBuffer not initialized");
        return;
    }
    m_lineIndexBuffer->Upload(m_lineIndices.data(), m_lineIndexCount);
    // Filled only by polygon layers. For a plain line layer the count stays at the 0 set in the
    // constructor.
    if (m_indexBuffer != nullptr)
        m_indexBuffer->Upload(m_indexArray.data(), m_indexCount);
    if (m_arrowIndexBuffer != nullptr)
        m_arrowIndexBuffer->Upload(m_arrowIndices.data(), m_arrowIndexCount);
    m_pending.store(1);
}

// Passing true sends the indices in the same locked step as the vertices, so the buffers are not
// left with indices of another build.
void LayerObjectLine::CommitBuffers(std::uint32_t mode) { CommitWith(mode, true); }

void LayerObjectLine::UploadBuffers() {
    std::lock_guard lock(m_mutex);
    UploadWith(true);
}

void LayerObjectLine::Rebuild() {
    // The order matters: the index step uses the counts and m_bandParts left by SetPoints. For
    // polygon layers the first two calls are the polygon versions, which call these in turn.
    RebuildWith([this](const Parts& parts, const PartStyles& styles) {
        SetPoints(parts, styles);
        SetLineIndices(parts, styles);
        SetEndPoints(parts, styles);
    });
}

// Expects the device, layer and georeferencer that Draw has tested. Bands come first, then arrows,
// then points, so markers are drawn after the lines they sit on.
void LayerObjectLine::DrawLines() {
    const _STYLE* style = m_layer->GetStyleRecord();
    const Point build = GetBuildPosition(), camera = m_camera->GetPosition();
    const auto tx = static_cast<float>(build.x - camera.x), ty = static_cast<float>(build.y - camera.y),
               tz = static_cast<float>(build.z - camera.z);
    // The arrows draw with the bands' states; without bands they set them themselves, so that
    // they do not draw with what the last draw left behind.
    auto prepare = [&] {
        // The constant has black colour and full alpha, so both colour and alpha come out as the
        // vertex holds them. Unbinding the texture matters because a sprite draw may have left one
        // set.
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        m_device->SetTextureStageState(0, D3DTSS_CONSTANT, Opaque);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
        m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        m_device->SetFVF(Vertex::Format);
        SetTransforms(tx, ty, tz);
        m_device->SetTexture(0, nullptr);
    };
    const bool bands = IsDrawn(style->Symbols[_STYLE::Outline]);
    if (bands) {
        prepare();
        m_device->SetStreamSource(0, m_lineBuffer->GetBuffer(), 0, sizeof(Vertex));
        m_device->SetIndices(m_lineIndexBuffer->GetBuffer());
        // Empty buffers are skipped, and the counts are those of the last upload, not of the last
        // build.
        if (m_lineBuffer->GetCount() > 0 && m_lineIndexBuffer->GetCount() > 0)
            LogDrawFailure(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_lineBuffer->GetCount(), 0,
                                                          m_lineIndexBuffer->GetCount() / 3));
    }
    if (IsDrawn(style->Symbols[ArrowStyle])) {
        if (!bands)
            prepare();
        m_device->SetStreamSource(0, m_arrowBuffer->GetBuffer(), 0, sizeof(Vertex));
        m_device->SetIndices(m_arrowIndexBuffer->GetBuffer());
        const std::uint32_t vertices = m_arrowBuffer->GetCount(), indices = m_arrowIndexBuffer->GetCount();
        const std::int32_t mode = style->Symbols[ArrowStyle].Identifier;
        if (vertices > 0 && indices > 0) {
            // The list type has to match the layout SetLineIndices wrote: five arrows are 20
            // indices and 10 lines in mode 0, or 15 indices and 5 triangles in mode 1.
            if (mode == 0)
                LogDrawFailure(m_device->DrawIndexedPrimitive(D3DPT_LINELIST, 0, 0, vertices, 0, indices / 2));
            else if (mode == 1)
                LogDrawFailure(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, indices / 3));
        }
    }
    if (m_showVertices != 0) {
        if (IsDrawn(style->Symbols[_STYLE::Point])) {
            const float size = style->Symbols[_STYLE::Point].Size;
            // The 0.75 shrink lowers the point scale to a quarter, which makes these sprites
            // larger. Drawn before the plain markers, they show around them.
            if (m_layer->GetMarkedDisplay())
                DrawPoints(m_markedBuffer, tx, ty, tz, size, 0.75f);
            DrawPoints(m_mainBuffer, tx, ty, tz, size, 0.0f);
        }
        // The same type test as in SetEndPoints, which fills this buffer's array for type 2 alone.
        if (IsDrawn(style->Symbols[_STYLE::Breakpoint]) && m_layer->GetBaseGeometryType() == 2)
            DrawPoints(m_endBuffer, tx, ty, tz, style->Symbols[_STYLE::Breakpoint].Size, 0.0f);
    }
}

void LayerObjectLine::Draw() {
    if (m_device != nullptr && m_layer && m_layer->IsVisible() && m_georeferencer != nullptr)
        DrawLines();
    // Outside the test on purpose: a hidden layer still records where the camera is for its next
    // build.
    UpdateViewPosition();
}

LayerObjectPolygon::LayerObjectPolygon(ShapeLayerImpl* layer,
                                       const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                                       const Core::Ptr<GraphicsEngine::impl::Camera>& camera)
    : LayerObjectLine(layer, graphicsDevice, camera) {
    m_indexCount = 0;
    m_showVertices = 1;
}

LayerObjectPolygon::~LayerObjectPolygon() = default;

// The line step runs first for the bands, arrows and marked vertices and also reserves
// m_mainArray. The markers it put there are then overwritten, so in a polygon layer m_mainArray
// holds one fill vertex for every point of the parts taken.
void LayerObjectPolygon::SetPoints(const Parts& parts, const PartStyles& partStyles) {
    LayerObjectLine::SetPoints(parts, partStyles);
    const _STYLE& layerStyle = m_layerSnapshot.Style;
    // Each part's fill vertices follow the ones before it.
    std::vector<std::uint32_t> firstVertex(parts.size() + 1, 0);
    std::size_t taken = 0;
    for (std::uint32_t count = 0; taken < parts.size(); ++taken) {
        const std::size_t n = parts[taken].Points.size();
        // Checks the reserved room as well as the limit, since the threads below write without any
        // test of their own.
        if (count + n >= MaxLayerVertices || count + n > m_mainCapacity)
            break;
        firstVertex[taken] = count;
        count += static_cast<std::uint32_t>(n);
        // Keeps the entry after the last accepted part equal to the total: parts of 5 and 4 points
        // give 0, 5, 9.
        firstVertex[taken + 1] = count;
    }
    auto writePart = [&](std::size_t index) {
        const auto& part = parts[index];
        const std::size_t n = part.Points.size();
        const SymbolPicker pick{layerStyle, index < partStyles.size() ? partStyles[index] : nullptr};
        const _SYMBOL &F = pick(_STYLE::Fill), &P = pick(_STYLE::Point);
        // The draw multiplies the vertex alpha by the layer's fill alpha: a part's own fill
        // keeps its own opacity through the vertex alpha (at most the layer's).
        std::uint32_t fillAlpha = Opaque;
        // Comparing addresses tells whether the part's own fill was picked. With own alpha 0.25
        // and layer alpha 0.5 the share is 0.5 and the vertex alpha 128; multiplied by the layer's
        // 0.5 in the draw, this gives about 0.25 again. A layer alpha of 0 uses a share of 1 to
        // avoid dividing by zero.
        if (&F != &layerStyle.Symbols[_STYLE::Fill]) {
            const float layerAlpha = layerStyle.Symbols[_STYLE::Fill].Color.a;
            const float share = layerAlpha > 0.0f ? std::clamp(F.Color.a / layerAlpha, 0.0f, 1.0f) : 1.0f;
            fillAlpha = static_cast<std::uint32_t>(std::lround(share * 255.0f)) << 24;
        }
        const std::uint32_t fillColour = ToVertexColour(F.Color), pointColour = ToVertexColour(P.Color);
        std::uint32_t count = firstVertex[index];
        for (std::size_t i = 0; i < n; ++i) {
            const auto flags = part.Flags[i];
            std::uint32_t A = fillColour, B = pointColour;
            if (flags[Selected] != 0)
                A = B = m_selectedColour;
            if (flags[Hovered] != 0)
                A = B = m_hoverColour;
            // The same vertices are drawn as fill and as points. With the fill drawn they carry
            // the fill colour; with only the points drawn they carry the point colour, opaque;
            // with neither they are transparent. Selected and hovered vertices skip the part's own
            // opacity.
            if (flags[Visible] != 0) {
                if (IsDrawn(F))
                    A = flags[Selected] != 0 || flags[Hovered] != 0 ? A | Opaque : WithoutAlpha(A) | fillAlpha;
                else if (IsDrawn(P))
                    A = B | Opaque;
                else
                    A = WithoutAlpha(A);
            } else {
                A = WithoutAlpha(A);
            }
            m_mainArray[count++] = At(part.Points[i], A);
        }
    };
    Platform::Threading::ParallelFor(taken, ThreadsFor(firstVertex[taken]), writePart);
    m_mainCount = firstVertex[taken];
}

// Adds the fill triangles to the line's indices. Uses m_mainCount, which by now counts fill
// vertices, so the polygon SetPoints has to run before it.
void LayerObjectPolygon::SetLineIndices(const Parts& parts, const PartStyles& partStyles) {
    LayerObjectLine::SetLineIndices(parts, partStyles);
    if (auto r = ReserveIndexArray(m_mainCount, m_indexArray, m_indexCapacity))
        m_indexCapacity = r;
    // The filled parts' places: their first fill vertex and first index; the room and the
    // vertex limit end the list, a part naming a vertex not written ends it after the writes.
    struct Fill {
        std::size_t part = 0;
        std::uint32_t vertex = 0, index = 0;
    };
    std::vector<Fill> fills;
    std::uint32_t i = 0, v = 0;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto& part = parts[index];
        const auto n = static_cast<std::uint32_t>(part.Points.size());
        if (part.Hole == 1 || part.Counter == static_cast<std::int32_t>(n)) {
            // The room is tested here, before any thread writes, so writeFill can store its
            // indices without checking the array's end.
            if (v + n >= MaxLayerVertices || i + part.Indexes.size() >= m_indexCapacity)
                break;
            fills.push_back({index, v, i});
            i += static_cast<std::uint32_t>(part.Indexes.size());
        }
        // Advances for parts that are not filled too, because their vertices also take up places
        // in m_mainArray.
        v += n;
    }
    // Bytes and not vector<bool>: that packs several entries into one word, and threads setting
    // neighbouring entries would race.
    std::vector<std::uint8_t> outside(fills.size(), 0);
    auto writeFill = [&](std::size_t f) {
        const Fill& fill = fills[f];
        std::uint32_t at = fill.index;
        for (std::int32_t index : parts[fill.part].Indexes) {
            // A part's indices count from its own first point, so index 2 of a part starting at
            // vertex 5 becomes 7. A negative or too large one marks the fill and stops it.
            if (index < 0 || fill.vertex + static_cast<std::uint32_t>(index) >= m_mainCount) {
                outside[f] = 1;
                return;
            }
            m_indexArray[at++] = fill.vertex + static_cast<std::uint32_t>(index);
        }
    };
    Platform::Threading::ParallelFor(fills.size(), ThreadsFor(i), writeFill);
    // No index may name a fill vertex that was not written.
    const auto first = std::find(outside.begin(), outside.end(), std::uint8_t{1});
    // Only an unbroken run of indices can be drawn, so the first marked fill and all after it are
    // dropped. With fills starting at 0, 9 and 15 and the second one marked, the count becomes 9.
    m_indexCount = first == outside.end() ? i : fills[static_cast<std::size_t>(first - outside.begin())].index;
}

// Draws the fill first so that the outline, arrows and points come over it.
void LayerObjectPolygon::Draw() {
    if (m_device != nullptr && m_layer && m_layer->IsVisible()) {
        const _SYMBOL& fill = m_layer->GetStyleRecord()->Symbols[_STYLE::Fill];
        if (IsDrawn(fill)) {
            m_device->SetFVF(Vertex::Format);
            m_device->SetStreamSource(0, m_mainBuffer->GetBuffer(), 0, sizeof(Vertex));
            m_device->SetIndices(m_indexBuffer != nullptr ? m_indexBuffer->GetBuffer() : nullptr);
            m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
            m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
            m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
            m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            // Only the alpha byte is kept, so the add leaves vertex colours unchanged while the
            // modulate applies the layer's fill opacity. It is read at draw time, so a new layer
            // opacity shows without a rebuild.
            m_device->SetTextureStageState(0, D3DTSS_CONSTANT, ToVertexColour(fill.Color) & Opaque);
            m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
            m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            float tx = 0.0f, ty = 0.0f, tz = 0.0f;
            // Without a georeferencer the fill is drawn unshifted, while the line draw that
            // follows leaves out its bands, arrows and points.
            if (m_georeferencer != nullptr) {
                const Point build = GetBuildPosition(), camera = m_camera->GetPosition();
                tx = static_cast<float>(build.x - camera.x);
                ty = static_cast<float>(build.y - camera.y);
                tz = static_cast<float>(build.z - camera.z);
            }
            SetTransforms(tx, ty, tz);
            m_device->SetTexture(0, nullptr);
            if (m_indexBuffer != nullptr && m_mainBuffer->GetCount() > 0 && m_indexBuffer->GetCount() > 0)
                LogDrawFailure(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_mainBuffer->GetCount(), 0,
                                                              m_indexBuffer->GetCount() / 3));
        }
    }
    // Called even when the fill was skipped, because it also records the view position for the
    // next build.
    LayerObjectLine::Draw();
}

} // namespace ZR::Renderers::Shape
