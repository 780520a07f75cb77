#pragma once

// A host window with a property grid for the item and control tests, and the errors that
// the operations report.

#include "PropertyItem.h"

#include <Core/ErrorCode.h>
#include <Data/SecureString.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace MfcPrivateTests {

struct GridHost {
    CWnd Host;
    CMFCPropertyGridCtrl Grid;
    GridHost() {
        Host.CreateEx(0, AfxRegisterWndClass(0), u"Items", WS_POPUP, 10, 10, 320, 300, nullptr, nullptr);
        Grid.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 320, 300), &Host, 5);
    }
};

// The text an operation reports through its error out-parameter ("" for none).
inline std::string ErrorOf(const std::function<void(Core::IErrorCode**)>& call) {
    Core::ErrorCode error;
    call(error.GetAddressOf());
    return std::string(error.GetMessage());
}

inline const char* const kStorage = "Pointer of struct CMFCPropertyGridProperty must not be null! Underlying property "
                                    "storage is already destroyed!";

inline Data::Variant ValueOf(ZR::Interfaces::IPropertyItem* item) {
    Data::Variant value;
    EXPECT_TRUE(item->GetValue(&value, nullptr));
    return value;
}

inline std::string RowText(CMFCPropertyGridProperty* row) { return CString(row->FormatProperty()).ToUtf8(); }

} // namespace MfcPrivateTests
