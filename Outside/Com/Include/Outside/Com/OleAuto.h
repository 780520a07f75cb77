#pragma once

// The automation types: VARIANT, BSTR and OLE dates, and their conversions.

#include <Outside/Com/PropIdl.h>

#include <cstddef>

typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef double DATE;
typedef LONG SCODE;
typedef DWORD LCID;

struct IDispatch;

// A length-prefixed UTF-16 text: the byte count is the 4 bytes before the first unit and a
// null unit follows the text, which may itself hold nulls. A null BSTR is the empty text.
typedef union tagCY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    int64_t int64;
} CY;

// 24 bytes: the tag, three reserved words and a 16-byte value area at offset 8. VT_FILETIME
// keeps its FILETIME in the value area (as `ullVal`), as a PROPVARIANT does.
typedef struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                int64_t llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray; // with VT_ARRAY and the elements' type
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                double* pdblVal;
                BSTR* pbstrVal;
                struct tagVARIANT* pvarVal;
                void* byref;
                char cVal;
                USHORT uiVal;
                ULONG ulVal;
                uint64_t ullVal;
                INT intVal;
                UINT uintVal;
                struct {
                    void* pvRecord;
                    void* pRecInfo;
                };
            };
        };
        DECIMAL decVal;
    };
} VARIANT;
typedef VARIANT VARIANTARG;
typedef const VARIANT& REFVARIANT;

#ifdef __cplusplus
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, llVal) == 8 && offsetof(VARIANT, bstrVal) == 8 &&
              offsetof(VARIANT, dblVal) == 8 && offsetof(VARIANT, pRecInfo) == 16);
static_assert(offsetof(VARIANT, decVal) == 0);
#endif

// VariantChangeType's flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)

// The property system's time flags.
typedef int PSTIME_FLAGS;
#define PSTF_UTC 0
#define PSTF_LOCAL 1

extern "C" {
// The double as a DECIMAL of its 15 significant digits (trailing zeros of the fraction
// dropped, scale at most 28); DISP_E_OVERFLOW for values that do not fit (or are not finite).
ZRCOM_API HRESULT VarDecFromR8(double value, DECIMAL* out);

// Texts: a copy up to the first null; `length` units (nulls kept; a null source gives
// `length` null units); `bytes` bytes of any content. Null when out of memory.
ZRCOM_API BSTR SysAllocString(const OLECHAR* text);
ZRCOM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
ZRCOM_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replaces *text with a copy of `source`; FALSE when out of memory (then *text is kept).
ZRCOM_API INT SysReAllocString(BSTR* text, const OLECHAR* source);
ZRCOM_API void SysFreeString(BSTR text);
ZRCOM_API UINT SysStringLen(BSTR text);
ZRCOM_API UINT SysStringByteLen(BSTR text);

ZRCOM_API void VariantInit(VARIANT* value);
// Frees the text, releases the interface or destroys the safe array the value holds and
// leaves VT_EMPTY;
// DISP_E_BADVARTYPE for a tag that names no type.
ZRCOM_API HRESULT VariantClear(VARIANT* value);
// Clears the destination, then copies: texts are duplicated, interfaces referenced again,
// safe arrays copied.
ZRCOM_API HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Converts between the numbers, VT_BOOL, VT_BSTR, VT_DATE, VT_EMPTY and VT_NULL, in place
// when both are the same variant. Texts are read and written without the locale: numbers
// as std::from_chars reads them (the whole text, blanks around it allowed), booleans as
// "True"/"False" or a number, dates as "yyyy-mm-dd[ hh:mm[:ss[.fff]]]". DISP_E_TYPEMISMATCH
// for text that is not of the type, DISP_E_OVERFLOW for a value out of the type's range;
// the destination is then left as it was.
ZRCOM_API HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);
ZRCOM_API HRESULT VariantChangeTypeEx(VARIANT* destination, const VARIANT* source, LCID locale, USHORT flags,
                                      VARTYPE type);

// OLE dates: days since 1899-12-30 00:00, the fraction the time of day (for days before,
// the integer part counts back and the fraction still counts forward: -1.25 is
// 1899-12-29 06:00). Years 100 to 9999; milliseconds are kept (rounded to the nearest).
ZRCOM_API INT SystemTimeToVariantTime(const SYSTEMTIME* time, double* date);
ZRCOM_API INT VariantTimeToSystemTime(double date, SYSTEMTIME* time);

// Safe arrays of VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8,
// VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_ERROR, VT_BSTR, VT_UNKNOWN, VT_DISPATCH, VT_VARIANT
// and VT_DECIMAL elements; the elements start zeroed (empty texts, null interfaces,
// VT_EMPTY variants). SafeArrayCreate takes the bounds leftmost dimension first; null for
// another type, no dimension, or a size that does not fit in memory.
ZRCOM_API SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds);
ZRCOM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements);
// Frees the texts, releases the interfaces and clears the variants the array holds, then the
// array; DISP_E_ARRAYISLOCKED while it is locked (then nothing is freed).
ZRCOM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A copy with its own texts, references and variants (a null array gives a null copy).
ZRCOM_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
ZRCOM_API UINT SafeArrayGetDim(SAFEARRAY* array);
ZRCOM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
ZRCOM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
// Bounds of dimension 1 (the leftmost) to SafeArrayGetDim; DISP_E_BADINDEX for another.
ZRCOM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
ZRCOM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
ZRCOM_API HRESULT SafeArrayLock(SAFEARRAY* array);
ZRCOM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and gives its elements; SafeArrayUnaccessData unlocks it.
ZRCOM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
ZRCOM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// One element by its indices (indices[0] for the rightmost dimension, as the bounds are
// kept). The element is copied out: a new text, a new reference, a copied variant; put
// takes the text or interface itself, or a pointer to the value for the other types, and
// frees what the element held. DISP_E_BADINDEX for an index out of its bounds.
ZRCOM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
ZRCOM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);

// The property system's helpers. A FILETIME becomes a VT_DATE of the same instant (no
// time zone applied); VariantToFileTime reads VT_DATE and VT_FILETIME (PSTF_LOCAL gives
// the local time of a UTC value).
ZRCOM_API HRESULT InitVariantFromFileTime(const FILETIME* time, VARIANT* value);
ZRCOM_API HRESULT VariantToFileTime(REFVARIANT value, PSTIME_FLAGS flags, FILETIME* time);
ZRCOM_API HRESULT VariantToDouble(REFVARIANT value, double* out);
}
