// UUID texts; a parsed identifier written out parses to the same identifier.
#include "FuzzSupport.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>

#include <cstring>

// Parses the input as a UUID, writes it and parses the written text. The two structures are
// compared, not the texts, so an input may be spelled differently from what is written back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Data::Structures::_UUID uuid{};
    if (!Data_UuidFromString1(reinterpret_cast<const char*>(data), size, &uuid))
        return 0;
    Core::Ptr<Data::Interfaces::IString> text;
    Fuzz::Check(Data_UuidToString(&uuid, text.GetAddressOf()) && text, "a parsed identifier writes");
    Data::Structures::_UUID again{};
    Fuzz::Check(Data_UuidFromString(text->GetUtf8(), &again), "a written identifier parses");
    // The comparison covers the whole structure, byte by byte.
    Fuzz::Check(std::memcmp(&uuid, &again, sizeof uuid) == 0, "a written identifier parses to the same");
    return 0;
}
