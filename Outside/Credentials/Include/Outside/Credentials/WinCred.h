#pragma once

// The credential manager's generic credentials over the desktop Secret Service: the items of
// Credentials.h (schema "org.zr.Credential", attributes target and user), the password as the
// credential blob. Failures answer 0 with the reason in ZRCred_GetLastError.

#include <cstdint>

#define ZRCRED_API __attribute__((visibility("default")))

#define CRED_TYPE_GENERIC 1
#define CRED_FLAGS_PROMPT_NOW 2
#define CRED_PERSIST_SESSION 1
#define CRED_PERSIST_LOCAL_MACHINE 2
#define CRED_PERSIST_ENTERPRISE 3
#define ZRCRED_ERROR_INVALID_PARAMETER 87
#define ZRCRED_ERROR_NOT_SUPPORTED 50
#define ZRCRED_ERROR_NOT_FOUND 1168
#define ZRCRED_ERROR_NO_SUCH_LOGON_SESSION 1312

struct ZRCredFileTime {
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};

typedef struct _CREDENTIALW {
    std::uint32_t Flags;
    std::uint32_t Type;
    char16_t* TargetName;
    char16_t* Comment;
    ZRCredFileTime LastWritten;
    std::uint32_t CredentialBlobSize;
    std::uint8_t* CredentialBlob;
    std::uint32_t Persist;
    std::uint32_t AttributeCount;
    void* Attributes;
    char16_t* TargetAlias;
    char16_t* UserName;
} CREDENTIALW, *PCREDENTIALW;

extern "C" {

// Stores the generic credential, replacing one of the same target; the blob must hold no NUL.
ZRCRED_API int CredWriteW(const CREDENTIALW* credential, std::uint32_t flags);
// The generic credential of exactly that target; free it with CredFree.
ZRCRED_API int CredReadW(const char16_t* target, std::uint32_t type, std::uint32_t flags, PCREDENTIALW* credential);
ZRCRED_API int CredDeleteW(const char16_t* target, std::uint32_t type, std::uint32_t flags);
// The credentials whose targets match the filter ("prefix*", or one exact target; null: all),
// in the store's order; free the array with CredFree. No match is ZRCRED_ERROR_NOT_FOUND.
ZRCRED_API int CredEnumerateW(const char16_t* filter, std::uint32_t flags, std::uint32_t* count,
                              PCREDENTIALW** credentials);
// Wipes and releases what CredReadW or CredEnumerateW gave.
ZRCRED_API void CredFree(void* buffer);
ZRCRED_API std::uint32_t ZRCred_GetLastError(void);
// The system's text of the layer's codes ("Element not found."); empty for others.
ZRCRED_API const char* ZRCred_GetStatusMessage(std::uint32_t code);
}
