#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/TRefImpl.h>
#include <Data/Variant.h>

#include <functional>

namespace Platform::Threading::details {

// Counted holders that let a function object travel inside a variant.
class RefFunctionImpl final : public Core::impl::UnlockedObjectImpl<Core::IObject> {
public:
    using Function = std::function<Data::Variant(Data::Variant)>;

    RefFunctionImpl() = default;
    Function& GetFunction() noexcept { return m_function; }

    // The C continuation of AsyncTask::Then: the user data carries the holder.
    static void Invoke(const Data::Structures::_VARIANT* userData, const Data::Structures::_VARIANT* previous,
                       Data::Structures::_VARIANT* result, Core::IErrorCode** error);
    // The run callback of RunAsync: the argument carries the holder.
    static void Run(const Data::Structures::_VARIANT* argument, Data::Structures::_VARIANT* result,
                    Core::IErrorCode** error);

private:
    ~RefFunctionImpl() override = default;
    Function m_function;
};

class RefTaskImpl final : public Core::impl::UnlockedObjectImpl<Core::IObject> {
public:
    using Function = std::function<void()>;

    RefTaskImpl() = default;
    Function& GetFunction() noexcept { return m_function; }

    // Run callback of a plain posted function carried in the argument.
    static void Run(const Data::Structures::_VARIANT* argument, Core::IErrorCode** error);

private:
    ~RefTaskImpl() override = default;
    Function m_function;
};

// The holder inside a variant: kind check, cast, liveness test.
template <class T>
Core::Ptr<T> TakeHolder(const Data::Structures::_VARIANT* value) {
    if (value == nullptr ||
        Data::Structures::KindOf(*value) != static_cast<std::uint16_t>(Data::Structures::ValueKind::Reference))
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    Data::Variant copy(value);
    Core::Ptr<Core::IObject> object = copy.ToObject();
    return Core::Ptr<T>(object.Get());
}

} // namespace Platform::Threading::details

namespace Platform::IO::details {

// Holders of other function types, with the shape of the ones above.
using Core::details::TRefImpl;

} // namespace Platform::IO::details
