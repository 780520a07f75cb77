/*
 * Traces the outlines of the pixels whose values lie between two limits and stores them as closed
 * paths in world coordinates. The public methods all lead to Run, which turns the window into a
 * mask of 0 and 1 with an empty border, classifies every group of four neighbouring mask pixels as
 * a cell with a case from 0 to 15, and walks from cell to cell by the step tables. Visited marks
 * keep a contour from being followed twice. Finished paths are appended to m_result with rising
 * ids until ClearResult.
 */
#include "IsolinesImpl.h"

#include <Core/ErrorCode.h>
#include <Pixmill/Exports.h>
#include <Pixmill/Interfaces.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Algorithms {

namespace {

// Midpoint of a cell's edge relative to the cell's centre. The halves are exact in binary, which
// lets the tracing compare steps with ==.
struct Offset {
    double x;
    double y;
};

constexpr Offset Top{0, -0.5}, Right{0.5, 0}, Bottom{0, 0.5}, Left{-0.5, 0};

// dx and dy lead to the cell across the leave edge: leaving by Bottom goes with (0, 1), and the
// next cell is then entered by Top. A changed table entry must keep this agreement.
struct Step {
    Offset enter;
    Offset leave;
    std::int32_t dx;
    std::int32_t dy;
};

// Entry edge, exit edge and next cell of every case but the saddles (5, 10) and 0, 15;
// the band always lies on the left of the path (y downwards).
constexpr Step Steps[16] = {{Top, Top, 0, 0},    {Bottom, Left, -1, 0}, {Right, Bottom, 0, 1}, {Right, Left, -1, 0},
                            {Top, Right, 1, 0},  {Top, Top, 0, 0},      {Top, Bottom, 0, 1},   {Top, Left, -1, 0},
                            {Left, Top, 0, -1},  {Bottom, Top, 0, -1},  {Top, Top, 0, 0},      {Right, Top, 0, -1},
                            {Left, Right, 1, 0}, {Bottom, Right, 1, 0}, {Left, Bottom, 0, 1},  {Top, Top, 0, 0}};

// Saddles, by the side the path came from: case 5 from above / below, case 10 from left / right.
constexpr Step Saddle5FromAbove{Top, Right, 1, 0};
// From below the path rounds the lower left corner, from above the upper right one. Each cut
// encloses a single band corner, so band pixels that touch only diagonally are not joined there.
constexpr Step Saddle5FromBelow{Bottom, Left, -1, 0};
constexpr Step Saddle10FromLeft{Left, Top, 0, -1};
constexpr Step Saddle10FromRight{Right, Bottom, 0, 1};

// Marks the band pixels of the window's rows; one-sample pixels are read by their own type.
template <class T>
void MaskRows(const std::uint8_t* origin, std::uint64_t rowBytes, std::uint64_t pixelBytes, std::int32_t width,
              std::int32_t height, double low, double high, std::vector<std::uint8_t>& mask, std::size_t stride) {
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = origin + static_cast<std::uint64_t>(j) * rowBytes;
        // Pixel (i, j) goes to mask column i + 1 and row j + 1. The ring of zeros left around the
        // pixels closes contours that would otherwise run off the window.
        std::uint8_t* out = mask.data() + static_cast<std::size_t>(j + 1) * stride + 1;
        for (std::int32_t i = 0; i < width; ++i) {
            T sample;
            // Copied bytewise since the address need not be aligned for T.
            std::memcpy(&sample, row + static_cast<std::uint64_t>(i) * pixelBytes, sizeof(T));
            double v = static_cast<double>(sample);
            // Both limits belong to the band; a NaN sample fails the comparisons and stays
            // outside.
            out[i] = (low <= v && v <= high) ? 1 : 0;
        }
    }
}

// Pixels of several samples: their first (up to) four bytes as one signed 32-bit integer.
void MaskPackedRows(const std::uint8_t* origin, std::uint64_t rowBytes, std::uint64_t pixelBytes, std::int32_t width,
                    std::int32_t height, double low, double high, std::vector<std::uint8_t>& mask, std::size_t stride) {
    std::size_t bytes = pixelBytes < 4 ? static_cast<std::size_t>(pixelBytes) : 4;
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = origin + static_cast<std::uint64_t>(j) * rowBytes;
        std::uint8_t* out = mask.data() + static_cast<std::size_t>(j + 1) * stride + 1;
        for (std::int32_t i = 0; i < width; ++i) {
            // Zeroed first because pixels under four bytes leave the rest untouched. On a
            // little-endian machine the bytes 10, 20, 30 give 10 + 20 * 256 + 30 * 65536 =
            // 1971210.
            std::int32_t packed = 0;
            std::memcpy(&packed, row + static_cast<std::uint64_t>(i) * pixelBytes, bytes);
            double v = static_cast<double>(packed);
            out[i] = (low <= v && v <= high) ? 1 : 0;
        }
    }
}

} // namespace

// The window's corners are pixel indices, and both of them belong to the window.
bool IsolinesImpl::ComputeWindow(Pixmill::ITiffImage* image, double low, double high, std::int32_t minX,
                                 std::int32_t minY, std::int32_t maxX, std::int32_t maxY, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Run(image, low, high, minX, minY, maxX, maxY);
            return true;
        },
        false);
}

bool IsolinesImpl::Compute(Pixmill::ITiffImage* image, double low, double high, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            // Checked here as well as in Run, because the image's size is read before Run is
            // entered.
            Core::CheckNotNull(image);
            Run(image, low, high, 0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
            return true;
        },
        false);
}

// The largest finite double serves as the upper limit, so positive infinity is not in the band.
bool IsolinesImpl::ComputeAtLeast(Pixmill::ITiffImage* image, double low, Core::IErrorCode** error) {
    return Compute(image, low, std::numeric_limits<double>::max(), error);
}

// Run itself never clears, so contours of several calls gather in one result with continuing ids
// until this is called.
void IsolinesImpl::ClearResult() {
    m_result->Clear();
    m_nextId = 1;
}

void IsolinesImpl::Run(Pixmill::ITiffImage* image, double low, double high, std::int32_t minX, std::int32_t minY,
                       std::int32_t maxX, std::int32_t maxY) {
    Core::CheckNotNull(image);
    const std::int32_t width = image->GetWidth(), height = image->GetHeight();
    if (minX < 0 || minX >= width)
        throw std::runtime_error("minX is out of bounds");
    if (minY < 0 || minY >= height)
        throw std::runtime_error("minY is out of bounds");
    if (maxX < 0 || maxX >= width)
        throw std::runtime_error("maxX is out of bounds");
    if (maxY < 0 || maxY >= height)
        throw std::runtime_error("maxY is out of bounds");
    if (minX >= maxX)
        throw std::runtime_error("maxX must be greater than minX");
    // Together with the check on X this ensures at least two by two pixels; the row step below is
    // measured from a second row.
    if (minY >= maxY)
        throw std::runtime_error("maxY must be greater than minY");

    // W and H are one less than the pixel counts. The stride is W + 1 pixels plus a border column
    // on either side: for W = 2, three pixels and a stride of 5.
    const std::int32_t W = maxX - minX, H = maxY - minY;
    const std::size_t stride = static_cast<std::size_t>(W) + 3;
    const std::size_t cells = stride * (static_cast<std::size_t>(H) + 3);

    // Transform of the whole image; without one, y grows upwards from the origin.
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image->GetTransform(transform.GetAddressOf()) || !transform) {
        transform = nullptr;
        if (!CreateTransformFromParams(1, -1, 0, 0, 0, 0, transform.GetAddressOf()))
            throw std::runtime_error("Cannot create a transform");
    }

    // Pixels of the window: in place, or a copy of the window for images kept in tiles.
    Core::Ptr<Pixmill::ITiffImage> window;
    const std::uint8_t* origin = image->GetData(minX, minY);
    const std::uint8_t* next = H > 0 ? image->GetData(minX, minY + 1) : nullptr;
    if (origin == nullptr || next == nullptr) {
        if (!image->CopyRegion(minX, minY, W + 1, H + 1, window.GetAddressOf()) || !window)
            throw std::runtime_error("The image's pixels cannot be read");
        // The pointers now belong to window, which has to stay alive until the mask is filled.
        origin = window->GetData(0, 0);
        next = window->GetData(0, 1);
        if (origin == nullptr || next == nullptr)
            throw std::runtime_error("The image's pixels cannot be read");
    }
    // Measured between two rows instead of computed from the width, so padding at the end of a row
    // is included.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(next - origin);
    const std::int32_t bits = image->GetBitsPerSample();
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(image->GetSamplesPerPixel()) * (bits / 8);
    const std::uint16_t format = image->GetSampleFormat();

    std::vector<std::uint8_t> mask(cells, 0);
    // The argument's value is unused; only its type selects the instance of MaskRows.
    auto maskAs = [&](auto sample) {
        MaskRows<decltype(sample)>(origin, rowBytes, pixelBytes, W + 1, H + 1, low, high, mask, stride);
    };
    if (image->GetSamplesPerPixel() > 1) {
        MaskPackedRows(origin, rowBytes, pixelBytes, W + 1, H + 1, low, high, mask, stride);
    } else if (bits == 8) {
        format == 2 ? maskAs(std::int8_t{}) : maskAs(std::uint8_t{});
    } else if (bits == 16) {
        format == 2 ? maskAs(std::int16_t{}) : maskAs(std::uint16_t{});
    } else if (bits == 32) {
        format == 3 ? maskAs(float{}) : format == 2 ? maskAs(std::int32_t{}) : maskAs(std::uint32_t{});
    } else if (bits == 64) {
        format == 3 ? maskAs(double{}) : format == 2 ? maskAs(std::int64_t{}) : maskAs(std::uint64_t{});
    } else {
        throw std::runtime_error("Unsupported PixelDataType specified!");
    }

    // Case of every cell from its four corners; candidates in row-major order.
    std::vector<std::uint8_t> cases(cells, 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> candidates;
    for (std::int32_t y = 1; y <= H + 2; ++y) {
        const std::uint8_t* above = mask.data() + static_cast<std::size_t>(y - 1) * stride;
        const std::uint8_t* below = above + stride;
        std::uint8_t* row = cases.data() + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 1; x <= W + 2; ++x) {
            // Upper left counts 8, upper right 4, lower right 2, lower left 1. A cell with only
            // its lower right pixel in the band is case 2, which enters by Right and leaves by
            // Bottom.
            std::uint8_t c = static_cast<std::uint8_t>(8 * above[x - 1] + 4 * above[x] + 2 * below[x] + below[x - 1]);
            row[x] = c;
            if (c != 0 && c != 15)
                candidates.emplace_back(x, y);
        }
    }

    // Visited marks: bit 0 for a plain cell; a saddle has one bit per cut, so that each
    // of its two corner cuts is followed once.
    constexpr std::uint8_t PlainVisited = 1, FirstCut = 2, SecondCut = 4;
    std::vector<std::uint8_t> visited(cells, 0);
    std::vector<IsolinesResultImpl::Point> path;
    auto world = [&transform](double px, double py) {
        IsolinesResultImpl::Point point{};
        transform->PixelToWorld(px, py, &point[0], &point[1], &point[2]);
        return point;
    };
    // Follows one contour from its entry midpoint in cell (startX, startY), entered from
    // cell (fromX, fromY), and stores it.
    auto follow = [&](std::int32_t startX, std::int32_t startY, std::int32_t fromX, std::int32_t fromY, Offset enter) {
        path.clear();
        // A cell's centre is the point where its four pixels meet. Cell (1, 1) is centred on
        // (minX, minY), the upper left corner of the window's first pixel, so pixel coordinates
        // here count from corners, not from pixel centres.
        double p0x = minX + startX - 1 + enter.x;
        double p0y = minY + startY - 1 + enter.y;
        path.push_back(world(p0x, p0y));
        double px = p0x, py = p0y, previousDx = 0, previousDy = 0;
        std::int32_t x = startX, y = startY, previousX = fromX, previousY = fromY;
        do {
            if (y < 0 || x >= W + 3 || y >= H + 3)
                break;
            std::size_t cell = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
            std::uint8_t c = cases[cell];
            if (c == 0 || c == 15)
                break;
            const Step* step = &Steps[c];
            std::uint8_t mark = PlainVisited;
            if (c == 5) {
                // A saddle has two possible paths, and the previous cell decides: -1 means it lay
                // above, 1 below. Any other value leaves step null and ends the walk.
                std::int32_t key = previousY - y;
                step = key == -1 ? &Saddle5FromAbove : key == 1 ? &Saddle5FromBelow : nullptr;
                mark = key == -1 ? FirstCut : SecondCut;
            } else if (c == 10) {
                std::int32_t key = previousX - x;
                step = key == -1 ? &Saddle10FromLeft : key == 1 ? &Saddle10FromRight : nullptr;
                mark = key == -1 ? FirstCut : SecondCut;
            }
            // The usual end of a contour: the walk is back at a cut it has already taken.
            if (step == nullptr || (visited[cell] & mark) != 0)
                break;
            double dx = step->leave.x - step->enter.x, dy = step->leave.y - step->enter.y;
            px += dx;
            py += dy;
            auto point = world(px, py);
            // A step in the same direction moves the last point on, so a straight run keeps only
            // its ends. The previous step starts as (0, 0), which no followed step equals, so the
            // starting point is not overwritten.
            if (dx == previousDx && dy == previousDy)
                path.back() = point;
            else if (point != path.back())
                path.push_back(point);
            visited[cell] |= mark;
            previousDx = dx;
            previousDy = dy;
            previousX = x;
            previousY = y;
            x += step->dx;
            y += step->dy;
        } while (x >= 0);
        // Closes the path unless the last step already came back to the start. A lone band pixel
        // gives four midpoints and the first one again, five points in all.
        auto first = world(p0x, p0y);
        if (path.back() != first)
            path.push_back(first);
        // Three distinct points and the closing one are the least that is stored; a shorter path
        // uses up no id.
        if (path.size() > 3)
            m_result->Append(m_nextId++, path, low, high);
    };
    // Paths start on plain cells first, in row-major order; a path through a saddle takes
    // the cut on the side it came from.
    for (const auto& [x, y] : candidates) {
        std::size_t cell = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
        std::uint8_t c = cases[cell];
        // The cell is given as its own predecessor, which matters only in saddles, and those are
        // left out here. Marks are tested at each start because earlier walks may have passed
        // through later candidates.
        if (visited[cell] == 0 && c != 5 && c != 10)
            follow(x, y, x, y, Steps[c].enter);
    }
    // Contours made of saddle cuts alone (a band pixel whose four diagonal neighbours are
    // in the band, and whose four side neighbours are not) start on their saddle.
    for (const auto& [x, y] : candidates) {
        std::size_t cell = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
        if (cases[cell] == 5) {
            // The neighbour above is passed as the previous cell so that follow selects the same
            // cut whose entry it is given; the three calls below do likewise for their sides.
            if ((visited[cell] & FirstCut) == 0)
                follow(x, y, x, y - 1, Saddle5FromAbove.enter);
            if ((visited[cell] & SecondCut) == 0)
                follow(x, y, x, y + 1, Saddle5FromBelow.enter);
        } else if (cases[cell] == 10) {
            if ((visited[cell] & FirstCut) == 0)
                follow(x, y, x - 1, y, Saddle10FromLeft.enter);
            if ((visited[cell] & SecondCut) == 0)
                follow(x, y, x + 1, y, Saddle10FromRight.enter);
        }
    }
}

} // namespace Algorithms
