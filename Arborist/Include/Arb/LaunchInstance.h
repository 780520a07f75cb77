#pragma once

// The launch window as the start-up reports to it: progress, the server and database lines,
// the log-in prompt and the error it ends with.

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Outside/WinDef.h>
#include <Tarsel/Configuration.h>
#include <Tarsel/ITarselServices.h>

#include <string>

namespace Arb {

struct ZR_INTERFACE ILaunchInstance : Core::IObject {
    virtual void SetProgressMessage(const std::string& text) = 0;
    virtual void SetServer(const std::string& text) = 0;
    virtual void SetDatabase(const std::string& text) = 0;
    virtual void SetErrorMessage(const std::string& text) = 0;
    // The folder of the remembered-credentials file.
    virtual void SetRememberMePath(const std::string& folder) = 0;
    // Blocks until the prompt ends; an empty user when it was cancelled or the window closed.
    virtual Tarsel::User PromptForLogin(const Core::Ptr<Tarsel::ITarselServices>& services,
                                        Tarsel::AuthenticationConfiguration& settings) = 0;
    virtual void Complete() = 0;
    // Stored on the caller's thread; the details button opens it.
    virtual void SetLogFilePath(const std::string& path) = 0;
    virtual void SetDetailsAvailable(bool available) = 0;
    virtual void WaitForClose() = 0;
    // The window that owns the start-up's message boxes; null while there is none.
    virtual HWND GetWindowHandle() = 0;
};

} // namespace Arb
