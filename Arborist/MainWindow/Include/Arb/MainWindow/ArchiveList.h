#pragma once

// The archives of the server (the data-set copies it keeps under their own identifiers), as the
// main window last read them, and the texts its gallery and status items show of them.

#include <Data/Uuid.h>
#include <Tarsel/SnapshotMetadata.h>
#include <UI/RibbonApplication.h>

#include <string>
#include <vector>

namespace Arb {

class ArchiveList {
public:
    // The archives in the server's order.
    const std::vector<Tarsel::SnapshotMetadata>& Records() const noexcept { return m_records; }
    void Replace(std::vector<Tarsel::SnapshotMetadata> records) { m_records = std::move(records); }
    void Clear() noexcept { m_records.clear(); }

    // The items of the archive gallery: "Privzeto" (the live data, "tarsel") in category 0, then
    // each archive as "<name> <year>-<month>-<day>" under its identifier in category 1.
    std::vector<UI::RibbonItem> GalleryItems() const;
    // The status item of the open archive: "<name> (YYYY-MM-DD)" of the first archive with the
    // identifier, or `otherwise` for one not in the list.
    std::string StatusText(const Data::Uuid& id, std::string otherwise) const;
    // The task bar's line of a task's archive, named by its identifier's text: "<name> (<created,
    // ISO 8601>)" of the first archive written so, or that text.
    std::string TaskText(const std::string& id) const;

private:
    std::vector<Tarsel::SnapshotMetadata> m_records;
};

} // namespace Arb
