/*
 * Turns the stored records into display texts, walking the list afresh on each call and caching
 * nothing, so a Replace or Clear shows in the next call while texts already returned stay valid.
 */
#include <Arb/MainWindow/ArchiveList.h>
#include <Core/Utf.h>

#include <cstdio>
#include <utility>

namespace Arb {

std::vector<UI::RibbonItem> ArchiveList::GalleryItems() const {
    // Stands ahead of the loop, so an empty list still yields this one item.
    std::vector<UI::RibbonItem> items{{u"Privzeto", u"tarsel", 0, {}}};
    for (const Tarsel::SnapshotMetadata& archive : m_records) {
        const Data::DateTime& date = archive.created;
        // Month and day are not padded: 7 March 2024 gives "2024-3-7" here but "2024-03-07" in
        // StatusText.
        const std::string label = archive.name + " " + std::to_string(date->GetYear()) + "-" +
                                  std::to_string(date->GetMonth()) + "-" + std::to_string(date->GetDay());
        items.push_back({Core::Utf::ToUtf16(label), Core::Utf::ToUtf16(Data::Uuid(archive.id).ToString()), 1, {}});
    }
    return items;
}

std::string ArchiveList::StatusText(const Data::Uuid& id, std::string otherwise) const {
    for (const Tarsel::SnapshotMetadata& archive : m_records)
        if (Data::Uuid(archive.id) == id) {
            char date[32];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", archive.created->GetYear(), archive.created->GetMonth(),
                          archive.created->GetDay());
            return archive.name + " (" + date + ")";
        }
    return otherwise;
}

std::string ArchiveList::TaskText(const std::string& id) const {
    // Compares text, not identifier values as StatusText does, so an id spelled differently from
    // ToString's form comes back unchanged.
    for (const Tarsel::SnapshotMetadata& archive : m_records)
        if (Data::Uuid(archive.id).ToString() == id)
            return archive.name + " (" + archive.created.ToIso8601() + ")";
    return id;
}

} // namespace Arb
