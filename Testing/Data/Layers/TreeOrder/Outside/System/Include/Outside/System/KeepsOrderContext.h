#pragma once

namespace Outside::System {
struct KeepsOrderContext {};
} // namespace Outside::System
