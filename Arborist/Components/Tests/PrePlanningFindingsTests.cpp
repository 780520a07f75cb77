// Pre-planning's findings against the Tarsel stand-in, whose store (ROOT/activities.json) the
// tests fill and read back: the finding builders, the refresh of span states, the moves and the
// ownership requests (bodies read with Python's json, dates with its datetime), the transfer
// (bodies through jq -S -c), the span features on the planning worker, the growth prediction and
// risk assessment commands (cells as Python computes them from the corridors), the layer
// statistics (numpy's histogram, shapely's span counts) and the span detail windows (shapely).
#include "PrePlanningFixture.h"

#include <Arb/FailureText.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <ZrTesting/LogCapture.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

using Tarsel::Activity;
using ZrTesting::LogCapture;
namespace Risk = Tarsel::Modules::Assessment::Risk;

// Findings with this short name and type 2 are the ones the ownership tests add and remove. One
// constant serves both the stored records and the expected lines, so the two sides cannot drift
// apart.
constexpr const char* OwnershipName = "Reševanje lastniške problematike";

// One record of the stand-in's store.
std::string Record(int span, int type, int status, const std::string& key, bool solve = false,
                   const std::string& shortName = "Ugotovitev", int year = 2026, int line = 4711) {
    // The text is joined without JSON escaping, so a short name or key holding a quote or
    // backslash would break the whole store. The span name is made up as S plus the id, for
    // example S471101, while the map calls that span R12; the tests therefore tie a record to its
    // span by spanId. Cost, duration, date and snapshot are left out.
    return R"({"year":)" + std::to_string(year) + R"(,"powerlineId":)" + std::to_string(line) + R"(,"spanId":)" +
           std::to_string(span) + R"(,"spanName":"S)" + std::to_string(span) + R"(","ledra":"RTP Zahod","type":)" +
           std::to_string(type) + R"(,"internalStatus":)" + std::to_string(status) + R"(,"shortName":")" + shortName +
           R"(","description":"","solveOwnership":)" + (solve ? "true" : "false") + R"(,"key":")" + key + R"("})";
}

// Joins records into one JSON array in the order given; with no records the result is the valid
// empty array [].
std::string Store(const std::vector<std::string>& records) {
    std::string json = "[";
    // A comma goes before each record except the first, so there is never a trailing comma, which
    // JSON forbids.
    for (std::size_t i = 0; i < records.size(); ++i)
        json += (i ? "," : "") + records[i];
    return json + "]";
}

// Per record of a JSON array: span|type|status|short name|cost|duration|detection date (UTC,
// Python's datetime)|snapshot|solve ownership|key.
std::vector<std::string> RecordLines(const std::string& json) {
    // The JSON travels as one command-line argument. Fields read with a['...'] are mandatory: a
    // missing one raises KeyError, which ends Python with a non-zero status. Fields read with
    // get() may be absent and print as a dash. The Z is rewritten to +00:00 because older versions
    // of fromisoformat reject it.
    const auto peer = ZrTesting::RunPython(
        "import json, sys\nfrom datetime import datetime, timezone\n"
        "def num(v):\n    return '-' if v is None else '%.6f' % v\n"
        "def day(v):\n    return '-' if not v else "
        "datetime.fromisoformat(v.replace('Z', '+00:00')).astimezone(timezone.utc).isoformat()\n"
        "for a in json.loads(sys.argv[1]):\n"
        "    print('|'.join([str(a['spanId']), str(a['type']), str(a['internalStatus']), a['shortName'], "
        "num(a.get('costEstimate')), num(a.get('durationEstimate')), day(a.get('detectionDate')), "
        "str(a.get('snapshotId', '-')), str(a['solveOwnership']), str(a.get('key', '-'))]))",
        {json});
    // A helper that returns a value cannot use the ASSERT macros, so it throws, and the exception
    // fails the calling test with Python's own output.
    if (peer.status != 0)
        throw std::runtime_error("python failed: " + peer.output);
    // Trailing newlines are cut so that the split does not yield an empty last line. If nothing
    // was printed, as for an empty array, find_last_not_of returns npos, npos + 1 wraps to 0 and
    // the text is empty.
    return SplitText(peer.output.substr(0, peer.output.find_last_not_of('\n') + 1), '\n');
}

// Builds the expected counterpart of a RecordLines line, so the two formats must change together.
// Line(471107, 1, 5, "Ugotovitev", {}, {}, "-", false, "k7") gives 471107|1|5|Ugotovitev|-|-|-|,
// then the all-zero snapshot id, then |False|k7. Pass a dash as date or key where the record has
// none.
std::string Line(int span, int type, int status, const std::string& name, std::optional<double> cost,
                 std::optional<double> duration, const std::string& date, bool solve, const std::string& key) {
    // snprintf cuts the text at this size instead of overrunning it, so a much longer short name
    // would show up as a mismatch in the comparison.
    char text[512];
    // Six decimals match the '%.6f' in RecordLines: a duration of 3 reads 3.000000 on both sides,
    // and an absent value is a dash, which keeps it distinct from zero.
    const auto number = [](std::optional<double> v) {
        char out[64];
        if (!v)
            return std::string("-");
        std::snprintf(out, sizeof out, "%.6f", *v);
        return std::string(out);
    };
    // The flag is spelled True or False because the other side prints it with Python's str(). The
    // snapshot id is fixed at zeros, so this helper fits findings made from live data and not from
    // an archive.
    std::snprintf(text, sizeof text, "%d|%d|%d|%s|%s|%s|%s|00000000-0000-0000-0000-000000000000|%s|%s", span, type,
                  status, name.c_str(), number(cost).c_str(), number(duration).c_str(), date.c_str(),
                  solve ? "True" : "False", key.c_str());
    return text;
}

// Sorting the object keys and dropping the white space lets a request body be compared as plain
// text, whatever order its members were written in. The order of array elements is kept, so it
// still counts in the comparison.
std::string JqSorted(const std::string& json) {
    const auto peer = ZrTesting::RunCommand({"/usr/bin/jq", "-S", "-c", "."}, ZrTesting::CommandOptions{json, false});
    if (peer.status != 0)
        throw std::runtime_error("jq failed: " + peer.output);
    return peer.output.substr(0, peer.output.find_last_not_of('\n') + 1);
}

// Adds to the base fixture what the finding tests share: a status item to watch, a callback that
// records submitted commands, and helpers that address spans by name. Ticking a span in the list
// and selecting it on the map are two separate inputs here; moves and ownership requests follow
// the ticks, while transfers, predictions and detail windows follow the selection.
class PrePlanningFindings : public PrePlanning {
protected:
    void SetUp() override {
        PrePlanning::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone. Without this
        // check the code below would go on to use a host and component that may not have been set
        // up.
        if (HasFatalFailure())
            return;
        // The component's work shows this item while it runs. It starts hidden, so a later
        // PlanningShown() that is true means some path left it on.
        host->Bar.AddItem("planning", "", 150, {1, 1, 1, 1}, ZR::UI::Components::ColorFromHex("#105892"));
        host->Bar.SetItemVisible("planning", false);
        // Submitted batches are kept instead of being run: one call adds one element to Commands,
        // whatever number of commands it holds. The returned text stands for the task id of an
        // accepted request.
        component->SetRemoteCommandCallback([this](const std::vector<Tarsel::CommandItem>& commands) {
            Commands.push_back(commands);
            return std::string("task");
        });
    }

    // Finds the map object behind a list row. An unknown name throws here, before the negative row
    // could be cast to a huge index. The tests look a span up by name each time, also after a
    // refresh, instead of holding on to the reference.
    Object& Span(const std::string& name) {
        const int row = RowOf(name);
        if (row < 0)
            throw std::runtime_error("no span " + name);
        return *component->SpanRows[static_cast<std::size_t>(row)];
    }
    // Sets the check box in the list, the input of SetSpanState and SetSolveOwnership. It does not
    // touch the map selection, which SelectSpans sets.
    void Tick(const std::string& name) { component->SpanList->SetItemChecked(RowOf(name), true); }
    // Replaces the map selection instead of adding to it, so a test can call it repeatedly and
    // know exactly which spans are selected.
    void SelectSpans(const std::vector<std::string>& names) {
        component->SelectedPowerlineSpans->DeselectAllShapeObjects();
        for (const std::string& name : names)
            component->SelectedPowerlineSpans->SelectShapeObject(&Span(name), false);
    }
    // Changes the flag on the map object alone, with no finding stored. This is how a test gets a
    // span that wants its ownership solved but has nothing on the server yet.
    void SetFlag(const std::string& name, bool value) {
        auto* header = component->SelectedPowerlineSpans->GetHeaderObject("SolveOwnership");
        Span(name).SetAttributeValue(header, Data::Variant(value), false);
    }
    // Returns the logged requests whose method and path match, ignoring the query; a path without
    // a question mark is compared whole, since find then gives npos. Case matters: the query
    // address is spelled with planning, the one for storing with Planning. The log keeps growing
    // until ClearRequests, so tests clear it just before the step they examine.
    std::vector<ZrTesting::LoggedRequest> Requests(const std::string& method, const std::string& path) const {
        std::vector<ZrTesting::LoggedRequest> found;
        for (const auto& request : Server->Requests())
            if (request.Method == method && request.Path.substr(0, request.Path.find('?')) == path)
                found.push_back(request);
        return found;
    }
    std::string StoreText() const {
        std::ifstream in(Server->Root() / "activities.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool PlanningShown() const { return host->Bar.IsItemVisible("planning"); }
    // Wraps the span's map object in the handle type that GetSpanFeatures takes. The call
    // estimates the span and returns when the features are there, so a test can read them at once.
    Risk::SpanFeatures Features(const std::string& name) {
        return component->GetSpanFeatures(
            ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(&Span(name))));
    }
    // The findings a span without stored ones gets, as RecordLines writes them.
    std::vector<std::string> NewFindingLines(const std::string& name, int status, bool solve) {
        // The features come from the component itself, so a comparison with these lines checks how
        // features turn into findings, not whether the estimate is right. The order is part of the
        // expectation: state, high vegetation, medium vegetation, restrictions, ownership.
        const Risk::SpanFeatures features = Features(name);
        const int span = static_cast<int>(Arb::Components::IntegerAttribute(Span(name), "SpanId"));
        // Only this first finding carries the span's new status and the ownership flag. The
        // proposed interventions and restrictions start at status 0 with the flag off, whatever
        // state the span moves to.
        std::vector<std::string> lines{Line(span, 1, status, "Ugotovitev", {}, {}, "-", solve, "-")};
        // Years other than the component's are skipped, and each clearing cost of the matching
        // year becomes one line. A name such as Prirezovanje with code V gives the short name
        // "Prirezovanje (V)".
        const auto add = [&](const std::vector<Risk::YearFeatures>& years, const char* code, const char* date) {
            for (const auto& year : years)
                if (year.Year == component->Year)
                    for (const auto& estimate : Risk::GetClearingCosts(year))
                        lines.push_back(
                            Line(span, 3, 0, estimate.Name + " (" + code + ")", estimate.Amount, {}, date, false, "-"));
        };
        // High vegetation is coded V and dated 1 June, medium vegetation S and dated 1 August. The
        // year in these dates is written out, so the lines hold only for a test that sets the
        // component's year to 2027.
        add(features->HighVegYears, "V", "2027-06-01T00:00:00+00:00");
        add(features->MidVegYears, "S", "2027-08-01T00:00:00+00:00");
        // The feature list can hold shapes of several layers. Here those of the layer named
        // Restriction are expected, each with a duration of 3 and the source id in its name.
        for (const auto& shape : features->RestrictionShapes) {
            auto* object = dynamic_cast<Object*>(shape.GetInterface().GetRaw());
            if (object != nullptr && std::string(object->GetLayer()->GetName()) == "Restriction")
                lines.push_back(
                    Line(span, 2, 0, "Restriction: " + NameOf(*object, "SourceId"), {}, 3.0, "-", false, "-"));
        }
        // The ownership finding comes last and is expected only when the flag is set. Its own flag
        // stays False, since that belongs to the state finding.
        if (solve)
            lines.push_back(Line(span, 2, 0, OwnershipName, {}, 3.0, "-", false, "-"));
        return lines;
    }

    // One element per submitted batch, in the order of the calls. An empty vector therefore proves
    // that nothing was sent.
    std::vector<std::vector<Tarsel::CommandItem>> Commands;
};

// ---- the builders

TEST_F(PrePlanningFindings, TheBuildersFillTheirFieldsFromTheMapObjects) {
    namespace T = ZR::Api::Spatial::AttributeTypes;
    // The builders need nothing but the attributes of the objects passed in, so this test makes
    // its own small layers and loads no power line. The layer argument is the geometry type: 2 for
    // lines, 3 for polygons.
    auto lineLayer = Core::MakeObject<Layer>(2);
    lineLayer->AddHeaderObject("Id", T::Integer);
    lineLayer->AddHeaderObject("Name", T::String);
    lineLayer->AddHeaderObject("MxLocation", T::String);
    lineLayer->AddHeaderObject("MxSiteId", T::String);
    Object* line = lineLayer->AddShapeObjectFromWkt("LINESTRING (0 0, 100 0)");
    line->SetAttributeValue(lineLayer->GetHeaderObject("Id"), Data::Variant(std::int64_t{4711}), false);
    line->SetAttributeValue(lineLayer->GetHeaderObject("Name"), Data::Variant::FromString("DV 110 kV X"), false);
    line->SetAttributeValue(lineLayer->GetHeaderObject("MxLocation"), Data::Variant::FromString("LOC-1"), false);
    line->SetAttributeValue(lineLayer->GetHeaderObject("MxSiteId"), Data::Variant::FromString("SITE"), false);
    auto spanLayer = Core::MakeObject<Layer>(2);
    for (const char* name : {"SpanName", "ICName", "MxAssetNum"})
        spanLayer->AddHeaderObject(name, T::String);
    spanLayer->AddHeaderObject("SpanId", T::Integer);
    spanLayer->AddHeaderObject("SolveOwnership", T::Boolean);
    Object* span = spanLayer->AddShapeObjectFromWkt("LINESTRING (0 0, 50 0)");
    span->SetAttributeValue(spanLayer->GetHeaderObject("SpanId"), Data::Variant(std::int64_t{471101}), false);
    span->SetAttributeValue(spanLayer->GetHeaderObject("SpanName"), Data::Variant::FromString("R12"), false);
    span->SetAttributeValue(spanLayer->GetHeaderObject("ICName"), Data::Variant::FromString("RTP Zahod"), false);
    span->SetAttributeValue(spanLayer->GetHeaderObject("MxAssetNum"), Data::Variant::FromString("MX-1"), false);
    // The flag is set to true on purpose: the checks below can then tell the builder that copies
    // it from those that leave it off.
    span->SetAttributeValue(spanLayer->GetHeaderObject("SolveOwnership"), Data::Variant(true), false);
    auto restrictions = Core::MakeObject<Layer>(3);
    // The layer's name is part of the result: together with the object's SourceId it forms the
    // short name "Natura 2000: SI-7".
    restrictions->SetName("Natura 2000");
    restrictions->AddHeaderObject("SourceId", T::String);
    Object* restriction = restrictions->AddShapeObjectFromWkt("POLYGON ((0 0, 10 0, 10 10, 0 0))");
    restriction->SetAttributeValue(restrictions->GetHeaderObject("SourceId"), Data::Variant::FromString("SI-7"), false);
    const std::string link = "brambor:view?extent=0,0,50,10";
    const Data::Structures::_UUID archive = Data::Uuid::FromString("6f1c2a9e-1b2c-4d3e-8f90-0a1b2c3d4e5f").GetValue();
    const Data::DateTime june = Data::DateTime::FromIso8601("2027-06-01T00:00:00Z");
    using namespace Arb::Components::impl;

    // The last argument is the internal status, and 1 reads back as MxQueued. In the status table
    // the same number is the span state Checked, so checking a span is what makes its finding
    // ready for transfer.
    const Activity state = MakeSpanStateFinding(link, 2027, std::nullopt, *line, *span, 1);
    EXPECT_EQ(state.type, Tarsel::ActivityType::Finding);
    EXPECT_EQ(state.shortName, "Ugotovitev");
    EXPECT_EQ(state.description, "V: Ogroženost trase DV 110 kV X v razpetini R12");
    EXPECT_EQ(state.year, 2027);
    EXPECT_EQ(state.spanId, 471101);
    EXPECT_EQ(state.powerlineId, 4711);
    EXPECT_EQ(state.ledra, "RTP Zahod");
    EXPECT_EQ(state.mxAssetNum, "MX-1");
    EXPECT_EQ(state.mxLocation, "LOC-1");
    EXPECT_EQ(state.mxSiteId, "SITE");
    EXPECT_EQ(state.protocolUrl, link);
    EXPECT_EQ(state.internalStatus, Tarsel::ActivityInternalStatus::MxQueued);
    EXPECT_TRUE(state.solveOwnership) << "the span's flag";
    EXPECT_EQ(Data::Uuid(state.snapshotId), Data::Uuid()) << "live data: no archive";
    EXPECT_FALSE(state.key);
    // Cost and key are optional and must be absent, not zero or empty: a finding without a key is
    // one the server has not stored yet.
    EXPECT_FALSE(state.costEstimate);
    EXPECT_TRUE(state.detectionDate.IsEmpty());

    // The code V is appended to the short name in brackets. The V: that opens the description is
    // something else, as it also opens the descriptions of findings whose builders take no code.
    const Activity intervention =
        MakeActivityFinding(link, "V", "Prirezovanje", 12.5, june, 2027, archive, *line, *span, 0);
    EXPECT_EQ(intervention.type, Tarsel::ActivityType::Clearance);
    EXPECT_EQ(intervention.shortName, "Prirezovanje (V)");
    EXPECT_EQ(intervention.description, "V: Prirezovanje (V) trase DV 110 kV X v razpetini R12");
    EXPECT_EQ(intervention.costEstimate, 12.5);
    // Dates are compared by ticks, so the exact instant is checked and not a formatted text.
    EXPECT_EQ(intervention.detectionDate->GetTicks(), june->GetTicks());
    EXPECT_EQ(Data::Uuid(intervention.snapshotId), Data::Uuid(archive));
    // The span's flag is true, yet the intervention has it off.
    EXPECT_FALSE(intervention.solveOwnership);

    // The 3 passed here is the duration estimate and reads back as 3.0; the 0 at the end is the
    // status.
    const Activity ownership = MakeOwnershipFinding(link, 2027, 3, std::nullopt, *line, *span, 0);
    EXPECT_EQ(ownership.type, Tarsel::ActivityType::Restriction);
    EXPECT_EQ(ownership.shortName, OwnershipName);
    EXPECT_EQ(ownership.description, std::string("V: ") + OwnershipName);
    EXPECT_EQ(ownership.durationEstimate, 3.0);
    EXPECT_FALSE(ownership.solveOwnership) << "only the span-state finding copies the flag";

    const Activity limit = MakeRestrictionFinding(link, 2027, 3, std::nullopt, *line, *span, *restriction, 0);
    EXPECT_EQ(limit.shortName, "Natura 2000: SI-7");
    EXPECT_EQ(limit.description, "V: Omejitev Natura 2000: SI-7 v razpetini R12");
    EXPECT_EQ(limit.type, Tarsel::ActivityType::Restriction);
    EXPECT_EQ(limit.durationEstimate, 3.0);

    // A span without its id is refused, no record made.
    auto bare = Core::MakeObject<Layer>(2);
    // This layer has no attribute columns at all, so there is no SpanId to read. The builder
    // throws instead of returning a finding with a made-up span, which would attach to the wrong
    // place in the store.
    Object* nameless = bare->AddShapeObjectFromWkt("LINESTRING (0 0, 1 0)");
    EXPECT_THROW(MakeSpanStateFinding(link, 2027, std::nullopt, *line, *nameless, 0), std::exception);
}

TEST_F(PrePlanningFindings, TheStatusTableAndTheTargetYear) {
    using namespace Arb::Components::impl;
    // The position in this list is the status number stored on the server, so the order must not
    // change: InMaximo is 2, NotAtRisk is 5.
    const std::vector<std::string> states{"Unchecked", "Checked", "InMaximo", "Done", "Cancelled", "NotAtRisk"};
    // Both directions are checked for each number, because a refresh turns the number into a state
    // and a move turns the state into a number. An error in one of them would change a span on its
    // next round trip.
    for (int status = 0; status < 6; ++status) {
        EXPECT_EQ(StateOfStatus(status), states[static_cast<std::size_t>(status)]);
        EXPECT_EQ(StatusOfState(states[static_cast<std::size_t>(status)]), status);
    }
    // Values outside the table do not throw. An unknown number gives an empty text and an unknown
    // text gives -1, and the callers have to deal with those; the refresh test shows a span with
    // status 7 ending up as Unchecked.
    EXPECT_EQ(StateOfStatus(7), "");
    EXPECT_EQ(StatusOfState("Oddity"), -1);
    // With 2026 as the current year, 2026 to 2126 are accepted, both ends included, and 2025 and
    // 2127 are refused. The text must be digits from start to end: a space, a sign or a letter on
    // either side gives no year. 99999999999 does not fit 32 bits and also gives no year instead
    // of an exception.
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> years{{"2040", 2040},
                                                                                 {"2026", 2026},
                                                                                 {"2126", 2126},
                                                                                 {"2127", std::nullopt},
                                                                                 {"2025", std::nullopt},
                                                                                 {"2040x", std::nullopt},
                                                                                 {"x2040", std::nullopt},
                                                                                 {" 2040", std::nullopt},
                                                                                 {"99999", std::nullopt},
                                                                                 {"", std::nullopt},
                                                                                 {"abc", std::nullopt},
                                                                                 {"-2040", std::nullopt},
                                                                                 {"99999999999", std::nullopt}};
    for (const auto& [text, year] : years)
        EXPECT_EQ(ReadTargetYear(text, 2026), year) << text;
}

// ---- the refresh

TEST_F(PrePlanningFindings, TheRefreshTakesTheStatesOfTypeOneFindings) {
    // A finding of a span that is not loaded comes first; R12's intervention is no state.
    WriteFindings(Server->Root(),
                  Store({Record(999, 1, 3, "k90"), Record(471101, 3, 5, "k91", false, "Prirezovanje (V)"),
                         Record(471102, 1, 1, "k2", true), Record(471103, 1, 2, "k3"), Record(471104, 1, 3, "k4"),
                         Record(471106, 1, 4, "k6"), Record(471107, 1, 0, "k7"), Record(471108, 1, 7, "k8"),
                         Record(471109, 1, 5, "k9")}));
    // Capturing starts before the power line is selected, since the warning about the unknown span
    // is logged during that refresh.
    LogCapture log;
    component->OnPowerlineSelected(Line4711);
    // R12 has just an intervention (type 3), so it stays Unchecked. K8's status 7 is not in the
    // table and also gives Unchecked. K5 has no finding at all, and the server's silence wins over
    // the state in the package. The others follow the table, for instance K6 with status 4 is
    // Cancelled.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"R12", "Unchecked"}, {"AR1", "Checked"},  {"R21", "InMaximo"}, {"K4", "Done"},      {"K5", "Unchecked"},
        {"K6", "Cancelled"},  {"K7", "Unchecked"}, {"K8", "Unchecked"}, {"K9", "NotAtRisk"}, {"K10", "Unchecked"}};
    for (const auto& [name, state] : expected)
        EXPECT_EQ(NameOf(Span(name), "State"), state) << name << " (K5's package state is NotAtRisk)";
    // The flag is taken from the type 1 record as well: k2 was stored with solveOwnership true,
    // while R12 has no such record.
    EXPECT_TRUE(Arb::Components::BoolAttribute(Span("AR1"), "SolveOwnership"));
    EXPECT_FALSE(Arb::Components::BoolAttribute(Span("R12"), "SolveOwnership"));
    // R12's intervention gives no state but is still kept under its span, where later moves and
    // ownership requests look for stored findings. The finding of span 999 is dropped with a
    // single warning.
    EXPECT_EQ(component->FindingsBySpan.at(471101).size(), 1u);
    EXPECT_EQ(component->FindingsBySpan.count(999), 0u);
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelWarn, "Finding of span 999 which is not loaded").size(), 1u);
    const auto queries = Requests("GET", "/api/planning/activities/query");
    // One query covers the whole power line and year; the findings are then spread over the spans
    // on this side.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].Path, "/api/planning/activities/query?powerlineId=4711&year=2026");
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(PlanningShown());
    // The groups follow the states.
    EXPECT_EQ(GroupOf(component->SpanList->GetHandle(), RowOf("K9")), 4);

    // An unreachable store: the message without an owner, the ERROR line, the status hidden.
    Server->Configure(Answers(
        R"(,"GET /api/planning/activities/query?powerlineId=4711&year=2027": {"status": 500, "body": "Napaka"})"));
    // Changing the year runs the query again. The failing answer is registered for the address
    // with year=2027, so the earlier load for 2026 was not affected by it.
    component->OnYearChanged("2027");
    ASSERT_EQ(Boxes.size(), 1u);
    // rfind with position 0 tests for a prefix: the fixed text is pinned, and the server's own
    // error text after it is left open.
    EXPECT_EQ(Boxes[0].rfind("Napaka: Napaka pri dostopu do aktivnost na strežniku: ", 0), 0u) << Boxes[0];
    EXPECT_EQ(Owners[0], nullptr);
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelError, "Endpoint not available: ").size(), 1u);
    EXPECT_FALSE(PlanningShown());
}

// ---- moves and ownership

TEST_F(PrePlanningFindings, AMoveChangesTheAllowedTickedSpansAndPostsTheirFindings) {
    WriteFindings(Server->Root(), Store({Record(471102, 1, 1, "k2", false, "Ugotovitev", 2027),
                                         Record(471107, 1, 0, "k7", false, "Ugotovitev", 2027)}));
    // The year is set before the power line is selected, so the first query already asks for 2027
    // and finds the two records stored for that year. NewFindingLines needs 2027 too, because of
    // its dates.
    component->Year = 2027;
    component->OnPowerlineSelected(Line4711);
    // K9 has no stored finding, so its flag can come only from the map. It makes the new state
    // finding carry the flag and adds an ownership finding.
    SetFlag("K9", true);
    // AR1 is ticked but its state is Checked, which is not among the states the move may start
    // from, so it must be passed over without stopping the others.
    for (const char* name : {"AR1", "R12", "K7", "K9"})
        Tick(name);
    Server->ClearRequests();
    ASSERT_NO_THROW(component->SetSpanState({"Unchecked"}, "NotAtRisk"));
    EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0]);

    const auto posts = Requests("POST", "/api/Planning/activities");
    // The findings of all moved spans go out in one request, not one request per span.
    ASSERT_EQ(posts.size(), 1u);
    // R12 has nothing stored, so a full new set is expected, with status 5 on the state finding.
    // K7 has a stored finding, so just that one is sent again, with its key k7 and the new status,
    // and no interventions are proposed for it.
    const std::vector<std::string> r12 = NewFindingLines("R12", 5, false);
    std::vector<std::string> expected = r12;
    expected.push_back(Line(471107, 1, 5, "Ugotovitev", {}, {}, "-", false, "k7"));
    for (const std::string& line : NewFindingLines("K9", 5, true))
        expected.push_back(line);
    // The spans in list order: R12, K7, K9.
    std::vector<std::string> ordered;
    // R12's lines are taken first and the remaining ones after them in the order they were built,
    // which puts K7 before K9.
    for (const std::string& line : expected)
        if (line.rfind("471101|", 0) == 0)
            ordered.push_back(line);
    for (const std::string& line : expected)
        if (line.rfind("471101|", 0) != 0)
            ordered.push_back(line);
    EXPECT_EQ(RecordLines(posts[0].Body), ordered);
    // These counts keep the comparison above from passing on nothing: both sides come from the
    // same features, so if those were empty the lists would still agree.
    int interventions = 0, limits = 0;
    for (const std::string& line : ordered) {
        interventions += line.find("|3|0|") != std::string::npos ? 1 : 0;
        limits += line.find("|Restriction: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(interventions, 0) << "the corridor's risk areas propose interventions in 2027";
    EXPECT_GT(limits, 0) << "R12 touches a restriction";
    // Links of the corridor's box, without rasters.
    const auto links = ZrTesting::RunPython("import json, sys\nprint(' '.join(sorted({a['protocolUrl'] for a in "
                                            "json.loads(sys.argv[1]) if 'protocolUrl' in a})))",
                                            {posts[0].Body});
    // The output lists each distinct link once, because the Python code gathers them in a set.
    EXPECT_NE(links.output.find(":view?extent="), std::string::npos) << links.output;
    EXPECT_EQ(links.output.find("rasters"), std::string::npos);

    // The refresh shows what the server holds: the three moved, AR1 as it was.
    EXPECT_EQ(NameOf(Span("AR1"), "State"), "Checked");
    for (const char* name : {"R12", "K7", "K9"})
        EXPECT_EQ(NameOf(Span(name), "State"), "NotAtRisk") << name;
    // After the refresh the span holds as many findings as were posted for it, so the
    // interventions and restrictions were stored along with the state.
    EXPECT_EQ(component->FindingsBySpan.at(471101).size(), r12.size());
    EXPECT_FALSE(PlanningShown());
}

TEST_F(PrePlanningFindings, AFailedStoreShowsItsMessageAndTheRefreshRestoresTheStates) {
    WriteFindings(Server->Root(), Store({Record(471107, 1, 0, "k7")}));
    component->OnPowerlineSelected(Line4711);
    // Just the POST fails. The query still answers, so the refresh after the failed move can read
    // the stored status 0 again.
    Server->Configure(Answers(R"(,"POST /api/Planning/activities": {"status": 500, "body": "Napaka"})"));
    Tick("K7");
    // A refusal by the server is reported in a message box and must not leave the method as an
    // exception, unlike the failed estimation in the next test.
    ASSERT_NO_THROW(component->SetSpanState({"Unchecked"}, "Checked"));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Napaka: Napaka na strežniku pri spremembi statusa ugotovitev! Več informacij najdete v "
                        "beležki (log).");
    EXPECT_EQ(Owners[0], nullptr);
    // The move may change the map object before the server answers; this check shows that such a
    // change does not outlive a failed request.
    EXPECT_EQ(NameOf(Span("K7"), "State"), "Unchecked") << "the server's state again";
    EXPECT_FALSE(PlanningShown());
}

TEST_F(PrePlanningFindings, AFailedEstimationPostsNothing) {
    component->OnPowerlineSelected(Line4711);
    // Risk areas whose estimates are no JSON array.
    Layer* high = DrawingLayer("RiskHighVeg");
    // A missing layer must stop the test here, as the loop below goes through the pointer.
    ASSERT_NE(high, nullptr);
    for (std::int32_t i = 0; i < high->GetShapeObjectCount(); ++i)
        high->GetShapeObjectAt(static_cast<std::uint64_t>(i))
            ->SetAttributeValue(high->GetHeaderObject("Estimates"), Data::Variant::FromString("{}"), false);
    // K9 has no stored findings: its are built from the estimation.
    Tick("K9");
    Server->ClearRequests();
    try {
        // The error reaches the caller. The findings are built before anything is posted, so a
        // failure for one span leaves the store untouched; the checks below confirm that no
        // request was made and the state did not change.
        component->SetSpanState({"Unchecked"}, "Checked");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Estimates attribute must be json array!"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(Requests("POST", "/api/Planning/activities").empty());
    EXPECT_EQ(NameOf(Span("K9"), "State"), "Unchecked");
    // The status item must be hidden also when the method is left by an exception.
    EXPECT_FALSE(PlanningShown());
}

TEST_F(PrePlanningFindings, ReadOnlySpansNeverMove) {
    component->OnPowerlineSelected(Line4713);
    // The whole test rests on this line's spans being read-only. If the test data changed, the
    // checks below would prove nothing, so the test stops here.
    ASSERT_TRUE(component->SelectedPowerlineSpans->IsReadOnly());
    // The row is both ticked and selected, so that the buttons are disabled because of the
    // read-only layer and not for want of a chosen span.
    component->SpanList->SetItemChecked(0, true);
    SelectRow(component->SpanList->GetHandle(), 0);
    // Messages queued by the selection are processed first, otherwise the buttons might still show
    // their earlier state.
    ComponentTests::RunQueued();
    for (const auto& button :
         {component->MoveToCheckedButton, component->MoveToNotAtRiskButton, component->MoveToUncheckedButton})
        EXPECT_FALSE(Enabled(button));
    const std::string before = NameOf(*component->SpanRows[0], "State");
    Server->ClearRequests();
    // This calls the method directly, past the disabled buttons, to show that it refuses read-only
    // spans by itself.
    component->SetSpanState({"Unchecked"}, "Checked");
    EXPECT_EQ(NameOf(*component->SpanRows[0], "State"), before);
    // A request is tolerated as long as it carries an empty array; the loop also passes when there
    // was no request at all.
    for (const auto& post : Requests("POST", "/api/Planning/activities"))
        EXPECT_EQ(post.Body, "[]");
}

TEST_F(PrePlanningFindings, RemovingTheOwnershipRequestDeletesOnlyItsFindings) {
    // A finding goes only if type, name and span all fit. k20 is type 2 and has the name in
    // another letter case, so it is deleted. k21 has the right type but another name, k22 the name
    // but type 3, and k23 lies on R21, whose status 2 keeps it out. AR1, with status 5, is skipped
    // in the same way.
    WriteFindings(
        Server->Root(),
        Store({Record(471107, 1, 0, "k7", true), Record(471107, 2, 0, "k20", false, "REšEVANJE LASTNIšKE PROBLEMATIKE"),
               Record(471107, 2, 0, "k21", false, "Restriction: R-1"),
               Record(471107, 3, 0, "k22", false, OwnershipName), Record(471103, 1, 2, "k3", true),
               Record(471103, 2, 0, "k23", false, OwnershipName), Record(471102, 1, 5, "k2", true)}));
    component->OnPowerlineSelected(Line4711);
    for (const char* name : {"K7", "R21", "AR1"})
        Tick(name);
    Server->ClearRequests();
    component->SetSolveOwnership(false);
    EXPECT_TRUE(Boxes.empty());
    const auto deletes = Requests("POST", "/api/Planning/activities/delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(JqSorted(deletes[0].Body), R"(["k20"])");
    const auto posts = Requests("POST", "/api/Planning/activities");
    ASSERT_EQ(posts.size(), 1u);
    // K7's state finding is sent again with its flag off and its key kept, so the server updates
    // the record. The findings k21 and k22 of the same span are not sent.
    EXPECT_EQ(RecordLines(posts[0].Body),
              (std::vector<std::string>{Line(471107, 1, 0, "Ugotovitev", {}, {}, "-", false, "k7")}));
    // The check on the store complements the one on the request: the others must still be there
    // after the server has handled the deletion.
    const std::string store = StoreText();
    for (const char* key : {"\"k21\"", "\"k22\"", "\"k23\""})
        EXPECT_NE(store.find(key), std::string::npos) << key;
    EXPECT_EQ(store.find("\"k20\""), std::string::npos);
    // A span with a work order and one not at risk keep their flag.
    EXPECT_FALSE(Arb::Components::BoolAttribute(Span("K7"), "SolveOwnership"));
    EXPECT_TRUE(Arb::Components::BoolAttribute(Span("R21"), "SolveOwnership"));
    EXPECT_TRUE(Arb::Components::BoolAttribute(Span("AR1"), "SolveOwnership"));
    EXPECT_FALSE(PlanningShown());
}

TEST_F(PrePlanningFindings, AnOwnershipRequestAddsOneFindingOnlyWhereNoneIsStored) {
    // K7 already has an ownership finding and K9 has none. Both get the flag, but only K9 gets a
    // new finding, so repeating a request does not pile up duplicates.
    WriteFindings(Server->Root(), Store({Record(471107, 1, 0, "k7"), Record(471107, 2, 0, "k20", false, OwnershipName),
                                         Record(471109, 1, 1, "k9")}));
    component->OnPowerlineSelected(Line4711);
    Tick("K7");
    Tick("K9");
    Server->ClearRequests();
    component->SetSolveOwnership(true);
    const auto posts = Requests("POST", "/api/Planning/activities");
    ASSERT_EQ(posts.size(), 1u);
    const std::vector<std::string> lines = RecordLines(posts[0].Body);
    ASSERT_EQ(lines.size(), 3u);
    // Both state findings keep their status and key and change just the flag; K9's status 1 shows
    // that a checked span can still take a request. The new finding follows them with status 0, a
    // duration of 3 and no key, since the server has yet to store it.
    EXPECT_EQ(lines[0], Line(471107, 1, 0, "Ugotovitev", {}, {}, "-", true, "k7"));
    EXPECT_EQ(lines[1], Line(471109, 1, 1, "Ugotovitev", {}, {}, "-", true, "k9"));
    EXPECT_EQ(lines[2], Line(471109, 2, 0, OwnershipName, {}, 3.0, "-", false, "-"));
    EXPECT_TRUE(Requests("POST", "/api/Planning/activities/delete").empty()) << "nothing to remove";
    EXPECT_TRUE(Arb::Components::BoolAttribute(Span("K7"), "SolveOwnership"));
}

// ---- transfers

TEST_F(PrePlanningFindings, TheButtonOffersPlannedFindingsOfSelectedSpansAndSendsTheChosenKeys) {
    WriteFindings(Server->Root(),
                  Store({Record(471101, 1, 0, "k1"), Record(471102, 1, 1, "k2"), Record(471103, 1, 2, "k3"),
                         Record(471104, 1, 3, "k4"), Record(471105, 1, 5, "k5"), Record(471112, 1, 1, "k12"),
                         Record(471112, 3, 1, "k30", false, "Prirezovanje (V)"),
                         Record(471201, 1, 1, "k40", false, "Ugotovitev", 2026, 4712)}));
    // No power line is loaded yet. The inner handler checks the text and throws again, so that
    // EXPECT_THROW can check the type; either one alone would leave half of the error unchecked.
    EXPECT_THROW(
        {
            try {
                component->OnNewTrackedFindings();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Powerline is not selected!");
                throw;
            }
        },
        std::runtime_error);
    component->OnPowerlineSelected(Line4711);
    // K4 is left out of the selection. R12 and K5 are in it although their findings do not
    // qualify, so the filter on status is tested and not just the one on spans.
    SelectSpans({"R12", "AR1", "R21", "K5", "K12"});
    std::vector<std::vector<std::string>> offered;
    std::string parent;
    // The dialog below reads these by reference, so changing confirm, parent or internal between
    // calls changes its next answer without installing a new one.
    bool confirm = true, internal = false;
    // Takes the place of the modal window: notes the keys it is offered and chooses k12 alone, so
    // the test can tell the offered findings from the sent ones.
    component->FindingsDialog = [&](const UI::Control&, std::int32_t year, const std::string& centre,
                                    const ZR::Spatial::Shape::ShapeLayer& powerlines,
                                    const std::vector<Activity>& candidates) {
        EXPECT_EQ(year, 2026);
        EXPECT_EQ(centre, "RTP Zahod");
        EXPECT_FALSE(powerlines.IsEmpty());
        std::vector<std::string> keys;
        std::vector<Activity> chosen;
        for (const Activity& candidate : candidates) {
            keys.push_back(candidate.key.value_or("-"));
            // The key is optional; comparing an empty one with a text is simply false, so a
            // finding without a key is never chosen here.
            if (candidate.key == "k12")
                chosen.push_back(candidate);
        }
        offered.push_back(keys);
        return PrePlanningComponentImpl::FindingsDialogResult{confirm, chosen, parent, internal};
    };
    std::vector<std::vector<Tarsel::ResultItem>> shown;
    component->ResultItemsDialog = [&](const UI::Control&, const std::vector<Tarsel::ResultItem>& results) {
        EXPECT_FALSE(PlanningShown()) << "the status item is hidden before the results show";
        shown.push_back(results);
    };
    Server->Configure(Answers(
        R"(,"POST /api/planning/mx/synchronize": {"status": 200, "body": [{"code": 0, "message": "OK", "reference": "k12"}]})"));
    Server->ClearRequests();
    component->OnNewTrackedFindings();
    ASSERT_EQ(offered.size(), 1u);
    // Of the selected spans, AR1 (status 1), R21 (status 2) and K12 (status 1) are offered. k1 has
    // status 0 and k5 status 5, k30 is an intervention, k4 lies on an unselected span and k40
    // belongs to another power line.
    EXPECT_EQ(offered[0], (std::vector<std::string>{"k2", "k3", "k12"}));
    auto syncs = Requests("POST", "/api/planning/mx/synchronize");
    ASSERT_EQ(syncs.size(), 1u);
    // With no parent work order typed, the member wonumparent is left out entirely instead of
    // being sent empty; the later call with WO-1 shows it present.
    EXPECT_EQ(JqSorted(syncs[0].Body), R"({"internal":false,"keys":["k12"]})");
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), 1u);
    EXPECT_EQ(shown[0][0].message, "OK");
    EXPECT_FALSE(PlanningShown());

    // The server sends no result: the user hears so, and no empty list shows.
    Server->Configure(Answers(R"(,"POST /api/planning/mx/synchronize": {"status": 200, "body": []})"));
    Boxes.clear();
    Owners.clear();
    component->OnNewTrackedFindings();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Rezultat prenosa v MX: Prenos v MX je končan, a strežnik ni vrnil nobenega rezultata.");
    // The list still holds the one result of the first transfer, so the results window was not
    // opened for the empty answer.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(PlanningShown());
    // Emptied so that the count at the end of the test covers the calls from here on: neither the
    // successful transfer nor the cancelled one may add a message.
    Boxes.clear();
    Owners.clear();
    Server->Configure(Answers(
        R"(,"POST /api/planning/mx/synchronize": {"status": 200, "body": [{"code": 0, "message": "OK", "reference": "k12"}]})"));

    // A parent work order and own staff.
    parent = "WO-1";
    internal = true;
    Server->ClearRequests();
    component->OnNewTrackedFindings();
    syncs = Requests("POST", "/api/planning/mx/synchronize");
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(JqSorted(syncs[0].Body), R"({"internal":true,"keys":["k12"],"wonumparent":"WO-1"})");

    // Cancelled: nothing sent, the status bar as it was.
    confirm = false;
    // The log is cleared first, so the empty result below speaks of the cancelled call and not of
    // the transfer before it.
    Server->ClearRequests();
    component->OnNewTrackedFindings();
    EXPECT_TRUE(Requests("POST", "/api/planning/mx/synchronize").empty());
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_FALSE(PlanningShown());

    // The server fails: the message, the status item hidden, no results.
    confirm = true;
    Server->Configure(Answers(R"(,"POST /api/planning/mx/synchronize": {"status": 500, "body": "Napaka"})"));
    component->OnNewTrackedFindings();
    // Exactly one message since the last clearing, and it belongs to the failed transfer.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].rfind("Napaka: Napaka pri prenosu ugotovitev v MX: ", 0), 0u) << Boxes[0];
    EXPECT_NE(Boxes[0].find(". Več informacij najdete v .log"), std::string::npos);
    EXPECT_EQ(Owners[0], nullptr);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_FALSE(PlanningShown());
}

TEST_F(PrePlanningFindings, TheCommandOffersThePlannedFindingsOfTheWholeCentre) {
    // k2 and k40 qualify, although they lie on different power lines. k3 has status 2, which the
    // button offers but this command does not, and k30 is an intervention.
    WriteFindings(Server->Root(), Store({Record(471102, 1, 1, "k2"), Record(471103, 1, 2, "k3"),
                                         Record(471112, 3, 1, "k30", false, "Prirezovanje (V)"),
                                         Record(471201, 1, 1, "k40", false, "Ugotovitev", 2026, 4712)}));
    std::vector<std::string> offered;
    component->FindingsDialog = [&](const UI::Control&, std::int32_t, const std::string&,
                                    const ZR::Spatial::Shape::ShapeLayer&, const std::vector<Activity>& candidates) {
        for (const Activity& candidate : candidates)
            offered.push_back(candidate.key.value_or("-"));
        // The dialog is answered with a cancel, as this test looks only at what is offered.
        return PrePlanningComponentImpl::FindingsDialogResult{false, {}, "", true};
    };
    Server->ClearRequests();
    component->OnTransferFindings();
    EXPECT_EQ(offered, (std::vector<std::string>{"k2", "k40"})) << "no power line loaded";
    const auto queries = Requests("GET", "/api/planning/activities/query");
    ASSERT_EQ(queries.size(), 1u);
    // The server does the filtering by type and status, so findings of the whole centre are not
    // fetched just to be thrown away.
    EXPECT_NE(queries[0].Path.find("&type=1&internalStatus=1"), std::string::npos) << queries[0].Path;
}

// ---- span features

int PlanningWorkerThreads() {
    // Counts the threads of this process by their name, one directory per thread under
    // /proc/self/task, so it works on Linux only. A result of -1 means the directory could not be
    // opened and can never be taken for a thread count.
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        // Skips the entries . and .., which are not threads.
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end between the listing and this read. The file then fails to open, the
        // name stays empty and the thread is not counted.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread name, so the full name never appears in
        // comm; the comparison is with "Planning backgr".
        count += name == std::string("Planning background worker").substr(0, 15) ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

TEST_F(PrePlanningFindings, FeaturesAreEstimatedOnOneNamedWorker) {
    component->OnPowerlineSelected(Line4711);
    // Capturing starts after the power line is loaded, so the messages counted below come from the
    // two estimations.
    LogCapture log;
    const Risk::SpanFeatures first = Features("R21");
    const Risk::SpanFeatures second = Features("R12");
    // Two estimations have run and there is still one worker, so the thread is reused instead of
    // one being started per request.
    EXPECT_EQ(PlanningWorkerThreads(), 1);
    EXPECT_FALSE(first->HighVegYears.empty());
    EXPECT_FALSE(first->MidVegYears.empty()) << "R21 has medium vegetation";
    EXPECT_FALSE(second->HighVegYears.empty());
    int scopes = 0;
    // Each estimation logs one timing line with this prefix. The duration after it varies, which
    // is why just the start is compared.
    for (const std::string& message : LogCapture::Messages())
        scopes += message.rfind("[Performance] EstimateSpanFeatures (", 0) == 0 ? 1 : 0;
    EXPECT_EQ(scopes, 2);
    EXPECT_FALSE(PlanningShown());

    // Without a medium-vegetation layer: an empty polygon layer, no estimates.
    const auto drawing = component->GetShapeDrawing();
    // Taking the layer out of the drawing imitates a line with no medium vegetation. The result
    // still holds a layer, so code that reads it needs no null check.
    drawing->RemoveShapeLayer(drawing->FindLayerByName("RiskMidVeg"));
    const Risk::SpanFeatures without = Features("R21");
    ASSERT_FALSE(without->MidVegLayer.IsEmpty());
    EXPECT_EQ(without->MidVegLayer->GetShapeObjectCount(), 0);
    EXPECT_EQ(without->MidVegLayer->GetGeometryType(), 3u);
    EXPECT_TRUE(without->MidVegYears.empty());
    EXPECT_FALSE(without->HighVegYears.empty());
}

// ---- growth prediction and risk assessment

TEST_F(PrePlanningFindings, AGrowthPredictionSubmitsTheEightCommandsOfTheCorridorCells) {
    component->OnPowerlineSelected(Line4711);
    // The package is the locally stored result of the load. The test follows this file, since a
    // submitted command must remove it and a refused one must not.
    const fs::path package = PlanningFolder() / "4711.gpkg";
    ASSERT_TRUE(fs::exists(package));
    Answer = IDYES;
    std::vector<std::pair<std::string, std::string>> asked;
    // An empty optional stands for a cancelled input box, which is different from confirming an
    // empty text; both are refused below.
    std::optional<std::string> typed = "2040";
    component->AskText = [&](const std::string& label, const std::string& text) {
        asked.emplace_back(label, text);
        return typed;
    };
    // Without spans: the message, nothing asked.
    component->OnGrowthPrediction();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Napoved rasti: Izberite razpetine na katerih želite izvesti napoved rasti!");
    EXPECT_TRUE(asked.empty());
    Boxes.clear();

    SelectSpans({"R12", "K9"});
    // Bad years: the message, nothing submitted, the package kept.
    for (const std::optional<std::string>& text :
         std::vector<std::optional<std::string>>{std::nullopt, "abc", "2040x", "99999", "2025", ""}) {
        typed = text;
        Boxes.clear();
        component->OnGrowthPrediction();
        // The first box is the question whether to go on, answered with yes, and the second is the
        // complaint about the year. The year is thus asked for only after the question.
        ASSERT_EQ(Boxes.size(), 2u) << text.value_or("(cancelled)");
        EXPECT_EQ(Boxes[1], "Napoved rasti: Napačno leto! Vnesite število.");
        EXPECT_TRUE(Commands.empty());
        EXPECT_TRUE(fs::exists(package));
    }
    // The input box was still prefilled with 2037 on the last round, not with a bad text typed
    // before.
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"Leto napovedi", "2037"}));
    // "No" to the question: nothing more asked.
    Answer = IDNO;
    // The count from before the call is kept, so the check holds regardless of how many bad years
    // were tried above.
    const std::size_t asks = asked.size();
    component->OnGrowthPrediction();
    EXPECT_EQ(asked.size(), asks);
    Answer = IDYES;

    // The cells of the corridors' boxes as Python computes them (edges count).
    const LayerPtr corridors = component->CreateSelectedSpanCorridors();
    std::vector<std::string> arguments;
    for (std::int32_t i = 0; i < corridors->GetShapeObjectCount(); ++i)
        arguments.push_back(PolygonWkt(*corridors->GetShapeObjectAt(static_cast<std::uint64_t>(i))));
    // Cells are squares of 1000 units named by their lower left corner, and a shared edge is
    // enough. A box from x = 2000 to 2500 tries ceil(2) - 1 = 1 up to floor(2.5) = 2 and keeps
    // both: cell 1000 ends exactly at 2000, and cell 2000 holds the box. Without the - 1 the
    // touching cell would be missed.
    const auto peer = ZrTesting::RunPython(
        "import sys, math\nfrom shapely import wkt\ncells = set()\nfor text in sys.argv[1:]:\n"
        "    x0, y0, x1, y1 = wkt.loads(text).bounds\n"
        "    for cx in range(math.ceil(x0 / 1000) - 1, math.floor(x1 / 1000) + 1):\n"
        "        for cy in range(math.ceil(y0 / 1000) - 1, math.floor(y1 / 1000) + 1):\n"
        "            if cx * 1000 <= x1 and cx * 1000 + 1000 >= x0 and cy * 1000 <= y1 and cy * 1000 + 1000 >= y0:\n"
        "                cells.add((cx * 1000, cy * 1000))\n"
        "print(' '.join('%d %d' % c for c in sorted(cells)))",
        arguments);
    ASSERT_EQ(peer.status, 0) << peer.output;
    Tarsel::Modules::CellSet cells;
    std::istringstream numbers(peer.output);
    for (int x = 0, y = 0; numbers >> x >> y;)
        cells.insert({x, y});
    // With no cells the component and the expected commands could agree on empty areas, so the
    // test stops here if Python found none.
    ASSERT_FALSE(cells.empty());

    typed = "2040";
    Boxes.clear();
    component->OnGrowthPrediction();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Napoved rasti: Na strežniku boste sprožili napoved rasti za traso " + std::string(Line4711) +
                            " v izbranih razpetinah\nŽelite nadaljevati?");
    // All eight commands go out in a single batch, so the server receives the whole chain or
    // nothing.
    ASSERT_EQ(Commands.size(), 1u);
    namespace M = Tarsel::Modules;
    // The order is a chain: the status map is set to Processing first, then prediction, rendering,
    // risk and extraction build on one another, and the status goes back to None near the end.
    // Extraction takes the power line's id instead of the cells, and the last command takes
    // neither.
    const std::vector<std::string> expected{M::BuildCreateStatusmapCommand("Processing", cells, std::nullopt),
                                            M::BuildPredictChmCommand(2040, false, cells, std::nullopt),
                                            M::BuildRenderChmCommand(false, cells, std::nullopt),
                                            M::BuildCreateRiskCommand(false, cells, std::nullopt),
                                            M::BuildRenderAllCommand(false, cells, std::nullopt),
                                            M::BuildExtractRiskCommand(std::nullopt, 4711),
                                            M::BuildCreateStatusmapCommand("None", cells, std::nullopt),
                                            M::BuildCreateTimemapCommand(std::nullopt)};
    std::vector<std::string> submitted;
    for (const auto& item : Commands[0]) {
        submitted.push_back(item.command);
        EXPECT_FALSE(item.detach);
    }
    EXPECT_EQ(submitted, expected);
    EXPECT_NE(submitted[1].find("2040"), std::string::npos);
    EXPECT_FALSE(fs::exists(package)) << "the next load fetches the new results";

    // A good year whose request fails: the box tells the failure, not a wrong year.
    component->SetRemoteCommandCallback([](const std::vector<Tarsel::CommandItem>&) -> std::string {
        throw std::runtime_error("Couldn't connect to server (POST /api/processing)");
    });
    Boxes.clear();
    component->OnGrowthPrediction();
    ASSERT_EQ(Boxes.size(), 2u);
    // The expected text goes through the same FailureForUser as the component's, so this pins the
    // sentence around it and not the wording of the translation.
    EXPECT_EQ(Boxes[1], "Napoved rasti: Napoved rasti ni bila sprožena: " +
                            Arb::FailureForUser("Couldn't connect to server (POST /api/processing)"));
    EXPECT_EQ(Boxes[1].find("Napačno leto"), std::string::npos);
}

TEST_F(PrePlanningFindings, ARiskAssessmentSubmitsOneCommand) {
    // No power line is loaded, so there is nothing to assess: the user gets a message, and this
    // box is not a question.
    component->OnRiskAssessment();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Ocena ogroženosti: Najprej izberite traso, na kateri želite izvesti oceno ogroženosti");
    component->OnPowerlineSelected(Line4711);
    Answer = IDNO;
    component->OnRiskAssessment();
    EXPECT_TRUE(Commands.empty());
    Answer = IDYES;
    component->OnRiskAssessment();
    ASSERT_EQ(Commands.size(), 1u);
    ASSERT_EQ(Commands[0].size(), 1u);
    // The assessment needs just the extraction step, the same command that comes sixth in a growth
    // prediction.
    EXPECT_EQ(Commands[0][0].command, Tarsel::Modules::BuildExtractRiskCommand(std::nullopt, 4711));
    EXPECT_FALSE(fs::exists(PlanningFolder() / "4711.gpkg"));
    const int before = RiskGets("4711");
    component->OnPowerlineSelected(Line4711);
    // With the package gone, selecting the same line again must fetch the risk data from the
    // server, hence one more request than before.
    EXPECT_EQ(RiskGets("4711"), before + 1);
}

// ---- layer statistics

struct Captured {
    std::string Title;
    PrePlanningComponentImpl::Objects Given;
    Arb::Components::impl::LayerStatisticsCharts Charts;
    // Counts how often the window was opened. The tests check it before they read the other
    // fields, which otherwise might be left from an earlier call.
    int Calls = 0;
};

TEST_F(PrePlanningFindings, TheStatisticsChartTheSelectedObjectsByAttribute) {
    namespace T = ZR::Api::Spatial::AttributeTypes;
    auto layer = Core::MakeObject<Layer>(3);
    layer->AddHeaderObject("Zero", T::Double);
    layer->AddHeaderObject("Height", T::Double);
    layer->AddHeaderObject("Count", T::Integer);
    layer->AddHeaderObject("Kind", T::String);
    // The columns are Zero, Height and Count. The third object is never selected, and its values
    // would change the result if it were counted: Zero would vary (0, 0, 7) and Height would reach
    // 9.
    const std::vector<std::vector<double>> values{{0, 0, 1}, {0, 5, 3}, {7, 9, 4}};
    const char* kinds[] = {"a", "b", "a"};
    PrePlanningComponentImpl::Objects objects;
    for (std::size_t k = 0; k < values.size(); ++k) {
        Object* object = layer->AddShapeObjectFromWkt("POLYGON ((0 0, 1 0, 1 1, 0 0))");
        object->SetAttributeValue(layer->GetHeaderObject("Zero"), Data::Variant(values[k][0]), false);
        object->SetAttributeValue(layer->GetHeaderObject("Height"), Data::Variant(values[k][1]), false);
        object->SetAttributeValue(layer->GetHeaderObject("Count"), Data::Variant(std::int64_t(values[k][2])), false);
        object->SetAttributeValue(layer->GetHeaderObject("Kind"), Data::Variant::FromString(kinds[k]), false);
        objects.emplace_back(object);
    }
    Captured captured;
    component->ShowStatistics = [&](const std::string& title, const PrePlanningComponentImpl::Objects& given,
                                    const Arb::Components::impl::LayerStatisticsCharts& charts,
                                    ZR::UI::Components::impl::StatisticsControlImpl&) {
        // The right side is built in full before the assignment, so captured.Calls still holds the
        // old count when 1 is added.
        captured = {title, given, charts, captured.Calls + 1};
    };
    // One selected object: the information, no window.
    layer->SelectShapeObject(objects[0].GetRaw(), false);
    component->OnOpenLayerStatistics("Sloj", objects);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Napaka: Za statistično analizo morate izbrati vsaj dva geometrijska objekta!\nTo storite "
                        "kar z izborom razpetine ali pa s pritiskom na Naloženi objekti v seznamu.");
    EXPECT_EQ(captured.Calls, 0);

    layer->SelectShapeObject(objects[1].GetRaw(), false);
    LogCapture log;
    component->OnOpenLayerStatistics("Sloj", objects);
    ASSERT_EQ(captured.Calls, 1);
    EXPECT_EQ(captured.Title, "Sloj");
    // Both selected objects have 0 in this column. A histogram needs a range, so a column with a
    // single value is left out with a log line instead of failing the whole window.
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelInfo, "Skipping statistics for "),
              (std::vector<std::string>{"Skipping statistics for Zero due no data variance (single value)!"}));
    ASSERT_EQ(captured.Charts.Histograms.size(), 2u);
    const auto& height = captured.Charts.Histograms[0];
    EXPECT_EQ(height.Title, "Height");
    EXPECT_EQ(height.Values, (std::vector<double>{0.0, 5.0})) << "the selected objects only";
    // Twenty bins over 0 to 5 are 0.25 wide each. The decimals follow the column type: 2 for
    // Height, a double, and 0 for Count, an integer.
    EXPECT_EQ(height.Bins, 20);
    EXPECT_EQ(height.Decimals, 2);
    // numpy confirms that a histogram of these values in 20 bins runs from their minimum to their
    // maximum, which is the range the chart must hold.
    const auto edges = ZrTesting::RunPython("import numpy\ncounts, edges = numpy.histogram([0.0, 5.0], bins=20)\n"
                                            "print(repr(float(edges[0])), repr(float(edges[-1])), len(counts))");
    EXPECT_EQ(edges.output, "0.0 5.0 20\n");
    EXPECT_EQ(height.Minimum, 0.0);
    EXPECT_EQ(height.Maximum, 5.0);
    EXPECT_EQ(captured.Charts.Histograms[1].Title, "Count");
    EXPECT_EQ(captured.Charts.Histograms[1].Decimals, 0);
    ASSERT_EQ(captured.Charts.CategoryCharts.size(), 2u);
    EXPECT_EQ(captured.Charts.CategoryCharts[0].Title, "Kind");
    using Values = std::vector<std::pair<std::string, std::vector<int>>>;
    // The numbers are positions of objects and not counts: a is held by the object at position 0
    // and b by the one at 1. The third object also has a, but is not selected and does not appear.
    EXPECT_EQ(captured.Charts.CategoryCharts[0].Values, (Values{{"a", {0}}, {"b", {1}}}));
    EXPECT_EQ(captured.Charts.CategoryCharts[1].Title, "Razpetina");
    // The span chart comes after the attribute charts, and objects under no corridor are gathered
    // in the group Brez.
    EXPECT_EQ(captured.Charts.CategoryCharts[1].Values, (Values{{"Brez", {0, 1}}})) << "no span is selected";
    EXPECT_FALSE(PlanningShown());

    // No objects, or objects of two layers.
    try {
        component->OnOpenLayerStatistics("Sloj", {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Shape list must not be empty!");
    }
    auto other = Core::MakeObject<Layer>(3);
    PrePlanningComponentImpl::Objects mixed = objects;
    // The first objects are a valid selection; the single one added at the end, from another
    // layer, must be enough to refuse the whole list.
    mixed.emplace_back(other->AddShapeObjectFromWkt("POLYGON ((0 0, 1 0, 1 1, 0 0))"));
    try {
        component->OnOpenLayerStatistics("Sloj", mixed);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Not all shapes belong to the same layer. All shapes must be from the same layer!");
    }
    // The two refused calls each leave a log line at the highest level in addition to the
    // exception.
    EXPECT_EQ(LogCapture::Messages(Platform::Logger::LevelFatal, "").size(), 2u);
}

// ---- detail windows

// The WKT of every object of the layer touching the union of the spans' flat, mitred buffers
// (shapely), in layer order, with its area.
std::vector<std::pair<std::string, double>> ShapelyTouching(Layer& layer, const std::vector<std::string>& spans,
                                                            double radius) {
    // The arguments run radius, number of spans, the spans, then the objects. The script needs the
    // number to find the border: with 2 spans they are argv[3] and argv[4], and the objects start
    // at argv[5].
    std::vector<std::string> arguments{std::to_string(radius), std::to_string(spans.size())};
    arguments.insert(arguments.end(), spans.begin(), spans.end());
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        arguments.push_back(PolygonWkt(*layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))));
    // cap_style=2 ends the buffer flat at the span's ends and join_style=2 keeps corners sharp.
    // Round ends would take in objects beyond the end of the span. The buffers are united, so an
    // object near both spans is reported once.
    const auto peer = ZrTesting::RunPython(
        "import sys\nfrom shapely import wkt\nfrom shapely.ops import unary_union\n"
        "r = float(sys.argv[1])\nn = int(sys.argv[2])\n"
        "area = unary_union([wkt.loads(s).buffer(r, cap_style=2, join_style=2) for s in sys.argv[3:3 + n]])\n"
        "for k, text in enumerate(sys.argv[3 + n:]):\n    g = wkt.loads(text)\n"
        "    if g.intersects(area):\n        print(k, repr(g.area))",
        arguments);
    if (peer.status != 0)
        throw std::runtime_error("shapely failed: " + peer.output);
    std::vector<std::pair<std::string, double>> found;
    std::istringstream lines(peer.output);
    // The script prints the object's index, which leads back to the layer, and the area with repr,
    // which loses no digits.
    for (std::string index, area; lines >> index >> area;)
        found.emplace_back(PolygonWkt(*layer.GetShapeObjectAt(static_cast<std::uint64_t>(std::stoull(index)))),
                           std::stod(area));
    return found;
}

TEST_F(PrePlanningFindings, TheDetailWindowsCoverTheObjectsNearEverySelectedSpan) {
    component->OnPowerlineSelected(Line4711);
    Captured captured;
    // The restriction table lives while its window is open: its rows are read there.
    struct Row {
        std::string Source;
        double Area = 0.0;
        bool Selected = false;
    };
    // The values are copied out during the call, as the captured objects cannot be asked for their
    // layer once the window has closed.
    std::vector<Row> rows;
    component->ShowStatistics = [&](const std::string& title, const PrePlanningComponentImpl::Objects& given,
                                    const Arb::Components::impl::LayerStatisticsCharts& charts,
                                    ZR::UI::Components::impl::StatisticsControlImpl&) {
        captured = {title, given, charts, captured.Calls + 1};
        rows.clear();
        for (const auto& object : given)
            if (object->GetLayer() != nullptr && object->GetLayer()->GetHeaderObject("Vir omejitve") != nullptr)
                rows.push_back({NameOf(*object, "Vir omejitve"), object->GetAttributeValue("Površina").Value.ToDouble(),
                                object->GetLayer()->IsSelected(object.GetRaw())});
    };
    // Nothing selected.
    for (int kind = 0; kind < 4; ++kind)
        component->ShowSpanDetails(kind, {});
    // Each of the four kinds, 0 to 3, reports the missing span with the same text and opens
    // nothing.
    EXPECT_EQ(Boxes, std::vector<std::string>(4, "Napaka: Izbrana ni nobena razpetina"));
    Boxes.clear();

    SelectSpans({"R12", "R21"});
    // Marks the risk objects near the selected spans. The test calls it after each change of the
    // span selection, before the windows that show those objects are opened.
    component->SelectRiskObjectsNearSpans();
    const std::vector<std::string> spanWkt{PowerlineWkt(Span("R12")), PowerlineWkt(Span("R21"))};
    // Two spans are selected, but the title names just the first one, R12.
    const std::string prefix = component->SelectedPowerline->GetLabelText() + " - " + Span("R12").GetLabelText();

    component->ShowSpanDetails(1, {});
    ASSERT_EQ(captured.Calls, 1) << (Boxes.empty() ? "" : Boxes[0]);
    EXPECT_EQ(captured.Title, prefix + " Visoka vegetacija");
    std::vector<std::string> shown;
    for (const auto& object : captured.Given)
        shown.push_back(PolygonWkt(*object));
    std::vector<std::string> near;
    // The 45 is the corridor's half width on either side of the span. Both lists are in layer
    // order, so they are compared without sorting.
    for (const auto& [wkt, area] : ShapelyTouching(*DrawingLayer("RiskHighVeg"), spanWkt, 45.0))
        near.push_back(wkt);
    EXPECT_EQ(shown, near);
    // Guards against a window that covers the first span alone or nothing at all.
    EXPECT_GE(shown.size(), 2u) << "objects of both spans";

    component->ShowSpanDetails(3, {});
    ASSERT_EQ(captured.Calls, 2) << (Boxes.empty() ? "" : Boxes[0]);
    EXPECT_EQ(captured.Title, prefix + " Omejitve");
    const auto restrictions = ShapelyTouching(*DrawingLayer("Restriction"), spanWkt, 45.0);
    // Fatal, because the loop below uses one index for both lists and would read past the end if
    // they differed in length.
    ASSERT_EQ(rows.size(), restrictions.size());
    ASSERT_FALSE(restrictions.empty());
    for (std::size_t k = 0; k < restrictions.size(); ++k) {
        // The source column holds the name of the layer the restriction comes from. The rows must
        // also be selected, since the statistics chart selected objects only.
        EXPECT_EQ(rows[k].Source, "Restriction");
        EXPECT_NEAR(rows[k].Area, restrictions[k].second, 1e-6);
        EXPECT_TRUE(rows[k].Selected);
    }

    // A span without objects of a kind near it.
    SelectSpans({"K10"});
    component->SelectRiskObjectsNearSpans();
    // Shapely confirms first that nothing lies near K10. Otherwise the messages below could be
    // missing because of the test data and not because of the component.
    ASSERT_TRUE(ShapelyTouching(*DrawingLayer("RiskHighVeg"), {PowerlineWkt(Span("K10"))}, 45.0).empty());
    ASSERT_TRUE(ShapelyTouching(*DrawingLayer("Restriction"), {PowerlineWkt(Span("K10"))}, 45.0).empty());
    Boxes.clear();
    component->ShowSpanDetails(1, {});
    component->ShowSpanDetails(3, {});
    EXPECT_EQ(Boxes, (std::vector<std::string>{"Napaka: Na izbrani razpetini ni podatkov o visoki vegetaciji!",
                                               "Napaka: Na izbrani razpetini ni podatkov o omejitvah!"}));
    // Still the two windows from before, so a kind without data shows its message and opens no
    // empty window.
    EXPECT_EQ(captured.Calls, 2);

    // The span risk window: the first selected span, or a double-clicked row's.
    std::vector<std::string> opened;
    component->SpanStatsDialog = [&](const Risk::SpanFeatures& features) {
        opened.push_back(features->Span.GetAttributeValue("SpanName", Data::Variant()).ToString());
    };
    // Without an object the first selected span, K10, is used. A span passed in takes precedence
    // even though it is not selected, as AR1 shows.
    component->ShowSpanDetails(0, {});
    component->ShowSpanDetails(0, PrePlanningComponentImpl::ObjectPtr(&Span("AR1")));
    EXPECT_EQ(opened, (std::vector<std::string>{"K10", "AR1"}));
}

TEST_F(PrePlanningFindings, TheSpanChartCountsObjectsUnderTheirFirstCorridor) {
    component->OnPowerlineSelected(Line4711);
    Captured captured;
    component->ShowStatistics = [&](const std::string& title, const PrePlanningComponentImpl::Objects& given,
                                    const Arb::Components::impl::LayerStatisticsCharts& charts,
                                    ZR::UI::Components::impl::StatisticsControlImpl&) {
        captured = {title, given, charts, captured.Calls + 1};
    };
    // Neighbouring spans are chosen so that an object can lie under more than one corridor, the
    // case in which the first one must win.
    SelectSpans({"R12", "AR1", "R21"});
    component->SelectRiskObjectsNearSpans();
    // One more selected object far from every span: "Brez".
    Layer* high = DrawingLayer("RiskHighVeg");
    // The last object of the layer is added to the selection by hand. Together with the near ones
    // it checks that the chart also counts objects outside the corridors.
    Object* far = high->GetShapeObjectAt(static_cast<std::uint64_t>(high->GetShapeObjectCount() - 1));
    high->SelectShapeObject(far, false);
    component->OnOpenLayerStatistics("T", component->GetLayerObjectsNearSpans("RiskHighVeg"));
    ASSERT_EQ(captured.Calls, 1) << (Boxes.empty() ? "" : Boxes[0]);
    const LayerPtr corridors = component->CreateSelectedSpanCorridors();
    // The arguments are the number of corridors, then label and shape in pairs, then the objects.
    // With 3 corridors the pairs fill argv[2] to argv[7] and the objects start at argv[8]. The
    // corridors must keep their layer order, since the script takes the first match.
    std::vector<std::string> arguments{std::to_string(corridors->GetShapeObjectCount())};
    for (std::int32_t i = 0; i < corridors->GetShapeObjectCount(); ++i) {
        Object* corridor = corridors->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        arguments.push_back(corridor->GetLabelText());
        arguments.push_back(PolygonWkt(*corridor));
    }
    // The selection comes in no promised order, so the objects are sorted by their position in the
    // layer before they are handed over.
    std::vector<std::pair<std::int64_t, Object*>> ordered;
    for (Object* shape : high->GetSelectedShapeObjects())
        ordered.emplace_back(high->PositionOf(shape), shape);
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [position, shape] : ordered)
        arguments.push_back(PolygonWkt(*shape));
    // next() stops at the first corridor that meets the object, so an object under two corridors
    // is counted once and the counts add up to the number of objects.
    const auto peer = ZrTesting::RunPython(
        "import sys\nfrom shapely import wkt\nn = int(sys.argv[1])\n"
        "corridors = [(sys.argv[2 + 2 * k], wkt.loads(sys.argv[3 + 2 * k])) for k in range(n)]\ncounts = {}\n"
        "for text in sys.argv[2 + 2 * n:]:\n    g = wkt.loads(text)\n"
        "    key = next((label for label, c in corridors if c.intersects(g)), 'Brez')\n"
        "    counts[key] = counts.get(key, 0) + 1\n"
        "print(' '.join('%s=%d' % (k, counts[k]) for k in sorted(counts)))",
        arguments);
    ASSERT_EQ(peer.status, 0) << peer.output;
    // The span chart is the last one, after those of the layer's own attributes; the title is
    // checked before its values are used.
    const auto& spans = captured.Charts.CategoryCharts.back();
    ASSERT_EQ(spans.Title, "Razpetina");
    // A std::map sorts the labels by their bytes, which for UTF-8 is the same order as Python's
    // sorted(), so the two texts can be compared directly.
    std::map<std::string, std::size_t> counts;
    for (const auto& [text, positions] : spans.Values)
        counts[text] = positions.size();
    std::string mine;
    for (const auto& [text, count] : counts)
        mine += (mine.empty() ? "" : " ") + text + "=" + std::to_string(count);
    EXPECT_EQ(mine + "\n", peer.output);
    // The object added by hand lies outside the corridors, so it must appear in this group instead
    // of being dropped.
    EXPECT_NE(mine.find("Brez=1"), std::string::npos);
}

} // namespace
