#pragma once

// OLE automation values as framework objects.

#include <Outside/Com/ComUtil.h>
#include <Outside/Com/OleAuto.h>
#include <Outside/Mfc/Afx.h>

typedef VARIANT* LPVARIANT;

// Clears a variant's bytes and makes it VT_EMPTY.
AFX_API void AfxVariantInit(LPVARIANT value);

// A VARIANT that owns its value (strings copied, cleared on destruction).
class AFX_API COleVariant : public tagVARIANT {
public:
    COleVariant();
    COleVariant(const VARIANT& source);
    COleVariant(const COleVariant& source);
    COleVariant(COleVariant&& source) noexcept;
    COleVariant(LPCTSTR text);
    COleVariant(const CString& text);
    COleVariant(BYTE value);
    COleVariant(short value, VARTYPE type = VT_I2);
    COleVariant(LONG value, VARTYPE type = VT_I4);
    COleVariant(int64_t value);
    COleVariant(uint64_t value);
    COleVariant(float value);
    COleVariant(double value);
    ~COleVariant();

    COleVariant& operator=(const VARIANT& source);
    COleVariant& operator=(const COleVariant& source);
    COleVariant& operator=(COleVariant&& source) noexcept;
    COleVariant& operator=(LPCTSTR text);
    bool operator==(const VARIANT& other) const;

    void Clear();
    // Converts in place (VariantChangeType); a failure raises.
    void ChangeType(VARTYPE type, LPVARIANT source = nullptr);
    void Attach(VARIANT& source);
    VARIANT Detach();
    operator LPVARIANT() { return this; }
    operator const VARIANT*() const { return this; }
};
