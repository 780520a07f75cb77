#include <Arb/MainWindow/Loading.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The network layers' colours on the base maps: every colour a layer may draw, made visible,
// judged by Python against the pale tiles (the demo's two greens, OpenStreetMap's land, white):
// its hue as colorsys gives it, and WCAG's contrast ratio of at least 3 to each tile colour.
TEST(NetworkColours, EveryRandomColourShowsOnThePaleTilesWithItsHue) {
    std::mt19937 random(226);
    std::uniform_int_distribution<std::uint32_t> draw(0, 0xFFFFFF);
    std::string lines;
    const auto add = [&lines](float r, float g, float b) {
        const auto visible = Arb::VisibleOnBaseMaps(r, g, b);
        char line[160];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %.6f %.6f\n", r, g, b, visible[0], visible[1],
                      visible[2]);
        lines += line;
    };
    // The pale greens of the issue, white, yellow, black, pure hues, then random draws as the layers make them.
    for (const auto& c : {std::array<float, 3>{0.85f, 0.95f, 0.80f},
                          {0.91f, 0.95f, 0.85f},
                          {1, 1, 1},
                          {1, 1, 0},
                          {0, 0, 0},
                          {1, 0, 0},
                          {0, 1, 0},
                          {0, 0, 1},
                          {0, 1, 1},
                          {1, 0, 1},
                          {0.5f, 0.5f, 0.5f}})
        add(c[0], c[1], c[2]);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t value = draw(random);
        add(static_cast<float>(value & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
            static_cast<float>((value >> 16) & 0xFF) / 255.0f);
    }
    const auto checked = ZrTesting::RunPython(R"(
import colorsys, sys
def luminance(rgb):
    lin = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in rgb]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)
tiles = [(0xe8 / 255, 0xf2 / 255, 0xd9 / 255), (0xd9 / 255, 0xe8 / 255, 0xc8 / 255), (0xf2 / 255, 0xef / 255, 0xe9 / 255), (1, 1, 1)]
worst, bad = 99.0, []
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    v = [float(x) for x in line.split()]
    given, shown = v[:3], v[3:]
    assert all(0 <= c <= 1 for c in shown), line
    for tile in tiles:
        worst = min(worst, contrast(shown, tile))
        if contrast(shown, tile) < 3:
            bad.append((line, tile))
    h0, s0, _ = colorsys.rgb_to_hsv(*given)
    h1, s1, _ = colorsys.rgb_to_hsv(*shown)
    if s0 > 0.02 and min(abs(h0 - h1), 1 - abs(h0 - h1)) > 0.002:
        bad.append((line, "hue"))
    if s1 < 0.79:
        bad.append((line, "saturation"))
print("worst %.2f" % worst, bad[:5])
sys.exit(1 if bad else 0)
)",
                                              {}, {lines, true});
    EXPECT_EQ(checked.status, 0) << checked.output;
}

} // namespace
