#pragma once

namespace Core {
struct KeepsOrderObject {};
} // namespace Core
