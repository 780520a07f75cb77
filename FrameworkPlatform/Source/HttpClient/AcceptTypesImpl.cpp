#include <HttpClient/AcceptTypesImpl.h>

#include <Core/LogRecord.h>
#include <Data/String.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHeaders.h>

namespace Platform::Windows::Network::Http {

void AcceptTypesImpl::Clear() {
    m_types.clear();
    m_array.clear();
}

void AcceptTypesImpl::Add(const char* mediaType) {
    try {
        if (mediaType == nullptr || !Platform::Network::Http::IsValidHeaderValue(mediaType)) {
            Platform::Logger::Log(Platform::Logger::LevelError,
                                  "Platform::Windows::Network::Http::AcceptTypesImpl::Add", __FILE__, __LINE__,
                                  "Accept type refused: it must be given and must not hold CR or LF");
            return;
        }
        m_types.push_back(Data::ToUtf16(mediaType));
    } catch (...) {
        // Out of memory or a failed conversion: the list keeps what it had.
    }
}

const char16_t* const* AcceptTypesImpl::GetAcceptTypesArray() {
    m_array.clear();
    m_array.reserve(m_types.size() + 1);
    for (const std::u16string& type : m_types)
        m_array.push_back(type.c_str());
    m_array.push_back(nullptr);
    return m_array.data();
}

} // namespace Platform::Windows::Network::Http

namespace Platform::Network::Http {

bool CreateAcceptTypes(Interfaces::IAcceptTypes** acceptTypes) {
    // An occupied out-parameter is refused: overwriting it would leak the list it holds.
    if (acceptTypes == nullptr || *acceptTypes != nullptr)
        return false;
    try {
        *acceptTypes = new Windows::Network::Http::AcceptTypesImpl();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Platform::Network::Http
