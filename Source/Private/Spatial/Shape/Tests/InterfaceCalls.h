#pragma once

// Calls of the layer and shape interfaces as other libraries make them: layers of the probe
// library, an entry's result with the error it reported, and an entry's slot in the table.

#include <ZR/Interfaces/IShapeLayer.h>

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" bool ZRTestShape_CreateShapeLayer(std::int32_t geometryType, ZR::Interfaces::IShapeLayer** out);

namespace ShapeInterfaceCalls {

// A layer made inside the shape library, handed out as its interface.
inline Core::Ptr<ZR::Interfaces::IShapeLayer> ProbeLayer(std::int32_t type) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    if (!ZRTestShape_CreateShapeLayer(type, layer.GetAddressOf()) || !layer)
        throw std::runtime_error("probe layer");
    return layer;
}

struct Outcome {
    bool Result = false;
    std::int32_t Code = 0;
    std::string Message;
};

// The entry's result and the code and text of the error it reported, if any.
template <class F>
Outcome Call(F&& entry) {
    Core::Ptr<Core::IErrorCode> error;
    Outcome outcome;
    outcome.Result = static_cast<bool>(entry(error.GetAddressOf()));
    if (error) {
        outcome.Code = error->GetCode();
        outcome.Message = error->GetMessage();
    }
    return outcome;
}

// The virtual-table slot of a member function pointer (Itanium C++ ABI: the byte
// offset in the table plus one).
template <class M>
std::ptrdiff_t SlotOf(M member) {
    static_assert(sizeof(M) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

} // namespace ShapeInterfaceCalls
