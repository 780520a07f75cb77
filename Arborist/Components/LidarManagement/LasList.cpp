/*
 * Builds and shows the list of LiDAR recordings. UpdateLasList merges the server shapes and the
 * footprints of opened files into m_listLayer, whose shape order is the row order, and RefreshRows
 * then sizes the list control and assigns the groups. GetCellText and GetRowGroup answer for a row
 * number from that same layer, so the layer has to be complete before the rows are counted.
 * FactsOf keeps what was read from each opened file, so that a refresh does not open unchanged
 * files again.
 */
#include <Arb/Components/LidarComponent.h>

#include "LidarNames.h"

#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Outside/Las/FileUtils.h>
#include <Outside/User/User.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

namespace Arb::Components::impl {

namespace {

namespace fs = std::filesystem;
using Platform::Logger::LevelError;

std::int64_t ModifiedNs(const fs::path& path, std::error_code& ec) {
    const auto time = fs::last_write_time(path, ec);
    // The count is in the file clock's own ticks and serves only to be compared for equality. A
    // missing or unreadable file gives -1.
    return ec ? -1 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

// Newest first; shapes without a date after every dated one.
std::int64_t AcquiredTicks(ZR::Interfaces::IShapeObject& shape) {
    const std::optional<Data::Variant> value = ZR::Api::Spatial::Shape::FindAttributeValue(shape, "Acquired");
    if (!value || !value->IsDateTime() || value->GetDateTime() == nullptr)
        return std::numeric_limits<std::int64_t>::min();
    return value->GetDateTime()->GetTicks();
}

// A time that cannot be converted gives an empty Variant instead of an error, so the row stays
// without a date.
Data::Variant PosixDate(std::int64_t seconds) {
    Core::Ptr<Data::Interfaces::IDateTime> date;
    if (!Data_CreateDateTimeFromPosixTime(seconds, date.GetAddressOf()) || !date)
        return {};
    return Data::Variant(date);
}

// Year, month and day are padded with zeros: 2024, 3 and 7 become "2024-03-07". A null date gives
// an empty text.
std::string DateText(const Data::Variant& value) {
    Data::Interfaces::IDateTime* date = value.GetDateTime();
    if (date == nullptr)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->GetYear(), date->GetMonth(), date->GetDay());
    return text;
}

} // namespace

void LidarComponentImpl::SetServerLidarLayer(const LayerPtr& layer) {
    m_serverLidarLayer->RemoveAllShapeObjects();
    // UpdateRemoteLasIds only inserts, so without this the identifiers of the previous layer would
    // still count as being on the server. A null layer leaves both the shapes and the identifiers
    // empty.
    m_serverIds.clear();
    if (layer) {
        const auto count = static_cast<std::uint64_t>(layer->GetShapeObjectCount());
        for (std::uint64_t i = 0; i < count; ++i)
            m_serverLidarLayer->AddShapeObject(layer->GetShapeObjectAt(i));
    }
    UpdateRemoteLasIds();
    UpdateLasList("");
}

void LidarComponentImpl::UpdateRemoteLasIds() {
    const auto count = static_cast<std::uint64_t>(m_serverLidarLayer->GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        m_serverIds.insert(Data::Uuid::FromString(LidarNames::Text(*m_serverLidarLayer->GetShapeObjectAt(i), "Uuid")));
}

// The file's own projection wins; a file without one is taken to be in the module's coordinate
// system.
std::int32_t LidarComponentImpl::GetLasSrsId(ZR::Spatial::Lidar::impl::LasObjectImpl& object) const {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (object.GetProjection(crs.GetAddressOf()) && crs)
        return crs->GetSrsId();
    return GetModuleInstance()->GetCrs()->GetSrsId();
}

// Returns the kept facts while the file's size, its time and the time of the .prj beside it are
// unchanged. For "a/b.las" that is "a/b.prj"; if it did not exist its time was -1, so adding one
// later forces a new read. The facts are stored only after both reads succeed, so a read that
// throws is tried again at the next refresh.
const LidarComponentImpl::LocalFileFacts& LidarComponentImpl::FactsOf(const std::string& path) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    // On an error file_size returns the largest value of its type, so zero is kept instead.
    const std::uint64_t knownSize = ec ? 0 : size;
    const std::int64_t modified = ModifiedNs(path, ec);
    std::error_code prjError;
    const std::int64_t prjModified = ModifiedNs(fs::path(path).replace_extension(".prj"), prjError);
    const auto found = m_facts.find(path);
    if (found != m_facts.end() && found->second.size == knownSize && found->second.modified == modified &&
        found->second.prjModified == prjModified)
        return found->second;
    LocalFileFacts facts{knownSize, modified, prjModified, 0, 0};
    ++m_listFileReads;
    {
        // The block closes this reader before the same path is handed to LasObjectImpl.
        LAS::File file(path, LAS::OpenRead);
        facts.recordingTime = LAS::FileUtils::GuestimateFileRecordingTime(file);
    }
    ZR::Spatial::Lidar::impl::LasObjectImpl object(path);
    facts.srsId = GetLasSrsId(object);
    return m_facts[path] = facts;
}

void LidarComponentImpl::UpdateLasList(const std::string& filter) {
    using LidarNames::MatchName;
    using LidarNames::Text;
    m_listLayer->RemoveAllShapeObjects();

    std::vector<std::pair<std::int64_t, ShapeObject*>> server;
    const auto serverCount = static_cast<std::uint64_t>(m_serverLidarLayer->GetShapeObjectCount());
    server.reserve(serverCount);
    // Collected before the filter is applied: an opened file whose name is on the server gets no
    // row of its own, even while the filter hides the server row.
    std::unordered_set<std::string> serverNames;
    for (std::uint64_t i = 0; i < serverCount; ++i) {
        ShapeObject* shape = m_serverLidarLayer->GetShapeObjectAt(i);
        server.emplace_back(AcquiredTicks(*shape), shape);
        serverNames.insert(MatchName(Text(*shape, "Name")));
    }
    // Shapes without a date carry the smallest possible value and so end up last; the stable sort
    // keeps shapes of equal date in the layer's order.
    std::stable_sort(server.begin(), server.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    // Both sides are lowered, so "AB" finds "Cab_01.las". The name may match anywhere, and an
    // empty filter keeps every server shape.
    const std::string wanted = Core::ToLower(filter);
    for (const auto& [ticks, shape] : server) {
        const std::string name = Core::ToLower(Text(*shape, "Name"));
        if (!wanted.empty() && name.find(wanted) == std::string::npos)
            continue;
        if (ShapeObject* row = m_listLayer->AddShapeObject(shape))
            LidarNames::SetIfPresent(*row, "Name", Data::Variant::FromString(name));
    }

    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto localCount = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < localCount; ++i) {
        ShapeObject* footprint = footprints.GetShapeObjectAt(i);
        const std::string rowName = MatchName(LidarNames::FileNameOf(Text(*footprint, "Name")));
        if (serverNames.contains(rowName))
            continue;
        ShapeObject* row = m_listLayer->AddShapeObject(footprint);
        if (row == nullptr)
            continue;
        LidarNames::SetIfPresent(*row, "Inserted", Data::Variant());
        LidarNames::SetIfPresent(*row, "Updated", Data::Variant());
        LidarNames::SetIfPresent(*row, "Name", Data::Variant::FromString(rowName));
        const std::string path = Text(*footprint, "Path");
        try {
            // FactsOf may throw for a single file; the try inside the loop confines that to its
            // row, and the remaining files are still listed.
            const LocalFileFacts& facts = FactsOf(path);
            LidarNames::SetIfPresent(*row, "Acquired", PosixDate(facts.recordingTime));
            LidarNames::SetIfPresent(*row, "SrsId", Data::Variant(facts.srsId));
        } catch (const std::exception& error) {
            // A file gone or changed since it was opened keeps its row, without a date.
            Platform::Logger::LogRecord(LevelError, "Arb::Components::impl::LidarComponentImpl::UpdateLasList",
                                        "Components/LidarEditor", __LINE__, "%s", std::string(error.what()));
            LidarNames::SetIfPresent(*row, "Acquired", Data::Variant());
            LidarNames::SetIfPresent(*row, "SrsId", Data::Variant(GetModuleInstance()->GetCrs()->GetSrsId()));
        }
    }

    // The rows come first, because the two calls after it turn the selected row numbers into
    // shapes of the refilled layer.
    RefreshRows();
    UpdateRibbonStates();
    UpdateSectionFootprints();
}

void LidarComponentImpl::RefreshRows() {
    // Group view off while the rows come in: each row's group would lay the whole list out again.
    const HWND list = m_lasList.GetHandle();
    SendMessageW(list, LVM_ENABLEGROUPVIEW, FALSE, 0);
    m_lasList->SetItemCount(0);
    const int rows = static_cast<int>(m_listLayer->GetShapeObjectCount());
    m_lasList->SetItemCount(rows);
    // A row of no group is not shown in group view, and the list asks for groups only while it draws.
    std::unordered_set<Data::Uuid, UuidHash> local;
    // Gathered once, so each row needs one lookup; IsLocal would walk all footprints for every
    // row.
    for (const Data::Uuid& id : GetLocalLasIds())
        local.insert(id);
    for (int row = 0; row < rows; ++row) {
        const Data::Uuid id = RowId(row);
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        // Local is tested before server, so a recording that is both opened and on the server
        // appears once, among the local ones. The order has to agree with GetRowGroup.
        item.iGroupId = !id.IsEmpty() && local.contains(id) ? LocalGroup : IsOnServer(id) ? ServerGroup : OtherGroup;
        SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
}

// A selected row that is both local and on the server counts for both flags, so one row can enable
// all five commands.
void LidarComponentImpl::UpdateRibbonStates() {
    const bool server = !GetSelectedServerLasIds().empty();
    const bool local = !GetSelectedLocalLasIds().empty();
    const UI::RibbonFramework ribbon = GetRibbonFramework();
    ribbon->SetCommandEnabled(LidarCommands::ServerDownload, server);
    ribbon->SetCommandEnabled(LidarCommands::ServerUpload, local);
    ribbon->SetCommandEnabled(LidarCommands::ServerRemove, server);
    ribbon->SetCommandEnabled(LidarCommands::LocalDiscard, local);
    ribbon->SetCommandEnabled(LidarCommands::ChangeProjection, local);
}

int LidarComponentImpl::GetRowGroup(int row) const {
    const Data::Uuid id = RowId(row);
    return IsLocal(id) ? LocalGroup : IsOnServer(id) ? ServerGroup : OtherGroup;
}

// The title leads through m_columnKeys to an attribute name. The two tick columns are computed
// from the identifiers; the others read the attribute, and a missing or null one gives an empty
// cell.
std::string LidarComponentImpl::GetCellText(const std::string& columnTitle, int row) const {
    ShapeObject* shape = RowShape(row);
    const auto found = m_columnKeys.find(columnTitle);
    if (shape == nullptr || found == m_columnKeys.end())
        return {};
    const std::string& key = found->second;
    if (key == "IsOnServer")
        return IsOnServer(RowId(row)) ? "✔" : "";
    if (key == "IsLocal")
        return IsLocal(RowId(row)) ? "✔" : "";
    const std::optional<Data::Variant> read = ZR::Api::Spatial::Shape::FindAttributeValue(*shape, key);
    if (!read)
        return {};
    const Data::Variant& value = *read;
    if (value.GetType() == Data::Structures::ValueType::Null)
        return {};
    if (value.IsDateTime())
        return DateText(value);
    if (columnTitle == "Ime") {
        const std::string name = value.ToString();
        // The asterisk marks a recording with an opened file of the same name, compared in the
        // form UpdateLasList uses, whatever the identifiers are.
        const std::string wanted = LidarNames::MatchName(name);
        ShapeLayer& footprints = *m_lasContainer->layer;
        const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
        for (std::uint64_t i = 0; i < count; ++i)
            if (LidarNames::MatchName(
                    LidarNames::FileNameOf(LidarNames::Text(*footprints.GetShapeObjectAt(i), "Name"))) == wanted)
                return "* " + name;
        return name;
    }
    if (columnTitle == "Projekcija") {
        const Data::Uuid id = RowId(row);
        if (IsLocal(id)) {
            const ShapePtr footprint = GetLocalLasObject(id);
            // For an opened file the container's current projection is shown instead of the SrsId
            // attribute stored in the row.
            const Core::Ptr<ZR::Interfaces::ICrs> crs = m_lasContainer->GetLasCrs(LidarNames::Text(*footprint, "Name"));
            return std::to_string(crs ? crs->GetSrsId() : GetModuleInstance()->GetCrs()->GetSrsId());
        }
    }
    return value.ToString();
}

} // namespace Arb::Components::impl
