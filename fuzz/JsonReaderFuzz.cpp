// The JSON reader without recursion: events into a writer, whose output must read again;
// the fast compact writer, where it takes a text, writes the same bytes.
#include "FuzzSupport.h"

#include <Data/Internal/JsonCompactWriter.h>
#include <Data/JsonReader.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = Fuzz::Text(data, size);
    Data::Json::Read(text, static_cast<rapidjson::Writer<rapidjson::StringBuffer>*>(nullptr));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const bool read = Data::Json::Read(text, &writer);
    Data::Json::CompactText compact;
    if (Data::Json::WriteCompact(text, compact))
        Fuzz::Check(read && compact.View() == std::string_view(buffer.GetString(), buffer.GetSize()),
                    "fast compact text is the writer's");
    if (!read)
        return 0;
    std::string_view written(buffer.GetString(), buffer.GetSize());
    Fuzz::Check(Data::Json::Read(written, static_cast<rapidjson::Writer<rapidjson::StringBuffer>*>(nullptr)),
                "written JSON reads again");
    rapidjson::Document document;
    Fuzz::Check(Data::Json::Parse(written, document), "written JSON parses into a document");
    return 0;
}
