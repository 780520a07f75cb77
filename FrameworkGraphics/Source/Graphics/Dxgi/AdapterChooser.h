#pragma once

#include <Graphics/Interfaces.h>

#include <vector>

namespace Graphics::impl {

// The "Select GPU" window over the adapters: the index the user picked, or -1.
int ChooseAdapter(const std::vector<IGraphicsAdapter*>& adapters);

} // namespace Graphics::impl
