// Generic credentials over the Secret Service. What CredReadW and CredEnumerateW hand out is
// one block each (the structures, their texts and blobs), its size kept in front of it, so
// that CredFree can wipe it before it is released.
#include <Outside/Credentials/WinCred.h>

#include <Core/Utf.h>

#include "Schema.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Platform::Windows::Credentials::detail::Schema;

// Kept per thread, so a call on one thread does not disturb the code another thread is about to
// read. Successful calls reset it to 0.
thread_local std::uint32_t t_lastError = 0;

// Returns 0, the failure result of the Cred functions, so that a caller can record the code and
// leave in one statement.
int Fail(std::uint32_t code) {
    t_lastError = code;
    return 0;
}

// A copy of one store item, which lets the libsecret objects be released before a block is built.
// Blob holds the secret in plain form, so whoever fills a list of entries has to wipe it.
struct Entry {
    std::u16string Target;
    std::u16string UserName;
    std::string Blob;
};

// The writes go through a volatile pointer because the compiler could otherwise drop stores to a
// string that is about to be destroyed. The length stays as it was.
void Wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
}

// Every item of the schema, with its secret when asked; false when the store cannot be reached.
bool ListItems(std::vector<Entry>& entries, bool secrets) {
    GError* error = nullptr;
    // The table stays empty: with no attribute to compare, the schema alone selects the items.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GList* items =
        secret_password_searchv_sync(Schema(), attributes, static_cast<SecretSearchFlags>(flags), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    for (GList* it = items; it != nullptr; it = it->next) {
        Entry entry;
        GHashTable* held = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
        const char* target = static_cast<const char*>(g_hash_table_lookup(held, "target"));
        const char* user = static_cast<const char*>(g_hash_table_lookup(held, "user"));
        // An item without one of the attributes is still listed, with an empty text in its place.
        entry.Target = Core::Utf::ToUtf16(target != nullptr ? target : "");
        entry.UserName = Core::Utf::ToUtf16(user != nullptr ? user : "");
        g_hash_table_unref(held);
        if (secrets) {
            if (SecretValue* value = secret_item_get_secret(SECRET_ITEM(it->data))) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                // Copied by length before the value is released, so the bytes need no terminator.
                entry.Blob.assign(bytes, length);
                secret_value_unref(value);
            }
        }
        entries.push_back(std::move(entry));
    }
    g_list_free_full(items, g_object_unref);
    return true;
}

// Room for the block's size in front of it, aligned for the structures.
constexpr std::size_t Header = alignof(std::max_align_t);

// A zeroed allocation handed out piece by piece from the front. It has no destructor on purpose:
// the memory passes to the caller of CredReadW or CredEnumerateW and ends in CredFree. base must
// be checked for null before the first Take, and Take does not check for room, so the size given
// here has to cover all the pieces.
struct Block {
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;

    explicit Block(std::size_t bytes) : size(bytes) {
        base = static_cast<std::uint8_t*>(std::calloc(1, Header + bytes));
        // CredFree reads this size back; it does not include Header.
        if (base != nullptr)
            std::memcpy(base, &size, sizeof size);
    }
    void* Take(std::size_t bytes, std::size_t alignment) {
        // Rounds the offset up to the next multiple of the alignment: with used 5 and alignment 8,
        // (5 + 7) / 8 * 8 gives 8, while 8 stays 8. Aligning the offset is enough, since base +
        // Header is itself aligned for the structures.
        used = (used + alignment - 1) / alignment * alignment;
        void* at = base + Header + used;
        used += bytes;
        return at;
    }
    // Reserves one unit more than it copies; calloc left it zero, and it ends the text. "ab" takes
    // 6 bytes.
    char16_t* Text(const std::u16string& text) {
        auto* at = static_cast<char16_t*>(Take((text.size() + 1) * sizeof(char16_t), alignof(char16_t)));
        std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
        return at;
    }
    void* Result() const { return base + Header; }
};

// An upper bound for what Fill takes plus the structure and its padding, not the exact size. For a
// target of 3 units, a user of 2 and a blob of 5 bytes the part after the structure is (3 + 2 + 4)
// * 2 + 5 + 17 = 40 bytes, of which Fill uses 8 + 6 + 6 = 20. Whatever Fill newly takes must be
// added here too.
std::size_t SizeOf(const Entry& entry) {
    return sizeof(CREDENTIALW) + alignof(CREDENTIALW) +
           (entry.Target.size() + entry.UserName.size() + 2 + 2) * sizeof(char16_t) + entry.Blob.size() + 1 + 16;
}

// Fields not set here stay zero from calloc. The pointers lead into the same block, so they live
// exactly as long as it does.
void Fill(Block& block, CREDENTIALW* credential, const Entry& entry) {
    credential->Type = CRED_TYPE_GENERIC;
    credential->Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential->TargetName = block.Text(entry.Target);
    // An empty user is reported as null, so an item stored without a user reads back the same way.
    credential->UserName = entry.UserName.empty() ? nullptr : block.Text(entry.UserName);
    credential->CredentialBlobSize = static_cast<std::uint32_t>(entry.Blob.size());
    // The extra byte stays zero and ends the blob for callers that read it as text;
    // CredentialBlobSize does not count it.
    credential->CredentialBlob = static_cast<std::uint8_t*>(block.Take(entry.Blob.size() + 1, 1));
    std::memcpy(credential->CredentialBlob, entry.Blob.data(), entry.Blob.size());
}

// A star counts only as the last character and then means a prefix: "app*" matches "app" and
// "app1" but not "ap", and "*" alone matches everything. Elsewhere it is an ordinary character.
// The comparison is case-sensitive.
bool Matches(const std::u16string& target, const char16_t* filter) {
    if (filter == nullptr)
        return true;
    const std::u16string pattern(filter);
    if (!pattern.empty() && pattern.back() == u'*')
        return target.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return target == pattern;
}

} // namespace

extern "C" {

int CredWriteW(const CREDENTIALW* credential, std::uint32_t) {
    if (credential == nullptr || credential->TargetName == nullptr || credential->Type != CRED_TYPE_GENERIC ||
        (credential->CredentialBlobSize != 0 && credential->CredentialBlob == nullptr))
        return Fail(ZRCRED_ERROR_INVALID_PARAMETER);
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    // The store keeps texts: a blob with a NUL would come back cut.
    if (secret.find('\0') != std::string::npos) {
        // The local copy of the secret is wiped on this exit as well as after the store call.
        Wipe(secret);
        return Fail(ZRCRED_ERROR_INVALID_PARAMETER);
    }
    const std::string target = Core::Utf::ToUtf8(credential->TargetName);
    const std::string user = credential->UserName != nullptr ? Core::Utf::ToUtf8(credential->UserName) : "";
    // The store replaces an item only when all its attributes agree, so without this a new user
    // for the same target would add a second item. The result is ignored, because finding nothing
    // is normal, and the code it records is overwritten below.
    CredDeleteW(credential->TargetName, CRED_TYPE_GENERIC, 0);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), secret.c_str(), nullptr, &error,
                                   "target", target.c_str(), "user", user.c_str(), nullptr);
    Wipe(secret);
    if (error != nullptr)
        g_error_free(error);
    if (!stored)
        return Fail(ZRCRED_ERROR_NO_SUCH_LOGON_SESSION);
    t_lastError = 0;
    return 1;
}

// On success the caller owns the block and releases it with CredFree; on failure past the first
// check *credential is null.
int CredReadW(const char16_t* target, std::uint32_t type, std::uint32_t, PCREDENTIALW* credential) {
    if (target == nullptr || credential == nullptr)
        return Fail(ZRCRED_ERROR_INVALID_PARAMETER);
    *credential = nullptr;
    if (type != CRED_TYPE_GENERIC)
        return Fail(ZRCRED_ERROR_NOT_SUPPORTED);
    std::vector<Entry> entries;
    if (!ListItems(entries, true))
        return Fail(ZRCRED_ERROR_NO_SUCH_LOGON_SESSION);
    const std::u16string wanted(target);
    // Starts as "not found"; the zero also tells the loop that no entry has been delivered yet.
    int result = Fail(ZRCRED_ERROR_NOT_FOUND);
    for (Entry& entry : entries) {
        // The first match is delivered. The loop still runs to the end, because the secrets of all
        // entries were loaded and each has to be wiped.
        if (result == 0 && entry.Target == wanted) {
            Block block(SizeOf(entry));
            if (block.base == nullptr) {
                result = Fail(ZRCRED_ERROR_INVALID_PARAMETER);
            } else {
                // The structure must be the first piece taken: it then lies directly behind the
                // header, where CredFree expects the pointer it gets.
                auto* made = static_cast<CREDENTIALW*>(block.Take(sizeof(CREDENTIALW), alignof(CREDENTIALW)));
                Fill(block, made, entry);
                *credential = made;
                // Clears the "not found" that was recorded before the loop.
                t_lastError = 0;
                result = 1;
            }
        }
        Wipe(entry.Blob);
    }
    return result;
}

// Removes by target alone, whatever the user. CredWriteW relies on this to replace an item.
int CredDeleteW(const char16_t* target, std::uint32_t type, std::uint32_t) {
    if (target == nullptr)
        return Fail(ZRCRED_ERROR_INVALID_PARAMETER);
    if (type != CRED_TYPE_GENERIC)
        return Fail(ZRCRED_ERROR_NOT_SUPPORTED);
    const std::string text = Core::Utf::ToUtf8(target);
    GError* error = nullptr;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The table borrows text, which therefore has to live until the unref.
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(text.c_str()));
    const gboolean removed = secret_password_clearv_sync(Schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        g_error_free(error);
        return Fail(ZRCRED_ERROR_NO_SUCH_LOGON_SESSION);
    }
    // False without an error means that no item matched.
    if (!removed)
        return Fail(ZRCRED_ERROR_NOT_FOUND);
    t_lastError = 0;
    return 1;
}

// Delivers the pointer array, the structures and their texts in one block, so a single CredFree on
// the array releases them all. No match counts as a failure with ZRCRED_ERROR_NOT_FOUND, not as an
// empty list.
int CredEnumerateW(const char16_t* filter, std::uint32_t, std::uint32_t* count, PCREDENTIALW** credentials) {
    if (count == nullptr || credentials == nullptr)
        return Fail(ZRCRED_ERROR_INVALID_PARAMETER);
    *count = 0;
    *credentials = nullptr;
    std::vector<Entry> entries;
    if (!ListItems(entries, true))
        return Fail(ZRCRED_ERROR_NO_SUCH_LOGON_SESSION);
    std::vector<const Entry*> chosen;
    std::size_t bytes = 0;
    for (const Entry& entry : entries)
        if (Matches(entry.Target, filter)) {
            // Points into entries, which must not grow or be wiped before the block is filled.
            chosen.push_back(&entry);
            bytes += SizeOf(entry) + sizeof(PCREDENTIALW);
        }
    int result = 1;
    if (chosen.empty()) {
        result = Fail(ZRCRED_ERROR_NOT_FOUND);
    } else {
        Block block(bytes);
        if (block.base == nullptr) {
            result = Fail(ZRCRED_ERROR_INVALID_PARAMETER);
        } else {
            // The array comes first, so that its address is the one CredFree can turn back into
            // the start of the block.
            auto* array =
                static_cast<PCREDENTIALW*>(block.Take(chosen.size() * sizeof(PCREDENTIALW), alignof(PCREDENTIALW)));
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                // The previous entry ends with a blob of any length; Take aligns the next
                // structure, and SizeOf has counted that padding.
                array[i] = static_cast<CREDENTIALW*>(block.Take(sizeof(CREDENTIALW), alignof(CREDENTIALW)));
                Fill(block, array[i], *chosen[i]);
            }
            *count = static_cast<std::uint32_t>(chosen.size());
            *credentials = array;
            t_lastError = 0;
        }
    }
    // Runs after success and failure alike, and also for entries the filter left out, as their
    // secrets were loaded too.
    for (Entry& entry : entries)
        Wipe(entry.Blob);
    return result;
}

// Takes only a pointer that CredReadW or CredEnumerateW delivered, not an element of the
// enumerated array, because it steps back by Header to find the size and the start of the
// allocation.
void CredFree(void* buffer) {
    if (buffer == nullptr)
        return;
    auto* base = static_cast<std::uint8_t*>(buffer) - Header;
    std::size_t size = 0;
    // Read into a local first, since the loop below overwrites the stored size along with the
    // rest.
    std::memcpy(&size, base, sizeof size);
    volatile std::uint8_t* bytes = base;
    for (std::size_t i = 0; i < Header + size; ++i)
        bytes[i] = 0;
    std::free(base);
}

std::uint32_t ZRCred_GetLastError(void) { return t_lastError; }

// The texts are literals and are not to be freed. Codes without a text, 0 among them, give an
// empty string rather than null.
const char* ZRCred_GetStatusMessage(std::uint32_t code) {
    switch (code) {
    case ZRCRED_ERROR_NOT_FOUND: return "Element not found.";
    case ZRCRED_ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ZRCRED_ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ZRCRED_ERROR_NO_SUCH_LOGON_SESSION:
        return "A specified logon session does not exist. It may already have been terminated.";
    default: return "";
    }
}

} // extern "C"
