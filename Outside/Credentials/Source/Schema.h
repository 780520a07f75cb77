/*
 * Provides the one libsecret schema that both credential interfaces search and store with, so an
 * item written through one can be found through the other.
 */
#pragma once

#include <libsecret/secret.h>

namespace Platform::Windows::Credentials::detail {

// The items of every credential of the suite: attributes target and user.
inline const SecretSchema* Schema() {
    // With SECRET_SCHEMA_NONE the schema name takes part in the match, so changing it would hide
    // items already stored. The entry with the null name ends the attribute list.
    static const SecretSchema schema = {"org.zr.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

} // namespace Platform::Windows::Credentials::detail
