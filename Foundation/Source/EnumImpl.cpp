/*
 * Keeps a fixed list of texts and one selected position, moved either by number or by matching
 * text. The constructor copies the texts and refuses an empty list, so the initial position 0 is
 * valid, and both setters assign the position only once it is known to be in range. GetOptions
 * builds new strings from the copies, so changing them does not reach the enum.
 */
#include "EnumImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace Data::impl {

EnumImpl::EnumImpl(Interfaces::IObjectList* options) {
    Core::CheckNotNull(options);
    const std::size_t count = options->GetCount();
    m_options.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto* text = dynamic_cast<Interfaces::IString*>(options->GetAt(i));
        if (text == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
        // GetUtf8 comes first because it may convert the string, and the length must count the
        // converted UTF-8 bytes.
        const char* bytes = text->GetUtf8();
        m_options.emplace_back(bytes, static_cast<std::size_t>(text->GetLength()));
    }
    if (m_options.empty())
        throw std::runtime_error("Cannot create enum with 0 options.");
}

bool EnumImpl::SetIndex(std::int32_t index, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // With three options, 0 to 2 pass and 3 throws with the range [0, 2]. The list is never
        // empty, so size() - 1 cannot wrap.
        if (index < 0 || static_cast<std::size_t>(index) >= m_options.size())
            throw std::out_of_range(Core::StringFormat("Index out of bounds. Expected in range [0, %d]. Got %d.",
                                                       static_cast<int>(m_options.size() - 1), index));
        m_index = index;
        return true;
    });
}

bool EnumImpl::SetValue(const char* text, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(text);
        const std::string_view wanted(text, std::strlen(text));
        for (std::size_t i = 0; i < m_options.size(); ++i) {
            // Bytes must match exactly, case included, and the first match wins: with the options
            // A, B, B the text B selects 1, and position 2 is reachable only through SetIndex.
            if (m_options[i] == wanted) {
                m_index = static_cast<std::int32_t>(i);
                return true;
            }
        }
        throw std::runtime_error("Given string is not an available option.");
    });
}

bool EnumImpl::GetOptions(Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()))
            throw std::runtime_error("Cannot create object list!");
        for (const std::string& option : m_options) {
            Core::Ptr<Interfaces::IString> text;
            Data_CreateString(text.GetAddressOf());
            text->SetUtf8(option.data(), option.size());
            list->Add(text.GetRaw());
        }
        list.MoveTo(out);
        return true;
    });
}

} // namespace Data::impl
