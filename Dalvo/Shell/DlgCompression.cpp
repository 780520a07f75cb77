/*
 * Unpacks one member of an archive into the working folder while a modal dialog shows the
 * progress. Choosing a member starts two threads: one extracts through m_reader, the other polls
 * that reader and updates the bar and the ratio. Message boxes and repainting are handed to the
 * dialog's thread as private messages. The end of the extraction, the Abort button and the close
 * box all lead to OnCloseRequest, which joins both threads before it ends the dialog with IDOK or,
 * after an abort, IDCANCEL.
 */
#include "DlgCompression.h"

#include "DalvoApp.h"
#include "MainFrm.h"
#include "Resource.h"

#include <Las/CLoadedFiles.h>
#include <Las/LASException.h>

#include <Outside/System/ThreadContext.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr int IdAbort = 1011;
constexpr int IdLog = 1012;
constexpr int IdProgress = 1013;
constexpr int IdArchive = 1014;
constexpr int IdRatio = 1015;
constexpr int IdStatus = 1016;
constexpr int IdCount = 1017;
constexpr int IdMembers = 1018;
constexpr int IdRatioLabel = 1019;

// The close request is posted, so the extracting thread can finish without waiting for the handler
// that joins it. The other three are sent: the sender waits for the handler, which keeps pointers
// to its local variables valid meanwhile.
constexpr UINT WmCloseRequest = WM_APP + 1;
constexpr UINT WmAsk = WM_APP + 2;
constexpr UINT WmShowError = WM_APP + 3;
constexpr UINT WmRepaint = WM_APP + 4;

CString Text(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

struct Question {
    std::u16string Text;
    std::u16string Caption;
    UINT Type;
};

} // namespace

BEGIN_MESSAGE_MAP(CDlgCompression, CDialogEx)
ON_COMMAND(IdAbort, OnAbort)
ON_WM_CLOSE()
ON_MESSAGE(WM_SYSCOMMAND, OnSysCommandMessage)
ON_MESSAGE(WmCloseRequest, OnCloseRequest)
ON_MESSAGE(WmAsk, OnAsk)
ON_MESSAGE(WmShowError, OnShowError)
ON_MESSAGE(WmRepaint, OnRepaint)
END_MESSAGE_MAP()

CDlgCompression::CDlgCompression(CLoadedFiles* files, BOOL chooseMember, CWnd* parent)
    : CDialogEx(IDD, parent), m_pFiles(files), m_bChoose(chooseMember), m_decompressorDone(ZRSystem_CreateEvent()),
      m_progressDone(ZRSystem_CreateEvent()), m_wake(ZRSystem_CreateEvent()) {
    if (const auto* app = dynamic_cast<const CDalvoApp*>(AfxGetApp()))
        m_folder = app->m_decompressPath;
}

CDlgCompression::~CDlgCompression() {
    // The workers are joined when the dialog closes; this covers a window that never
    // opened its modal loop.
    m_cancel = true;
    m_bDone = true;
    if (m_decompressor.joinable())
        m_decompressor.join();
    if (m_progress.joinable())
        m_progress.join();
    // The events go only after both joins, because setting one of them is the last thing each
    // thread does.
    ZRSystem_DestroyEvent(m_decompressorDone);
    ZRSystem_DestroyEvent(m_progressDone);
    ZRSystem_DestroyEvent(m_wake);
}

// The value is rounded to a whole number: 42.6 gives "43 %".
CString CDlgCompression::FormatRatio(double percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f ", percent);
    return CString::FromUtf8(std::string(text) + "%");
}

BOOL CDlgCompression::OnInitDialog() {
    CDialogEx::OnInitDialog();
    const HINSTANCE resources = AfxGetResourceHandle();
    if (HANDLE small = LoadImageW(resources, MAKEINTRESOURCEW(IDI_DECOMPRESSION), IMAGE_ICON, 16, 16, 0))
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (HICON big = LoadIconW(resources, MAKEINTRESOURCEW(IDI_DECOMPRESSION)))
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
    m_bAbort = false;
    m_bDone = false;
    std::vector<std::string> names;
    if (m_pFiles != nullptr)
        m_pFiles->ListArchiveMembers(names);
    HWND members = ::GetDlgItem(m_hWnd, IdMembers);
    // OnSelectMember uses the combo box position as the member's index, so the entries must stand
    // in the order of ListArchiveMembers.
    for (const std::string& name : names)
        ::SendMessageW(members, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(CString::FromUtf8(name).GetString()));
    if (m_bChoose) {
        SetDlgItemTextW(m_hWnd, IdStatus, Text(60165));
        ::ShowWindow(::GetDlgItem(m_hWnd, IdProgress), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IdLog), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IdRatioLabel), SW_HIDE);
        ::ShowWindow(members, SW_SHOW);
        if (m_pFiles != nullptr && m_pFiles->GetArchivePath())
            SetDlgItemTextW(m_hWnd, IdArchive, CString::FromUtf8(*m_pFiles->GetArchivePath()));
    }
    return TRUE;
}

BOOL CDlgCompression::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IdMembers && HIWORD(wParam) == CBN_SELCHANGE) {
        OnSelectMember();
        return TRUE;
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

void CDlgCompression::OnSelectMember() {
    // The thread stays joinable after its work is done, until someone joins it, so a dialog
    // extracts one member at most. Assigning a new std::thread to a joinable one would terminate
    // the program.
    if (m_pFiles == nullptr || m_decompressor.joinable() || m_closing)
        return;
    const auto index = static_cast<std::int32_t>(::SendMessageW(::GetDlgItem(m_hWnd, IdMembers), CB_GETCURSEL, 0, 0));
    std::vector<std::string> names;
    // Without a selection CB_GETCURSEL gives -1, which the first test rejects. The list is read
    // afresh because the name is needed below.
    if (index < 0 || index >= m_pFiles->ListArchiveMembers(names))
        return;
    m_member = index;
    // The loaded files take the choice as a command number, while m_member keeps the plain index
    // that OpenArchiveMember gets: the third entry is FirstMemberCommand + 2 here and 2 there.
    m_pFiles->SetChosenMember(CLoadedFiles::FirstMemberCommand + index);
    // Decompress reads this path back as the output file, so it must be set before the thread
    // starts.
    m_pFiles->SetWorkingCopies({(std::filesystem::path(m_folder) / names[static_cast<std::size_t>(index)]).string()});
    ::ShowWindow(::GetDlgItem(m_hWnd, IdProgress), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IdLog), SW_SHOW);
    SetDlgItemTextW(m_hWnd, IdRatioLabel, Text(60172));
    ::ShowWindow(::GetDlgItem(m_hWnd, IdRatioLabel), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IdMembers), SW_HIDE);
    // The events are cleared before the threads exist, because StopWorkers takes a set
    // m_decompressorDone to mean that the extraction has ended.
    ZRSystem_ResetEvent(m_decompressorDone);
    ZRSystem_ResetEvent(m_progressDone);
    ZRSystem_ResetEvent(m_wake);
    m_decompressor = std::thread([this] {
        Decompress();
        // Join waits on this event rather than on the thread itself, since std::thread::join would
        // not serve the messages the worker sends.
        ZRSystem_SetEvent(m_decompressorDone);
    });
    m_progress = std::thread([this] {
        ShowProgress();
        ZRSystem_SetEvent(m_progressDone);
    });
}

// Runs on the extracting thread. Each SendMessage and SetDlgItemText to the dialog blocks until
// the dialog's thread handles it, so that thread must never wait for this one without serving sent
// messages.
void CDlgCompression::Decompress() {
    HWND dialog = m_hWnd;
    HWND log = ::GetDlgItem(dialog, IdLog);
    const CString decompressing = Text(60168);
    ::SendMessageW(log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(decompressing.GetString()));
    CString count = Text(60169);
    std::string pattern = count.ToUtf8();
    // "%d/%d" with 1 and 1, without handing the resource text to printf.
    std::string counted;
    for (std::size_t i = 0, n = 0; i < pattern.size(); ++i) {
        // Near the end compare looks only at the characters that are left, so a lone final "%" is
        // copied as it stands.
        if (pattern.compare(i, 2, "%d") == 0 && n < 2) {
            counted += '1';
            ++i;
            ++n;
        } else {
            counted += pattern[i];
        }
    }
    ::SetDlgItemTextW(dialog, IdCount, CString::FromUtf8(counted));
    ::SendMessageW(::GetDlgItem(dialog, IdProgress), PBM_SETPOS, 0, 0);
    const std::string output = m_pFiles->GetWorkingCopies().empty() ? std::string() : m_pFiles->GetWorkingCopies()[0];
    const std::string name = std::filesystem::path(output).filename().string();
    ::SendMessageW(dialog, WmRepaint, 0, 0);
    if (const auto& archive = m_pFiles->GetArchivePath())
        ::SetDlgItemTextW(dialog, IdArchive, CString::FromUtf8(*archive));
    const std::string prefix = Text(60170).ToUtf8();
    ::SetDlgItemTextW(dialog, IdStatus, CString::FromUtf8(prefix + name + "..."));
    const CString entry = CString::FromUtf8(prefix + name);
    ::SendMessageW(log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.GetString()));
    bool extract = true;
    std::error_code ignored;
    if (!output.empty() && std::filesystem::exists(output, ignored)) {
        const std::u16string question = CString::FromUtf8(output + Text(60171).ToUtf8()).GetString();
        // Cancel skips the extraction but leaves m_bAbort false, so the dialog still ends with
        // IDOK and the existing file is kept.
        extract = Ask(question, u"Dalvo", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
    }
    // The dialog may have begun to close while the question was up, so the flag is tested before
    // any extraction starts.
    if (extract && !m_cancel) {
        try {
            m_pFiles->OpenArchiveMember(m_member, m_folder, m_reader, &m_cancel);
        } catch (const std::exception& error) {
            // A failed or stopped extraction leaves no file: it ends as an abort.
            m_bDone = true;
            m_bAbort = true;
            // Once m_cancel is set, an exception is the expected outcome of the stop and is not
            // shown as an error.
            if (!m_cancel)
                ShowError("Cannot decompress " + name + " from the archive " +
                          (m_pFiles->GetArchivePath() ? *m_pFiles->GetArchivePath() : std::string()) + ": " +
                          error.what());
        }
    }
    ::PostMessageW(dialog, WmCloseRequest, 0, 0);
}

// Runs on the second thread and samples the reader about twice a second; the extraction itself
// does not report anything to the dialog.
void CDlgCompression::ShowProgress() {
    HWND progress = ::GetDlgItem(m_hWnd, IdProgress);
    ::SendMessageW(progress, PBM_SETRANGE32, 0, 100);
    while (!m_bDone) {
        ::SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(m_reader.GetProgressPercent()), 0);
        ::SetDlgItemTextW(m_hWnd, IdRatio, FormatRatio(m_reader.GetCompressionRatioPercent()));
        // Half a second, cut short when the dialog closes.
        ZRSystem_Wait(m_wake, 500, 0);
    }
}

// RDW_UPDATENOW paints before the call returns, so the extracting thread goes on only when the
// dialog and its parent have been redrawn.
LRESULT CDlgCompression::OnRepaint(WPARAM, LPARAM) {
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (HWND parent = ::GetParent(m_hWnd))
        ::RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return 0;
}

// Called from the extracting thread, it returns only when the user has answered; the question can
// therefore live on this stack.
int CDlgCompression::Ask(const std::u16string& text, const std::u16string& caption, UINT type) {
    Question question{text, caption, type};
    return static_cast<int>(::SendMessageW(m_hWnd, WmAsk, 0, reinterpret_cast<LPARAM>(&question)));
}

LRESULT CDlgCompression::OnAsk(WPARAM, LPARAM lParam) {
    const auto* question = reinterpret_cast<const Question*>(lParam);
    return MessageBoxW(m_hWnd, reinterpret_cast<LPCWSTR>(question->Text.c_str()),
                       reinterpret_cast<LPCWSTR>(question->Caption.c_str()), question->Type);
}

void CDlgCompression::ShowError(const std::string& text) {
    ::SendMessageW(m_hWnd, WmShowError, 0, reinterpret_cast<LPARAM>(&text));
}

LRESULT CDlgCompression::OnShowError(WPARAM, LPARAM lParam) {
    const CString text = CString::FromUtf8(*reinterpret_cast<const std::string*>(lParam));
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr))
        frame->ShowErrorMessage(text);
    else
        MessageBoxW(m_hWnd, text, u"Dalvo", MB_OK | MB_ICONERROR);
    return 0;
}

void CDlgCompression::OnAbort() {
    if (m_closing)
        return;
    // The extraction goes on while this question is up; only a Yes stops it.
    if (MessageBoxW(m_hWnd, Text(60167), Text(60166), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_bAbort = true;
    StopWorkers();
    // The request runs StopWorkers a second time, which then finds no joinable thread and only
    // repeats the done flag and the wake event.
    PostMessageW(m_hWnd, WmCloseRequest, 0, 0);
}

void CDlgCompression::OnCancel() {
    // Escape and the close box before a member is chosen end as an abort: there is no
    // file to load.
    if (!m_decompressor.joinable())
        m_bAbort = true;
    OnCloseRequest(0, 0);
}

void CDlgCompression::OnClose() { OnCancel(); }

LRESULT CDlgCompression::OnCloseRequest(WPARAM, LPARAM) {
    // A request can arrive twice, for instance from the user and from the ending extraction. The
    // flag is set before StopWorkers because messages are still handled during its waits.
    if (m_closing)
        return 0;
    m_closing = true;
    StopWorkers();
    // m_bAbort is read after the joins, since an extraction stopped by closing the dialog can set
    // it in its catch block.
    EndDialog(m_bAbort ? IDCANCEL : IDOK);
    return 0;
}

void CDlgCompression::StopWorkers() {
    // An unfinished extraction is told to stop and waited for while its messages are served. A
    // finished one has sent its last message, so a plain join is enough.
    if (m_decompressor.joinable() && !ZRSystem_IsEventSet(m_decompressorDone)) {
        m_cancel = true;
        Join(m_decompressor, m_decompressorDone);
        m_reader.Close();
    } else if (m_decompressor.joinable()) {
        m_decompressor.join();
    }
    // After a successful extraction the flag is still false here. Setting it before the event
    // means ShowProgress finds it true when its wait is cut short and leaves its loop.
    m_bDone = true;
    ZRSystem_SetEvent(m_wake);
    if (m_progress.joinable())
        Join(m_progress, m_progressDone);
}

void CDlgCompression::Join(std::thread& worker, ZRSystem_Event* finished) {
    // The worker may be sending to this thread (a control change, a question): those
    // are carried out while it is waited for.
    while (MsgWaitForMultipleObjectsEx(1, reinterpret_cast<HANDLE*>(&finished), INFINITE, QS_SENDMESSAGE, 0) !=
           WAIT_OBJECT_0) {
        // The wait above also returns when a sent message is pending. The worker may have finished
        // by then; if not, the 10 ms wait lets that message be carried out before the loop starts
        // again.
        if (ZRSystem_IsEventSet(finished))
            break;
        ZRSystem_Wait(finished, 10, ZRSYSTEM_WAIT_SENTMESSAGES);
    }
    worker.join();
}

LRESULT CDlgCompression::OnSysCommandMessage(WPARAM command, LPARAM lParam) {
    // Minimise and restore take the main window along, before the dialog's own handling.
    const UINT which = static_cast<UINT>(command) & 0xFFF0u;
    CWnd* main = AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr;
    // The system uses the low four bits of the command itself, so they are masked off for the
    // comparison: 0xF022 counts as SC_MINIMIZE (0xF020). The main window gets the command
    // unmasked, and the dialog is excluded as a target so that it does not send the command to
    // itself endlessly.
    if ((which == SC_MINIMIZE || which == SC_RESTORE) && main != nullptr && main->m_hWnd != nullptr &&
        main->m_hWnd != m_hWnd)
        ::SendMessageW(main->m_hWnd, WM_SYSCOMMAND, command, lParam);
    return DefWindowProcW(m_hWnd, WM_SYSCOMMAND, command, lParam);
}
