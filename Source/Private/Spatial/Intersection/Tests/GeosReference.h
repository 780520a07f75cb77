/*
 * Runs GEOS through its reentrant C API and gives tests plain points and owning handles to compare
 * with. Inputs go in as vectors of points or as borrowed raw pointers, and each new geometry
 * passes through Own, which throws on null and attaches the deleter. The same context handle
 * serves the calls and the deleters, so a geometry has to be gone before the Geos object that made
 * it. RandomPoints needs no GEOS and supplies repeatable input.
 */
#pragma once

// GEOS (C API) as the outside reference for Delaunay triangles and Voronoi cells.
#include <geos_c.h>

#include <Geometry/Point.h>

#include <array>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace GeosReference {

using XY = Geometry::Point2<double>;

class Geos {
public:
    // GEOS frees a geometry only with a context at hand, so the handle travels in the deleter. It
    // is a plain copy and does not keep the context alive.
    struct Deleter {
        GEOSContextHandle_t handle;
        void operator()(GEOSGeometry* geometry) const { GEOSGeom_destroy_r(handle, geometry); }
    };
    using Geometry = std::unique_ptr<GEOSGeometry, Deleter>;

    // A GEOS context may serve one thread at a time, so threads need a Geos each.
    Geos() : m_handle(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(m_handle); }
    // A copy would hold the same handle and finish it a second time.
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    // Takes ownership of the argument. GEOS reports a failed construction as null, which becomes
    // an exception here, so a Geometry returned by these methods is never null.
    Geometry Own(GEOSGeometry* geometry) const {
        if (geometry == nullptr)
            throw std::runtime_error("GEOS failed");
        return Geometry(geometry, Deleter{m_handle});
    }

    Geometry MultiPoint(const std::vector<XY>& points) const {
        std::vector<GEOSGeometry*> parts;
        for (const XY& p : points)
            parts.push_back(GEOSGeom_createPointFromXY_r(m_handle, p.x, p.y));
        // The multipoint takes over the points, so they are not freed here; only the array of
        // pointers stays with the vector.
        return Own(
            GEOSGeom_createCollection_r(m_handle, GEOS_MULTIPOINT, parts.data(), static_cast<unsigned>(parts.size())));
    }

    // A polygon of a closed ring.
    Geometry Polygon(const std::vector<XY>& ring) const {
        // The ring must repeat its first point at the end, as GEOS makes no linear ring of an open
        // one. Ownership moves from sequence to ring to polygon, so only the polygon gets an
        // owner.
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(m_handle, static_cast<unsigned>(ring.size()), 2);
        for (unsigned i = 0; i < ring.size(); ++i)
            GEOSCoordSeq_setXY_r(m_handle, sequence, i, ring[i].x, ring[i].y);
        GEOSGeometry* shell = GEOSGeom_createLinearRing_r(m_handle, sequence);
        return Own(GEOSGeom_createPolygon_r(m_handle, shell, nullptr, 0));
    }

    Geometry Box(double minX, double minY, double maxX, double maxY) const {
        return Own(GEOSGeom_createRectangle_r(m_handle, minX, minY, maxX, maxY));
    }

    // Union of the pieces (polygons) as one geometry.
    Geometry Union(std::vector<Geometry> pieces) const {
        std::vector<GEOSGeometry*> raw;
        // The collection will own the pieces, so they are released first; otherwise each would be
        // destroyed twice.
        for (Geometry& piece : pieces)
            raw.push_back(piece.release());
        Geometry collection = Own(GEOSGeom_createCollection_r(m_handle, GEOS_GEOMETRYCOLLECTION, raw.data(),
                                                              static_cast<unsigned>(raw.size())));
        // The union is a new geometry that leaves its input alone, so the collection is freed on
        // return.
        return Own(GEOSUnaryUnion_r(m_handle, collection.get()));
    }

    // The outer rings of the polygons of a collection.
    std::vector<std::vector<XY>> Rings(const GEOSGeometry* collection) const {
        std::vector<std::vector<XY>> rings;
        const int count = GEOSGetNumGeometries_r(m_handle, collection);
        for (int i = 0; i < count; ++i) {
            // Polygon, ring and sequence are borrowed from the collection and must not be
            // destroyed. The coordinates are copied out, closing point included; holes are
            // skipped.
            const GEOSGeometry* polygon = GEOSGetGeometryN_r(m_handle, collection, i);
            const GEOSCoordSequence* sequence =
                GEOSGeom_getCoordSeq_r(m_handle, GEOSGetExteriorRing_r(m_handle, polygon));
            unsigned size = 0;
            GEOSCoordSeq_getSize_r(m_handle, sequence, &size);
            std::vector<XY>& ring = rings.emplace_back();
            for (unsigned k = 0; k < size; ++k) {
                XY p{};
                GEOSCoordSeq_getXY_r(m_handle, sequence, k, &p.x, &p.y);
                ring.push_back(p);
            }
        }
        return rings;
    }

    // GEOS's Delaunay triangles, three corners each.
    std::vector<std::array<XY, 3>> Delaunay(const std::vector<XY>& points) const {
        Geometry input = MultiPoint(points);
        // Tolerance 0.0 snaps no points together, and the last 0 asks for polygons instead of
        // edges. Each triangle comes as a closed ring of four points, of which the first three are
        // kept.
        Geometry triangles = Own(GEOSDelaunayTriangulation_r(m_handle, input.get(), 0.0, 0));
        std::vector<std::array<XY, 3>> result;
        for (const auto& ring : Rings(triangles.get()))
            result.push_back({ring.at(0), ring.at(1), ring.at(2)});
        return result;
    }

    // GEOS's Voronoi cells clipped to the box, each with the site it contains.
    std::vector<std::pair<XY, Geometry>> VoronoiCells(const std::vector<XY>& sites, const GEOSGeometry* box) const {
        Geometry input = MultiPoint(sites);
        // GEOS widens the given envelope where the sites need it, so cells can reach beyond the
        // box and are cut to it below.
        Geometry cells = Own(GEOSVoronoiDiagram_r(m_handle, input.get(), box, 0.0, 0));
        std::vector<std::pair<XY, Geometry>> result;
        const int count = GEOSGetNumGeometries_r(m_handle, cells.get());
        for (int i = 0; i < count; ++i) {
            const GEOSGeometry* cell = GEOSGetGeometryN_r(m_handle, cells.get(), i);
            // The cells are not relied on to come in the order of the sites, so each one looks for
            // its site. The first site inside wins, and a cell without one is left out.
            for (const XY& site : sites) {
                Geometry point = Own(GEOSGeom_createPointFromXY_r(m_handle, site.x, site.y));
                if (GEOSContains_r(m_handle, cell, point.get()) == 1) {
                    result.emplace_back(site, Own(GEOSIntersection_r(m_handle, cell, box)));
                    break;
                }
            }
        }
        return result;
    }

    Geometry Intersection(const GEOSGeometry* a, const GEOSGeometry* b) const {
        return Own(GEOSIntersection_r(m_handle, a, b));
    }
    Geometry ConvexHull(const GEOSGeometry* geometry) const { return Own(GEOSConvexHull_r(m_handle, geometry)); }
    double Length(const GEOSGeometry* geometry) const {
        double length = 0.0;
        GEOSLength_r(m_handle, geometry, &length);
        return length;
    }
    Geometry Envelope(const GEOSGeometry* geometry) const { return Own(GEOSEnvelope_r(m_handle, geometry)); }
    double Area(const GEOSGeometry* geometry) const {
        double area = 0.0;
        GEOSArea_r(m_handle, geometry, &area);
        return area;
    }
    // Zero when both cover the same region, whatever their start vertices or directions. Two unit
    // squares shifted by 0.25 along x differ by 0.25 on each side, 0.5 in all.
    double SymmetricDifferenceArea(const GEOSGeometry* a, const GEOSGeometry* b) const {
        Geometry difference = Own(GEOSSymDifference_r(m_handle, a, b));
        return Area(difference.get());
    }
    // GEOS predicates answer 2 on an error, so comparing with 1 turns an error into false.
    bool IsValid(const GEOSGeometry* geometry) const { return GEOSisValid_r(m_handle, geometry) == 1; }
    bool Contains(const GEOSGeometry* geometry, const XY& p) const {
        Geometry point = Own(GEOSGeom_createPointFromXY_r(m_handle, p.x, p.y));
        return GEOSContains_r(m_handle, geometry, point.get()) == 1;
    }

    // The point's buffer with square caps: the axis-aligned square of side 2 radius.
    Geometry SquareBuffer(const XY& p, double radius) const {
        // For a lone point the cap style alone shapes the buffer; the 8 segments per quarter
        // circle and the mitre limit 5.0 do not affect the square.
        Geometry point = Own(GEOSGeom_createPointFromXY_r(m_handle, p.x, p.y));
        return Own(
            GEOSBufferWithStyle_r(m_handle, point.get(), radius, 8, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 5.0));
    }
    // Minimum x, minimum y, maximum x, maximum y.
    std::array<double, 4> Bounds(const GEOSGeometry* geometry) const {
        std::array<double, 4> box{};
        GEOSGeom_getXMin_r(m_handle, geometry, &box[0]);
        GEOSGeom_getYMin_r(m_handle, geometry, &box[1]);
        GEOSGeom_getXMax_r(m_handle, geometry, &box[2]);
        GEOSGeom_getYMax_r(m_handle, geometry, &box[3]);
        return box;
    }

private:
    GEOSContextHandle_t m_handle;
};

// Points drawn uniformly in the box, from a fixed seed.
inline std::vector<XY> RandomPoints(std::size_t count, double width, double height, unsigned seed) {
    // The upper limits are excluded. With the same seed and box, a shorter run yields the first
    // points of a longer one.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> x(0.0, width), y(0.0, height);
    std::vector<XY> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double px = x(random);
        points.push_back({px, y(random)});
    }
    return points;
}

} // namespace GeosReference
