#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IConstrainedValue.h>
#include <Data/Variant.h>

namespace Data::impl {

// A value held between an inclusive minimum and maximum of its value type, ordered
// by the variant comparison. Not locked internally; callers that share it lock it
// through Core::IObject.
class ConstrainedValueImpl final : public Core::impl::ObjectImpl<Interfaces::IConstrainedValue> {
public:
    // Checks the three values as a creation does, then clamps the value.
    ConstrainedValueImpl(Variant value, Variant minimum, Variant maximum);

    bool SetConstraints(const Structures::_VARIANT* minimum, const Structures::_VARIANT* maximum,
                        Core::IErrorCode** error) override;
    bool SetValue(const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    void GetConstraints(Structures::_VARIANT* minimum, Structures::_VARIANT* maximum) const override;
    void GetValue(Structures::_VARIANT* value) const override;

    // An input record as a value of its own: a null pointer reads as the all-zero
    // record, an undefined type code is refused.
    static Variant ReadInput(const Structures::_VARIANT* record);

private:
    static void CheckConstraints(const Variant& value, const Variant& minimum, const Variant& maximum);
    static Variant Clamp(const Variant& value, const Variant& minimum, const Variant& maximum);

    // Released in reverse order: maximum, minimum, value.
    Variant m_value;
    Variant m_minimum;
    Variant m_maximum;
};

} // namespace Data::impl
