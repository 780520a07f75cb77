/*
 * Close marks the request closed and aborts a running transfer without freeing anything; Free
 * releases curl's memory and nulls both pointers, so repeated calls are harmless.
 */
#include <HttpClient/TransferHandle.h>

#include <HttpClient/CurlEngine.h>

namespace Platform::Windows::Network::Http {

bool TransferHandle::Close() {
    if (!Open.load())
        return false;
    Open.store(false);
    Closed.store(true);
    if (Running)
        AbortTransfer(Id);
    return true;
}

void TransferHandle::Free() noexcept {
    if (Easy != nullptr)
        curl_easy_cleanup(Easy);
    Easy = nullptr;
    curl_slist_free_all(HeaderList);
    HeaderList = nullptr;
}

} // namespace Platform::Windows::Network::Http
