#pragma once

#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/ISecureString.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IUrl.h>

namespace ZR::Interfaces {

// One connection to an ArcGIS map or feature server. The getters return the held
// objects without adding a reference; only the token can be replaced.
struct ZR_INTERFACE IArcGisMapServer : Core::IObject {
    virtual Platform::Interfaces::IHttpClient* GetHttpClient() = 0;
    virtual Platform::Interfaces::IHttpHeaders* GetHeaders() = 0;
    // Null removes the token; the next request uses the new one.
    virtual void SetToken(::Data::Interfaces::ISecureString* token) = 0;
    virtual ::Data::Interfaces::ISecureString* GetToken() = 0;
    virtual Platform::Interfaces::IUrl* GetUrl() = 0;
    // The item information read when the server was opened.
    virtual ::Data::Interfaces::IProperties* GetInformation() = 0;
};

} // namespace ZR::Interfaces
