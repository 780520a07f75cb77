/*
 * Checks how exceptions become error objects at a function boundary and turn back into exceptions
 * for the caller. Export runs its body inside Core::CallBoundary, and its mode selects a plain
 * return, a standard exception or a type outside std::exception. The tests read the returned bool
 * together with the error slot, then pass the same function through Core::CallChecked for the way
 * back.
 */
#include <Core/ErrorCode.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstring>

namespace {

struct NotStandard {};

// An export-shaped function: the body runs inside the boundary rule.
bool Export(int mode, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        switch (mode) {
        case 0:
            return true;
        case 1:
            throw std::runtime_error("x");
        case 2:
            throw NotStandard{};
        default:
            // An empty text is reported as "Unknown exception", still with code 2 like mode 1,
            // while NotStandard gives code 1.
            throw std::runtime_error("");
        }
    });
}

} // namespace

TEST(Boundary, StandardAndOtherExceptionsBecomeErrorCodes) {
    struct Case {
        int mode;
        bool result;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {0, true, 0, nullptr},
        {1, false, 2, "x"},
        {2, false, 1, "Uncaught exception"},
        {3, false, 2, "Unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_EQ(Export(c.mode, error.GetAddressOf()), c.result);
        if (c.message == nullptr) {
            EXPECT_TRUE(error.IsEmpty());
            continue;
        }
        ASSERT_FALSE(error.IsEmpty());
        EXPECT_EQ(error->GetCode(), c.code);
        EXPECT_STREQ(error->GetMessage(), c.message);
        EXPECT_EQ(error->GetLength(), std::strlen(c.message));
    }
}

TEST(Boundary, NullOrOccupiedErrorOutIsLeftAlone) {
    EXPECT_FALSE(Export(1, nullptr));

    Core::Ptr<Core::IErrorCode> first;
    Export(1, first.GetAddressOf());
    Core::IErrorCode* held = first.GetRaw();
    // A bare copy that owns no reference, so an overwrite by Export would show as slot differing
    // from held.
    Core::IErrorCode* slot = held;
    EXPECT_FALSE(Export(2, &slot));
    EXPECT_EQ(slot, held);
    EXPECT_STREQ(first->GetMessage(), "x");
}

TEST(Boundary, CallCheckedThrowsReportedMessage) {
    EXPECT_TRUE(Core::CallChecked([](Core::IErrorCode** e) { return Export(0, e); }));
    ZR_EXPECT_THROW_MESSAGE(Core::CallChecked([](Core::IErrorCode** e) { return Export(1, e); }), "x");
}

TEST(Boundary, ErrorCodeWrapperMessage) {
    Core::ErrorCode empty;
    EXPECT_NE(empty.GetMessage().data(), nullptr);
    EXPECT_TRUE(empty.GetMessage().empty());
    // The explicit length 3 keeps the null byte inside the text; the bare literal would end after
    // "a".
    Core::ErrorCode error(Core::MakeError(3, std::string("a\0b", 3)));
    EXPECT_EQ(error.GetMessage(), std::string_view("a\0b", 3));
    EXPECT_EQ(error.GetCode(), 3);
}
