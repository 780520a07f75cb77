#include <Tarsel/Modules/TextProgressBar.h>

#include <algorithm>
#include <cmath>

namespace Tarsel::Modules {

namespace {

constexpr std::string_view Done = "\u2588";
constexpr std::string_view Rest = "\u2581";

void Repeat(std::string& text, std::string_view block, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        text += block;
}

} // namespace

// The done share is kept within the bar: a value outside 0 to total, or a total below 1,
// never draws more or fewer than width blocks.
std::string BuildTextProgressBar(std::int32_t value, std::int32_t total, std::int32_t width) {
    width = std::max(width, 0);
    const double share = std::trunc(static_cast<double>(value) / total * width);
    const std::int32_t filled =
        std::isnan(share) ? 0 : static_cast<std::int32_t>(std::clamp(share, 0.0, double(width)));
    std::string bar;
    bar.reserve(static_cast<std::size_t>(width) * 3);
    Repeat(bar, Done, filled);
    Repeat(bar, Rest, width - filled);
    return bar;
}

} // namespace Tarsel::Modules
