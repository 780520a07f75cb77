#include <Tarsel/SnapshotMetadata.h>

#include <Data/Exports.h>

#include <stdexcept>

namespace Tarsel {

SnapshotMetadata::SnapshotMetadata() {
    if (!Data_NewUuid(&id))
        throw std::runtime_error("A new UUID cannot be made!");
}

} // namespace Tarsel
