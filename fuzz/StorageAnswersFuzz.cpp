// The storage service's answers as its client reads them: the shared JSON reader, an
// error member written back as text, listing elements as values. Text written back reads
// again as the same text.
#include "FuzzSupport.h"

#include <ZR/Services/JsonUtilities.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Try([&] {
        const Data::JsonObject answer = Json::Parse(Fuzz::Text(data, size));
        const std::string text = Json::ToString(answer);
        Fuzz::Check(Json::ToString(Json::Parse(text)) == text, "an answer written back reads back");
        if (Json::HasMember(answer, "error"))
            (void)Json::ToString(Json::GetMember(answer, "error"));
        (void)Json::GetStringMembers(answer);
        for (const Data::JsonObject& element : Json::GetArrayElements(answer)) {
            (void)Json::ToVariant(element);
            (void)Json::GetMemberNames(element);
        }
    });
    return 0;
}
