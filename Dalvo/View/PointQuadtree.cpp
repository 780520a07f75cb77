/*
 * Sorts a point cloud by x and y into a row of quadtrees and draws, picks, recolours and selects
 * points leaf by leaf. Samples are four floats per point, and leaves store indices into that
 * array. Insert places the points, then BuildBuffers shuffles each leaf and makes its buffer, then
 * SetPositions and SetColours fill the buffers in the shuffled order. That order of calls matters,
 * because the fill passes over leaves without a buffer and a buffer is sized for the points held
 * when it is made. UpdateVisibility leaves a state in the nodes, which Draw reads to decide where
 * to descend.
 */
#include "PointQuadtree.h"

#include <Common/ProgramLog.h>
#include <Common/RuntimeRand.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

// Used when Draw is given an eye; without one, leaves are drawn at a fixed size of 2.
float g_pointSize = 2.0f;
// Change of the drawn fraction per unit of distance, used by LeafFraction. At 0 the fraction is 1
// at any finite distance; a negative value thins distant leaves.
float g_lodFactor = 0.0f;

using namespace Geometry;

namespace {

// Both ends are inclusive, so a point on a shared edge lies in both neighbours. Insertion takes
// the first match, and ClassAt has to look in both.
bool ContainsXY(const CBoundingBox& b, float x, float y) {
    return x >= b.minX && y >= b.minY && x <= b.maxX && y <= b.maxY;
}

// Only ever grows the range, so the range must already hold a real z; InsertFrom sets it from a
// leaf's first point.
void WidenZ(CBoundingBox& b, float z) {
    b.minZ = std::min(b.minZ, z);
    b.maxZ = std::max(b.maxZ, z);
}

CBoundingBox BoxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    CBoundingBox b;
    b.minX = x0, b.minY = y0, b.minZ = z0;
    b.maxX = x1, b.maxY = y1, b.maxZ = z1;
    b.centerX = (x0 + x1) * 0.5f, b.centerY = (y0 + y1) * 0.5f, b.centerZ = (z0 + z1) * 0.5f;
    return b;
}

// Measured to the stored centre, not to the nearest face, so the centre must be up to date.
// FinishNode recomputes it once the z ranges are known.
float Distance(const float* a, const CBoundingBox& b) {
    const float dx = a[0] - b.centerX, dy = a[1] - b.centerY, dz = a[2] - b.centerZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A cell of the row has no parent and counts as depth 0.
int Depth(const CQuadtreeNode* node) {
    int depth = 0;
    for (; node->parent != nullptr; node = node->parent)
        ++depth;
    return depth;
}

// A draw of 0 .. count - 1 from the runtime's generator; two draws where one stops short.
std::uint32_t Draw(std::uint32_t count) {
    // count must be above zero for the remainder below; FinishNode returns on an empty leaf before
    // it draws.
    std::uint32_t r = static_cast<std::uint32_t>(Dalvo::rand());
    if (count > static_cast<std::uint32_t>(Dalvo::RuntimeRand::RuntimeRandMax) + 1)
        r = (r << 15) | static_cast<std::uint32_t>(Dalvo::rand());
    return r % count;
}

// Deleting a child runs its destructor, which calls this again, so the whole subtree goes depth
// first.
void FreeNode(CQuadtreeNode& node) {
    for (CQuadtreeNode*& child : node.children) {
        delete child;
        child = nullptr;
    }
    if (node.buffer != nullptr) {
        node.buffer->Release();
        delete node.buffer;
        node.buffer = nullptr;
    }
}

// True when plane a x + b y + c z + d = 0 passes through the box.
bool PlaneCrossesBox(const Plane& p, const CBoundingBox& b) {
    // Takes the two opposite corners where the plane expression is lowest and highest, picked by
    // the signs of the normal. The plane crosses when the values straddle or touch zero: for x - 5
    // = 0 and a box with x from 0 to 10 they are -5 and 5.
    const float nx = p[0] >= 0 ? b.minX : b.maxX, ny = p[1] >= 0 ? b.minY : b.maxY, nz = p[2] >= 0 ? b.minZ : b.maxZ;
    const float px = p[0] >= 0 ? b.maxX : b.minX, py = p[1] >= 0 ? b.maxY : b.minY, pz = p[2] >= 0 ? b.maxZ : b.minZ;
    return p[0] * nx + p[1] * ny + p[2] * nz + p[3] <= 0 && p[0] * px + p[1] * py + p[2] * pz + p[3] >= 0;
}

// Inserting widened minZ and maxZ without touching the centre, so centres are recomputed here for
// inner nodes and leaves alike.
void FinishNode(CQuadtreeNode& node) {
    node.box.centerX = (node.box.minX + node.box.maxX) * 0.5f;
    node.box.centerY = (node.box.minY + node.box.maxY) * 0.5f;
    node.box.centerZ = (node.box.minZ + node.box.maxZ) * 0.5f;
    if (!node.IsLeaf()) {
        for (CQuadtreeNode* child : node.children)
            FinishNode(*child);
        return;
    }
    if (node.pointCount == 0)
        return;
    const std::uint32_t count = node.pointCount;
    // Random swaps mix the points within the leaf. This has to come before the buffer is filled,
    // since entry i of the buffer belongs to indices[i] from then on.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = Draw(count);
        const std::uint32_t b = Draw(count);
        std::swap(node.indices[a], node.indices[b]);
    }
    // 16 bytes of position and 3 of colour per point, the sizes SetPositions and SetColours copy.
    node.buffer = CVertexBuffer::Create(static_cast<std::int32_t>(count), 16, 3, 0);
}

} // namespace

// On each axis where the origin lies outside, the face on that side is a candidate, and the
// farthest candidate along the ray is where it can enter. An origin inside the box is its own hit.
// hit may be null and is written only on true. For a box from 0 to 10, origin (-5, 5, 5) and
// direction (1, 0, 0), t is 5, -1, -1 and the hit is (0, 5, 5).
bool CBoundingBox::IntersectRay(const CRay& ray, float* hit) const {
    const float mn[3] = {minX, minY, minZ}, mx[3] = {maxX, maxY, maxZ};
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;
    bool inside = true;
    float candidate[3] = {0, 0, 0};
    bool has[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        if (o[i] < mn[i]) {
            candidate[i] = mn[i], has[i] = true, inside = false;
        } else if (o[i] > mx[i]) {
            candidate[i] = mx[i], has[i] = true, inside = false;
        }
    }
    if (inside) {
        if (hit != nullptr)
            std::copy(o.begin(), o.end(), hit);
        return true;
    }
    float t[3];
    // -1 marks an axis without a candidate or with a ray parallel to its faces. If such a parallel
    // ray runs outside the box, the range check below rejects it, as that coordinate never
    // changes.
    for (int i = 0; i < 3; ++i)
        t[i] = has[i] && d[i] != 0 ? (candidate[i] - o[i]) / d[i] : -1.0f;
    int plane = 0;
    for (int i = 1; i < 3; ++i)
        if (t[i] > t[plane])
            plane = i;
    if (t[plane] < 0)
        return false;
    float point[3];
    for (int i = 0; i < 3; ++i) {
        if (i == plane) {
            // The face's own coordinate is used, so rounding cannot move the hit off the face.
            point[i] = candidate[i];
            continue;
        }
        point[i] = o[i] + t[plane] * d[i];
        if (point[i] < mn[i] - 1e-6f || point[i] > mx[i] + 1e-6f)
            return false;
    }
    if (hit != nullptr)
        std::copy(point, point + 3, hit);
    return true;
}

// Returns 0 when the box is wholly behind one plane, 2 when it is in front of them all, otherwise
// 1. A 1 can also come from a box outside the frustum near an edge, where no single plane has all
// its corners behind it.
int FrustumTestBox(const FrustumPlaneSet& planes, const CBoundingBox& b) {
    int result = 2;
    for (const Plane& p : planes) {
        int in = 0, out = 0;
        // Stops as soon as corners are found on both sides, since further corners cannot change
        // this plane's answer.
        for (int corner = 0; corner < 8 && (in == 0 || out == 0); ++corner) {
            // Bits 0, 1 and 2 of the corner number choose the max side of x, y and z: corner 5 is
            // maxX, minY, maxZ.
            const float x = corner & 1 ? b.maxX : b.minX, y = corner & 2 ? b.maxY : b.minY,
                        z = corner & 4 ? b.maxZ : b.minZ;
            if (p[0] * x + p[1] * y + p[2] * z + p[3] >= 0)
                ++in;
            else
                ++out;
        }
        if (in == 0)
            return 0;
        if (out != 0)
            result = 1;
    }
    return result;
}

bool PickScore(const CRay& ray, const float* point, float& score) {
    const Vec3 offset{point[0] - ray.origin[0], point[1] - ray.origin[1], point[2] - ray.origin[2]};
    const Vec3 v = Normalised(offset);
    const float lengthD = Length(ray.direction), lengthV = Length(v);
    if (lengthD == 0 || lengthV == 0)
        return false;
    // Rounding can take the cosine just past 1.
    const float cosine = std::clamp(Dot(ray.direction, v) / (lengthD * lengthV), -1.0f, 1.0f);
    const float theta = std::acos(cosine);
    // About a quarter of a degree around the ray. Written as a negated test so that a NaN angle is
    // refused too.
    if (!(theta < 0.004363323f))
        return false;
    // The cross product's length is the distance from the ray's line times the direction's length,
    // so the lower score goes to the point nearer the line, not nearer the eye. Within the
    // accepted angle the sine only moves from about 0.715 to 0.717. With a unit direction, a point
    // 2 units off the line scores about (2 + 1) * 0.715 = 2.15.
    score =
        (Length(Cross(ray.direction, offset)) + lengthV) * std::sin((theta + 0.017453292f) * 0.62831855f + 0.7853982f);
    return true;
}

CQuadtreeNode::~CQuadtreeNode() { FreeNode(*this); }

// Returns the point's index in the sample array, not its place in the leaf, or -1 with score and
// point untouched. It reads the positions back from the buffer, where entry i matches indices[i].
// On equal scores the first point stays.
std::int32_t CQuadtreeNode::PickPoint(const CRay& ray, float& score, float* point) const {
    if (pointCount == 0 || buffer == nullptr)
        return -1;
    std::unique_ptr<std::uint8_t[]> positions(buffer->ReadPositions());
    if (positions == nullptr)
        return -1;
    const auto* p = reinterpret_cast<const float*>(positions.get());
    float best = std::numeric_limits<float>::max();
    std::int32_t found = -1;
    for (std::uint32_t i = 0; i < pointCount; ++i) {
        float s = 0;
        if (PickScore(ray, p + 4 * i, s) && s < best) {
            best = s;
            found = indices[i];
            if (point != nullptr)
                std::copy(p + 4 * i, p + 4 * i + 3, point);
        }
    }
    if (found >= 0)
        score = best;
    return found;
}

// Cuts the longer side into nearly square cells: 1000 by 300 gives a ratio of 3.33, hence 3 cells
// of about 333 by 300. The box must cover the points' z as well, because Insert widens only the
// nodes' boxes while whole-tree tests use this one.
CPointQuadtree::CPointQuadtree(const CBoundingBox& b) : box(b) {
    const float dx = box.maxX - box.minX, dy = box.maxY - box.minY;
    const bool alongY = dy > dx;
    double ratio = alongY ? static_cast<double>(dy) / dx : static_cast<double>(dx) / dy;
    // A side of zero or a ratio that is not finite falls back to one cell, before the ratio is
    // converted to an integer.
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(ratio))
        ratio = 1;
    cellCount = static_cast<std::uint32_t>(std::clamp(std::trunc(ratio), 1.0, static_cast<double>(MaxCells)));
    cells = new CQuadtreeNode[cellCount];
    const float size = (alongY ? dy : dx) / static_cast<float>(cellCount);
    m_alongY = alongY;
    m_cellSize = size;
    float from = alongY ? box.minY : box.minX;
    for (std::uint32_t i = 0; i < cellCount; ++i) {
        // The last cell ends on the box, whatever the sums of the sizes gave.
        const float to = i + 1 == cellCount ? (alongY ? box.maxY : box.maxX) : from + size;
        // A cell starts at the same sum that ended the one before, so no gap opens between them.
        // The z of 0 is a placeholder until the first point arrives.
        cells[i].box = alongY ? BoxOf(box.minX, from, 0, box.maxX, to, 0) : BoxOf(from, box.minY, 0, to, box.maxY, 0);
        from += size;
    }
}

CPointQuadtree::~CPointQuadtree() { delete[] cells; }

// k counts points, not floats. A point with a non-finite x or y, or outside the row, is dropped
// without notice.
void CPointQuadtree::Insert(const float* samples, std::int32_t k) {
    const float x = samples[4 * k], y = samples[4 * k + 1];
    if (cellCount == 0 || !std::isfinite(x) || !std::isfinite(y))
        return;
    // The cell the position falls in; the one before it first, which keeps a border point.
    const float from = m_alongY ? box.minY : box.minX;
    std::int64_t guess = 0;
    // Clamped as a float before the conversion, so a far-off position cannot overflow the integer.
    // With cells of 100 from 0, x = 300 guesses cell 3; cell 2, which ends at 300, is tried first
    // and takes it.
    if (cellCount > 1 && m_cellSize > 0)
        guess = static_cast<std::int64_t>(
            std::clamp(std::floor(((m_alongY ? y : x) - from) / m_cellSize), 0.0f, static_cast<float>(cellCount - 1)));
    const std::int64_t last = std::min<std::int64_t>(guess + 1, cellCount - 1);
    for (std::int64_t i = std::max<std::int64_t>(guess - 1, 0); i <= last; ++i)
        if (ContainsXY(cells[i].box, x, y)) {
            InsertFrom(&cells[i], samples, k);
            return;
        }
    // Sums of cell sizes can drift from the guess on long rows.
    for (std::uint32_t i = 0; i < cellCount; ++i)
        if (ContainsXY(cells[i].box, x, y)) {
            InsertFrom(&cells[i], samples, k);
            return;
        }
}

// Inner nodes passed on the way down have their z widened, so their boxes cover the points below.
// samples must be the same array throughout the build, as a split reads earlier points again.
void CPointQuadtree::InsertFrom(CQuadtreeNode* node, const float* samples, std::int32_t k) {
    const float x = samples[4 * k], y = samples[4 * k + 1], z = samples[4 * k + 2];
    while (!node->IsLeaf()) {
        WidenZ(node->box, z);
        CQuadtreeNode* next = nullptr;
        for (CQuadtreeNode* child : node->children)
            if (ContainsXY(child->box, x, y)) {
                next = child;
                break;
            }
        if (next == nullptr)
            return;
        node = next;
    }
    // The first point replaces the z range taken over from the parent or the constructor; widening
    // that range instead would leave the leaf too tall.
    if (node->indices.empty() && node->pointCount == 0) {
        node->indices.reserve(CQuadtreeNode::Capacity);
        node->box.minZ = node->box.maxZ = z;
    }
    WidenZ(node->box, z);
    // A leaf that is too deep or too small grows past Capacity instead. Without this limit, many
    // points at one position would split forever.
    const bool canSplit = Depth(node) < MaxDepth && node->box.maxX - node->box.minX >= MinSide &&
                          node->box.maxY - node->box.minY >= MinSide;
    if (node->pointCount < CQuadtreeNode::Capacity || !canSplit) {
        node->indices.push_back(k);
        ++node->pointCount;
        return;
    }
    const CBoundingBox& b = node->box;
    const float cx = (b.minX + b.maxX) * 0.5f, cy = (b.minY + b.maxY) * 0.5f;
    // Upper right, upper left, lower left, lower right. They share the centre lines, so a point on
    // one goes to the first quadrant in this order.
    const CBoundingBox quadrants[4] = {
        BoxOf(cx, cy, b.minZ, b.maxX, b.maxY, b.maxZ), BoxOf(b.minX, cy, b.minZ, cx, b.maxY, b.maxZ),
        BoxOf(b.minX, b.minY, b.minZ, cx, cy, b.maxZ), BoxOf(cx, b.minY, b.minZ, b.maxX, cy, b.maxZ)};
    for (int q = 0; q < 4; ++q) {
        node->children[q] = new CQuadtreeNode;
        node->children[q]->box = quadrants[q];
        node->children[q]->parent = node;
    }
    std::vector<std::int32_t> stored;
    // The node has children now, so inserting into it again passes the points down. Its own list
    // and count are emptied first because inner nodes hold no points.
    stored.swap(node->indices);
    node->pointCount = 0;
    for (std::int32_t index : stored)
        InsertFrom(node, samples, index);
    InsertFrom(node, samples, k);
}

// Seeding from the clock gives a different shuffle from run to run; the overload with a seed gives
// a repeatable one.
void CPointQuadtree::BuildBuffers() { BuildBuffers(static_cast<std::uint32_t>(std::time(nullptr))); }

void CPointQuadtree::BuildBuffers(std::uint32_t seed) {
    Dalvo::srand(seed);
    for (std::uint32_t i = 0; i < cellCount; ++i)
        FinishNode(cells[i]);
}

void CPointQuadtree::SetPositions(const float* samples) {
    ForEachLeaf([&](CQuadtreeNode& leaf) {
        if (leaf.pointCount == 0) {
            leaf.box.minZ = leaf.box.maxZ = 0;
            return;
        }
        if (leaf.buffer == nullptr)
            return;
        std::vector<float> data(4 * static_cast<std::size_t>(leaf.pointCount));
        // Copies through the shuffled indices, so positions and colours of entry i belong to the
        // same point.
        for (std::uint32_t i = 0; i < leaf.pointCount; ++i)
            std::memcpy(&data[4 * i], samples + 4 * static_cast<std::size_t>(leaf.indices[i]), 16);
        leaf.buffer->SetPositions(static_cast<std::int32_t>(leaf.pointCount), data.data());
    });
}

void CPointQuadtree::SetColours(const std::uint8_t* colours) {
    ForEachLeaf([&](CQuadtreeNode& leaf) {
        if (leaf.pointCount == 0 || leaf.buffer == nullptr)
            return;
        std::vector<std::uint8_t> data(3 * static_cast<std::size_t>(leaf.pointCount));
        for (std::uint32_t i = 0; i < leaf.pointCount; ++i)
            std::memcpy(&data[3 * i], colours + 3 * static_cast<std::size_t>(leaf.indices[i]), 3);
        leaf.buffer->SetColours(static_cast<std::int32_t>(leaf.pointCount), data.data());
    });
}

// Colours points from a bottom-up image by their x and y; points outside it keep their colour.
// With y0 = 1000, H = 100 and psy = -0.5, F is 1050: y = 1050 falls in row 0, stored last, and y =
// 1000.5 in row 99, stored first.
void CPointQuadtree::MapImageColours(const std::uint8_t* pixels, float x0, float y0, float W, float psx, float psy,
                                     float H) {
    if (pixels == nullptr || !(W >= 1) || !(H >= 1) || psx == 0 || psy == 0)
        return;
    // The world file's upper-left pixel centre; rows are stored bottom up, padded to 4 bytes.
    const double C = x0, F = static_cast<double>(y0) - static_cast<double>(H) * psy;
    const auto width = static_cast<std::int64_t>(W), height = static_cast<std::int64_t>(H);
    // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    const std::int64_t pitch = (width * 3 + 3) / 4 * 4;
    ForEachLeaf([&](CQuadtreeNode& leaf) {
        if (leaf.pointCount == 0 || leaf.buffer == nullptr)
            return;
        std::unique_ptr<std::uint8_t[]> positions(leaf.buffer->ReadPositions());
        std::unique_ptr<std::uint8_t[]> colours(leaf.buffer->ReadColours());
        if (positions == nullptr || colours == nullptr)
            return;
        const auto* p = reinterpret_cast<const float*>(positions.get());
        for (std::uint32_t i = 0; i < leaf.pointCount; ++i) {
            const double column = std::floor((p[4 * i] - C) / psx + 0.5);
            const double row = std::floor((p[4 * i + 1] - F) / psy + 0.5);
            // Negated so that a NaN column or row is skipped before it is converted to an index.
            if (!(column >= 0 && column < width && row >= 0 && row < height))
                continue;
            const std::int64_t stored = height - 1 - static_cast<std::int64_t>(row);
            const std::uint8_t* pixel = pixels + stored * pitch + static_cast<std::int64_t>(column) * 3;
            // The image holds blue, green, red and the buffer red, green, blue.
            colours[3 * i] = pixel[2];
            colours[3 * i + 1] = pixel[1];
            colours[3 * i + 2] = pixel[0];
        }
        leaf.buffer->Update(static_cast<std::int32_t>(leaf.pointCount), nullptr, colours.get(), nullptr);
    });
}

namespace {

// Null planes mean the node is known to be inside. The totals are added to, so the caller sets
// their start values. A leaf with points is not tested itself: once reached, it counts as visible.
void VisitVisibility(CQuadtreeNode& node, const FrustumPlaneSet* planes, const float* eye, std::uint32_t& points,
                     std::uint32_t& leaves, double& distanceSum) {
    if (node.IsLeaf()) {
        if (node.pointCount == 0)
            return;
        points += node.pointCount;
        leaves += 1;
        distanceSum += eye != nullptr ? Distance(eye, node.box) : 0.0;
        node.state = 2;
        return;
    }
    node.state = planes != nullptr ? FrustumTestBox(*planes, node.box) : 2;
    if (node.state == 0)
        return;
    // Only a node cut by the frustum passes the planes on; below a node wholly inside, further
    // tests would change nothing. Below a hidden node old states remain, but DrawNode does not
    // descend there.
    for (CQuadtreeNode* child : node.children)
        VisitVisibility(*child, node.state == 1 ? planes : nullptr, eye, points, leaves, distanceSum);
}

void DrawNode(CQuadtreeNode& node, std::uint32_t& drawn, bool showBoxes, const float* eye) {
    if (!node.IsLeaf()) {
        for (CQuadtreeNode* child : node.children)
            if (child->state != 0)
                DrawNode(*child, drawn, showBoxes, eye);
        return;
    }
    // Comes before the empty check, so an empty leaf that is reached shows its box too.
    if (showBoxes) {
        static constexpr float Magenta[3] = {1, 0, 1};
        const float mn[3] = {node.box.minX, node.box.minY, node.box.minZ};
        const float mx[3] = {node.box.maxX, node.box.maxY, node.box.maxZ};
        DrawBox(mn, mx, Magenta, 1);
    }
    if (node.pointCount == 0 || node.buffer == nullptr)
        return;
    float fraction = 1;
    float size = 2.0f;
    if (eye != nullptr) {
        fraction = CPointQuadtree::LeafFraction(Distance(eye, node.box));
        size = g_pointSize;
    }
    // A NaN passes both limits in LeafFraction, so it is stopped here before it reaches the buffer
    // and the integer conversion.
    if (!std::isfinite(fraction))
        return;
    node.buffer->Draw(fraction, size);
    // The conversion truncates, so a leaf drawn whole adds 1 and a thinned one, such as 0.5, adds
    // 0.
    drawn += static_cast<std::uint32_t>(fraction);
}

void LeavesAlongRay(CQuadtreeNode& node, const CRay& ray, CQuadtreeNode*& best, float& bestDistance, float d0) {
    if (!node.box.IntersectRay(ray, nullptr))
        return;
    if (node.IsLeaf()) {
        const float d = Distance(ray.origin.data(), node.box);
        // Strictly beyond d0, so the leaf whose distance was passed in is not found again.
        if (d > d0 && (best == nullptr || d < bestDistance)) {
            best = &node;
            bestDistance = d;
        }
        return;
    }
    for (CQuadtreeNode* child : node.children)
        LeavesAlongRay(*child, ray, best, bestDistance, d0);
}

template <class F>
void VisitSlab(CQuadtreeNode& node, const Plane& A, F& f) {
    // An inner box covers the points below it, so a miss here rules out the whole subtree.
    if (!PlaneCrossesBox(A, node.box))
        return;
    if (node.IsLeaf()) {
        f(node);
        return;
    }
    for (CQuadtreeNode* child : node.children)
        VisitSlab(*child, A, f);
}

void ClassAt(CQuadtreeNode& node, float x, float y, std::int32_t k, float c) {
    if (!ContainsXY(node.box, x, y))
        return;
    if (!node.IsLeaf()) {
        // Goes into all children that contain the position, since a point on a shared edge may be
        // stored in either; the index k settles which leaf has it.
        for (CQuadtreeNode* child : node.children)
            ClassAt(*child, x, y, k, c);
        return;
    }
    if (node.pointCount == 0 || node.buffer == nullptr)
        return;
    for (std::uint32_t i = 0; i < node.pointCount; ++i) {
        if (node.indices[i] != k)
            continue;
        std::unique_ptr<std::uint8_t[]> positions(node.buffer->ReadPositions());
        std::unique_ptr<std::uint8_t[]> colours(node.buffer->ReadColours());
        if (positions == nullptr)
            return;
        // The class is the fourth float of the point's position entry, so the leaf's positions are
        // read back, changed in one place and uploaded again.
        reinterpret_cast<float*>(positions.get())[4 * i + 3] = c;
        node.buffer->Update(static_cast<std::int32_t>(node.pointCount), positions.get(), colours.get(), nullptr);
        return;
    }
}

} // namespace

void CPointQuadtree::UpdateVisibility(const FrustumPlaneSet* planes, const float* eye, std::uint32_t& points,
                                      std::uint32_t& leaves, double& distanceSum) {
    const FrustumPlaneSet* cellPlanes = nullptr;
    if (planes != nullptr) {
        const int state = FrustumTestBox(*planes, box);
        if (state == 0)
            return;
        // Only a box cut by the frustum needs tests per cell; wholly inside, the cells get null
        // planes.
        if (state == 1)
            cellPlanes = planes;
    }
    for (std::uint32_t i = 0; i < cellCount; ++i)
        VisitVisibility(cells[i], cellPlanes, eye, points, leaves, distanceSum);
}

// Above 0.85 a leaf is drawn whole, and it never falls below 0.05. With a factor of -0.001,
// distance 100 gives 0.9 and so 1, distance 500 gives 0.5, and distance 2000 gives -1 and so 0.05.
float CPointQuadtree::LeafFraction(float distance) {
    float fraction = distance * g_lodFactor + 1;
    if (fraction > 0.85f)
        fraction = 1;
    else if (fraction < 0.05f)
        fraction = 0.05f;
    return fraction;
}

void CPointQuadtree::Draw(std::uint32_t& drawn, bool showBoxes, const float* eye) {
    for (std::uint32_t i = 0; i < cellCount; ++i)
        if (cells[i].state != 0)
            DrawNode(cells[i], drawn, showBoxes, eye);
}

// Finds the leaf with the nearest centre beyond d0 among those the ray hits. A leaf passed in as
// best is replaced only by a nearer one, so one search can run over several trees. To step onward,
// pass best as null and the last leaf's distance as d0.
void CPointQuadtree::NextLeafAlongRay(const CRay& ray, CQuadtreeNode*& best, float d0) {
    if (!box.IntersectRay(ray, nullptr))
        return;
    float bestDistance = best != nullptr ? Distance(ray.origin.data(), best->box) : 0.0f;
    for (std::uint32_t i = 0; i < cellCount; ++i)
        LeavesAlongRay(cells[i], ray, best, bestDistance, d0);
}

// Keeps points within wA of plane A and wB of plane B, limits included; these are true distances
// only for unit normals. With A as x - 5 = 0 and wA = 0.5, x must lie from 4.5 to 5.5. Plane A
// alone chooses the leaves, B is tested per point. out is set only when the result is above zero,
// and the caller then deletes[] it.
std::uint32_t CPointQuadtree::SelectSlab(const Plane& A, float wA, const Plane& B, float wB, std::int32_t*& out) {
    if (cellCount == 0 || !PlaneCrossesBox(A, box))
        return 0;
    const auto selected = [&](const float* p) {
        return std::fabs(A[0] * p[0] + A[1] * p[1] + A[2] * p[2] + A[3]) <= wA &&
               std::fabs(B[0] * p[0] + B[1] * p[1] + B[2] * p[2] + B[3]) <= wB;
    };
    std::vector<std::int32_t> found;
    auto collect = [&](CQuadtreeNode& leaf) {
        if (leaf.pointCount == 0 || leaf.buffer == nullptr)
            return;
        std::unique_ptr<std::uint8_t[]> positions(leaf.buffer->ReadPositions());
        if (positions == nullptr)
            return;
        const auto* p = reinterpret_cast<const float*>(positions.get());
        for (std::uint32_t i = 0; i < leaf.pointCount; ++i)
            if (selected(p + 4 * i))
                found.push_back(leaf.indices[i]);
    };
    for (std::uint32_t i = 0; i < cellCount; ++i)
        VisitSlab(cells[i], A, collect);
    if (found.empty())
        return 0;
    out = new std::int32_t[found.size()];
    std::copy(found.begin(), found.end(), out);
    return static_cast<std::uint32_t>(found.size());
}

// The z is not used: x and y lead to the leaf and k identifies the point in it.
void CPointQuadtree::SetPointClass(float x, float y, float, std::int32_t k, float c) {
    if (!ContainsXY(box, x, y))
        return;
    for (std::uint32_t i = 0; i < cellCount; ++i)
        ClassAt(cells[i], x, y, k, c);
}
