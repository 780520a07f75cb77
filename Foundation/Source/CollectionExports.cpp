#include "ConfigurationImpl.h"
#include "VariantDictionaryImpl.h"
#include "VariantListImpl.h"
#include "VariantPairListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <new>

namespace {

// Guarded factories: the out-parameter checks of the guarded pointer, reported as errors.
template <class Impl, class Interface>
bool CreateGuarded(Interface** out, Core::IErrorCode** error) noexcept {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Interface> created = Core::MakeObject<Impl>();
        created.MoveTo(out);
        return true;
    });
}

} // namespace

ZR_EXPORT bool Data_CreateVariantList(Data::Interfaces::IVariantList** out) {
    // An occupied out-parameter is refused: overwriting it would leak what it holds.
    if (out == nullptr || *out != nullptr)
        return false;
    Data::Interfaces::IVariantList* created = new (std::nothrow) Data::impl::VariantListImpl();
    if (created == nullptr)
        return false;
    *out = created;
    return true;
}

ZR_EXPORT bool Data_CreateVariantDictionary(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return CreateGuarded<Data::impl::VariantDictionaryImpl>(out, error);
}

ZR_EXPORT bool Data_CreateVariantPairList(Data::Interfaces::IVariantPairList** out, Core::IErrorCode** error) {
    return CreateGuarded<Data::impl::VariantPairListImpl>(out, error);
}

ZR_EXPORT bool Data_CreateConfiguration(Data::Interfaces::IConfiguration** out, Core::IErrorCode** error) {
    return CreateGuarded<Data::impl::ConfigurationImpl>(out, error);
}
