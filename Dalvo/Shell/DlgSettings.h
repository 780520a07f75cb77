#pragma once

#include "Resource.h"

#include <Outside/Mfc/AfxWin.h>

#include <cstdint>
#include <string>

class CDalvoApp;

// The Settings dialog (template 182): the folder of temporary and unpacked files and the
// switch for working on temporary copies. The application's values change on OK only.
class CDlgSettings : public CDialogEx {
public:
    static constexpr UINT IDD = IDD_SETTINGS;

    explicit CDlgSettings(CDalvoApp* app);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnChange();
    void OnTemporaryFiles();

    // The values the dialog shows, given to the application on OK.
    std::string m_decompressPath;
    std::int32_t m_temporaryFiles = 0;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDalvoApp* m_pApp;
};
