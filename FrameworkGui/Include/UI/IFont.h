/*
 * Gives read-only access to a font: its native handle beside the attributes that describe it, with
 * no way to change either.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Outside/Gdi/Gdi.h>

#include <string>

namespace UI {

struct ZR_INTERFACE IFont : Core::IObject {
    virtual HFONT GetHandle() = 0;
    virtual const std::u16string& GetFaceName() = 0;
    virtual int GetHeight() = 0;
    virtual int GetWeight() = 0;
    virtual bool IsItalic() = 0;
    virtual bool IsUnderline() = 0;
    virtual bool IsStrikeOut() = 0;
};

} // namespace UI
