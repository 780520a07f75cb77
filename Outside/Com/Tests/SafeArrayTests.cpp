#include <Outside/Com/ComCounted.h>
#include <Outside/Com/OleAuto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Counts its references; the test owns the last one.
class Probe final : public Outside::Com::Answering<IUnknown> {
public:
    ULONG References() const { return Count(); }
};

std::u16string TextOf(BSTR text) { return {text, SysStringLen(text)}; }

TEST(SafeArray, AVectorKeepsItsBoundsAndElementsAndIsReadThroughItsData) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, -2, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 4u);
    VARTYPE type = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, VT_I4);
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);

    for (LONG i = -2; i <= 2; ++i) {
        LONG value = i * 10;
        ASSERT_EQ(SafeArrayPutElement(array, &i, &value), S_OK);
    }
    LONG outside = 3, value = 7;
    EXPECT_EQ(SafeArrayPutElement(array, &outside, &value), DISP_E_BADINDEX);
    outside = -3;
    EXPECT_EQ(SafeArrayGetElement(array, &outside, &value), DISP_E_BADINDEX);
    EXPECT_EQ(value, 7) << "a failed read leaves the value";

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    const auto* numbers = static_cast<const int32_t*>(data);
    EXPECT_EQ(std::vector<int32_t>(numbers, numbers + 5), (std::vector<int32_t>{-20, -10, 0, 10, 20}));
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED) << "a locked array is kept";
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED) << "unlocked once too often";
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, TwoDimensionsRunTheFirstIndexFastestAndGiveTheirBoundsLeftmostFirst) {
    SAFEARRAYBOUND bounds[] = {{2, 1}, {3, 0}}; // rows 1..2, columns 0..2
    SAFEARRAY* array = SafeArrayCreate(VT_R8, 2, bounds);
    ASSERT_NE(array, nullptr);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 2);
    SafeArrayGetUBound(array, 2, &upper);
    EXPECT_EQ(upper, 2);
    for (LONG row = 1; row <= 2; ++row)
        for (LONG column = 0; column <= 2; ++column) {
            LONG at[] = {column, row}; // the rightmost dimension first
            double value = row * 10.0 + column;
            ASSERT_EQ(SafeArrayPutElement(array, at, &value), S_OK);
        }
    const auto* numbers = static_cast<const double*>(array->pvData);
    EXPECT_EQ(std::vector<double>(numbers, numbers + 6), (std::vector<double>{10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, TextsInterfacesAndVariantsAreCopiedInAndOutAndFreedWithTheArray) {
    auto* probe = new Probe();
    {
        SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
        BSTR text = SysAllocString(u"Nedavni");
        LONG at = 1;
        ASSERT_EQ(SafeArrayPutElement(texts, &at, text), S_OK);
        SysFreeString(text); // the array holds its own copy
        BSTR read = nullptr;
        ASSERT_EQ(SafeArrayGetElement(texts, &at, &read), S_OK);
        EXPECT_EQ(TextOf(read), u"Nedavni");
        SysFreeString(read);
        at = 0;
        ASSERT_EQ(SafeArrayGetElement(texts, &at, &read), S_OK);
        EXPECT_EQ(read, nullptr) << "elements start empty";
        EXPECT_EQ(SafeArrayDestroy(texts), S_OK);
    }
    {
        SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 3);
        for (LONG at = 0; at < 3; ++at)
            ASSERT_EQ(SafeArrayPutElement(objects, &at, static_cast<IUnknown*>(probe)), S_OK);
        EXPECT_EQ(probe->References(), 4u);
        LONG at = 2;
        ASSERT_EQ(SafeArrayPutElement(objects, &at, nullptr), S_OK) << "replacing releases the old element";
        EXPECT_EQ(probe->References(), 3u);
        SAFEARRAY* copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(objects, &copy), S_OK);
        EXPECT_EQ(probe->References(), 5u);
        EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(probe->References(), 1u);
    }
    {
        SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(u"x");
        LONG at = 0;
        ASSERT_EQ(SafeArrayPutElement(values, &at, &v), S_OK);
        VariantClear(&v);
        VARIANT read;
        VariantInit(&read);
        ASSERT_EQ(SafeArrayGetElement(values, &at, &read), S_OK);
        EXPECT_EQ(read.vt, VT_BSTR);
        EXPECT_EQ(TextOf(read.bstrVal), u"x");
        VariantClear(&read);
        EXPECT_EQ(SafeArrayDestroy(values), S_OK);
    }
    probe->Release();
}

TEST(SafeArray, VariantsAndPropertyValuesCopyAndClearTheirArrays) {
    auto* probe = new Probe();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UNKNOWN;
    v.parray = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    LONG at = 0;
    SafeArrayPutElement(v.parray, &at, static_cast<IUnknown*>(probe));
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(copy.vt, VT_ARRAY | VT_UNKNOWN);
    EXPECT_NE(copy.parray, v.parray);
    EXPECT_EQ(probe->References(), 3u);

    PROPVARIANT p;
    PropVariantInit(&p);
    p.vt = v.vt;
    p.parray = v.parray;
    PROPVARIANT pcopy;
    ASSERT_EQ(PropVariantCopy(&pcopy, &p), S_OK);
    EXPECT_NE(pcopy.parray, p.parray);
    EXPECT_EQ(probe->References(), 4u);
    EXPECT_EQ(PropVariantClear(&pcopy), S_OK);
    EXPECT_EQ(pcopy.vt, VT_EMPTY);

    SafeArrayLock(copy.parray);
    EXPECT_EQ(VariantClear(&copy), DISP_E_ARRAYISLOCKED) << "a locked array is not freed under its user";
    SafeArrayUnlock(copy.parray);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(probe->References(), 1u);
    probe->Release();
}

TEST(SafeArray, UnknownTypesAndSizesBeyondMemoryAreRefused) {
    SAFEARRAYBOUND none[] = {{1, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, none), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_LPWSTR, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
    SAFEARRAY* empty = SafeArrayCreateVector(VT_BSTR, 0, 0);
    ASSERT_NE(empty, nullptr);
    LONG upper = 0;
    SafeArrayGetUBound(empty, 1, &upper);
    EXPECT_EQ(upper, -1);
    LONG at = 0;
    BSTR read = nullptr;
    EXPECT_EQ(SafeArrayGetElement(empty, &at, &read), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

} // namespace
