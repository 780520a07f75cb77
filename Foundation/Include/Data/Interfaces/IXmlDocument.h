/*
 * Gives three kinds of markup document the same four operations through unrelated types, so
 * comparing documents of different kinds does not compile.
 */
#pragma once

#include <Data/Interfaces/IString.h>

#include <cstddef>

namespace Data::Interfaces {

// XML, HTML and RTF documents: text as given plus a validity flag.
struct ZR_INTERFACE IXmlDocument : Core::IObject {
    virtual void SetText(const char* text, std::size_t length) = 0;
    // Reading the returned object in another encoding converts its stored text in place, so a
    // pointer taken from it earlier should not be kept across such a read.
    virtual IString* GetText() = 0;
    virtual bool Equals(IXmlDocument* other) = 0;
    virtual bool IsValid() const = 0;
};

struct ZR_INTERFACE IHtmlDocument : Core::IObject {
    virtual void SetText(const char* text, std::size_t length) = 0;
    virtual IString* GetText() = 0;
    virtual bool Equals(IHtmlDocument* other) = 0;
    virtual bool IsValid() const = 0;
};

struct ZR_INTERFACE IRtfDocument : Core::IObject {
    virtual void SetText(const char* text, std::size_t length) = 0;
    virtual IString* GetText() = 0;
    virtual bool Equals(IRtfDocument* other) = 0;
    virtual bool IsValid() const = 0;
};

} // namespace Data::Interfaces
