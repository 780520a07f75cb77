#pragma once

namespace Platform {
struct KeepsOrderService {};
} // namespace Platform
