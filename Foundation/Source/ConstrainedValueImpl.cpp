#include "ConstrainedValueImpl.h"

#include <Core/ErrorCode.h>

#include <stdexcept>
#include <utility>

namespace Data::impl {

ConstrainedValueImpl::ConstrainedValueImpl(Variant value, Variant minimum, Variant maximum) {
    CheckConstraints(value, minimum, maximum);
    m_value = Clamp(value, minimum, maximum);
    m_minimum = std::move(minimum);
    m_maximum = std::move(maximum);
}

Variant ConstrainedValueImpl::ReadInput(const Structures::_VARIANT* record) {
    if (record == nullptr) {
        const Structures::_VARIANT zero{};
        return Variant(&zero);
    }
    return Variant(record);
}

void ConstrainedValueImpl::CheckConstraints(const Variant& value, const Variant& minimum, const Variant& maximum) {
    if (minimum.GetType() != maximum.GetType())
        throw std::runtime_error("Types of Min/Max don't match!");
    if (value.GetType() != minimum.GetType())
        throw std::runtime_error("Types of Value and Constraints don't match!");
    // Bounds that cannot be ordered fail here with the comparison's own message.
    if (minimum.Compare(maximum, false) > 0)
        throw std::runtime_error("Min is bigger than Max!");
}

Variant ConstrainedValueImpl::Clamp(const Variant& value, const Variant& minimum, const Variant& maximum) {
    // Both comparisons before anything changes. Text comparisons may answer with any
    // negative or positive number, so only the sign counts.
    const int belowMinimum = value.Compare(minimum, false);
    const int aboveMaximum = value.Compare(maximum, false);
    if (aboveMaximum > 0)
        return maximum;
    if (belowMinimum < 0)
        return minimum;
    return value;
}

bool ConstrainedValueImpl::SetConstraints(const Structures::_VARIANT* minimum, const Structures::_VARIANT* maximum,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Variant newMinimum = ReadInput(minimum);
        Variant newMaximum = ReadInput(maximum);
        CheckConstraints(m_value, newMinimum, newMaximum);
        Variant clamped = Clamp(m_value, newMinimum, newMaximum);
        // Nothing below throws: a failure above leaves the object as it was.
        m_minimum = std::move(newMinimum);
        m_maximum = std::move(newMaximum);
        m_value = std::move(clamped);
        return true;
    });
}

bool ConstrainedValueImpl::SetValue(const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Variant newValue = ReadInput(value);
        if (newValue.GetType() != m_value.GetType())
            throw std::runtime_error("Types of Value and Constraints don't match!");
        // Clamped before it is stored, so a comparison that fails leaves the old value.
        m_value = Clamp(newValue, m_minimum, m_maximum);
        return true;
    });
}

void ConstrainedValueImpl::GetConstraints(Structures::_VARIANT* minimum, Structures::_VARIANT* maximum) const {
    // Both targets are tested first, so a failure hands out no reference.
    if (minimum == nullptr || maximum == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    m_minimum.CopyTo(minimum);
    m_maximum.CopyTo(maximum);
}

void ConstrainedValueImpl::GetValue(Structures::_VARIANT* value) const {
    m_value.CopyTo(value);
}

} // namespace Data::impl
