/*
 * Maps points between windows, applies window moves in batches, and answers questions about frame
 * size, the cursor and the desktop. Window positions and the cursor are read under g_lock, while
 * batches sit in a table under g_batchLock. A batch runs from BeginDeferWindowPos through
 * DeferWindowPos calls to EndDeferWindowPos, and its moves are only stored until that last call
 * hands them to SetWindowPos.
 */
#include "WindowState.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

using namespace Outside::User;

namespace {

// A batch collects moves and applies them together at its end. Its handle is a table
// number, so a finished batch's handle is refused, not followed.
struct DeferredMove {
    HWND Window;
    HWND InsertAfter;
    int X, Y, Width, Height;
    UINT Flags;
};

struct Batch {
    std::vector<DeferredMove> Moves;
};

std::mutex g_batchLock;
Lasting<Outside::HandleTable<Batch>> g_batchesState;
Outside::HandleTable<Batch>& g_batches = g_batchesState.Value;

// A batch counts far fewer windows than this; a larger count is a caller's fault.
constexpr int MaxBatchCount = 1 << 20;

} // namespace

extern "C" {

BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi) {
    if (dpi == 0) {
        errno = EINVAL;
        return FALSE;
    }
    // The menu bar is added here at the height for this dpi, so the call below gets FALSE for the
    // menu and does not count it twice.
    if (rect != nullptr && menu)
        rect->top -= MenuBarHeight(dpi);
    return AdjustWindowRectEx(rect, style, FALSE, exStyle);
}

// A null window stands for the screen, with origin (0, 0). With origins (100, 50) and (30, 20) the
// offset is (70, 30), so point (5, 5) becomes (75, 35).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT offset{};
    {
        std::lock_guard lock(g_lock);
        Window* source = from != nullptr ? Find(from) : nullptr;
        Window* target = to != nullptr ? Find(to) : nullptr;
        if ((from != nullptr && source == nullptr) || (to != nullptr && target == nullptr) ||
            (points == nullptr && count != 0)) {
            errno = EBADF;
            return 0;
        }
        const POINT a = source != nullptr ? OriginOnScreen(source) : POINT{};
        const POINT b = target != nullptr ? OriginOnScreen(target) : POINT{};
        offset = {a.x - b.x, a.y - b.y};
    }
    for (UINT i = 0; i < count; ++i) {
        points[i].x += offset.x;
        points[i].y += offset.y;
    }
    // Windows with the same origin also give 0, so the cleared errno tells that result from a
    // failure.
    errno = 0;
    return MAKELONG(static_cast<WORD>(static_cast<short>(offset.x)), static_cast<WORD>(static_cast<short>(offset.y)));
}

HDWP BeginDeferWindowPos(int count) {
    if (count < 0 || count > MaxBatchCount) {
        errno = EINVAL;
        return nullptr;
    }
    auto batch = std::make_unique<Batch>();
    // The count only reserves space; a batch may take more moves than announced.
    batch->Moves.reserve(static_cast<std::size_t>(count));
    std::lock_guard lock(g_batchLock);
    return reinterpret_cast<HDWP>(g_batches.Add(std::move(batch)));
}

HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!IsWindow(window)) {
        errno = EBADF;
        return nullptr;
    }
    std::lock_guard lock(g_batchLock);
    Batch* b = g_batches.Find(reinterpret_cast<std::uintptr_t>(batch));
    if (b == nullptr) {
        errno = EBADF;
        return nullptr;
    }
    // A later move of the same window replaces the earlier one.
    for (DeferredMove& move : b->Moves)
        if (move.Window == window) {
            // The replacement keeps the earlier move's place in the order.
            move = {window, insertAfter, x, y, width, height, flags};
            return batch;
        }
    b->Moves.push_back({window, insertAfter, x, y, width, height, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    std::unique_ptr<Batch> b;
    {
        std::lock_guard lock(g_batchLock);
        // Taking the batch out ends its handle and lets the moves run without g_batchLock, so code
        // they call may use batches itself.
        b = g_batches.Remove(reinterpret_cast<std::uintptr_t>(batch));
    }
    if (b == nullptr) {
        errno = EBADF;
        return FALSE;
    }
    // One failed move turns the result to FALSE, but the moves after it are still tried.
    BOOL result = TRUE;
    for (const DeferredMove& move : b->Moves)
        if (!SetWindowPos(move.Window, move.InsertAfter, move.X, move.Y, move.Width, move.Height, move.Flags))
            result = FALSE;
    return result;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    std::lock_guard lock(g_lock);
    *point = g_cursorPosition;
    return TRUE;
}

HWND GetDesktopWindow(void) { return HWND_DESKTOP; }

} // extern "C"
