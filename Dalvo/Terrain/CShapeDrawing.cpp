/*
 * Keeps a list of drawn points, polylines and polygons and exchanges it with shapefiles and their
 * attribute tables. Drawing works on the end of the list: BeginShape appends a shape with the
 * current colour and width, and AddPoint and the removal methods change the last one. Import
 * appends to the same list and subtracts an offset from the coordinates, which Export adds again.
 * Export writes one file per kind of shape present.
 */
#include "CShapeDrawing.h"

#include "ShapelibHandles.h"

#include <Core/StringFunctions.h>

#include <shapefil.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace {

using Terrain::ShapeFiles;
using Terrain::ShapeObject;

// The path with the extension of its file name replaced by ".dbf"; empty without one.
std::string AttributePath(const std::string& path) {
    // A dot before the last slash belongs to a folder name: "a.b/c" has no extension and gives an
    // empty path, while "a/b.shp" gives "a/b.dbf".
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(0, dot) + ".dbf";
}

// Plain, Z and M variants fall together, because Import reads x, y and z for each of them. A type
// outside the three groups, such as a multipatch, gives 0.
std::int32_t KindOfShapeType(int type) {
    switch (type) {
    case SHPT_POINT:
    case SHPT_MULTIPOINT:
    case SHPT_POINTZ:
    case SHPT_MULTIPOINTZ:
    case SHPT_POINTM:
    case SHPT_MULTIPOINTM: return ID_DRAW_POINT;
    case SHPT_ARC:
    case SHPT_ARCZ:
    case SHPT_ARCM: return ID_DRAW_POLYLINE;
    case SHPT_POLYGON:
    case SHPT_POLYGONZ:
    case SHPT_POLYGONM: return ID_DRAW_POLYGON;
    default: return 0;
    }
}

// Every ".shp" of the path, in any letter case, replaced by the suffix; the suffix
// appended when there is none, so that the kinds never share one file.
std::string KindPath(const std::string& path, const std::string& suffix) {
    // With the suffix "Point.shp", "roads.shp" becomes "roadsPoint.shp", and so does "roads".
    std::string out;
    bool replaced = false;
    for (std::size_t k = 0; k < path.size();) {
        if (path.size() - k >= 4 && Core::EqualsIgnoreCase(std::string_view(path).substr(k, 4), ".shp")) {
            out += suffix;
            k += 4;
            replaced = true;
        } else {
            out += path[k++];
        }
    }
    return replaced ? out : path + suffix;
}

} // namespace

// The colour and width are copied now, so later changes to the current settings leave this shape
// as it is.
void CShapeDrawing::BeginShape(std::int32_t kind) {
    DrawnShape shape;
    shape.kind = kind;
    shape.colour = m_currentColour;
    shape.width = m_currentWidth;
    m_shapes.push_back(std::move(shape));
}

// Needs a shape from BeginShape or Import; without one it throws, whereas the removal methods do
// nothing on an empty list.
void CShapeDrawing::AddPoint(float x, float y, float z) {
    if (m_shapes.empty())
        throw std::logic_error("CShapeDrawing::AddPoint - no shape");
    m_shapes.back().points.push_back({x, y, z});
}

void CShapeDrawing::RemoveLastPoint() {
    if (!m_shapes.empty() && !m_shapes.back().points.empty())
        m_shapes.back().points.pop_back();
}

// Also ends drawing in progress, since the shape that would receive further points is gone.
void CShapeDrawing::RemoveLastShape() {
    m_drawing = false;
    if (!m_shapes.empty())
        m_shapes.pop_back();
}

void CShapeDrawing::RemoveAll() {
    m_drawing = false;
    m_shapes.clear();
}

// The reference is into the vector, so it becomes invalid when a shape is added or this one is
// removed.
DrawnShape& CShapeDrawing::LastShape() {
    if (m_shapes.empty())
        throw std::logic_error("CShapeDrawing::LastShape - no shape");
    return m_shapes.back();
}

// A shapefile that cannot be opened leaves the list unchanged. A missing attribute table is
// tolerated: the shapes then keep their default name, colour and width.
void CShapeDrawing::Import(const std::string& path, float offsetX, float offsetY, float offsetZ) {
    ShapeFiles file;
    file.shp = SHPOpen(path.c_str(), "rb");
    if (file.shp == nullptr)
        return;
    const std::string attributes = AttributePath(path);
    if (!attributes.empty())
        file.dbf = DBFOpen(attributes.c_str(), "rb");
    // -1 marks an absent field. The comparison is case-sensitive and expects the lower-case names
    // that Export writes.
    int nameField = -1, colorField = -1, widthField = -1;
    if (file.dbf != nullptr)
        for (int f = 0; f < DBFGetFieldCount(file.dbf); ++f) {
            char name[XBASE_FLDNAME_LEN_READ + 1] = {};
            DBFGetFieldInfo(file.dbf, f, name, nullptr, nullptr);
            const std::string field = name;
            if (field == "name")
                nameField = f;
            else if (field == "color")
                colorField = f;
            else if (field == "width")
                widthField = f;
        }
    const int records = file.dbf ? DBFGetRecordCount(file.dbf) : 0;
    int count = 0;
    SHPGetInfo(file.shp, &count, nullptr, nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
        ShapeObject object{SHPReadObject(file.shp, i)};
        // Skipped records do not shift the attributes, because i still numbers the table row.
        if (object.object == nullptr || object.object->nVertices <= 0)
            continue;
        const SHPObject& record = *object.object;
        DrawnShape shape;
        shape.kind = KindOfShapeType(record.nSHPType);
        // Point records have no parts and are read as one part starting at vertex 0. Several parts
        // of a record end up joined in one shape.
        const int parts = std::max(record.nParts, 1);
        for (int part = 0; part < parts; ++part) {
            const int first = record.nParts > 0 ? record.panPartStart[part] : 0;
            int end = part + 1 < record.nParts ? record.panPartStart[part + 1] : record.nVertices;
            // Keeps a part whose successor starts before it from having a negative length.
            end = std::max(end, first);
            // Rings are stored closed; drawn polygons hold them open.
            if (shape.kind == ID_DRAW_POLYGON && end - first >= 2 && record.padfX[first] == record.padfX[end - 1] &&
                record.padfY[first] == record.padfY[end - 1] && record.padfZ[first] == record.padfZ[end - 1])
                --end;
            for (int v = first; v < end && v < record.nVertices; ++v)
                shape.points.push_back({static_cast<float>(record.padfX[v]) - offsetX,
                                        static_cast<float>(record.padfY[v]) - offsetY,
                                        static_cast<float>(record.padfZ[v]) - offsetZ});
        }
        // The table may have fewer rows than there are shapes; the remaining shapes keep their
        // defaults.
        if (i < records) {
            if (nameField >= 0) {
                const char* name = DBFReadStringAttribute(file.dbf, i, nameField);
                shape.name = name ? name : "";
            }
            if (colorField >= 0) {
                const int c = DBFReadIntegerAttribute(file.dbf, i, colorField);
                // The lowest byte is the first component, matching Export: {255, 128, 0} is stored
                // as 255 + 128 * 256 = 33023.
                shape.colour = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                static_cast<std::uint8_t>((c >> 16) & 0xFF)};
            }
            if (widthField >= 0)
                shape.width = DBFReadIntegerAttribute(file.dbf, i, widthField);
        }
        m_shapes.push_back(std::move(shape));
    }
}

// A failure with one kind does not stop the others: the paths that could not be written are
// collected and reported in one exception at the end. An empty list writes no file.
void CShapeDrawing::Export(const std::string& path, float offsetX, float offsetY, float offsetZ) const {
    struct Kind {
        std::int32_t id;
        int shapeType;
        const char* suffix;
        const char* typeName;
    };
    static constexpr Kind Kinds[] = {{ID_DRAW_POINT, SHPT_MULTIPOINTZ, "Point.shp", "Multipoint"},
                                     {ID_DRAW_POLYGON, SHPT_POLYGONZ, "Polygon.shp", "Polygon"},
                                     {ID_DRAW_POLYLINE, SHPT_ARCZ, "Polyline.shp", "Polyline"}};
    // The number of kinds present decides the naming: a single kind goes to the path as given,
    // several get a suffix each.
    std::vector<const Kind*> present;
    for (const Kind& kind : Kinds)
        if (std::any_of(m_shapes.begin(), m_shapes.end(), [&](const DrawnShape& s) { return s.kind == kind.id; }))
            present.push_back(&kind);
    std::string failed;
    for (const Kind* kind : present) {
        const std::string target = present.size() > 1 ? KindPath(path, kind->suffix) : path;
        const std::string attributes = AttributePath(target).empty() ? target + ".dbf" : AttributePath(target);
        ShapeFiles file;
        file.shp = SHPCreate(target.c_str(), kind->shapeType);
        file.dbf = file.shp ? DBFCreate(attributes.c_str()) : nullptr;
        // The order in which the fields are added fixes their indices 0 to 3, which the attribute
        // writes below use as numbers.
        bool written = file.shp != nullptr && file.dbf != nullptr &&
                       DBFAddField(file.dbf, "name", FTString, 50, 0) >= 0 &&
                       DBFAddField(file.dbf, "type", FTString, 20, 0) >= 0 &&
                       DBFAddField(file.dbf, "color", FTInteger, 32, 0) >= 0 &&
                       DBFAddField(file.dbf, "width", FTInteger, 2, 0) >= 0;
        int id = 0;
        for (const DrawnShape& shape : m_shapes) {
            // After the first failure the remaining shapes of this kind are skipped.
            if (!written)
                break;
            if (shape.kind != kind->id)
                continue;
            std::vector<double> X, Y, Z;
            for (const auto& p : shape.points) {
                X.push_back(static_cast<double>(p[0] + offsetX));
                Y.push_back(static_cast<double>(p[1] + offsetY));
                Z.push_back(static_cast<double>(p[2] + offsetZ));
            }
            // A polygon's ring is closed in the file.
            if (kind->id == ID_DRAW_POLYGON && X.size() >= 2 &&
                (X.front() != X.back() || Y.front() != Y.back() || Z.front() != Z.back())) {
                // A triangle of 3 points is stored with 4, and Import drops the repeated one
                // again. Shapes that already end at their first point are left alone.
                X.push_back(X.front());
                Y.push_back(Y.front());
                Z.push_back(Z.front());
            }
            const int start = 0;
            const bool multiPoint = kind->id == ID_DRAW_POINT;
            // Multipoints have no parts; polygons and polylines are written as a single part
            // starting at vertex 0.
            ShapeObject object{SHPCreateObject(kind->shapeType, id, multiPoint ? 0 : 1, multiPoint ? nullptr : &start,
                                               nullptr, static_cast<int>(X.size()), X.data(), Y.data(), Z.data(),
                                               nullptr)};
            if (object.object == nullptr) {
                written = false;
                break;
            }
            // Outer rings run clockwise and holes counter-clockwise, as readers of the
            // format take them; a ring drawn the other way round is reversed.
            if (kind->id == ID_DRAW_POLYGON)
                SHPRewindObject(file.shp, object.object);
            SHPComputeExtents(object.object);
            // -1 appends a record; the returned number is then used for the table row, which keeps
            // geometry and attributes paired.
            const int record = SHPWriteObject(file.shp, -1, object.object);
            const int colour = shape.colour[0] + shape.colour[1] * 256 + shape.colour[2] * 65536;
            // The name field holds 50 bytes; shapelib reports a cut value as a failure.
            const std::string name = shape.name.substr(0, 50);
            written = record >= 0 && DBFWriteStringAttribute(file.dbf, record, 0, name.c_str()) &&
                      DBFWriteStringAttribute(file.dbf, record, 1, kind->typeName) &&
                      DBFWriteIntegerAttribute(file.dbf, record, 2, colour);
            // A width past the field's two digits is cut, not lost.
            DBFWriteIntegerAttribute(file.dbf, record, 3, shape.width);
            ++id;
        }
        if (!written)
            failed += (failed.empty() ? "" : ", ") + target;
    }
    if (!failed.empty())
        throw std::runtime_error("CShapeDrawing::Export - cannot write " + failed);
}
