// The Tarsel server's documents from outside text, read by each converter (the first byte
// chooses). Activities are written back and read again: the second writing must equal the
// first.
#include "FuzzSupport.h"

#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Tarsel/Json/DataCatalogueJson.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Json/TaskJson.h>
#include <Tarsel/Modules/ActivityTable.h>

#include <string>

namespace {

// Builds one JSON document from the input after its first byte and hands it to the converter which
// that byte selects. The converted values are dropped, except for activities: these go on to
// RoundTrip, which compares two writings of each one and then turns the whole list into a table.
Data::JsonDocument DocumentOf(std::string_view text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return Data::JsonDocument(std::move(document));
}

// The comparison is between texts, not activities: a member that FromActivity leaves out is
// missing from both writings and so goes unnoticed.
void RoundTrip(const std::vector<Tarsel::Activity>& activities) {
    for (const Tarsel::Activity& activity : activities) {
        const Data::JsonObject written = Tarsel::Json::FromActivity(activity);
        const std::string first = Json::ToCompactText(written.GetValue());
        const Tarsel::Activity again = Tarsel::Json::ToActivity(written);
        Fuzz::Check(Json::ToCompactText(Tarsel::Json::FromActivity(again).GetValue()) == first,
                    "an activity written, read and written again is written the same");
    }
    (void)Tarsel::Modules::ActivitiesToTable(activities);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The selector byte must exist before data[0] is read, and size - 1 would wrap round at zero.
    // A single byte passes and gives an empty text.
    if (size == 0)
        return 0;
    const std::string_view text = Fuzz::Text(data + 1, size - 1);
    const Data::JsonDocument document = DocumentOf(text);
    // The remainder gives each byte value a reader: 5 and 14 both reach the activities, 8 and 17
    // the default.
    switch (data[0] % 9) {
    case 0: Fuzz::Try([&] { (void)Tarsel::Json::ToDataSources(document); }); break;
    case 1: Fuzz::Try([&] { (void)Tarsel::Json::ToLidarDataSources(document); }); break;
    case 2: Fuzz::Try([&] { (void)Tarsel::Json::ToDatabaseConnections(document); }); break;
    case 3: Fuzz::Try([&] { (void)Tarsel::Json::ToRunningTasks(document); }); break;
    case 4: Fuzz::Try([&] { (void)Tarsel::Json::ToTasks(document); }); break;
    case 5: Fuzz::Try([&] { RoundTrip(Tarsel::Json::ToActivities(document)); }); break;
    case 6: Fuzz::Try([&] { (void)Tarsel::Json::ToSnapshotMetadata(document); }); break;
    case 7: Fuzz::Try([&] { (void)Tarsel::Json::ToResultItems(document); }); break;
    default: Fuzz::Try([&] { (void)Tarsel::Json::ToDataSource(document); }); break;
    }
    return 0;
}
