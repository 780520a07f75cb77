/*
 * Wraps an IArrayContainer that the constructor creates, and routes the calls that can report an
 * error through Core::CallChecked.
 */
#include <Data/ArrayContainer.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/ExportsContainers.h>

#include <stdexcept>

namespace Data {

ArrayContainer::ArrayContainer() {
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateArrayContainer(m_container.GetAddressOf(), error); });
    // Checked separately, so that a call without an error but also without an object cannot leave
    // a half-built wrapper.
    if (m_container.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IArrayContainer>());
}

void ArrayContainer::Append(const void* data, std::size_t size) const {
    Interfaces::IArrayContainer* container = m_container.operator->();
    Core::CallChecked([&](Core::IErrorCode** error) {
        container->AddBlock(data, size, error);
        // AddBlock gives no result that is used here; only the error object can signal failure.
        return true;
    });
}

std::size_t ArrayContainer::GetBlockCount() const { return m_container->GetBlockCount(); }

} // namespace Data
