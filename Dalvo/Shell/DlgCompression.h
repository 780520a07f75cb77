#pragma once

#include <Las/LCMPFile.h>

#include <Outside/Mfc/AfxWin.h>

#include <atomic>
#include <string>
#include <thread>

class CLoadedFiles;
struct ZRSystem_Event;

// The modal "Decompressing" dialog (template 183): lists the members of the model's
// archive, unpacks the chosen one into the decompression folder with one worker and
// shows its progress and compression ratio with another, and lets the user abort.
class CDlgCompression : public CDialogEx {
public:
    static constexpr UINT IDD = 183;

    CDlgCompression(CLoadedFiles* files, BOOL chooseMember, CWnd* parent = nullptr);
    ~CDlgCompression() override;

    BOOL OnInitDialog() override;

    // Set when the user aborted, the extraction failed or the dialog closed before a
    // member was chosen: the model then names no file to load.
    std::atomic<bool> m_bAbort{false};
    // Stops the progress worker.
    std::atomic<bool> m_bDone{false};

    // The ratio as the dialog shows it: "57 %" for 57.3.
    static CString FormatRatio(double percent);

protected:
    void OnCancel() override;
    void OnOK() override {}
    void OnAbort();
    void OnSelectMember();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose();
    LRESULT OnSysCommandMessage(WPARAM command, LPARAM lParam);
    LRESULT OnCloseRequest(WPARAM, LPARAM);
    LRESULT OnAsk(WPARAM, LPARAM);
    LRESULT OnShowError(WPARAM, LPARAM);
    LRESULT OnRepaint(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Decompress();
    void ShowProgress();
    // Stops the decompression worker and closes the reader, then lets the progress
    // worker end; both are joined while the messages they send are carried out.
    void StopWorkers();
    void Join(std::thread& worker, ZRSystem_Event* finished);
    // Runs on the UI thread for a worker, which waits for the answer.
    int Ask(const std::u16string& text, const std::u16string& caption, UINT type);
    void ShowError(const std::string& text);

    CLoadedFiles* m_pFiles;
    BOOL m_bChoose;
    LCMPFile m_reader;
    std::string m_folder;
    std::int32_t m_member = -1;
    std::thread m_decompressor;
    std::thread m_progress;
    ZRSystem_Event* m_decompressorDone;
    ZRSystem_Event* m_progressDone;
    // Ends the progress worker's wait early.
    ZRSystem_Event* m_wake;
    // Asks OpenArchiveMember to stop after its current stream.
    std::atomic<bool> m_cancel{false};
    bool m_closing = false;
};
