// Safe arrays: a header with the bounds, the element type kept in front of it, and one
// block of elements.

#include <Outside/Com/OleAuto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The element type sits in this many bytes before the header (keeping the header aligned).
constexpr std::size_t TypePrefix = 16;

// A size of 0 marks a type that arrays cannot hold, and Make refuses it.
ULONG ElementSize(VARTYPE type) {
    switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
    }
}

// FADF_HAVEVARTYPE is set for every type, because Make always stores the type in front of the
// header.
USHORT FeaturesOf(VARTYPE type) {
    switch (type) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
    }
}

// Valid only for arrays allocated by Make; for any other header the bytes in front are not a type.
VARTYPE TypeOf(const SAFEARRAY* array) {
    VARTYPE type;
    std::memcpy(&type, reinterpret_cast<const char*>(array) - TypePrefix, sizeof type);
    return type;
}

// The number of elements; false when it overflows.
bool CountOf(const SAFEARRAY* array, std::size_t& count) {
    count = 1;
    for (USHORT i = 0; i < array->cDims; ++i) {
        // A dimension without elements makes the whole count 0; testing n first also avoids
        // dividing by zero.
        const std::size_t n = array->rgsabound[i].cElements;
        if (n != 0 && count > std::numeric_limits<std::size_t>::max() / n)
            return false;
        count *= n;
    }
    return true;
}

// Creates an array with zeroed elements, which are valid as null texts, null interfaces or empty
// variants. On any failure everything is freed and null returned.
SAFEARRAY* Make(VARTYPE type, UINT dims, const SAFEARRAYBOUND* leftmostFirst) {
    const ULONG size = ElementSize(type);
    if (size == 0 || dims == 0 || dims > 0xFFFF || leftmostFirst == nullptr)
        return nullptr;
    // SAFEARRAY already contains one bound, so only dims - 1 more are added.
    const std::size_t header = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, TypePrefix + header));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &type, sizeof type);
    auto* array = reinterpret_cast<SAFEARRAY*>(block + TypePrefix);
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = FeaturesOf(type);
    array->cbElements = size;
    // The bounds are stored in reverse: for 3 by 4, rgsabound[0] holds 4 and rgsabound[1] holds 3.
    // SafeArrayCopy and the bound getters rely on this order.
    for (UINT i = 0; i < dims; ++i)
        array->rgsabound[dims - 1 - i] = leftmostFirst[i];
    std::size_t count = 0;
    // The count alone may fit while the size in bytes does not, so both products are checked.
    if (!CountOf(array, count) || count > std::numeric_limits<std::size_t>::max() / size) {
        std::free(block);
        return nullptr;
    }
    // An array without elements keeps pvData null.
    if (count != 0) {
        array->pvData = std::calloc(count, size);
        if (array->pvData == nullptr) {
            std::free(block);
            return nullptr;
        }
    }
    return array;
}

// Frees what one element holds and zeroes it.
void ClearElement(VARTYPE type, void* element) {
    switch (type) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(element)); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (IUnknown* unknown = *static_cast<IUnknown**>(element))
            unknown->Release();
        break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(element)); break;
    default: break;
    }
    std::memset(element, 0, ElementSize(type));
}

// Copies one element into zeroed storage.
HRESULT CopyElement(VARTYPE type, const void* from, void* to) {
    // The target is overwritten without releasing what it held, so it must own nothing. The copy
    // owns its text or reference separately from the original.
    switch (type) {
    case VT_BSTR: {
        const BSTR text = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (text != nullptr) {
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
            if (copy == nullptr)
                return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(to) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* unknown = *static_cast<IUnknown* const*>(from);
        if (unknown != nullptr)
            unknown->AddRef();
        *static_cast<IUnknown**>(to) = unknown;
        return S_OK;
    }
    case VT_VARIANT:
        // VariantCopy clears its destination first. SafeArrayGetElement passes the caller's memory
        // here, which may be uninitialised, so it is made empty beforehand.
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    default: std::memcpy(to, from, ElementSize(type)); return S_OK;
    }
}

// The element the indices name, or null when one is out of its bounds.
char* ElementAt(SAFEARRAY* array, const LONG* indices) {
    // indices follow the stored order of the bounds, so the rightmost dimension comes first and
    // varies fastest. With 3 elements from 1 in rgsabound[0] and 2 from 0 in rgsabound[1], indices
    // {2, 1} give 1 * 1 + 1 * 3 = 4.
    std::size_t offset = 0;
    std::size_t stride = 1;
    for (USHORT i = 0; i < array->cDims; ++i) {
        const SAFEARRAYBOUND& bound = array->rgsabound[i];
        // Computed in 64 bits, because the difference of two LONGs can overflow 32.
        const int64_t at = int64_t{indices[i]} - bound.lLbound;
        if (at < 0 || at >= int64_t{bound.cElements})
            return nullptr;
        offset += static_cast<std::size_t>(at) * stride;
        stride *= bound.cElements;
    }
    return static_cast<char*>(array->pvData) + offset * array->cbElements;
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds) { return Make(type, dims, bounds); }

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements) {
    const SAFEARRAYBOUND bound{elements, lowerBound};
    return Make(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr)
        return S_OK;
    // A lock means someone may still hold a pointer into the data, so nothing is freed.
    if (array->cLocks != 0)
        return DISP_E_ARRAYISLOCKED;
    const VARTYPE type = TypeOf(array);
    std::size_t count = 0;
    // The result needs no check, as Make has already refused counts that overflow.
    CountOf(array, count);
    // Other types own nothing, so their elements need no visit before the block is freed.
    if (type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH || type == VT_VARIANT)
        for (std::size_t i = 0; i < count; ++i)
            ClearElement(type, static_cast<char*>(array->pvData) + i * array->cbElements);
    std::free(array->pvData);
    // The allocation starts at the type prefix, not at the header.
    std::free(reinterpret_cast<char*>(array) - TypePrefix);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (copy == nullptr)
        return E_INVALIDARG;
    *copy = nullptr;
    if (array == nullptr)
        return S_OK;
    const VARTYPE type = TypeOf(array);
    std::vector<SAFEARRAYBOUND> bounds(array->cDims);
    // Make expects the leftmost bound first, so the stored order is turned round again.
    for (USHORT i = 0; i < array->cDims; ++i)
        bounds[i] = array->rgsabound[array->cDims - 1 - i];
    SAFEARRAY* made = Make(type, array->cDims, bounds.data());
    if (made == nullptr)
        return E_OUTOFMEMORY;
    std::size_t count = 0;
    CountOf(array, count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * array->cbElements;
        if (const HRESULT hr =
                CopyElement(type, static_cast<const char*>(array->pvData) + at, static_cast<char*>(made->pvData) + at);
            FAILED(hr)) {
            // The elements not yet reached are still zero, which lets a half-filled copy be
            // destroyed like a complete one. The caller's pointer stays null.
            SafeArrayDestroy(made);
            return hr;
        }
    }
    *copy = made;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array != nullptr ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array != nullptr ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (array == nullptr || type == nullptr)
        return E_INVALIDARG;
    *type = TypeOf(array);
    return S_OK;
}

// dim counts from 1 at the leftmost dimension, which is stored last: of two dimensions, dim 1
// reads rgsabound[1].
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (array == nullptr || bound == nullptr)
        return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[array->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (array == nullptr || bound == nullptr)
        return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    // The upper bound is inclusive, so an empty dimension gives one less than its lower bound: 0
    // elements from 0 yield -1.
    const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dim];
    *bound = static_cast<LONG>(int64_t{b.lLbound} + int64_t{b.cElements} - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (array == nullptr)
        return E_INVALIDARG;
    // Counting past the maximum would wrap to zero and make a locked array look free to destroy.
    if (array->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (array == nullptr)
        return E_INVALIDARG;
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// Each success takes a lock that SafeArrayUnaccessData must give back; until then SafeArrayDestroy
// refuses the array. The pointer is null for an array without elements.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr)
        return E_INVALIDARG;
    if (const HRESULT hr = SafeArrayLock(array); FAILED(hr))
        return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || indices == nullptr || value == nullptr)
        return E_INVALIDARG;
    const char* element = ElementAt(array, indices);
    if (element == nullptr)
        return DISP_E_BADINDEX;
    // The caller receives a copy of its own and has to release it. Whatever value pointed at
    // before is overwritten, not freed.
    return CopyElement(TypeOf(array), element, value);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || indices == nullptr)
        return E_INVALIDARG;
    const VARTYPE type = TypeOf(array);
    // For texts and interfaces a null value is legitimate and stores a null element; other types
    // need something to copy from.
    if (value == nullptr && type != VT_BSTR && type != VT_UNKNOWN && type != VT_DISPATCH)
        return E_INVALIDARG;
    char* element = ElementAt(array, indices);
    if (element == nullptr)
        return DISP_E_BADINDEX;
    // Texts and interfaces come as themselves, the rest through a pointer to the value.
    alignas(VARIANT) char made[sizeof(VARIANT)] = {};
    // CopyElement wants the address of the element. For a text or interface, value is the element
    // itself, so its own address is passed.
    const void* from = value;
    if (type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH)
        from = &value;
    // The copy is made before the old element is released, so a failure keeps the old element, and
    // value may be the text or interface already stored there.
    if (const HRESULT hr = CopyElement(type, from, made); FAILED(hr))
        return hr;
    ClearElement(type, element);
    // The bits carry the ownership from the temporary into the array, so the temporary must not be
    // released.
    std::memcpy(element, made, array->cbElements);
    return S_OK;
}
