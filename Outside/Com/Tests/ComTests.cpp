#include <Outside/Com/ComBase.h>
#include <Outside/Com/OleAuto.h>
#include <Outside/Com/PropIdl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

TEST(CoInitializeEx, CountsPerThreadAndKeepsTheModel) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Another thread has an apartment of its own.
    HRESULT other = E_FAIL;
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    // All joins undone: the thread may take the other model; a stray uninitialise is harmless.
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

struct DecimalCase {
    double Value;
    BYTE Scale;
    BYTE Sign;
    uint64_t Magnitude;
};

TEST(VarDecFromR8, KeepsFifteenSignificantDigits) {
    const DecimalCase cases[] = {
        {0.0, 0, 0, 0},
        {-0.0, 0, 0, 0},
        {0.5, 1, 0, 5},
        {10.0, 0, 0, 10},
        {2000.0, 0, 0, 2000},
        {-2.5, 1, 0x80, 25},
        {-12.34, 2, 0x80, 1234},
        {0.1, 1, 0, 1},
        {1.0 / 3.0, 15, 0, 333333333333333},
        {123456789.123456789, 6, 0, 123456789123457},
        {1e-30, 0, 0, 0},
        {1.5e-28, 28, 0, 2},
    };
    for (const DecimalCase& c : cases) {
        DECIMAL d{};
        ASSERT_EQ(VarDecFromR8(c.Value, &d), S_OK) << c.Value;
        EXPECT_EQ(d.scale, c.Scale) << c.Value;
        EXPECT_EQ(d.sign, c.Sign) << c.Value;
        EXPECT_EQ(d.Hi32, 0u) << c.Value;
        EXPECT_EQ(d.Lo64, c.Magnitude) << c.Value;
    }
    // Beyond 64 bits the high part carries: 1e20 = 0x5_6BC75E2D_63100000.
    DECIMAL big{};
    ASSERT_EQ(VarDecFromR8(1e20, &big), S_OK);
    EXPECT_EQ(big.scale, 0);
    EXPECT_EQ(big.Hi32, 5u);
    EXPECT_EQ(big.Lo64, 0x6BC75E2D63100000ull);
}

TEST(VarDecFromR8, RefusesWhatDoesNotFit) {
    DECIMAL d{};
    EXPECT_EQ(VarDecFromR8(8e28, &d), DISP_E_OVERFLOW);
    EXPECT_EQ(VarDecFromR8(-8e28, &d), DISP_E_OVERFLOW);
    EXPECT_EQ(VarDecFromR8(__builtin_nan(""), &d), DISP_E_OVERFLOW);
    EXPECT_EQ(VarDecFromR8(__builtin_inf(), &d), DISP_E_OVERFLOW);
    EXPECT_EQ(VarDecFromR8(1.0, nullptr), E_POINTER);
}

TEST(PropVariant, LayoutAndOwnership) {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_DECIMAL;
    // The DECIMAL overlays the type field with its reserved word, as on the original platform.
    value.decVal.scale = 2;
    EXPECT_EQ(offsetof(PROPVARIANT, decVal.scale), 2u);
    EXPECT_EQ(offsetof(PROPVARIANT, ulVal), 8u);

    ASSERT_EQ(InitPropVariantFromString(u"\u010D\u0161\u017E", &value), S_OK);
    PROPVARIANT copy;
    ASSERT_EQ(PropVariantCopy(&copy, &value), S_OK);
    ASSERT_NE(copy.pwszVal, value.pwszVal);
    EXPECT_EQ(std::u16string(copy.pwszVal), u"\u010D\u0161\u017E");
    PropVariantClear(&value);
    PropVariantClear(&copy);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

struct Counted : IClassFactory {
    std::atomic<ULONG> References{1};
    int Created = 0;
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++References; }
    ULONG Release() override { return --References; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override {
        ++Created;
        return QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(ClassObjects, RegisteredObjectsComeFirstAndGoWhenRevoked) {
    constexpr CLSID clsid = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    Counted factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(factory.References, 2u);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
    EXPECT_EQ(factory.Created, 1);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.References, 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
}

} // namespace
