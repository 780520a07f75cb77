/*
 * Turns JSON answer bodies into plain values: a set of ids, a connection string, a list of numbers
 * or a token. Each conversion parses into a document of its own and copies the result out, so
 * nothing returned points into that document. A body of the wrong shape throws, except in
 * ToValues, which returns no list for a body that is not an array.
 */
#include <Tarsel/Json/AnswerJson.h>

#include <Data/JsonObject.h>
#include <Data/JsonReader.h>

#include <rapidjson/document.h>

#include <limits>
#include <stdexcept>

namespace Tarsel::Json {

namespace {

rapidjson::Document Read(std::string_view body) {
    rapidjson::Document document;
    if (!Data::Json::Parse(body, document))
        throw std::runtime_error("Json content is not valid!");
    return document;
}

} // namespace

// The set sorts and drops repeats: [7, 3, 7] gives {3, 7} and [] an empty set. A number written
// 2.0 is a double to the parser and is refused.
std::set<std::int64_t> ToIdSet(std::string_view body) {
    rapidjson::Document document;
    if (!Data::Json::Parse(body, document) || !document.IsArray())
        throw std::runtime_error("Not array!");
    std::set<std::int64_t> ids;
    for (const rapidjson::Value& element : document.GetArray()) {
        // One element of another kind spoils the whole answer.
        if (!element.IsInt64())
            throw std::runtime_error("Not an array of integers!");
        ids.insert(element.GetInt64());
    }
    return ids;
}

std::string ToConnectionString(std::string_view body) {
    const rapidjson::Document document = Read(body);
    const auto member = document.IsObject() ? document.FindMember("connectionString") : document.MemberEnd();
    if (!document.IsObject() || member == document.MemberEnd())
        throw std::runtime_error("Key connectionString does not exist!");
    if (!member->value.IsString())
        throw std::runtime_error("Key connectionString does not hold a text");
    // Passing the length keeps a text whole even when it contains an escaped zero character.
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

std::optional<std::vector<double>> ToValues(std::string_view body) {
    // A point without a value comes as null, or as the NaN that Python's json writes.
    rapidjson::Document document;
    if (!Data::Json::Parse<Data::Json::ReadFlags | rapidjson::kParseNanAndInfFlag>(body, document) ||
        !document.IsArray())
        return std::nullopt;
    // Each element keeps its position: [1.5, null, 2] gives 1.5, NaN, 2.
    std::vector<double> values;
    values.reserve(document.GetArray().Size());
    for (const rapidjson::Value& element : document.GetArray())
        values.push_back(element.IsNull() ? std::numeric_limits<double>::quiet_NaN()
                                          : ::Json::ToVariant(element).ToDouble());
    return values;
}

std::string ToToken(std::string_view body) {
    // Anything but a text would go out as it came in the Authorization header.
    rapidjson::Document document;
    if (!Data::Json::Parse(body, document) || !document.IsString())
        throw std::runtime_error("the answer holds no token text");
    return std::string(document.GetString(), document.GetStringLength());
}

} // namespace Tarsel::Json
