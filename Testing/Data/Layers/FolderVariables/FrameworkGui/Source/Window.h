#pragma once

#include <UI/IControl.h>

namespace UI {

class Window : public IControl {};

} // namespace UI
