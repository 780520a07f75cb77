#pragma once

// Active Directory Service Interfaces, the LDAP provider only, over OpenLDAP's libldap and
// Cyrus SASL: ADsOpenObject of "LDAP://[host[:port]/]DN" and "LDAP://rootDSE" (no host:
// libldap's own URI setting, LDAPURI or ldap.conf), IADs::Get and IDirectorySearch with paged
// results. Names, structures and codes are those of the original platform; texts are UTF-16.
//
// Connections are TLS: LDAPS, else StartTLS on the same port, the server's certificate
// always verified (libldap's CA settings, LDAPTLS_CACERT); a plain connection is taken only
// to a loopback address whose server offers no TLS. With ADS_SECURE_AUTHENTICATION and a
// user name the bind is a simple bind with that name (a DN for most servers); without a user
// name it is SASL GSSAPI with the process's Kerberos ticket. Without the flag and without a
// name the bind is anonymous.
//
// LDAP result codes become HRESULTs of this layer: a server result c is 0x80072000 + c, a
// client error -c is 0x80072100 + c; ZRAdsi_GetStatusMessage gives their ldap_err2string texts.

#include <Outside/Com/ObjIdl.h>
#include <Outside/Com/OleAuto.h>
#include <Outside/Com/Unknwn.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRADSI_API __attribute__((visibility("default")))

typedef enum {
    ADSTYPE_INVALID = 0,
    ADSTYPE_DN_STRING = 1,
    ADSTYPE_CASE_EXACT_STRING = 2,
    ADSTYPE_CASE_IGNORE_STRING = 3,
    ADSTYPE_PRINTABLE_STRING = 4,
    ADSTYPE_NUMERIC_STRING = 5,
    ADSTYPE_BOOLEAN = 6,
    ADSTYPE_INTEGER = 7,
    ADSTYPE_OCTET_STRING = 8,
    ADSTYPE_UTC_TIME = 9,
    ADSTYPE_LARGE_INTEGER = 10,
    ADSTYPE_PROV_SPECIFIC = 11,
    ADSTYPE_OBJECT_CLASS = 12,
    ADSTYPE_CASEIGNORE_LIST = 13,
    ADSTYPE_OCTET_LIST = 14,
    ADSTYPE_PATH = 15,
    ADSTYPE_POSTALADDRESS = 16,
    ADSTYPE_TIMESTAMP = 17,
    ADSTYPE_BACKLINK = 18,
    ADSTYPE_TYPEDNAME = 19,
    ADSTYPE_HOLD = 20,
    ADSTYPE_NETADDRESS = 21,
    ADSTYPE_REPLICAPOINTER = 22,
    ADSTYPE_FAXNUMBER = 23,
    ADSTYPE_EMAIL = 24,
    ADSTYPE_NT_SECURITY_DESCRIPTOR = 25,
    ADSTYPE_UNKNOWN = 26,
} ADSTYPEENUM;
typedef ADSTYPEENUM ADSTYPE;

typedef struct _adsvalue_octet {
    DWORD dwLength;
    BYTE* lpValue;
} ADS_OCTET_STRING;

// The structured value types: a path on a volume, a name with its level and interval, and a
// fax number with its parameters (NumberOfBits bits from Parameters).
typedef struct {
    LPWSTR VolumeName;
    LPWSTR Path;
    DWORD Type;
} ADS_PATH, *PADS_PATH;

typedef struct {
    LPWSTR ObjectName;
    DWORD Level;
    DWORD Interval;
} ADS_TYPEDNAME, *PADS_TYPEDNAME;

typedef struct {
    LPWSTR TelephoneNumber;
    DWORD NumberOfBits;
    BYTE* Parameters;
} ADS_FAXNUMBER, *PADS_FAXNUMBER;

typedef struct _adsvalue {
    ADSTYPE dwType;
    union {
        LPWSTR DNString;
        LPWSTR CaseExactString;
        LPWSTR CaseIgnoreString;
        LPWSTR PrintableString;
        LPWSTR NumericString;
        BOOL Boolean;
        DWORD Integer;
        ADS_OCTET_STRING OctetString;
        SYSTEMTIME UTCTime;
        LARGE_INTEGER LargeInteger;
        ADS_OCTET_STRING SecurityDescriptor;
        PADS_PATH pPath;
        PADS_TYPEDNAME pTypedName;
        PADS_FAXNUMBER pFaxNumber;
    };
} ADSVALUE, *PADSVALUE;

typedef struct ads_search_column {
    LPWSTR pszAttrName;
    ADSTYPE dwADsType;
    PADSVALUE pADsValues;
    DWORD dwNumValues;
    HANDLE hReserved;
} ADS_SEARCH_COLUMN, *PADS_SEARCH_COLUMN;

typedef enum {
    ADS_SEARCHPREF_ASYNCHRONOUS = 0,
    ADS_SEARCHPREF_DEREF_ALIASES = 1,
    ADS_SEARCHPREF_SIZE_LIMIT = 2,
    ADS_SEARCHPREF_TIME_LIMIT = 3,
    ADS_SEARCHPREF_ATTRIBTYPES_ONLY = 4,
    ADS_SEARCHPREF_SEARCH_SCOPE = 5,
    ADS_SEARCHPREF_TIMEOUT = 6,
    ADS_SEARCHPREF_PAGESIZE = 7,
} ADS_SEARCHPREF_ENUM;

typedef enum {
    ADS_SCOPE_BASE = 0,
    ADS_SCOPE_ONELEVEL = 1,
    ADS_SCOPE_SUBTREE = 2,
} ADS_SCOPEENUM;

typedef enum {
    ADS_STATUS_S_OK = 0,
    ADS_STATUS_INVALID_SEARCHPREF = 1,
    ADS_STATUS_INVALID_SEARCHPREFVALUE = 2,
} ADS_STATUSENUM;

typedef struct ads_searchpref_info {
    ADS_SEARCHPREF_ENUM dwSearchPref;
    ADSVALUE vValue;
    ADS_STATUSENUM dwStatus;
} ADS_SEARCHPREF_INFO, *PADS_SEARCHPREF_INFO;

typedef HANDLE ADS_SEARCH_HANDLE;
typedef ADS_SEARCH_HANDLE* PADS_SEARCH_HANDLE;

// ADsOpenObject's flags.
#define ADS_SECURE_AUTHENTICATION 0x1
#define ADS_USE_ENCRYPTION 0x2
#define ADS_USE_SSL 0x2

#define S_ADS_ERRORSOCCURRED ((HRESULT)0x00005011L)
#define S_ADS_NOMORE_ROWS ((HRESULT)0x00005012L)
#define S_ADS_NOMORE_COLUMNS ((HRESULT)0x00005013L)
#define E_ADS_BAD_PATHNAME ((HRESULT)0x80005000L)
#define E_ADS_PROPERTY_NOT_FOUND ((HRESULT)0x8000500DL)
#define E_ADS_BAD_PARAMETER ((HRESULT)0x80005008L)
#define E_ADS_COLUMN_NOT_SET ((HRESULT)0x80005010L)
#define E_ADS_INVALID_FILTER ((HRESULT)0x80005014L)

// {FD8256D0-FD15-11CE-ABC4-02608C9E7553}
inline constexpr IID IID_IADs = {0xFD8256D0, 0xFD15, 0x11CE, {0xAB, 0xC4, 0x02, 0x60, 0x8C, 0x9E, 0x75, 0x53}};
// {109BA8EC-92F0-11D0-A790-00C04FD8D5A8}
inline constexpr IID IID_IDirectorySearch = {
    0x109BA8EC, 0x92F0, 0x11D0, {0xA7, 0x90, 0x00, 0xC0, 0x4F, 0xD8, 0xD5, 0xA8}};

#ifdef __cplusplus
} // extern "C"

// A bound directory object; Get reads one attribute of it: the first value as VT_BSTR
// (E_ADS_PROPERTY_NOT_FOUND when the object has none).
struct __attribute__((visibility("default"))) IADs : IUnknown {
    virtual HRESULT Get(BSTR name, VARIANT* value) = 0;
};

// Searches below a bound object. Results are read page by page (RFC 2696, 500 entries a
// page), so a server's size limit does not cut them. "facsimileTelephoneNumber" columns are
// ADSTYPE_FAXNUMBER: each value's number, without its fax parameters. Column names are the attribute names
// as ExecuteSearch was given them (as the server sends them for "all attributes");
// "distinguishedName" and "ADsPath" may be asked for on any server. Column names and columns
// are the caller's to free (FreeADsMem, FreeColumn).
struct __attribute__((visibility("default"))) IDirectorySearch : IUnknown {
    // Scope and page size are taken; any other preference is marked
    // ADS_STATUS_INVALID_SEARCHPREF and the result is S_ADS_ERRORSOCCURRED.
    virtual HRESULT SetSearchPreference(PADS_SEARCHPREF_INFO preferences, DWORD count) = 0;
    // count (DWORD)-1 or 0 asks for all attributes.
    virtual HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attributeNames, DWORD count, PADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT AbandonSearch(ADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT GetPreviousRow(ADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT GetNextColumnName(ADS_SEARCH_HANDLE handle, LPWSTR* columnName) = 0;
    virtual HRESULT GetColumn(ADS_SEARCH_HANDLE handle, LPWSTR columnName, PADS_SEARCH_COLUMN column) = 0;
    virtual HRESULT FreeColumn(PADS_SEARCH_COLUMN column) = 0;
    virtual HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) = 0;
};

extern "C" {
#endif

// Binds the object the path names and gives the interface asked for (IADs, IDirectorySearch
// or IUnknown). E_ADS_BAD_PATHNAME for a path that is not "LDAP://..."; the server's result
// (no such object, invalid credentials...) as the layer's HRESULT.
ZRADSI_API HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR userName, LPCWSTR password, DWORD flags, REFIID riid,
                                 void** object);
ZRADSI_API LPVOID AllocADsMem(DWORD bytes);
ZRADSI_API BOOL FreeADsMem(LPVOID memory);

// The text of one of the layer's HRESULTs ("Invalid credentials" and the like) into the
// buffer; the empty text for a code that is not the layer's.
ZRADSI_API void ZRAdsi_GetStatusMessage(HRESULT code, char* buffer, size_t size);

#ifdef __cplusplus
} // extern "C"
#endif
