/*
 * Stores, reads, checks and removes credentials in the desktop's secret store through libsecret,
 * keyed by the target text, and reports store errors as std::runtime_error. Read, Exists and
 * Delete all go through FindItem, which returns one referenced item or null, and the caller drops
 * that reference. Write deletes first and then stores, so the new item takes the place of the old
 * one even when the user differs. Only Read asks for unlocking and for the secret itself.
 */
#include <Outside/Credentials/Credentials.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>

#include "Schema.h"

#include <libsecret/secret.h>

#include <stdexcept>

namespace Platform::Windows::Credentials {

namespace {

using detail::Schema;

// The message is put together before g_error_free, because error->message dies with the error.
[[noreturn]] void Fail(GError* error, const char* what) {
    const std::string message = std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
    if (error != nullptr)
        g_error_free(error);
    throw std::runtime_error(message);
}

// Search by target only; the item's own attributes name the user.
GHashTable* TargetAttributes(const std::string& target) {
    // The table has no free functions and only borrows its pointers, so target must outlive it.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    return attributes;
}

SecretItem* FindItem(const std::string& target, bool unlock) {
    GError* error = nullptr;
    GHashTable* attributes = TargetAttributes(target);
    // Without unlock a locked item is still listed, but its secret is not loaded.
    const int flags = SECRET_SEARCH_ALL | (unlock ? SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS : 0);
    GList* items =
        secret_password_searchv_sync(Schema(), attributes, static_cast<SecretSearchFlags>(flags), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr)
        Fail(error, "Credential store is not available");
    SecretItem* found = nullptr;
    for (GList* it = items; it != nullptr; it = it->next) {
        // Exact match on the whole target text.
        GHashTable* held = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
        const char* value = static_cast<const char*>(g_hash_table_lookup(held, "target"));
        // The first match wins. It takes a reference of its own, because g_list_free_full below
        // drops those of the list.
        if (found == nullptr && value != nullptr && target == value)
            found = SECRET_ITEM(g_object_ref(it->data));
        g_hash_table_unref(held);
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

} // namespace

void Write(const std::string& target, const std::string& user,
           const Core::Ptr<Data::Interfaces::ISecureString>& secret) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) { return secret->GetText(text.GetAddressOf(), error); });
    // A null text is stored as an empty secret.
    const char* plain = text->GetUtf8() != nullptr ? text->GetUtf8() : "";
    GError* error = nullptr;
    // Replace, so that no two items answer one target.
    Delete(target);
    // The user is saved as an attribute so that Read can give it back; the target also serves as
    // the item's label.
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), plain, nullptr, &error,
                                   "target", target.c_str(), "user", user.c_str(), nullptr);
    if (!stored || error != nullptr)
        Fail(error, "Failed to store credential");
}

Credential Read(const std::string& target) {
    SecretItem* item = FindItem(target, true);
    if (item == nullptr)
        throw std::runtime_error("Element not found.");
    Credential result;
    GHashTable* held = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item));
    // The text belongs to held, so it is used before the table is released. An item without the
    // attribute leaves UserName untouched.
    if (const char* user = static_cast<const char*>(g_hash_table_lookup(held, "user")))
        result.UserName = user;
    g_hash_table_unref(held);
    SecretValue* value = secret_item_get_secret(item);
    // The value has its own reference, so the item can go before the null check and neither exit
    // leaks it.
    g_object_unref(item);
    if (value == nullptr)
        throw std::runtime_error("Credential " + target + " cannot be read");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Core::Ptr<Data::Interfaces::IString> text;
    Data_CreateString(text.GetAddressOf());
    // bytes belongs to value and must be used before secret_value_unref.
    text->SetUtf8(bytes, length);
    secret_value_unref(value);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(text.GetRaw(), result.Secret.GetAddressOf(), error);
    });
    return result;
}

bool Exists(const std::string& target) {
    SecretItem* item = FindItem(target, false);
    if (item == nullptr)
        return false;
    g_object_unref(item);
    return true;
}

// False means that nothing matched; a refusal by the store throws. Write can therefore ignore the
// result, as a first write has nothing to delete.
bool Delete(const std::string& target) {
    SecretItem* item = FindItem(target, false);
    if (item == nullptr)
        return false;
    GError* error = nullptr;
    const gboolean deleted = secret_item_delete_sync(item, nullptr, &error);
    g_object_unref(item);
    if (!deleted || error != nullptr)
        Fail(error, "Failed to remove credential");
    return true;
}

} // namespace Platform::Windows::Credentials
