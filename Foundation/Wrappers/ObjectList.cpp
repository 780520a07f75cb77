/*
 * Converts between an IObjectList of strings and standard C++ strings, and gives checked access to
 * single elements. The list can hold other kinds of objects, so each element is tested with
 * dynamic_cast when read.
 */
#include <Data/ObjectList.h>

#include <Data/String.h>

#include <stdexcept>

namespace Data {

std::vector<std::string> ObjectList::ToStringVector() const {
    Interfaces::IObjectList* list = m_list.operator->();
    std::vector<std::string> result;
    result.reserve(list->GetCount());
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* string = dynamic_cast<Interfaces::IString*>(list->GetAt(i));
        // An element that is null or no IString stops the whole conversion, so the result cannot
        // silently have fewer entries than the list.
        if (string == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
        Core::Ptr<Interfaces::IString> held(string);
        result.push_back(String::ToStdString(string));
    }
    return result;
}

ObjectList ObjectList::FromStrings(const std::vector<std::string>& texts) {
    ObjectList result;
    Interfaces::IObjectList* list = result.m_list.operator->();
    for (const auto& text : texts) {
        String string(text);
        list->Add(string.GetRaw());
    }
    return result;
}

// Unlike ToStringVector, an element of another type gives an empty pointer here; only a bad index
// throws.
Core::Ptr<Interfaces::IString> ObjectList::GetString(std::int32_t index) const {
    Interfaces::IObjectList* list = m_list.operator->();
    // A negative index is out of bounds as well.
    if (index < 0 || static_cast<std::size_t>(index) >= list->GetCount())
        throw std::runtime_error("ObjectList index out of bounds");
    return Core::Ptr<Interfaces::IString>(dynamic_cast<Interfaces::IString*>(list->GetAt(static_cast<std::size_t>(index))));
}

} // namespace Data
