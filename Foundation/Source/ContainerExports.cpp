/*
 * Exported factory functions that create array containers, typed arrays and lifetime objects and
 * give them out as interface pointers. Each body runs as a lambda inside Core::CallBoundary, which
 * also receives the caller's error slot, and its last step returns true. The functions share no
 * state, so they can be called in any order.
 */
#include "ArrayContainerImpl.h"
#include "LifetimeObjectImpl.h"
#include "TypedArrayImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsContainers.h>

#include <stdexcept>

using Data::Interfaces::IArrayContainer;
using Data::Interfaces::ILifetimeObject;
using Data::Interfaces::ITypedArray;

// Each factory builds its object first and then hands it over; a refused out-parameter
// releases the object again.

ZR_EXPORT bool Data_CreateArrayContainer(IArrayContainer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::Ptr<IArrayContainer> container = Core::MakeObject<Data::impl::ArrayContainerImpl>();
        container.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateArrayContainer1(std::size_t dataCapacity, std::size_t offsetCapacity,
                                          IArrayContainer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Both capacities are std::size_t, so swapping them would still compile; the data capacity
        // goes first.
        Core::Ptr<IArrayContainer> container =
            Core::MakeObject<Data::impl::ArrayContainerImpl>(dataCapacity, offsetCapacity);
        container.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateArrayContainerFromDataAndOffsets(const void* data, std::size_t dataSize,
                                                           const std::uint64_t* offsets, std::size_t offsetsSize,
                                                           IArrayContainer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Held by its concrete type, unlike in the other factories, because Load is called on the
        // implementation.
        auto container = Core::MakeObject<Data::impl::ArrayContainerImpl>();
        // Filling comes before the handover: if Load throws, MoveTo is never reached and out
        // receives no partly loaded container.
        container->Load(data, dataSize, offsets, offsetsSize);
        // out takes the interface type, hence the temporary interface pointer; container must not
        // be used after this move.
        Core::Ptr<IArrayContainer>(std::move(container)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateTypedArray(const void* data, std::size_t elementSize, std::size_t count,
                                     std::uint32_t elementType, ITypedArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // elementSize and count share a type as well, so the compiler will not catch a swapped
        // pair.
        Core::Ptr<ITypedArray> array =
            Core::MakeObject<Data::impl::TypedArrayImpl>(data, elementSize, count, elementType);
        array.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_BindLifetime(std::uintptr_t userData, Data::Interfaces::LifetimeCallback callback,
                                 ILifetimeObject** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::Ptr<ILifetimeObject> lifetime = Core::MakeObject<Data::impl::LifetimeImpl>(userData, callback);
        lifetime.MoveTo(out);
        return true;
    });
}
