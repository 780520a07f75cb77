// The out-parameter conventions shared by every export of the library: a null
// out-parameter is refused without a crash, an occupied one is refused and left
// as it was, and every object handed out carries exactly one reference.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using Data::Interfaces::IArray;
using Data::Interfaces::IObjectList;
using Data::Interfaces::IString;
using Data::Structures::_UUID;

namespace {

constexpr const char* NilUuidText = "00000000-0000-0000-0000-000000000000";

// One export, called with a null out-parameter; the result counts only where the export has one.
struct NullOutCase {
    const char* name;
    bool hasResult;
    std::function<bool()> callWithNullOut;

    friend void PrintTo(const NullOutCase& c, std::ostream* os) { *os << c.name; }
};

struct OccupiedResult {
    bool result;
    bool untouched;
};

// One export that returns a new object through an out-parameter.
struct FactoryCase {
    const char* name;
    bool hasResult;
    std::function<OccupiedResult()> callWithOccupiedOut;
    std::function<Core::IObject*()> create; // the new object, or null when the call failed

    friend void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }
};

// Wraps a call taking the typed out-parameter; the first call's object occupies
// the out-parameter of the second.
template <class I>
FactoryCase Factory(const char* name, bool hasResult, std::function<bool(I**)> call) {
    FactoryCase c{name, hasResult, {}, {}};
    c.callWithOccupiedOut = [call] {
        I* slot = nullptr;
        call(&slot);
        if (slot == nullptr)
            return OccupiedResult{true, false};
        auto occupant = Core::Ptr<I>::Adopt(slot);
        const bool result = call(&slot);
        const bool untouched = slot == occupant.GetRaw();
        if (!untouched && slot != nullptr)
            Core::Ptr<I>::Adopt(slot).Reset(); // what a faulty export stored in its place
        return OccupiedResult{result, untouched};
    };
    c.create = [call]() -> Core::IObject* {
        I* out = nullptr;
        if (!call(&out))
            return nullptr;
        return out;
    };
    return c;
}

bool CreateArray1(IArray** out) {
    Core::ErrorCode error;
    return Data_CreateArray1(16, out, error.GetAddressOf());
}

bool UuidToString(IString** out) {
    const _UUID id{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    return Data_UuidToString(&id, out);
}

const NullOutCase nullOutCases[] = {
    {"Data_CreateErrorCode", true, [] { return Data_CreateErrorCode("x", 1, 3, nullptr); }},
    {"Data_CreateString", false,
     [] {
         Data_CreateString(nullptr);
         return false;
     }},
    {"Data_CreateArray", true, [] { return Data_CreateArray(nullptr); }},
    {"Data_CreateArray1", true, [] { return CreateArray1(nullptr); }},
    {"Data_NewUuid", true, [] { return Data_NewUuid(nullptr); }},
    {"Data_UuidToString", true, [] { return UuidToString(nullptr); }},
    {"Data_UuidFromString", true, [] { return Data_UuidFromString(NilUuidText, nullptr); }},
    {"Data_UuidFromString1", true, [] { return Data_UuidFromString1(NilUuidText, 36, nullptr); }},
    {"Data_CreateObjectList", true, [] { return Data_CreateObjectList(nullptr); }},
};

const FactoryCase factoryCases[] = {
    Factory<Core::IErrorCode>("Data_CreateErrorCode", true,
                              [](Core::IErrorCode** out) { return Data_CreateErrorCode("x", 1, 3, out); }),
    Factory<IString>("Data_CreateString", false,
                     [](IString** out) {
                         Data_CreateString(out);
                         return out != nullptr && *out != nullptr;
                     }),
    Factory<IArray>("Data_CreateArray", true, [](IArray** out) { return Data_CreateArray(out); }),
    Factory<IArray>("Data_CreateArray1", true, CreateArray1),
    Factory<IString>("Data_UuidToString", true, UuidToString),
    Factory<IObjectList>("Data_CreateObjectList", true, [](IObjectList** out) { return Data_CreateObjectList(out); }),
};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

} // namespace

class ExportNullOut : public ::testing::TestWithParam<NullOutCase> {};

TEST_P(ExportNullOut, IsRefusedWithoutACrash) {
    const auto& c = GetParam();
    const bool result = c.callWithNullOut();
    if (c.hasResult) {
        EXPECT_FALSE(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Foundation, ExportNullOut, ::testing::ValuesIn(nullOutCases), CaseName<NullOutCase>);

class ExportFactory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(ExportFactory, OccupiedOutIsRefusedAndLeftAlone) {
    const auto& c = GetParam();
    const OccupiedResult r = c.callWithOccupiedOut();
    EXPECT_TRUE(r.untouched);
    if (c.hasResult) {
        EXPECT_FALSE(r.result);
    }
}

// A count above one would leak the object (LeakSanitizer reports it at exit); a
// count of zero would make the first Release free it and the next call a use after free.
TEST_P(ExportFactory, NewObjectHasOneReference) {
    Core::IObject* object = GetParam().create();
    ASSERT_NE(object, nullptr);
    for (int i = 0; i < 2; ++i) {
        object->AddReference();
        object->Release();
    }
    object->Lock();
    object->Unlock();
    object->Release();
}

INSTANTIATE_TEST_SUITE_P(Foundation, ExportFactory, ::testing::ValuesIn(factoryCases), CaseName<FactoryCase>);

// A guarded factory reports what is wrong with its out-parameter.
TEST(ExportGuardedFactory, CreateArray1ReportsOutParameterErrors) {
    Core::ErrorCode missing;
    EXPECT_FALSE(Data_CreateArray1(16, nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetCode(), Core::ErrorCodeStandard);
    EXPECT_EQ(missing.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IArray must not be null! "
                                    "Address of return must be specified!");

    IArray* raw = nullptr;
    ASSERT_TRUE(Data_CreateArray(&raw));
    auto occupant = Core::Ptr<IArray>::Adopt(raw);
    occupant->Append("ab", 2);
    Core::ErrorCode occupied;
    EXPECT_FALSE(Data_CreateArray1(16, &raw, occupied.GetAddressOf()));
    EXPECT_EQ(raw, occupant.GetRaw());
    EXPECT_EQ(occupant->GetSize(), 2u);
    EXPECT_EQ(occupied.GetCode(), Core::ErrorCodeStandard);
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct Data::Interfaces::IArray must be null in order to avoid memory leaks!");

    // Without an error out-parameter the result alone reports the failure.
    EXPECT_FALSE(Data_CreateArray1(16, nullptr, nullptr));
}
