// The server's configuration and user documents from outside text, read by each converter
// (the first byte chooses). A pipeline configuration always has the 23 parameters, and
// every value it took reads as its type.
#include "FuzzSupport.h"

#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Tarsel/Json/ConfigurationJson.h>

#include <string>

namespace {

Data::JsonDocument DocumentOf(std::string_view text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return Data::JsonDocument(std::move(document));
}

void CheckPipeline(const Tarsel::PipelineConfiguration& configuration) {
    Fuzz::Check(configuration.size() == 23, "the catalogue keeps its 23 parameters");
    for (const auto& [key, parameter] : configuration) {
        Fuzz::Check(Tarsel::IsValidPipelineValue(parameter, parameter.value), "every value is one it may take");
        if (parameter.valueType == "Double")
            (void)configuration.GetValue<double>(key);
        else if (parameter.valueType == "Int32")
            (void)configuration.GetValue<std::int32_t>(key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text = Fuzz::Text(data + 1, size - 1);
    const Data::JsonDocument document = DocumentOf(text);
    switch (data[0] % 4) {
    case 0: Fuzz::Try([&] { (void)Tarsel::Json::ToAuthenticationConfiguration(document); }); break;
    case 1: Fuzz::Try([&] { (void)Tarsel::Json::ToSystemConfiguration(document); }); break;
    case 2: Fuzz::Try([&] { CheckPipeline(Tarsel::Json::ToPipelineConfiguration(document)); }); break;
    default: Fuzz::Try([&] { (void)Tarsel::Json::ToUser(document); }); break;
    }
    return 0;
}
