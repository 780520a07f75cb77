/*
 * Keeps the process-wide state of libhdf5 in order: one recursive mutex, the closing of
 * identifiers, the error stack and the link access list. ThrowError turns the library's newest
 * message into an exception by way of TakeErrorText, which also empties the stack so that an old
 * message is not reported with a later failure.
 */
#include "H5Library.h"

#include <stdexcept>

namespace ZR::Data::H5 {

namespace {

// A reference to the pointer is returned so that RenewInChild can replace the mutex. It is never
// deleted, so locks taken during static destruction still find it.
std::recursive_mutex*& MutexSlot() {
    static auto* mutex = new std::recursive_mutex();
    return mutex;
}

std::recursive_mutex& Mutex() { return *MutexSlot(); }

// Walking downward starts at the outermost call, whose message was pushed last; deeper entries are
// passed over.
herr_t CollectNewest(unsigned position, const H5E_error2_t* error, void* data) {
    auto* text = static_cast<std::string*>(data);
    if (position == 0 && error != nullptr && error->desc != nullptr)
        *text = error->desc;
    return 0;
}

// A negative answer makes HDF5 fail the traversal.
herr_t RefuseExternalLink(const char* /*parentFile*/, const char* /*parentGroup*/, const char* /*targetFile*/,
                          const char* /*targetObject*/, unsigned* /*flags*/, hid_t /*fapl*/, void* /*data*/) {
    return -1;
}

} // namespace

LibraryLock::LibraryLock() : m_lock(Mutex()) {
    // The automatic printer is kept per thread in thread-safe builds.
    thread_local bool quiet = false;
    if (!quiet) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        quiet = true;
    }
}

void LibraryLock::RenewInChild() noexcept {
    // The parent's lock stays held by a thread that does not exist here.
    MutexSlot() = new std::recursive_mutex();
}

void Handle::Close() noexcept {
    if (m_id < 0)
        return;
    switch (H5Iget_type(m_id)) {
    case H5I_FILE: H5Fclose(m_id); break;
    case H5I_GROUP:
    case H5I_DATASET: H5Oclose(m_id); break;
    case H5I_DATATYPE: H5Tclose(m_id); break;
    case H5I_DATASPACE: H5Sclose(m_id); break;
    case H5I_ATTR: H5Aclose(m_id); break;
    case H5I_GENPROP_LST: H5Pclose(m_id); break;
    default: break;
    }
    m_id = H5I_INVALID_HID;
}

std::string TakeErrorText() {
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, CollectNewest, &text);
    H5Eclear2(H5E_DEFAULT);
    return text;
}

void ThrowError(std::string_view text) {
    const std::string detail = TakeErrorText();
    std::string message(text);
    if (!detail.empty())
        message += ": " + detail;
    throw std::runtime_error(message);
}

// Made once and kept open, so callers must not close it or wrap it in a Handle. If creation
// throws, the next call tries again.
hid_t LinkAccess() {
    static const hid_t access = [] {
        LibraryLock lock;
        const hid_t list = H5Pcreate(H5P_LINK_ACCESS);
        if (list < 0 || H5Pset_elink_cb(list, RefuseExternalLink, nullptr) < 0)
            ThrowError("Cannot create HDF5 link access properties");
        return list;
    }();
    return access;
}

} // namespace ZR::Data::H5
