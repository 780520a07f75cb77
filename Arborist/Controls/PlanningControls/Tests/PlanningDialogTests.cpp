/*
 * Runs the planning dialogs, the link opener and the CSV export for real and checks what they
 * show, return, log and write. A dialog function blocks in its modal loop, so a DialogDriver is
 * created with its steps before the call; the steps read and operate the controls while the call
 * is running, and the result is asserted after it has returned. Steps capture locals by reference,
 * so what they saw inside the dialog can be checked once the window is gone. A message box is
 * answered only if AnswerNextMessageBox was called before the action that raises it, and
 * TakeMessageBoxes later hands over the recorded boxes. The helpers in impl are called directly
 * where no window is needed.
 */
#include "DialogDriver.h"
#include "PlanningWindow.h"

#include <Arb/Controls/PlanningControls.h>

#include <Core/Utf.h>
#include <Outside/Shell/ShellApi.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <DialogScript.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace PlanningTesting;
using Arb::Controls::ActivityStatusText;
using Arb::Controls::ActivityTypeText;
namespace impl = Arb::Controls::impl;

// Control ids are unique only within one dialog: 12 and 13 mean other controls in the archive
// dialog, and 13 is the export button of the activities dialog. Hence one set of constants for
// each dialog.
constexpr int WoNumEdit = 12, OwnBox = 13;
constexpr int ArchiveIdEdit = 12, ArchiveNameEdit = 13, ArchiveYearEdit = 14;
// A number from the WM_APP range, which Windows leaves to applications, so no system message is
// counted by mistake.
constexpr UINT Posted = WM_APP + 5;

// Brings control text to the form of the narrow literals below, so that Slovenian letters and
// symbols compare byte for byte.
std::string Utf8(const std::u16string& text) { return Core::Utf::ToUtf8(text); }

// Binary mode keeps carriage returns and the last byte as they are on disk, which the export
// checks depend on. A file that cannot be opened gives an empty string rather than an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A main window for the dialogs to stand on; it counts the messages posted to it.
class PlanningDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        m_main->Show(SW_SHOW);
        // The count rises when some loop dispatches the message, not when it is posted. That makes
        // m_posted the witness of whether a dialog's modal loop serves the main window.
        m_main->AddMessageHandler(Posted, [this](HWND, WPARAM, LPARAM, LRESULT&) {
            ++m_posted;
            return true;
        });
        // Drops boxes still recorded from before, so that the box counts asserted in a test start
        // from zero.
        TakeMessageBoxes();
    }
    // Stands in for one round of the main loop: dispatches what is queued for the windows of this
    // thread and returns as soon as the queue is empty, where GetMessageW would wait.
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::vector<Tarsel::Activity> Findings(int count) {
        std::vector<Tarsel::Activity> activities;
        for (int i = 0; i < count; ++i)
            activities.push_back(MakeActivity(10, 100 + i, std::to_string(i)));
        return activities;
    }

    UI::Window m_main{u"Arborist", 1000, 800};
    ZR::Spatial::Shape::ShapeLayer m_lines = PowerLineLayer({{"DV Beričevo", 10, 110}, {"DV Okroglo", 20, 220}});
    // Googletest builds a new fixture for each test, so the count begins at zero without a reset
    // in SetUp.
    int m_posted = 0;
};

TEST(PlanningLabels, StatusAndTypeTexts) {
    // Zero gives an empty text, while a number outside the known range gives "Neznano". The values
    // 6 and -1 try both ends of the range.
    const std::pair<int, const char*> statuses[] = {{0, ""},
                                                    {1, "⏳ Čaka na prenos"},
                                                    {2, "📋 V MX"},
                                                    {3, "☑ Zaključen"},
                                                    {4, "❎ Preklican"},
                                                    {5, "🆗 Ni ogrožen"},
                                                    {6, "Neznano"},
                                                    {-1, "Neznano"}};
    for (const auto& [status, text] : statuses)
        EXPECT_EQ(ActivityStatusText(status), text) << status;
    // The enumerator has to give the same text as its number, here 3.
    EXPECT_EQ(ActivityStatusText(Tarsel::ActivityInternalStatus::MxDone), "☑ Zaključen");
    const std::pair<int, const char*> types[] = {{0, ""},           {1, "⚠ Ugotovitev"}, {2, "⛔ Omejitev"},
                                                 {3, "🪓 Poseg"}, {4, "Neznano"},      {-3, "Neznano"}};
    for (const auto& [type, text] : types)
        EXPECT_EQ(ActivityTypeText(type), text) << type;
    EXPECT_EQ(ActivityTypeText(Tarsel::ActivityType::Restriction), "⛔ Omejitev");
}

// Rows are picked in the order 5, 2, 7 and must come back as 2, 5, 7, so the result follows the
// list and not the clicks.
TEST_F(PlanningDialogs, FindingsReturnTheSelectedRowsInRowOrder) {
    const auto activities = Findings(8);
    HWND shownOwner = nullptr;
    std::u16string title;
    // Starts as true so that the later EXPECT_FALSE can pass only if the step has read the
    // window's style.
    bool clipStyles = true;
    RECT frame{};
    DialogDriver driver({[&](HWND dialog) {
        // For an owned top-level window GetParent returns the owner, which is what the check after
        // the call compares.
        shownOwner = GetParent(dialog);
        title = TextOf(dialog);
        clipStyles = (GetWindowLongPtrW(dialog, GWL_STYLE) & (WS_CLIPCHILDREN | WS_CLIPSIBLINGS)) != 0;
        GetWindowRect(dialog, &frame);
        // The work order and the ticked box are what the dialog opens with, before anything is
        // entered.
        EXPECT_EQ(TextOf(GetDlgItem(dialog, WoNumEdit)), u"N123456");
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, OwnBox), BM_GETCHECK, 0, 0), BST_CHECKED);
        HWND list = ListOf(dialog);
        SelectRows(list, {5, 2});
        // The box follows the selection, and a ticked box selects its row.
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 5, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
        // State image 1 is the empty box and 2 the ticked one. Row 4 was not selected, so it must
        // keep the empty box while row 5 next to it is ticked.
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 4, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
        // Ticking row 7 has to add it to the selection of 2 and 5 without clearing them, otherwise
        // the result would not have three entries.
        CheckRow(list, 7, true);
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 7, LVIS_SELECTED), LVIS_SELECTED);
        SetText(GetDlgItem(dialog, WoNumEdit), u" WO 77 ");
        SendMessageW(GetDlgItem(dialog, OwnBox), BM_SETCHECK, BST_UNCHECKED, 0);
        // Id 1 confirms the dialog and 2 cancels it, the usual IDOK and IDCANCEL.
        Command(dialog, 1);
        return true;
    }});
    // The step above runs inside this call, which returns after the step's confirming command has
    // closed the dialog.
    const auto [confirmed, selected, woNum, own] =
        Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV Beričevo", m_lines, activities);
    // Stops here if the deadline closed the dialog, since the values below would then say nothing
    // about the steps.
    ASSERT_TRUE(driver.Finished());
    EXPECT_TRUE(confirmed);
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0].spanName, "2");
    EXPECT_EQ(selected[1].spanName, "5");
    EXPECT_EQ(selected[2].spanName, "7");
    EXPECT_EQ(woNum, " WO 77 ") << "as typed, not trimmed";
    EXPECT_FALSE(own);
    // The frame: owned by the main window, centred over its client area, without clip styles.
    EXPECT_EQ(shownOwner, m_main.GetPtr()->GetHandle());
    EXPECT_EQ(title, u"Prenos ugotovitev v Orvex VEGETACIJA");
    EXPECT_FALSE(clipStyles);
    // A client rectangle starts at 0,0, so half of right and bottom is its centre. It has to be
    // converted to screen coordinates to be comparable with GetWindowRect, and two pixels of
    // tolerance absorb the integer halving.
    RECT client{};
    GetClientRect(m_main.GetPtr()->GetHandle(), &client);
    POINT centre{client.right / 2, client.bottom / 2};
    ClientToScreen(m_main.GetPtr()->GetHandle(), &centre);
    EXPECT_NEAR((frame.left + frame.right) / 2, centre.x, 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, centre.y, 2);
    // The driver still holds the old handle after the call, which allows the check that the window
    // behind it was destroyed.
    EXPECT_FALSE(IsWindow(driver.Dialog())) << "the window goes with the function";
}

// Each refused confirmation leaves the dialog open, so the following step goes on with the same
// window and the entries made so far.
TEST_F(PlanningDialogs, FindingsRefuseAMissingWoNumFirstThenAMissingSelection) {
    const auto activities = Findings(3);
    DialogDriver driver({[&](HWND dialog) {
                             // Both missing: the work order is reported.
                             SetText(GetDlgItem(dialog, WoNumEdit), u"");
                             // Has to come before the command: the box opens while the command is
                             // being handled and would otherwise wait there with nobody to answer
                             // it.
                             AnswerNextMessageBox();
                             Command(dialog, 1);
                             return true;
                         },
                         [&](HWND dialog) {
                             // A row is selected now but the work order is still empty, so the
                             // second box must repeat the first message.
                             SelectRows(ListOf(dialog), {1});
                             AnswerNextMessageBox();
                             Command(dialog, 1);
                             return true;
                         },
                         [&](HWND dialog) {
                             SetText(GetDlgItem(dialog, WoNumEdit), u"N1");
                             // Index -1 addresses all rows at once. The state is zero and the mask
                             // names LVIS_SELECTED, so the message clears the selection; with an
                             // empty mask it would change nothing.
                             LVITEMW none{};
                             none.stateMask = LVIS_SELECTED;
                             SendMessageW(ListOf(dialog), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(&none));
                             AnswerNextMessageBox();
                             Command(dialog, 1);
                             return true;
                         },
                         [&](HWND dialog) {
                             EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open";
                             Command(dialog, 2);
                             return true;
                         }});
    const auto [confirmed, selected, woNum, own] =
        Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV", m_lines, activities);
    ASSERT_TRUE(driver.Finished());
    // Cancelling returns the defaults and not the contents of the controls: "N1" was entered, yet
    // the work order comes back empty.
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(woNum, "");
    EXPECT_TRUE(own);
    const std::vector<BoxSeen> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(Utf8(boxes[0].Text), "Manjka WoNum starševskega delovnega naloga");
    EXPECT_EQ(Utf8(boxes[1].Text), "Manjka WoNum starševskega delovnega naloga");
    EXPECT_EQ(Utf8(boxes[2].Text), "Izbrati morate vsaj eno razpetino, za katero želite tvoriti delovni nalog");
    for (const BoxSeen& box : boxes)
        EXPECT_EQ(box.Caption, u"Napaka");
}

TEST_F(PlanningDialogs, CloseBoxEscapeAndButtonTwoLeaveTheResultUntouched) {
    const auto activities = Findings(4);
    // Escape is sent to the edit control and not to the dialog, so the dialog has to catch the key
    // on its way to a child window.
    const std::pair<const char*, std::function<void(HWND)>> ways[] = {
        {"close box", [](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); }},
        {"Escape", [](HWND dialog) { PressKey(GetDlgItem(dialog, WoNumEdit), KeyEscape); }},
        {"button 2", [](HWND dialog) { SendMessageW(GetDlgItem(dialog, 2), BM_CLICK, 0, 0); }}};
    // Each way gets a fresh dialog and driver, and the name in the message tells which one failed.
    for (const auto& [name, close] : ways) {
        DialogDriver driver({[&](HWND dialog) {
            // All three results are changed away from their defaults first. If closing took over
            // any of them, the checks below would see two rows, "W9" or an unticked box.
            SelectRows(ListOf(dialog), {0, 3});
            SendMessageW(GetDlgItem(dialog, OwnBox), BM_SETCHECK, BST_UNCHECKED, 0);
            SetText(GetDlgItem(dialog, WoNumEdit), u"W9");
            SetFocus(GetDlgItem(dialog, WoNumEdit));
            close(dialog);
            return true;
        }});
        const auto [confirmed, selected, woNum, own] =
            Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV", m_lines, activities);
        EXPECT_TRUE(driver.Finished()) << name;
        EXPECT_FALSE(confirmed) << name;
        EXPECT_TRUE(selected.empty()) << name;
        EXPECT_EQ(woNum, "") << name;
        EXPECT_TRUE(own) << name;
    }
    // The same ways close the other dialogs; the class of each is registered once.
    for (const auto& [name, close] : ways) {
        DialogDriver driver({[&](HWND dialog) {
            close(dialog);
            return true;
        }});
        Arb::Controls::ShowResultItemDialog(m_main, {{1, "ok", "R1"}});
        EXPECT_TRUE(driver.Finished()) << name;
    }
    for (const auto& [name, close] : ways) {
        DialogDriver driver({[&](HWND dialog) {
            // With a system ticked there is something to return, so the missing result shows that
            // closing discards it.
            CheckRow(ListOf(dialog), 0, true);
            close(dialog);
            return true;
        }});
        EXPECT_FALSE(Arb::Controls::ShowNewPlanningInformationDialog(m_main, m_lines).has_value()) << name;
        EXPECT_TRUE(driver.Finished()) << name;
    }
}

// A modal loop that meets WM_QUIT must end its dialog and also put the message back, or the main
// loop would never learn that the application is to end.
TEST_F(PlanningDialogs, AQuitMessageEndsTheDialogAndReachesTheMainLoop) {
    // The findings dialog is tried first and the archive dialog second. The last test below but
    // this one relies on shows that their loops take messages differently, so both need the check.
    for (const bool archive : {false, true}) {
        DialogDriver driver({[&](HWND) {
            PostQuitMessage(7);
            return true;
        }});
        if (archive)
            EXPECT_FALSE(Arb::Controls::ShowNewPlanningInformationDialog(m_main, m_lines).has_value());
        else
            EXPECT_FALSE(std::get<0>(
                Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV", m_lines, Findings(2))));
        EXPECT_TRUE(driver.Finished());
        MSG msg{};
        // The exit code 7 must survive the passing on. PM_REMOVE also takes the quit message off
        // the queue; left there, it would end the next dialog at once.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << (archive ? "PlanWindow" : "Findings");
        EXPECT_EQ(msg.wParam, 7u);
    }
}

TEST_F(PlanningDialogs, PlanWindowWaitsForItsOwnMessagesTheOthersRunPostedCalls) {
    // The findings dialog dispatches what is posted to the main window meanwhile.
    {
        // PostMessageW returns nonzero on success, which counts as a finished step. A failed post
        // gives false and is tried again on the next tick.
        DialogDriver driver({[&](HWND) { return PostMessageW(m_main.GetPtr()->GetHandle(), Posted, 0, 0) != 0; },
                             [&](HWND) { return m_posted == 1; },
                             [&](HWND dialog) {
                                 Command(dialog, 2);
                                 return true;
                             }});
        Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV", m_lines, Findings(1));
        EXPECT_TRUE(driver.Finished());
        // Exactly one: the message was dispatched during the dialog and not a second time.
        EXPECT_EQ(m_posted, 1);
    }
    // "PlanWindow" takes only its own: the main window's message waits for the main loop.
    m_posted = 0;
    // Ten ticks pass before the count is read, which gives the loop time to dispatch the message
    // if it were going to. A check on the next tick alone would prove less.
    int ticks = 0;
    DialogDriver driver({[&](HWND) { return PostMessageW(m_main.GetPtr()->GetHandle(), Posted, 0, 0) != 0; },
                         [&](HWND) { return ++ticks == 10; },
                         [&](HWND dialog) {
                             EXPECT_EQ(m_posted, 0);
                             Command(dialog, 2);
                             return true;
                         }});
    Arb::Controls::ShowNewPlanningInformationDialog(m_main, m_lines);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(m_posted, 0);
    // The message was held back and not lost: the first loop that serves the main window delivers
    // it.
    Pump();
    EXPECT_EQ(m_posted, 1);
}

// Two kinds of wrong parent are tried: a button inside the main window, and a control object
// without a window.
TEST_F(PlanningDialogs, AParentThatIsNoTopLevelWindowFailsBeforeShowing) {
    UI::HwndControl child(UI::Button, m_main.GetPtr()->GetHandle(), u"x", 77, 0);
    // Runs only if a dialog appears in spite of the wrong parent; it then cancels it, so that the
    // test fails quickly and need not wait for the deadline.
    DialogDriver driver({[](HWND dialog) {
        Command(dialog, 2);
        return true;
    }});
    EXPECT_ANY_THROW(Arb::Controls::GetFindingsForSynchronizationDialog(child, 2025, "DV", m_lines, Findings(1)));
    EXPECT_ANY_THROW(Arb::Controls::ShowResultItemDialog(UI::Control(), {}));
    EXPECT_ANY_THROW(Arb::Controls::ShowNewPlanningInformationDialog(child, m_lines));
    // The exception alone would not tell whether a window had flashed up before it; a count of
    // zero does.
    EXPECT_EQ(driver.Shown(), 0);
}

TEST_F(PlanningDialogs, FindingsListGroupsTextsAndTheRowsOfNoPowerLine) {
    std::vector<Tarsel::Activity> activities = Findings(3);
    activities[1].powerlineId = 99; // no shape has it
    activities[2].powerlineId = 20;
    // A status number without a label of its own, to be shown as "Neznano".
    activities[2].internalStatus = static_cast<Tarsel::ActivityInternalStatus>(6);
    // A default date must give an empty cell and not some formatted zero date.
    activities[2].detectionDate = Data::DateTime();
    activities[2].userId = "jan";
    activities[2].key = "k-1";
    activities[0].internalStatus = Tarsel::ActivityInternalStatus::MxQueued;
    DialogDriver driver({[&](HWND dialog) {
        HWND list = ListOf(dialog);
        EXPECT_EQ(Utf8(GroupHeader(list, 10)), "DV Beričevo");
        EXPECT_EQ(Utf8(GroupHeader(list, 20)), "DV Okroglo");
        EXPECT_EQ(Utf8(GroupHeader(list, 1000000)), "Ostali daljnovodni sistemi");
        EXPECT_EQ(GroupOf(list, 0), 10);
        EXPECT_EQ(GroupOf(list, 1), 1000000);
        EXPECT_EQ(GroupOf(list, 2), 20);
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(RowShown(list, row)) << row;
        EXPECT_EQ(Utf8(CellText(list, 0, 1)), "⏳ Čaka na prenos");
        EXPECT_EQ(Utf8(CellText(list, 2, 1)), "Neznano");
        // Detection, insertion and update lie on three successive days, so that two swapped
        // columns would be noticed.
        EXPECT_EQ(Utf8(CellText(list, 0, 4)), "2025-03-05");
        EXPECT_EQ(Utf8(CellText(list, 0, 5)), "2025-03-06");
        EXPECT_EQ(Utf8(CellText(list, 0, 6)), "2025-03-07");
        EXPECT_EQ(Utf8(CellText(list, 2, 4)), "");
        EXPECT_EQ(Utf8(CellText(list, 2, 7)), "jan");
        EXPECT_EQ(Utf8(CellText(list, 2, 8)), "k-1");
        EXPECT_EQ(Utf8(CellText(list, 0, 8)), "");
        // Ctrl+A selects every row, the one of no power line too, and it is transferred.
        SelectRows(list, {0, 1, 2});
        Command(dialog, 1);
        return true;
    }});
    const auto [confirmed, selected, woNum, own] =
        Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV", m_lines, activities);
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(selected.size(), 3u);
    // The work order was not touched, so the value the dialog opened with is returned.
    EXPECT_EQ(woNum, "N123456");
}

TEST(ProtocolLinks, OnlyAbsoluteWebAddressesWithAHostAreOpened) {
    const std::pair<const char*, bool> cases[] = {{"https://127.0.0.1:8443/p?id=7", true},
                                                  {"http://example.com", true},
                                                  {"HTTPS://Example.com/a b", false},
                                                  {"https://user@host/x", true},
                                                  {"https://[::1]:8443/", true},
                                                  {"https:///etc/passwd", false},
                                                  {"https://:80/", false},
                                                  {"file:///etc/passwd", false},
                                                  {"javascript:x", false},
                                                  {"-x", false},
                                                  {"ftp://host/", false},
                                                  {"https://host/\n-x", false},
                                                  {"https://host/\x7f", false},
                                                  {"", false}};
    for (const auto& [url, openable] : cases)
        EXPECT_EQ(impl::IsOpenableUrl(url), openable) << url;
}

// An IP literal followed by anything but a port names no host.
TEST(ProtocolLinks, AnAddressLiteralWithTextAfterItIsNotOpened) {
    // Covers text between the bracket and the path, a missing closing bracket, empty brackets, and
    // text before the port.
    for (const char* url : {"https://[::1]evil.example/", "https://[::1/", "https://[]/", "https://u@[::1]x:80/"})
        EXPECT_FALSE(impl::IsOpenableUrl(url)) << url;
    // The counterpart to the refusals above: user information before the literal and a port after
    // it are both allowed.
    EXPECT_TRUE(impl::IsOpenableUrl("https://u@[::1]:80/"));
}

TEST(ProtocolLinks, ARefusedLinkStartsNothingAndIsLoggedOnce) {
    ZrTesting::TempFolder folder;
    const std::filesystem::path record = folder.Path() / "opened";
    const std::filesystem::path opener = folder.Path() / "opener";
    {
        // The inner block closes the stream before the script is used. This writes out its buffer,
        // and Linux refuses to execute a file that is still open for writing.
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << record.string() << "\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ZRShell_SetOpener(opener.c_str());
    ZrTesting::LogCapture capture;
    for (const char* url : {"file:///etc/passwd", "javascript:x", "-x"})
        impl::OpenProtocolUrl(std::string(url));
    // No link at all is not a refusal: it adds no warning, so four calls leave three.
    impl::OpenProtocolUrl(std::nullopt);
    const auto warnings = ZrTesting::LogCapture::Messages(Platform::Logger::LevelWarn,
                                                          std::vector<std::string>{"Protocol link not opened"});
    EXPECT_EQ(warnings.size(), 3u);
    // An accepted link comes last to prove that the opener works. Without it an empty record could
    // also mean that the script never ran.
    impl::OpenProtocolUrl(std::string("https://127.0.0.1:8443/p?id=7"));
    // The opener is a process of its own and may write after the call has returned, so the record
    // is awaited for up to ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the record before printf has written to it, so its existence is not
    // enough. The pause also gives a wrongly started opener time to add its line.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(record), "https://127.0.0.1:8443/p?id=7\n") << "the refused links started nothing";
    // The opener is a global setting and the script goes away with the folder, so it is reset
    // before the test ends.
    ZRShell_SetOpener(nullptr);
}

TEST_F(PlanningDialogs, ResultRowsAreGroupedAndColouredByCode) {
    // The codes 1, 0, 1, 5 must give the groups 1, 0, 1, 0, while the row numbers stay those of
    // the input.
    const std::vector<Tarsel::ResultItem> results = {
        {1, "Prenos uspel", "WO-1"}, {0, "Napaka v MX", ""}, {1, "Prenos uspel 2", "WO-2"}, {5, "Čudno", "?"}};
    DialogDriver driver({[&](HWND dialog) {
        HWND list = ListOf(dialog);
        EXPECT_EQ(TextOf(dialog), u"Rezultat prenosa v MX");
        EXPECT_EQ(Utf8(GroupHeader(list, 1)), "☑ Uspešni prenosi");
        EXPECT_EQ(Utf8(GroupHeader(list, 0)), "❎ Neuspešni prenosi");
        EXPECT_EQ(GroupOf(list, 0), 1);
        EXPECT_EQ(GroupOf(list, 1), 0);
        EXPECT_EQ(GroupOf(list, 2), 1);
        EXPECT_EQ(GroupOf(list, 3), 0) << "an unknown code is listed with the failures";
        EXPECT_TRUE(RowShown(list, 3));
        EXPECT_EQ(Utf8(CellText(list, 0, 0)), "Prenos uspel");
        EXPECT_EQ(Utf8(CellText(list, 2, 1)), "WO-2");
        Command(dialog, 2);
        return true;
    }});
    Arb::Controls::ShowResultItemDialog(m_main, results);
    EXPECT_TRUE(driver.Finished());
}

TEST_F(PlanningDialogs, ActivitiesListTextsAndGroups) {
    // Activity 0 stays as MakeActivity built it and serves as the plain row beside the two changed
    // ones.
    std::vector<Tarsel::Activity> activities = Findings(3);
    activities[1].type = Tarsel::ActivityType::Restriction;
    activities[1].shortName = "Varovalni pas";
    activities[1].costEstimate = 1250.5;
    activities[1].syncStatus = 1;
    activities[2].powerlineId = 77;
    activities[2].durationEstimate = 3;
    DialogDriver driver({[&](HWND dialog) {
        HWND list = ListOf(dialog);
        EXPECT_EQ(Utf8(TextOf(dialog)), "Aktivnosti za leto 2025 za DV Beričevo");
        EXPECT_EQ(Utf8(CellText(list, 0, 0)), "⦿");
        EXPECT_EQ(Utf8(CellText(list, 0, 1)), "0");
        EXPECT_EQ(Utf8(CellText(list, 0, 4)), "⚠ Ugotovitev");
        EXPECT_EQ(Utf8(CellText(list, 1, 0)), "") << "no marker for a restriction";
        EXPECT_EQ(Utf8(CellText(list, 1, 1)), "");
        EXPECT_EQ(Utf8(CellText(list, 1, 2)), "✔️");
        EXPECT_EQ(Utf8(CellText(list, 1, 4)), "⛔ Omejitev");
        EXPECT_EQ(Utf8(CellText(list, 1, 5)), "Varovalni pas");
        // The list shows six decimals, while the CSV export writes the same cost as 1250.5. An
        // activity without an estimate has an empty cell.
        EXPECT_EQ(Utf8(CellText(list, 1, 7)), "1250.500000");
        EXPECT_EQ(Utf8(CellText(list, 0, 7)), "");
        EXPECT_EQ(Utf8(CellText(list, 2, 8)), "3.000000");
        EXPECT_EQ(Utf8(CellText(list, 0, 9)), "2025-03-05");
        EXPECT_EQ(Utf8(CellText(list, 0, 11)), "2025-03-06");
        EXPECT_EQ(Utf8(CellText(list, 0, 12)), "2025-03-07");
        EXPECT_EQ(GroupOf(list, 2), 1000000);
        EXPECT_TRUE(RowShown(list, 2));
        Command(dialog, 2);
        return true;
    }});
    Arb::Controls::ShowActivitiesDialog(m_main, 2025, "DV Beričevo", m_lines, activities);
    EXPECT_TRUE(driver.Finished());
}

// Python's csv reads the export back field by field.
constexpr const char* ReadCsv = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
print(json.dumps(rows, ensure_ascii=False))
)";

TEST_F(PlanningDialogs, ExportWritesTheCsvFileThroughTheSaveDialog) {
    ZrTesting::TempFolder folder;
    std::vector<Tarsel::Activity> activities = Findings(3);
    // The reference stays valid because the vector is not resized afterwards.
    Tarsel::Activity& odd = activities[1];
    // The comma here, the quotes in the short name and the line breaks in the span name each force
    // a CSV field to be quoted.
    odd.description = "Veja, nagnjena";
    odd.shortName = "Drevo \"A\"";
    odd.spanName = "Line\nbreak\r\nand CR";
    odd.ledra = "L-42";
    odd.costEstimate = 1250.5;
    odd.protocolUrl = "https://127.0.0.1:8443/p?id=7";
    odd.userId = "jan";
    odd.key = "001";
    odd.solveOwnership = true;
    odd.mxAssetNum = "12";
    odd.type = Tarsel::ActivityType::Restriction;
    odd.internalStatus = Tarsel::ActivityInternalStatus::NotAtRisk;
    activities[2].detectionDate = Data::DateTime();

    const int exportId = 13;
    // Runs one complete export: opens the activities dialog, presses export, fills in the save
    // dialog and closes the activities dialog in a second step. The save dialog is modal inside
    // the export command, so its script must exist before the command is sent.
    auto exportTo = [&](const std::vector<Tarsel::Activity>& list, const std::string& typed, bool replace) {
        DialogDriver driver({[&](HWND dialog) {
                                 ShellTesting::DialogScript script([&](HWND files) {
                                     ShellTesting::Type(files, Core::Utf::ToUtf16((folder.Path() / typed).string()));
                                     if (replace)
                                         AnswerNextMessageBox();
                                     // When the file exists this raises the replace question,
                                     // which is why the answer is prepared above.
                                     ShellTesting::Press(files, IDOK);
                                 });
                                 Command(dialog, exportId);
                                 // The save dialog must have been opened exactly once, and the
                                 // count is complete as soon as the command returns.
                                 EXPECT_EQ(script.Runs(), 1);
                                 return true;
                             },
                             [&](HWND dialog) {
                                 Command(dialog, 2);
                                 return true;
                             }});
        Arb::Controls::ShowActivitiesDialog(m_main, 2025, "DV", m_lines, list);
        EXPECT_TRUE(driver.Finished());
    };
    // Only a missing .csv ending is added, and another ending is kept in front of it: "report.txt"
    // becomes "report.txt.csv".
    exportTo(activities, "report", false);
    exportTo(activities, "report.txt", false);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "report.csv"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "report.txt.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "report.txt"));

    const std::string text = ReadFile(folder.Path() / "report.csv");
    // Searching backwards from position 0 can match only at the very start, so any byte before
    // "Year" makes this fail.
    EXPECT_EQ(text.rfind("Year,SnapshotId,PowerLineId,", 0), 0u) << "no byte-order mark";
    EXPECT_NE(text.back(), '\n') << "no line end after the last line";
    EXPECT_NE(text.find("\"Veja, nagnjena\""), std::string::npos);
    // Inside a quoted field each quote is doubled, so Drevo "A" is written as "Drevo ""A""".
    EXPECT_NE(text.find("\"Drevo \"\"A\"\"\""), std::string::npos);

    // A reader independent of the exporter judges the format. The script opens the file with
    // newline='' so that the line breaks inside the span name arrive unchanged; the rows are then
    // handed on as JSON to the script that compares them. Row 0 is the header, so activities[1] is
    // row 2.
    const ZrTesting::CommandResult read = ZrTesting::RunPython(ReadCsv, {(folder.Path() / "report.csv").string()});
    ASSERT_EQ(read.status, 0) << read.output;
    // The rows as Python reads them, compared with the activities' values.
    const ZrTesting::CommandResult check = ZrTesting::RunPython(
        R"(
import json, sys
rows = json.loads(sys.argv[1])
assert len(rows) == 4, len(rows)
assert all(len(r) == 22 for r in rows), [len(r) for r in rows]
assert rows[0][21] == 'SolveOwenrsip', rows[0]
r = rows[2]
expected = {0: '2025', 2: '10', 3: '101', 4: 'L-42', 5: 'Line\nbreak\r\nand CR', 6: 'Restriction', 7: 'NotAtRisk',
            8: 'Drevo "A"', 9: 'Veja, nagnjena', 10: '12', 11: '', 13: '1250.5', 14: '', 15: '2025-03-05',
            16: 'https://127.0.0.1:8443/p?id=7', 17: '2025-03-06', 18: '2025-03-07', 19: 'jan', 20: '001', 21: '1'}
for k, v in expected.items():
    assert r[k] == v, (k, r[k], v)
assert rows[1][6] == 'Finding' and rows[1][21] == '0' and rows[1][19] == ''
assert rows[3][15] == '', rows[3][15]
assert rows[1][1] == '00000000-0000-0000-0000-000000000000', rows[1][1]
print('ok')
)",
        {read.output});
    // The script prints "ok" after its last assertion, so any mismatch changes the output, which
    // is then shown.
    EXPECT_EQ(check.output, "ok\n") << check.output;
    // An extra check for machines that have the tool; elsewhere it is skipped without failing.
    if (std::filesystem::exists("/usr/bin/csvclean")) {
        const ZrTesting::CommandResult clean =
            ZrTesting::RunCommand({"/usr/bin/csvclean", "-n", (folder.Path() / "report.csv").string()}, true);
        EXPECT_EQ(clean.output, "No errors.\n");
    }

    // A shorter export over the file leaves only its own text; an empty list its header.
    exportTo({activities[0]}, "report.csv", true);
    // Comparing the whole file shows leftovers: the earlier export had three rows and was longer,
    // so writing over it without cutting it off would leave its tail.
    EXPECT_EQ(ReadFile(folder.Path() / "report.csv"), impl::ActivitiesToCsv({activities[0]}));
    EXPECT_EQ(TakeMessageBoxes().size(), 1u) << "the replace question";
    exportTo({}, "empty", false);
    const std::string header = ReadFile(folder.Path() / "empty.csv");
    // Without rows the text ends with the line feed after the header, whereas a file with rows has
    // none after the last line.
    EXPECT_EQ(header, "Year,SnapshotId,PowerLineId,SpanId,Ledra,SpanName,Type,InternalStatus,ShortName,Description,"
                      "MxAssetNum,MxLocation,MxSiteId,CostEstimate,DurationEstimate,DetectionDate,ProtocolUrl,"
                      "Inserted,Updated,UserId,Key,SolveOwenrsip\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "no temporary file left: " << entry.path();
}

TEST(ActivitiesExport, PathsAndFailedWritesLeaveNothingBehind) {
    EXPECT_EQ(impl::CsvExportPath("/a/report.csv"), "/a/report.csv");
    // The ending is recognised in any case but written in lower case, so no second ending is
    // added.
    EXPECT_EQ(impl::CsvExportPath("/a/report.CSV"), "/a/report.csv");
    EXPECT_EQ(impl::CsvExportPath("/a/report"), "/a/report.csv");
    ZrTesting::TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "taken.csv");
    // The entry makes the directory non-empty, so no file can be moved over it and the replacement
    // has to fail.
    std::filesystem::create_directory(folder.Path() / "taken.csv" / "inside");
    EXPECT_ANY_THROW(impl::WriteFileReplacing((folder.Path() / "taken.csv").string(), "x"));
    // Here the folder of the target does not exist, so there is no place to write to.
    EXPECT_ANY_THROW(impl::WriteFileReplacing((folder.Path() / "missing" / "a.csv").string(), "x"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    // The iterator does not descend, so the one entry is "taken.csv" itself; a leftover temporary
    // file would make it two.
    EXPECT_EQ(entries, 1u) << "the temporary file is removed";
}

TEST_F(PlanningDialogs, AFailedExportSaysSo) {
    ZrTesting::TempFolder folder;
    // The chosen file's folder goes away between the choice and the write.
    const std::filesystem::path gone = folder.Path() / "gone";
    std::filesystem::create_directory(gone);
    DialogDriver driver({[&](HWND dialog) {
                             ShellTesting::DialogScript script([&](HWND files) {
                                 ShellTesting::Type(files, Core::Utf::ToUtf16((gone / "report").string()));
                                 ShellTesting::Press(files, IDOK);
                                 // Runs after the choice was accepted but before the export
                                 // writes. Removing works only on an empty folder, so it also
                                 // relies on nothing having been written yet.
                                 std::filesystem::remove(gone);
                             });
                             // Meant for the error box that follows the failed write, not for a
                             // question of the save dialog.
                             AnswerNextMessageBox();
                             Command(dialog, 13);
                             return true;
                         },
                         [&](HWND dialog) {
                             EXPECT_TRUE(IsWindowVisible(dialog));
                             Command(dialog, 2);
                             return true;
                         }});
    Arb::Controls::ShowActivitiesDialog(m_main, 2025, "DV", m_lines, {MakeActivity(10, 1, "a")});
    EXPECT_TRUE(driver.Finished());
    const std::vector<BoxSeen> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, u"Napaka");
    // The text must name the file really attempted, with the added ending, although only "report"
    // was entered.
    EXPECT_NE(Utf8(boxes[0].Text).find("report.csv"), std::string::npos) << Utf8(boxes[0].Text);
}

TEST(NewPlanningArchive, DefaultsAndTheYearConversion) {
    // The arguments are day, month and year. The name has no leading zeros, and the target year is
    // eleven years ahead: 2025 gives 2036.
    const Arb::Controls::PlanningInformation information = impl::DefaultPlanningInformation(5, 3, 2025);
    EXPECT_EQ(information.Name, "5.3.2025 Podatkovni arhiv");
    EXPECT_EQ(information.GetTargetYear(), 2036);
    EXPECT_FALSE(information.Id.IsEmpty());
    EXPECT_TRUE(information.PowerlineIds.empty());
    // Each call makes a new identifier, so two archives created with the same defaults can still
    // be told apart.
    EXPECT_NE(impl::DefaultPlanningInformation(5, 3, 2025).Id, information.Id);
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit: "  +2041x" gives 2041. Both ends of the 32-bit range are still valid.
    const std::pair<const char*, int> years[] = {
        {"2040", 2040}, {"  +2041x", 2041}, {"-5", -5}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
    for (const auto& [text, year] : years)
        EXPECT_EQ(impl::ParseYear(text), year) << text;
    // Fails without a single digit and also just past the range: 2147483648 is one more than the
    // largest value and must not wrap around.
    for (const char* bad : {"", "abc", "  ", "+", "2147483648", "99999999999999999999"})
        EXPECT_ANY_THROW(impl::ParseYear(bad)) << bad;
    // An empty answer means that the name is accepted, and this includes the empty name.
    EXPECT_EQ(impl::NameRefusal(u"5.3.2025 Podatkovni arhiv"), "");
    EXPECT_EQ(impl::NameRefusal(u""), "");
    EXPECT_EQ(impl::NameRefusal(u"a\"b"), "Ime vsebuje prepovedan znak \"");
    EXPECT_NE(impl::NameRefusal(u"a\nb"), "");
    EXPECT_NE(impl::NameRefusal(u"a\tb"), "");
}

TEST_F(PlanningDialogs, NewArchiveTakesTheTickedSystemsInRowOrder) {
    // Rows are grouped by voltage. 110, 220 and 400 have groups of their own, while 35 and the
    // missing voltage go to group 1000000. The last id does not fit into 32 bits: it can be listed
    // but not returned.
    const ZR::Spatial::Shape::ShapeLayer lines = PowerLineLayer(
        {{"DV A", 1, 110}, {"DV B", 2, 35}, {"DV C", 3, std::nullopt}, {"DV D", 4, 400}, {"DV E", 5000000000LL, 220}});
    std::u16string shownId, shownName, shownYear;
    DialogDriver driver({[&](HWND dialog) {
        HWND list = ListOf(dialog);
        EXPECT_EQ(TextOf(dialog), u"Nov arhiv");
        shownId = TextOf(GetDlgItem(dialog, ArchiveIdEdit));
        shownName = TextOf(GetDlgItem(dialog, ArchiveNameEdit));
        shownYear = TextOf(GetDlgItem(dialog, ArchiveYearEdit));
        EXPECT_EQ(GroupOf(list, 0), 110);
        EXPECT_EQ(GroupOf(list, 1), 1000000);
        EXPECT_EQ(GroupOf(list, 2), 1000000);
        EXPECT_EQ(GroupOf(list, 3), 400);
        EXPECT_EQ(GroupOf(list, 4), 220);
        EXPECT_EQ(Utf8(GroupHeader(list, 1000000)), "Ostali daljnovodni sistemi");
        EXPECT_EQ(Utf8(CellText(list, 4, 1)), "5000000000");
        for (int row = 0; row < 5; ++row)
            EXPECT_FALSE(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) ==
                         INDEXTOSTATEIMAGEMASK(2))
                << "nothing ticked at first";
        // The quote is refused, then a control character, a year without digits and an Id of
        // more than 32 bits.
        SetText(GetDlgItem(dialog, ArchiveNameEdit), u"Arhiv \"1\"");
        AnswerNextMessageBox();
        Command(dialog, 1);
        SetText(GetDlgItem(dialog, ArchiveNameEdit), u"Arhiv\n1");
        AnswerNextMessageBox();
        Command(dialog, 1);
        SetText(GetDlgItem(dialog, ArchiveNameEdit), u"Arhiv 1");
        SetText(GetDlgItem(dialog, ArchiveYearEdit), u"");
        AnswerNextMessageBox();
        Command(dialog, 1);
        SetText(GetDlgItem(dialog, ArchiveYearEdit), u"2040");
        // The ticked row is the one with the id 5000000000, so the confirmation must be refused
        // and not return a truncated number.
        CheckRow(list, 4, true);
        AnswerNextMessageBox();
        Command(dialog, 1);
        EXPECT_TRUE(IsWindowVisible(dialog));
        // The offending row has to be unticked, or the last confirmation would be refused as well.
        CheckRow(list, 4, false);
        // Row 3 is ticked before row 1, yet the result must be 2, 4, the order of the rows.
        CheckRow(list, 3, true);
        CheckRow(list, 1, true);
        Command(dialog, 1);
        return true;
    }});
    const std::optional<Arb::Controls::PlanningInformation> result =
        Arb::Controls::ShowNewPlanningInformationDialog(m_main, lines);
    EXPECT_TRUE(driver.Finished());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(Utf8(shownId), result->Id.ToString()) << "the identifier shown is the one returned";
    EXPECT_EQ(result->Name, "Arhiv 1");
    EXPECT_EQ(result->TargetYear, 2040);
    EXPECT_EQ(result->PowerlineIds, (std::vector<std::int32_t>{2, 4}));
    const std::vector<BoxSeen> boxes = TakeMessageBoxes();
    // Four refusals and then one acceptance, which raises no box.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(Utf8(boxes[0].Text), "Ime vsebuje prepovedan znak \"");
    EXPECT_EQ(Utf8(boxes[1].Text).rfind("Ime vsebuje prepovedan znak", 0), 0u);
    // The message repeats the entry between quotes, here nothing.
    EXPECT_EQ(Utf8(boxes[2].Text), "Ciljno leto ni število: \"\"");
    EXPECT_NE(Utf8(boxes[3].Text).find("5000000000"), std::string::npos);
    for (const BoxSeen& box : boxes)
        EXPECT_EQ(box.Caption, u"Napaka");

    // Today's defaults, as Python's date.today() gives them.
    const ZrTesting::CommandResult today = ZrTesting::RunPython(
        "import datetime\nd = datetime.date.today()\nprint(f'{d.day}.{d.month}.{d.year} Podatkovni arhiv')\n"
        "print(d.year + 11)\n");
    // Both values are joined in the two-line form that the script prints, so one comparison covers
    // the name and the year.
    EXPECT_EQ(Utf8(shownName) + "\n" + Utf8(shownYear) + "\n", today.output);
}

TEST_F(PlanningDialogs, NewArchiveOverAnEmptyLayerAndAfterARefusal) {
    DialogDriver driver({[&](HWND dialog) {
        SetText(GetDlgItem(dialog, ArchiveNameEdit), u"\"");
        AnswerNextMessageBox();
        Command(dialog, 1);
        SetText(GetDlgItem(dialog, ArchiveNameEdit), u"");
        Command(dialog, 1);
        return true;
    }});
    // With no shapes there is nothing to tick. Confirming still succeeds, unlike in the findings
    // dialog, which insists on a selected row.
    const auto result = Arb::Controls::ShowNewPlanningInformationDialog(m_main, PowerLineLayer({}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Name, "") << "an empty name is accepted";
    EXPECT_TRUE(result->PowerlineIds.empty());
    // Taking the boxes also empties the record, so the count after the second dialog covers only
    // that one.
    EXPECT_EQ(TakeMessageBoxes().size(), 1u);
    // A refused year and then closing gives no result.
    DialogDriver closing({[&](HWND dialog) {
        SetText(GetDlgItem(dialog, ArchiveYearEdit), u"x");
        AnswerNextMessageBox();
        Command(dialog, 1);
        // Cancels right after the refusal, so a failed confirmation must not have left a
        // half-filled result behind.
        Command(dialog, 2);
        return true;
    }});
    EXPECT_FALSE(Arb::Controls::ShowNewPlanningInformationDialog(m_main, m_lines).has_value());
    EXPECT_EQ(TakeMessageBoxes().size(), 1u);
}

} // namespace
