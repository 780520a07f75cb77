// PinchNearVertices on single pieces: two vertices a few grid steps apart that the input had
// as one point are moved onto one another, except where that would not part two areas of
// one ring or would make edges cross.
#include "PieceTopology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ZR::Spatial::Clipping;

namespace {

using Path = ClipperLib::Path;

Path Square(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1, ClipperLib::cInt y1, bool hole) {
    Path ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (hole)
        std::reverse(ring.begin(), ring.end());
    return ring;
}

bool Holds(const ClipperLib::Paths& piece, const ClipperLib::IntPoint& v) {
    return std::any_of(piece.begin(), piece.end(),
                       [&](const Path& ring) { return std::find(ring.begin(), ring.end(), v) != ring.end(); });
}

detail::ClosePoints Always(bool answer) {
    return [answer](const auto& pairs) { return std::vector<char>(pairs.size(), answer ? 1 : 0); };
}

struct PinchCase {
    std::string name;
    ClipperLib::Paths piece;
    bool close;
    // Whether the first vertex goes onto the second.
    ClipperLib::IntPoint from, to;
    bool pinched;
};

} // namespace

TEST(PinchNearVertices, MovesOnlyWhereTwoAreasPartWithoutCrossings) {
    const Path outer = Square(0, 0, 100, 100, false);
    // Two holes whose corners (50, 50) and (52, 52) the input had as one point.
    const Path lowHole = Square(20, 20, 50, 50, true), highHole = Square(52, 52, 60, 60, true);
    // A thin hole with an edge between those corners, no vertex of it near them: moving
    // (50, 50) onto (52, 52) would take the low hole's edges across it.
    const Path between{{30, 72}, {73, 31}, {72, 30}};
    // One ring narrowing to two vertices two steps apart: an hourglass, both halves wide,
    // and a box with a spike, whose loop beyond the two vertices is the spike's two sides.
    const Path hourglass{{0, 0}, {50, 24}, {100, 0}, {100, 50}, {50, 26}, {0, 50}};
    const Path spike{{0, 0}, {50, 0}, {50, 24}, {1000, 25}, {50, 26}, {50, 50}, {0, 50}};
    // A box with a notch two steps wide: the loop across the notch's mouth is outside.
    const Path notch{{0, 0}, {100, 0}, {100, 100}, {52, 100}, {52, 10}, {50, 10}, {50, 100}, {0, 100}};
    const std::vector<PinchCase> cases{
        {"holes", {outer, lowHole, highHole}, true, {50, 50}, {52, 52}, true},
        {"holes the input has apart", {outer, lowHole, highHole}, false, {50, 50}, {52, 52}, false},
        {"an edge between", {outer, lowHole, highHole, between}, true, {50, 50}, {52, 52}, false},
        {"hourglass", {hourglass}, true, {50, 24}, {50, 26}, true},
        {"spike", {spike}, true, {50, 24}, {50, 26}, false},
        {"notch", {notch}, true, {50, 100}, {52, 100}, false},
    };
    for (const PinchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ClipperLib::Paths> pieces{c.piece};
        EXPECT_EQ(detail::PinchNearVertices(pieces, Always(c.close)), c.pinched);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(Holds(pieces[0], c.from), !c.pinched);
        EXPECT_TRUE(Holds(pieces[0], c.to));
        if (!c.pinched) {
            EXPECT_EQ(pieces[0], c.piece);
        }
        // The moved vertex takes its place in its ring: no ring loses or gains a vertex.
        ASSERT_EQ(pieces[0].size(), c.piece.size());
        for (std::size_t r = 0; r < c.piece.size(); ++r)
            EXPECT_EQ(pieces[0][r].size(), c.piece[r].size());
    }
}
