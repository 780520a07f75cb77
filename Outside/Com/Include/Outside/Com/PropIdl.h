/*
 * A value here is a tag and a union: vt says which member may be read and whether the value owns
 * what that member points to. The inline initialisers build a value from scratch, PropVariantCopy
 * duplicates one, and PropVariantClear ends one and leaves it VT_EMPTY on success. The
 * initialisers don't look at what the target held, so a value that owns something has to be
 * cleared before it is reused. Property stores exchange such values under keys made of a GUID and
 * a number. The size assertions tie the layouts to 64-bit pointers.
 */
#pragma once

// Property values (PROPVARIANT), the DECIMAL type, property keys and property stores.

#include <Outside/Com/ComBase.h>

#include <cstdint>

typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
// True is -1, with all sixteen bits set, not 1. Test a boolVal against zero rather than comparing
// it with a BOOL's 1.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_FILETIME = 64,
    // The three flags combine with an element type from above: an array of VT_I4 is 0x2003, and
    // masking that with VT_TYPEMASK gives back 3.
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// A 96-bit integer with a decimal scale (0 to 28) and a sign byte (0x80 negative).
typedef struct tagDEC {
    // Lies over the vt of a PROPVARIANT when the DECIMAL is its decVal, so storing a whole DECIMAL
    // there overwrites the tag. Set vt afterwards.
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign;
        };
        USHORT signscale;
    };
    ULONG Hi32;
    // Lo64 covers the lower two words at once, which relies on little-endian order. 1234.5 is Lo64
    // = 12345, Hi32 = 0 and scale = 1.
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        uint64_t Lo64;
    };
} DECIMAL;
static_assert(sizeof(DECIMAL) == 16);
#define DECIMAL_NEG ((BYTE)0x80)

// A safe array: `cDims` bounds, the last one the leftmost dimension; elements of
// `cbElements` bytes in one block, the first bound's index varying fastest.
typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    // Declared with one bound but followed by as many as cDims says: sizeof covers the first, so
    // three dimensions take 32 + 2 * 8 = 48 bytes. A bound with lLbound 1 and cElements 5 spans
    // the indexes 1 to 5.
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;
static_assert(sizeof(SAFEARRAY) == 32);

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

typedef struct tagPROPVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                char cVal;
                BYTE bVal;
                SHORT iVal;
                USHORT uiVal;
                LONG lVal;
                ULONG ulVal;
                INT intVal;
                UINT uintVal;
                int64_t hVal;
                uint64_t uhVal;
                float fltVal;
                double dblVal;
                double date;
                FILETIME filetime;
                VARIANT_BOOL boolVal;
                char* pszVal;
                LPWSTR pwszVal;
                IUnknown* punkVal;
                SAFEARRAY* parray; // with VT_ARRAY and the elements' type
                struct {
                    ULONG cbSize;
                    BYTE* pBlobData;
                } blob;
            };
        };
        DECIMAL decVal;
    };
} PROPVARIANT;
static_assert(sizeof(PROPVARIANT) == 24);
typedef PROPVARIANT* REFPROPVARIANT_PTR;
typedef const PROPVARIANT& REFPROPVARIANT;

typedef struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
} PROPERTYKEY;
static_assert(sizeof(PROPERTYKEY) == 20);
typedef const PROPERTYKEY& REFPROPERTYKEY;

inline bool IsEqualPropertyKey(REFPROPERTYKEY a, REFPROPERTYKEY b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

#define TYPE_E_TYPEMISMATCH ((HRESULT)0x80028CA0L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)

extern "C" {
// Frees what the value owns (texts in task memory, interface references, a safe array with
// VT_ARRAY) and empties it.
ZRCOM_API HRESULT PropVariantClear(PROPVARIANT* value);
// A deep copy: texts are copied into task memory, interfaces take a reference, safe arrays
// are copied with their elements.
ZRCOM_API HRESULT PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source);
}

// Overwrites without freeing anything. Zero bytes throughout mean VT_EMPTY and null pointers.
inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }

inline HRESULT InitPropVariantFromBoolean(BOOL value, PROPVARIANT* out) {
    PropVariantInit(out);
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

inline HRESULT InitPropVariantFromUInt32(ULONG value, PROPVARIANT* out) {
    PropVariantInit(out);
    out->vt = VT_UI4;
    out->ulVal = value;
    return S_OK;
}

inline HRESULT InitPropVariantFromDouble(double value, PROPVARIANT* out) {
    PropVariantInit(out);
    out->vt = VT_R8;
    out->dblVal = value;
    return S_OK;
}

// A task-memory copy of the text.
inline HRESULT InitPropVariantFromString(LPCWSTR text, PROPVARIANT* out) {
    PropVariantInit(out);
    std::size_t length = 0;
    // A null text counts as length 0 and so becomes an empty string, not a null pwszVal.
    while (text != nullptr && text[length] != 0)
        ++length;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    // vt is still VT_EMPTY at this point, so a failed call leaves nothing to clear.
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    if (length != 0)
        std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    out->vt = VT_LPWSTR;
    out->pwszVal = copy;
    return S_OK;
}

// {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}
inline constexpr IID IID_IPropertyStore = {
    0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};

struct __attribute__((visibility("default"))) IPropertyStore : IUnknown {
    virtual HRESULT GetCount(DWORD* count) = 0;
    virtual HRESULT GetAt(DWORD index, PROPERTYKEY* key) = 0;
    virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
    virtual HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) = 0;
    virtual HRESULT Commit() = 0;

protected:
    // Protected and not virtual: a holder of the interface can't delete through it and has to call
    // Release.
    ~IPropertyStore() = default;
};
