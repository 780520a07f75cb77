// Base64 in both alphabets: the input decoded as text, and encoded then decoded
// back to the same bytes. The first byte chooses the alphabet.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IEncoding.h>

#include <cstring>

namespace {

// Sends the same bytes through one codec in two ways. They are first decoded as they stand, with
// the result ignored because arbitrary bytes need not be Base64; then they are encoded and decoded
// again, where both calls must succeed and the bytes must match. The array built here feeds both
// ways, and an empty pointer from it ends the step early.
Core::Ptr<Data::Interfaces::IArray> Bytes(const std::uint8_t* data, std::size_t size) {
    Core::Ptr<Data::Interfaces::IArray> array;
    if (Data_CreateArray(array.GetAddressOf()))
        array->Assign(data, 1, size);
    return array;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Just the lowest bit counts: 3 selects the URL alphabet, 2 the standard one. The byte is then
    // skipped, so a one-byte input tests an empty payload.
    bool url = (data[0] & 1) != 0;
    ++data;
    --size;
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IEncoding> encoding;
        Core::ErrorCode error;
        bool made = url ? Data_CreateEncodingInstanceBase64Url(encoding.GetAddressOf(), error.GetAddressOf())
                        : Data_CreateEncodingInstanceBase64(encoding.GetAddressOf(), error.GetAddressOf());
        if (!made)
            return;
        auto input = Bytes(data, size);
        if (!input)
            return;
        Core::Ptr<Data::Interfaces::IArray> decoded;
        Core::ErrorCode decodeError;
        encoding->Decode(input.GetRaw(), decoded.GetAddressOf(), decodeError.GetAddressOf());

        Core::Ptr<Data::Interfaces::IArray> encoded, back;
        Core::ErrorCode encodeError, backError;
        Fuzz::Check(encoding->Encode(input.GetRaw(), encoded.GetAddressOf(), encodeError.GetAddressOf()) && encoded,
                    "any bytes encode");
        Fuzz::Check(encoding->Decode(encoded.GetRaw(), back.GetAddressOf(), backError.GetAddressOf()) && back,
                    "encoded bytes decode");
        // The sizes are compared first so that memcmp stays inside both buffers, and an empty
        // payload skips memcmp, which must not be given a null pointer even for zero bytes.
        Fuzz::Check(back->GetSize() == size && (size == 0 || std::memcmp(back->GetData(), data, size) == 0),
                    "encoded bytes decode to the same bytes");
    });
    return 0;
}
