#pragma once

#include <UI/ContextMenu.h>
#include <UI/HwndControl.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace UI::impl {

// Handlers of one header event, called in order until one returns true.
template <class... Args>
class HeaderEvent {
public:
    using Handler = std::function<bool(Args...)>;
    using ErrorCallback = std::function<void(int handlerId, const std::string& message)>;

    int Add(Handler handler) {
        if (!handler)
            throw std::runtime_error("Invalid handler");
        const int id = ++m_counter;
        m_handlers.emplace_back(id, std::move(handler));
        return id;
    }
    void SetErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    // True when a handler claimed the event. A handler's std::exception goes to the error
    // callback and the next handler runs.
    bool Raise(Args... args) {
        // A copy: a handler may add handlers.
        const auto handlers = m_handlers;
        for (const auto& [id, handler] : handlers) {
            try {
                if (handler(args...))
                    return true;
            } catch (const std::exception& e) {
                if (m_errorCallback) {
                    try {
                        m_errorCallback(id, e.what());
                    } catch (...) {
                    }
                }
            }
        }
        return false;
    }
    std::size_t Count() const { return m_handlers.size(); }

private:
    ErrorCallback m_errorCallback;
    int m_counter = 0;
    std::vector<std::pair<int, Handler>> m_handlers;
};

// The header window of a list view: column clicks, the filter bar, right clicks and
// the sort arrows.
class HeaderControlImpl final : public HwndControlImpl {
public:
    HeaderControlImpl(HWND header, HwndControl parent);
    ~HeaderControlImpl() override;

    HeaderEvent<int> FilterChanged;
    HeaderEvent<int> FilterButtonClicked;
    HeaderEvent<int> ItemClicked;
    HeaderEvent<ContextMenu, int> ContextMenuRequested;

    void ClearSortArrows();
    // 0 none, 1 down, 2 up.
    void SetSortArrow(int column, int arrow);
};

} // namespace UI::impl
