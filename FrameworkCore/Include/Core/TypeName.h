#pragma once

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Core {

namespace detail {

inline std::string Demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return (status == 0 && name) ? std::string(name.get()) : std::string(mangled);
}

// Fundamental types are spelled the way the system's messages always spelled them.
inline std::string FundamentalName(std::string name) {
    if (name == "long" || name == "long long")
        return "__int64";
    if (name == "unsigned long" || name == "unsigned long long")
        return "unsigned __int64";
    if (name == "char16_t")
        return "wchar_t";
    return name;
}

} // namespace detail

// Run-time type name as messages print it: "struct Data::Interfaces::ITable" for
// the system's classes, the plain name for fundamental types ("char", "void").
template <class T>
const std::string& TypeName() {
    using U = std::remove_cv_t<T>;
    static const std::string name = [] {
        std::string demangled = detail::Demangle(typeid(U).name());
        if constexpr (std::is_class_v<U> || std::is_union_v<U>)
            return "struct " + demangled;
        else
            return detail::FundamentalName(demangled);
    }();
    return name;
}

// Name of an object's dynamic type, for display.
inline std::string DynamicTypeName(const std::type_info& info) {
    return "struct " + detail::Demangle(info.name());
}

} // namespace Core
