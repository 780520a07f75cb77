#pragma once

// The security support provider interface over MIT Kerberos GSS-API: the packages
// "Negotiate" (SPNEGO), "Kerberos" and, where gss-ntlmssp is installed, "NTLM"; credentials of
// the current logon (the default credentials cache, or the default keytab for inbound use);
// client contexts whose tokens are GSS-API tokens of the package; the account of the
// process. Names, structures and codes are those of the original platform; texts are
// UTF-16. Handles are numbers of the layer's tables, never addresses of its objects.

#include <Outside/WinDef.h>

typedef BYTE BOOLEAN;

#ifdef __cplusplus
extern "C" {
#endif

#define ZRSSPI_API __attribute__((visibility("default")))

typedef LONG SECURITY_STATUS;
typedef WCHAR SEC_WCHAR;

typedef struct _SecHandle {
    ULONG_PTR dwLower;
    ULONG_PTR dwUpper;
} SecHandle, *PSecHandle;
typedef SecHandle CredHandle;
typedef PSecHandle PCredHandle;
typedef SecHandle CtxtHandle;
typedef PSecHandle PCtxtHandle;

// 100-nanosecond ticks since 1601-01-01 in local time.
typedef struct _SECURITY_INTEGER {
    ULONG LowPart;
    LONG HighPart;
} SECURITY_INTEGER, TimeStamp, *PTimeStamp;

typedef struct _SecPkgInfoW {
    ULONG fCapabilities;
    USHORT wVersion;
    USHORT wRPCID;
    ULONG cbMaxToken;
    SEC_WCHAR* Name;
    SEC_WCHAR* Comment;
} SecPkgInfoW, *PSecPkgInfoW;

typedef struct _SecBuffer {
    ULONG cbBuffer;
    ULONG BufferType;
    void* pvBuffer;
} SecBuffer, *PSecBuffer;

typedef struct _SecBufferDesc {
    ULONG ulVersion;
    ULONG cBuffers;
    PSecBuffer pBuffers;
} SecBufferDesc, *PSecBufferDesc;

typedef struct _SecPkgCredentials_NamesW {
    SEC_WCHAR* sUserName;
} SecPkgCredentials_NamesW;

typedef struct _SecPkgContext_PackageInfoW {
    PSecPkgInfoW PackageInfo;
} SecPkgContext_PackageInfoW;

#define SECBUFFER_VERSION 0
#define SECBUFFER_EMPTY 0
#define SECBUFFER_TOKEN 2

#define SECPKG_CRED_INBOUND 0x1
#define SECPKG_CRED_OUTBOUND 0x2
#define SECPKG_CRED_BOTH 0x3

#define SECPKG_CRED_ATTR_NAMES 1
#define SECPKG_ATTR_PACKAGE_INFO 10

#define SECURITY_NATIVE_DREP 0x10

// Request flags of InitializeSecurityContextW. Delegation is asked for under the
// realm's policy only (the service must be trusted for delegation).
#define ISC_REQ_DELEGATE 0x00000001
#define ISC_REQ_MUTUAL_AUTH 0x00000002
#define ISC_REQ_REPLAY_DETECT 0x00000004
#define ISC_REQ_SEQUENCE_DETECT 0x00000008
#define ISC_REQ_CONFIDENTIALITY 0x00000010
#define ISC_REQ_ALLOCATE_MEMORY 0x00000100
#define ISC_REQ_CONNECTION 0x00000800
#define ISC_REQ_INTEGRITY 0x00010000

#define ISC_RET_DELEGATE 0x00000001
#define ISC_RET_MUTUAL_AUTH 0x00000002
#define ISC_RET_REPLAY_DETECT 0x00000004
#define ISC_RET_SEQUENCE_DETECT 0x00000008
#define ISC_RET_CONFIDENTIALITY 0x00000010
#define ISC_RET_INTEGRITY 0x00010000

// Capability bits of the package records.
#define SECPKG_FLAG_INTEGRITY 0x00000001
#define SECPKG_FLAG_PRIVACY 0x00000002
#define SECPKG_FLAG_CONNECTION 0x00000010
#define SECPKG_FLAG_MULTI_REQUIRED 0x00000020
#define SECPKG_FLAG_IMPERSONATION 0x00000100
#define SECPKG_FLAG_ACCEPT_WIN32_NAME 0x00000200
#define SECPKG_FLAG_NEGOTIABLE 0x00000800
#define SECPKG_FLAG_GSS_COMPATIBLE 0x00001000
#define SECPKG_FLAG_LOGON 0x00002000
#define SECPKG_FLAG_MUTUAL_AUTH 0x00010000
#define SECPKG_FLAG_DELEGATION 0x00020000

#define SEC_E_OK ((SECURITY_STATUS)0x00000000)
#define SEC_I_CONTINUE_NEEDED ((SECURITY_STATUS)0x00090312)
#define SEC_I_COMPLETE_NEEDED ((SECURITY_STATUS)0x00090313)
#define SEC_I_COMPLETE_AND_CONTINUE ((SECURITY_STATUS)0x00090314)
#define SEC_E_INSUFFICIENT_MEMORY ((SECURITY_STATUS)0x80090300)
#define SEC_E_INVALID_HANDLE ((SECURITY_STATUS)0x80090301)
#define SEC_E_UNSUPPORTED_FUNCTION ((SECURITY_STATUS)0x80090302)
#define SEC_E_TARGET_UNKNOWN ((SECURITY_STATUS)0x80090303)
#define SEC_E_INTERNAL_ERROR ((SECURITY_STATUS)0x80090304)
#define SEC_E_SECPKG_NOT_FOUND ((SECURITY_STATUS)0x80090305)
#define SEC_E_INVALID_TOKEN ((SECURITY_STATUS)0x80090308)
#define SEC_E_LOGON_DENIED ((SECURITY_STATUS)0x8009030C)
#define SEC_E_NO_CREDENTIALS ((SECURITY_STATUS)0x8009030E)
#define SEC_E_MESSAGE_ALTERED ((SECURITY_STATUS)0x8009030F)
#define SEC_E_BUFFER_TOO_SMALL ((SECURITY_STATUS)0x80090321)
#define SEC_E_WRONG_PRINCIPAL ((SECURITY_STATUS)0x80090322)
#define SEC_E_CONTEXT_EXPIRED ((SECURITY_STATUS)0x80090317)
#define SEC_E_INCOMPLETE_MESSAGE ((SECURITY_STATUS)0x80090318)
#define SEC_E_NOT_OWNER ((SECURITY_STATUS)0x80090306)
#define SEC_E_INVALID_PARAMETER ((SECURITY_STATUS)0x8009035D)
#define SEC_E_UNKNOWN_CREDENTIALS ((SECURITY_STATUS)0x8009030D)
#define SEC_E_NO_AUTHENTICATING_AUTHORITY ((SECURITY_STATUS)0x80090311)

// Every installed package; the array is freed with FreeContextBuffer.
ZRSSPI_API SECURITY_STATUS EnumerateSecurityPackagesW(ULONG* pcPackages, PSecPkgInfoW* ppPackageInfo);
ZRSSPI_API SECURITY_STATUS FreeContextBuffer(void* pvContextBuffer);

// Credentials of the current logon: pszPrincipal, pvLogonId and pAuthData must be null.
// The expiry is local time, 0 when the credentials never expire.
ZRSSPI_API SECURITY_STATUS AcquireCredentialsHandleW(SEC_WCHAR* pszPrincipal, SEC_WCHAR* pszPackage,
                                                     ULONG fCredentialUse, void* pvLogonId, void* pAuthData,
                                                     void* pGetKeyFn, void* pvGetKeyArgument, PCredHandle phCredential,
                                                     PTimeStamp ptsExpiry);
// SECPKG_CRED_ATTR_NAMES: the principal, its text freed with FreeContextBuffer.
ZRSSPI_API SECURITY_STATUS QueryCredentialsAttributesW(PCredHandle phCredential, ULONG ulAttribute, void* pBuffer);
ZRSSPI_API SECURITY_STATUS FreeCredentialsHandle(PCredHandle phCredential);

// One step of a client context. The target "service/host" names the host-based service
// service@host; other texts are principal names. The output token goes into the caller's
// buffer (SEC_E_BUFFER_TOO_SMALL when it does not fit).
ZRSSPI_API SECURITY_STATUS InitializeSecurityContextW(PCredHandle phCredential, PCtxtHandle phContext,
                                                      SEC_WCHAR* pszTargetName, ULONG fContextReq, ULONG Reserved1,
                                                      ULONG TargetDataRep, PSecBufferDesc pInput, ULONG Reserved2,
                                                      PCtxtHandle phNewContext, PSecBufferDesc pOutput,
                                                      ULONG* pfContextAttr, PTimeStamp ptsExpiry);
ZRSSPI_API SECURITY_STATUS DeleteSecurityContext(PCtxtHandle phContext);
// SECPKG_ATTR_PACKAGE_INFO: the negotiated package, its record freed with FreeContextBuffer.
ZRSSPI_API SECURITY_STATUS QueryContextAttributesExW(PCtxtHandle phContext, ULONG ulAttribute, void* pBuffer,
                                                     ULONG cbBuffer);

// The text of a status: for the last failure of the calling thread with that status, the
// GSS-API's own messages (gss_display_status); otherwise the status's description. Writes
// at most size bytes of UTF-8 with a terminating zero and returns the full length.
ZRSSPI_API size_t ZRSspi_GetStatusMessage(SECURITY_STATUS status, char* buffer, size_t size);

// Account names.
typedef enum {
    NameUnknown = 0,
    NameFullyQualifiedDN = 1,
    NameSamCompatible = 2,
    NameDisplay = 3,
    NameUniqueId = 6,
    NameCanonical = 7,
    NameUserPrincipal = 8,
} EXTENDED_NAME_FORMAT;

#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_NONE_MAPPED 1332
#define ERROR_INVALID_PARAMETER 87
#define ERROR_NO_TOKEN 1008

// The login name of the process's user (its real user id); *pcbBuffer counts characters
// with the terminating zero. False with the thread's last error set on failure.
ZRSSPI_API BOOL GetUserNameW(LPWSTR lpBuffer, DWORD* pcbBuffer);
// NameDisplay: the account's full name (the first GECOS field, the login name when empty);
// NameSamCompatible: "HOST\login". Accounts have no unique id here: NameUniqueId and the
// directory formats fail with ERROR_NONE_MAPPED.
ZRSSPI_API BOOLEAN GetUserNameExW(EXTENDED_NAME_FORMAT NameFormat, LPWSTR lpNameBuffer, ULONG* nSize);

// The process token and its user. The user of a process whose effective user id is 0 is
// the local system account (S-1-5-18); others are S-1-5-21-<uid>.
typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY;
#define SID_MAX_SUB_AUTHORITIES 15
typedef struct _SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[SID_MAX_SUB_AUTHORITIES];
} SID, *PSID;
typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES;
typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER;
typedef enum { TokenUser = 1 } TOKEN_INFORMATION_CLASS;
#define TOKEN_QUERY 0x0008
#define SECURITY_NT_AUTHORITY                                                                                          \
    { 0, 0, 0, 0, 0, 5 }
#define SECURITY_LOCAL_SYSTEM_RID 18
#define SECURITY_NT_NON_UNIQUE 21

// The current process, as GetCurrentProcess gives it.
ZRSSPI_API HANDLE ZRSspi_GetCurrentProcess(void);
ZRSSPI_API BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, HANDLE* TokenHandle);
// TokenUser: a TOKEN_USER followed by its SID in the caller's buffer; *ReturnLength is the size needed.
ZRSSPI_API BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                    void* TokenInformation, DWORD TokenInformationLength, DWORD* ReturnLength);
ZRSSPI_API BOOL EqualSid(PSID pSid1, PSID pSid2);
ZRSSPI_API BOOL ZRSspi_CloseToken(HANDLE TokenHandle);
// The thread's last error of the account functions.
ZRSSPI_API DWORD ZRSspi_GetLastError(void);

#ifdef __cplusplus
}
#endif
