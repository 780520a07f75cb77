#pragma once

#include <algorithm>

struct CRay;

// A 3-D box of nine floats: minimum x, y, z; maximum x, y, z; centre x, y, z.
struct CBoundingBox {
    float minX = 0, minY = 0, minZ = 0;
    float maxX = 0, maxY = 0, maxZ = 0;
    float centerX = 0, centerY = 0, centerZ = 0;

    CBoundingBox() = default;
    CBoundingBox(float x1, float y1, float z1, float x2, float y2, float z2)
        : minX(std::min(x1, x2)), minY(std::min(y1, y2)), minZ(std::min(z1, z2)), maxX(std::max(x1, x2)),
          maxY(std::max(y1, y2)), maxZ(std::max(z1, z2)), centerX((minX + maxX) * 0.5f), centerY((minY + maxY) * 0.5f),
          centerZ((minZ + maxZ) * 0.5f) {}

    // Woo's ray-box test on the minimum and maximum; the hit point goes to hit when
    // given. Defined with the view's ray (DalvoView).
    bool IntersectRay(const CRay& ray, float* hit) const;
};
static_assert(sizeof(CBoundingBox) == 9 * sizeof(float));
