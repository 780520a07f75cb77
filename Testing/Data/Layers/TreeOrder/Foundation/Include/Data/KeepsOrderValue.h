/*
 * Declares an empty value type in Data that derives from Core's KeepsOrderObject.
 */
#pragma once

#include <Core/KeepsOrderObject.h>

namespace Data {
struct KeepsOrderValue : Core::KeepsOrderObject {};
} // namespace Data
