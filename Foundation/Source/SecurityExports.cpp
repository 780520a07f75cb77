#include "Base64Impl.h"
#include "HashingImpl.h"
#include "MultiByteStringImpl.h"
#include "SecureString.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsSecurity.h>

#include <stdexcept>

namespace {

using Data::Hashing::impl::Algorithm;
using Data::Hashing::impl::HashingImpl;

template <class Interface, class Make>
bool CreateInstance(Interface** out, Core::IErrorCode** error, Make&& make) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Interface>::Adopt(make()).MoveTo(out);
        return true;
    });
}

// The SHA-2 variants: 0 is SHA-256, 1 SHA-384, 2 SHA-512.
std::int32_t Sha2Algorithm(int variant) {
    switch (variant) {
    case 0:
        return static_cast<std::int32_t>(Algorithm::Sha256);
    case 1:
        return static_cast<std::int32_t>(Algorithm::Sha384);
    case 2:
        return static_cast<std::int32_t>(Algorithm::Sha512);
    default:
        throw std::runtime_error("Hashing method is not supported!");
    }
}

} // namespace

ZR_EXPORT bool Data_CreateEncodingInstanceBase64(Data::Interfaces::IEncoding** out, Core::IErrorCode** error) {
    return CreateInstance(out, error, [] { return Data::impl::Base64Impl::CreateStandard(); });
}

ZR_EXPORT bool Data_CreateEncodingInstanceBase64Url(Data::Interfaces::IEncoding** out, Core::IErrorCode** error) {
    return CreateInstance(out, error, [] { return Data::impl::Base64Impl::CreateUrlSafe(); });
}

ZR_EXPORT bool Data_CreateSecureString(Data::Interfaces::IString* text, Data::Interfaces::ISecureString** out,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(text);
        Core::CheckOutPointer(out);
        // Our own string is converted in place: the buffer it gives up, and the one it
        // keeps when the caller lets it go, are wiped.
        if (auto* string = dynamic_cast<Data::impl::MultiByteStringImpl*>(text))
            string->MakeSensitive();
        const char* utf8 = text->GetUtf8();
        const auto length = static_cast<std::size_t>(text->GetLength());
        Core::Ptr<Data::Interfaces::ISecureString>(Core::MakeObject<Data::impl::SecureString>(utf8, length))
            .MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateHashingInstanceMD5(Data::Interfaces::IHashing** out, Core::IErrorCode** error) {
    return CreateInstance(out, error,
                          [] { return new HashingImpl(static_cast<std::int32_t>(Algorithm::MD5), nullptr); });
}

ZR_EXPORT bool Data_CreateHashingInstanceSha1(Data::Interfaces::IHashing** out, Core::IErrorCode** error) {
    return CreateInstance(out, error,
                          [] { return new HashingImpl(static_cast<std::int32_t>(Algorithm::Sha1), nullptr); });
}

ZR_EXPORT bool Data_CreateHashingInstanceSha2(int variant, Data::Interfaces::IHashing** out,
                                              Core::IErrorCode** error) {
    return CreateInstance(out, error, [&] { return new HashingImpl(Sha2Algorithm(variant), nullptr); });
}

ZR_EXPORT bool Data_CreateHashingInstanceHmacSha2(int variant, Data::Interfaces::ISecureString* key,
                                                  Data::Interfaces::IHashing** out, Core::IErrorCode** error) {
    return CreateInstance(out, error, [&] {
        const std::int32_t algorithm = Sha2Algorithm(variant);
        // A keyed digest needs a key: none is refused, not turned into the plain digest.
        Core::CheckNotNull(key);
        return new HashingImpl(algorithm, key);
    });
}
