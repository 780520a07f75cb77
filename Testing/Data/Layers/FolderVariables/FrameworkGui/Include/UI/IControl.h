#pragma once

namespace UI {

struct IControl {
    virtual ~IControl() = default;
};

} // namespace UI
