/*
 * Creates AES encryption objects for users of the library, taking the key from an array and
 * reporting failures through the call boundary.
 */
#include "Aes256Impl.h"

#include <Core/ErrorCode.h>
#include <ZR/Core/Exports.h>

#include <stdexcept>

bool ZRCore_CreateEncryptionInstanceAes256(Data::Interfaces::IArray* key, ZR::Interfaces::IEncryption** out,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(out);
        // The size of the array selects the AES variant: 16 bytes give AES-128, 32 give AES-256.
        // Another size throws in the constructor, before anything is moved to the caller. The key
        // array is needed only during this call, because the object keeps the expanded key
        // instead.
        auto instance = Core::MakeObject<ZR::Encryption::impl::Aes256Impl>(key->GetData(), key->GetSize());
        instance.MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateCbcCipherInstanceWithRandomIV(Data::Interfaces::IArray*, ZR::Interfaces::ICipher**,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(
        error, []() -> bool { throw std::runtime_error("Cbc cipher with random IV is not implemented!"); });
}

bool ZRCore_CreateCbcCipherInstanceWithIV(Data::Interfaces::IArray*, Data::Interfaces::IArray*,
                                          ZR::Interfaces::ICipher**, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error, []() -> bool { throw std::runtime_error("Cbc cipher for custom IV block is not implemented!"); });
}
