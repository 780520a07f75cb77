/*
 * Drives the planning dialogs on a real X server and checks their pictures, their results and
 * their window ownership. Each dialog call blocks until its dialog ends, so a test first hands a
 * DialogDriver a list of steps and then opens the dialog, with the steps acting on it meanwhile. A
 * step returns true when it is done and false to be asked again, which is how the tests wait for
 * drawing, focus or a click to arrive. Input goes in as X events or window messages, and the
 * outcome is read from control state, screen pixels, stored pictures and the returned values.
 * Steps capture locals by reference, so those locals are declared before the driver and outlive
 * the dialog call.
 */
#include "DialogDriver.h"
#include "PlanningWindow.h"

#include <Arb/Controls/PlanningControls.h>

#include <Core/Utf.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace PlanningTesting;

// One X server for the suite, large enough for the dialogs over the main window.
class PlanningXvfb : public ZrTesting::XServerTest<> {
protected:
    // The fonts come from the test's own configuration, because the stored pictures contain text
    // and would differ with other fonts.
    static void SetUpTestSuite() { StartXServer({.screen = "1280x1024x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        // A fatal assertion in the base set-up returns only from that function. The wrapper ends
        // this one too, so the window is not shown without a working display.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        m_main->Show(SW_SHOW);
        // The result is dropped on purpose: it clears what was recorded so far, so that a later
        // check for no message boxes speaks of this test's own dialogs.
        TakeMessageBoxes();
    }
    const std::string& DisplayName() const { return XServer().Display(); }
    // The window's owner as xprop reads it from the X server.
    std::string TransientFor(unsigned long native) const {
        // Room for "0x", the sixteen hex digits of a 64-bit value and the ending zero, 19
        // characters in all.
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", native);
        // xprop is a client of its own, so it sees what the server holds and not what this process
        // believes. Without the property its output contains "not found"; with it, "window id #
        // 0x...", which the tests search for.
        return ZrTesting::RunCommand({"xprop", "-display", DisplayName(), "-id", id, "WM_TRANSIENT_FOR"}, true).output;
    }
    // Written with the same "0x" and lower-case hex digits that xprop prints, so the result can be
    // searched for in the output of TransientFor.
    static std::string WindowId(unsigned long native) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", native);
        return id;
    }
    // A step that waits until the dialog has been drawn for a while.
    static Step Settle(int ticks = 30) {
        // The counter is shared because a step may be copied on its way into the driver, and the
        // copies must count together. Each call to Settle starts a new one: Settle(10) answers
        // false nine times and true on the tenth call.
        auto count = std::make_shared<int>(0);
        return [count, ticks](HWND) { return ++*count >= ticks; };
    }

    // The fixture is built anew for every test, so each one gets its own main window on the shared
    // server.
    UI::Window m_main{u"Arborist", 1000, 800};
    // The ids 10 and 20 are the numbers the tests pass first to MakeActivity.
    ZR::Spatial::Shape::ShapeLayer m_lines = PowerLineLayer({{"DV Beričevo", 10, 110}, {"DV Okroglo", 20, 220}});
};

// How many pixels of a list cell the test accepts (screen picture of the dialog).
int CountPixels(::Display* display, HWND dialog, HWND list, int row, int column,
                const std::function<bool(int r, int g, int b)>& accept) {
    RECT rect{};
    // The message takes its input from the rectangle it fills: top holds the column and left says
    // which part is wanted. Both are overwritten by the answer, so they must be set before every
    // send.
    rect.top = column;
    rect.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    // A count of 2 converts both corners of the rectangle. The list answers in its own
    // coordinates, while the pixels below are read relative to the dialog's window.
    MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&rect), 2);
    int count = 0;
    // Right and bottom lie just outside the cell, so both loops stop before them.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const unsigned long pixel = ZrTesting::PixelAt(display, ZRUser_GetNativeWindow(dialog), x, y);
            // A colour is 0xRRGGBB, so 0xFFFFFFFF cannot be one on this 24-bit screen. Unpacked it
            // would pass for white (255, 255, 255), hence the test before the split.
            if (pixel != 0xFFFFFFFF && accept((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF))
                ++count;
        }
    return count;
}

// The centre of a control, or of a list row, on the screen.
POINT CentreOf(HWND control) {
    // The client rectangle starts at 0,0, so a control of 100 by 20 gives 50,10, which is then
    // moved by the control's place on the screen. ClickAt expects such screen coordinates.
    RECT rect{};
    GetClientRect(control, &rect);
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(control, &point);
    return point;
}
// The point lies 150 pixels in from the row's left edge and at half its height. As in CountPixels,
// left carries the wanted part into the message and comes back as a coordinate.
POINT RowPoint(HWND list, int row) {
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    POINT point{rect.left + 150, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &point);
    return point;
}

// The child window of the dialog that shows this text.
HWND ChildWithText(HWND dialog, const std::u16string& text) {
    // The text is compared as it stands now, so a field can be found by its initial content only
    // until something is typed into it.
    return ZrTesting::FindChild(dialog, [&](HWND child) { return TextOf(child) == text; });
}

// Ctrl+A and then the text, as the user replaces what a field holds.
void ReplaceTyped(::Display* display, const std::string& text) {
    // Simulated key events name a physical key, so the symbol is first looked up in the server's
    // current keyboard mapping. The keys go to whatever has the focus, so callers wait for the
    // field to have it.
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    ZrTesting::PressKey(display, XK_a);
    // Control must be up before the text is typed, or the letters would arrive as Ctrl
    // combinations instead of replacing the selection.
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    ZrTesting::TypeText(display, text);
}

// The ranges of these four tests do not overlap, so no pixel counts as two colours: red needs
// green below 120, orange needs it above 130. White, black and the greys pass none of them, so
// backgrounds and plain text are not counted.
bool Red(int r, int g, int b) { return r > 200 && g < 120 && b < 120; }
bool Blue(int r, int g, int b) { return b > 180 && r < 100; }
bool Green(int r, int g, int b) { return g > 120 && r < 120 && b < 120; }
bool Orange(int r, int g, int b) { return r > 200 && g > 130 && g < 200 && b < 120; }

// A file that cannot be opened gives an empty string, the same as an empty file, so a comparison
// with the expected text fails rather than throws.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Follows one window through no owner, an owner and no owner again, and asks the X server after
// each change.
TEST_F(PlanningXvfb, AnOwnedWindowNamesItsOwnerUntilItHasNone) {
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Owned", 200, 100);
    HWND owned = window->GetHandle();
    const unsigned long main = ZRUser_GetNativeWindow(m_main.GetPtr()->GetHandle());
    // The starting state: without it, the same answer after the owner is removed would prove less.
    EXPECT_NE(TransientFor(ZRUser_GetNativeWindow(owned)).find("not found"), std::string::npos);
    // On a top-level window this index sets the owner, not a parent, so the window stays a
    // top-level one.
    SetWindowLongPtrW(owned, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(m_main.GetPtr()->GetHandle()));
    EXPECT_NE(TransientFor(ZRUser_GetNativeWindow(owned)).find("window id # " + WindowId(main)), std::string::npos)
        << TransientFor(ZRUser_GetNativeWindow(owned));
    // A zero owner must remove the property from the server, not leave the old window id in it.
    SetWindowLongPtrW(owned, GWLP_HWNDPARENT, 0);
    EXPECT_NE(TransientFor(ZRUser_GetNativeWindow(owned)).find("not found"), std::string::npos);
    // An owner given at creation, and a child window as owner names its top-level window.
    UI::HwndControl child(UI::Button, m_main.GetPtr()->GetHandle(), u"x", 77, 0);
    // Without WS_CHILD in the style, the parent argument is taken as the owner. Here that is a
    // button, yet the property must name the main window the button sits in.
    HWND created = CreateWindowExW(0, u"Static", u"owned at creation", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50,
                                   child.GetHandle(), nullptr, nullptr, nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_NE(TransientFor(ZRUser_GetNativeWindow(created)).find("window id # " + WindowId(main)), std::string::npos);
    // No object holds this handle, so the test destroys the window itself.
    DestroyWindow(created);
}

TEST_F(PlanningXvfb, TheFindingsDialogIsOwnedByTheMainWindowAndOpensLinksOnADoubleClick) {
    ZrTesting::TempFolder folder;
    const std::filesystem::path record = folder.Path() / "opened";
    {
        // The inner block closes the stream, so the script is complete on disk and no longer open
        // for writing when it is run.
        std::ofstream script(folder.Path() / "xdg-open");
        // The shell's printf repeats its format for every argument: one link gives "1|link|", a
        // link split in two would give "2|a|b|". Writing to ".part" and renaming means that the
        // record, once it exists, is complete.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << record.string() << ".part && mv " << record.string()
               << ".part " << record.string() << "\n";
    }
    std::filesystem::permissions(folder.Path() / "xdg-open", std::filesystem::perms::owner_all);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned. The
    // copy also serves to put PATH back later.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // The folder goes in front so its xdg-open is found first. The rest of PATH stays, since the
    // script needs mv and the test runs xprop.
    setenv("PATH", (folder.Path().string() + ":" + path).c_str(), 1);

    std::vector<Tarsel::Activity> activities = {MakeActivity(10, 1, "R1"), MakeActivity(10, 2, "R2"),
                                                MakeActivity(20, 3, "R3")};
    activities[1].protocolUrl = "https://127.0.0.1:8443/p?id=7";
    activities[2].protocolUrl = "file:///etc/passwd";
    const unsigned long main = ZRUser_GetNativeWindow(m_main.GetPtr()->GetHandle());
    // A double click on a row, at the place the server shows the dialog (where the window
    // manager put it, whether or not the dialog has heard of that yet).
    auto clickRow = [&](HWND dialog, int row) {
        HWND list = ListOf(dialog);
        RECT rect{};
        rect.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        POINT point{rect.left + 150, (rect.top + rect.bottom) / 2};
        // DoubleClickIn takes a point relative to the dialog's native window, not a screen point
        // such as RowPoint gives.
        MapWindowPoints(list, dialog, &point, 1);
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(dialog));
        ZrTesting::DoubleClickIn(m_display, native, point.x, point.y);
    };
    // False while there is no native window yet, so the step is simply asked again. The zero check
    // comes first because asking the server about window 0 is an X error.
    auto viewable = [&](HWND dialog) {
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(dialog));
        XWindowAttributes attributes{};
        return native != 0 && XGetWindowAttributes(m_display, native, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    };
    auto selected = [](HWND dialog, int row) {
        return SendMessageW(ListOf(dialog), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
    };
    DialogDriver driver({viewable, Settle(),
                         [&](HWND dialog) {
                             // Checked while the dialog is open, after the steps that waited for
                             // it to be mapped and drawn. The picture is compared before the first
                             // click, since a selected row would change it.
                             const std::string owner = TransientFor(ZRUser_GetNativeWindow(dialog));
                             EXPECT_NE(owner.find("window id # " + WindowId(main)), std::string::npos) << owner;
                             ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                        ZR_TEST_PICTURES "/findings.png");
                             clickRow(dialog, 2); // a file link: nothing starts
                             return true;
                         },
                         [&](HWND dialog) { return selected(dialog, 2); }, // the clicks reached the list
                         [&](HWND dialog) {
                             clickRow(dialog, 1);
                             return true;
                         },
                         [&](HWND) { return std::filesystem::exists(record); },
                         [&](HWND dialog) {
                             // Ends the dialog, without which the call below would not return.
                             Command(dialog, 2);
                             return true;
                         }},
                        std::chrono::seconds(60)); // a loaded machine is slow to map, draw and start xprop
    Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV Beričevo", m_lines, activities);
    // Put back before the checks, so nothing that runs later finds the script.
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(ReadFile(record), "1|https://127.0.0.1:8443/p?id=7|") << "one argument, the link itself";
}

// Opens three dialogs in turn, each with its own driver, and checks chosen pixels before the whole
// picture, so that a wrong colour is reported by row and not only as a differing image.
TEST_F(PlanningXvfb, TheActivitiesResultAndArchiveDialogsLookAsStored) {
    std::vector<Tarsel::Activity> activities;
    // Neighbours with the same span form a group: rows 0 and 1, rows 2 to 4, and row 5. The
    // background must change with the group and not with each row.
    const int spans[] = {7, 7, 9, 9, 9, 3};
    for (int i = 0; i < 6; ++i) {
        activities.push_back(MakeActivity(10, spans[i], "R" + std::to_string(spans[i])));
        // The remainders spread the values over the rows: types 0, 1, 2, 3, 0, 1 and statuses 0 to
        // 5. Row 2 is then set to a restriction explicitly.
        activities.back().type = static_cast<Tarsel::ActivityType>(i % 4);
        activities.back().internalStatus = static_cast<Tarsel::ActivityInternalStatus>(i % 6);
    }
    activities[2].type = Tarsel::ActivityType::Restriction;
    activities[2].shortName = "Omejitev R9";
    activities[3].costEstimate = 1250.5;
    activities[4].syncStatus = 1;
    DialogDriver activitiesDriver(
        {Settle(), [&](HWND dialog) {
             HWND list = ListOf(dialog);
             // Backgrounds by span: grey, grey, white, white, white, grey.
             const unsigned long expected[] = {0xF5F5F5, 0xF5F5F5, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xF5F5F5};
             for (int row = 0; row < 6; ++row) {
                 RECT rect{};
                 rect.top = 1;
                 rect.left = LVIR_BOUNDS;
                 SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
                 // Four pixels in from the right edge of column 1, to meet the background: the
                 // colour is compared exactly, so a pixel of a letter would fail the check.
                 POINT point{rect.right - 4, (rect.top + rect.bottom) / 2};
                 MapWindowPoints(list, dialog, &point, 1);
                 EXPECT_EQ(ZrTesting::PixelAt(m_display, ZRUser_GetNativeWindow(dialog), point.x, point.y),
                           expected[row])
                     << row;
             }
             // The restriction: no marker, its kind in red; a finding has the
             // blue marker.
             EXPECT_GT(CountPixels(m_display, dialog, list, 2, 4, Red), 0);
             EXPECT_EQ(CountPixels(m_display, dialog, list, 2, 0, Blue), 0);
             // The counterpart to the zero above: a row that does have the marker shows that the
             // blue is found where it is drawn.
             EXPECT_GT(CountPixels(m_display, dialog, list, 1, 0, Blue), 0);
             ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog), ZR_TEST_PICTURES "/activities.png");
             Command(dialog, 2);
             return true;
         }});
    Arb::Controls::ShowActivitiesDialog(m_main, 2025, "DV Beričevo", m_lines, activities);
    EXPECT_TRUE(activitiesDriver.Finished());

    DialogDriver resultDriver({Settle(), [&](HWND dialog) {
                                   HWND list = ListOf(dialog);
                                   // Rows 0 and 2 carry a 1 as their first value and must show
                                   // green; row 1 carries a 0 and must show orange and no green.
                                   EXPECT_GT(CountPixels(m_display, dialog, list, 0, 0, Green), 0);
                                   EXPECT_GT(CountPixels(m_display, dialog, list, 2, 0, Green), 0);
                                   EXPECT_GT(CountPixels(m_display, dialog, list, 1, 0, Orange), 0);
                                   EXPECT_EQ(CountPixels(m_display, dialog, list, 1, 0, Green), 0);
                                   ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                              ZR_TEST_PICTURES "/result.png");
                                   Command(dialog, 2);
                                   return true;
                               }});
    Arb::Controls::ShowResultItemDialog(m_main, {{1, "Delovni nalog ustvarjen", "WO-1001"},
                                                 {0, "Razpetina ni v MX", ""},
                                                 {1, "Delovni nalog ustvarjen", "WO-1002"}});
    EXPECT_TRUE(resultDriver.Finished());

    // The identifier and today's name change with every opening: fixed texts for the picture.
    DialogDriver archiveDriver({[&](HWND dialog) {
                                    SetText(GetDlgItem(dialog, 12), u"6f1c2a9e-0d4b-4c3a-9f8e-2b7d5c4a1e30");
                                    SetText(GetDlgItem(dialog, 13), u"5.3.2025 Podatkovni arhiv");
                                    SetText(GetDlgItem(dialog, 14), u"2036");
                                    // A checked row and filled fields also make the cancelled
                                    // result below meaningful: the dialog held input and still
                                    // returns nothing.
                                    CheckRow(ListOf(dialog), 1, true);
                                    return true;
                                },
                                Settle(),
                                [&](HWND dialog) {
                                    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                               ZR_TEST_PICTURES "/archive.png");
                                    Command(dialog, 2);
                                    return true;
                                }});
    const ZR::Spatial::Shape::ShapeLayer systems =
        PowerLineLayer({{"DV 110 Beričevo", 11, 110}, {"DV 400 Okroglo", 41, 400}, {"DV 35 Kamnik", 3, 35}});
    EXPECT_FALSE(Arb::Controls::ShowNewPlanningInformationDialog(m_main, systems).has_value());
    EXPECT_TRUE(archiveDriver.Finished());
}

// The new archive as the user fills it in: a name and a year typed, a power line clicked,
// and the dialog ended with its button; Cancel gives nothing back.
TEST_F(PlanningXvfb, ANewArchiveIsTypedClickedAndCreatedOrCancelled) {
    // The control ids of the dialog's three text fields, in the order identifier, name, year.
    constexpr int IdEdit = 12, NameEdit = 13, YearEdit = 14;
    const ZR::Spatial::Shape::ShapeLayer systems =
        PowerLineLayer({{"DV 110 Beričevo", 11, 110}, {"DV 400 Okroglo", 41, 400}, {"DV 35 Kamnik", 3, 35}});
    // Both passes fill in the dialog in the same way; only the button clicked at the end differs,
    // so a difference in the result comes from the button.
    for (const int button : {1, 2}) {
        SCOPED_TRACE(button);
        const auto clickOn = [&](POINT point) {
            ZrTesting::ClickAt(m_display, point.x, point.y);
            return true;
        };
        DialogDriver driver({Settle(), [&](HWND dialog) { return clickOn(CentreOf(GetDlgItem(dialog, NameEdit))); },
                             [&](HWND dialog) {
                                 // The click is handled later than it is sent. Until the field has
                                 // the focus the step answers false, as keys typed earlier would
                                 // go to another control.
                                 if (GetFocus() != GetDlgItem(dialog, NameEdit))
                                     return false;
                                 ReplaceTyped(m_display, "Zimski arhiv");
                                 return true;
                             },
                             [&](HWND dialog) { return TextOf(GetDlgItem(dialog, NameEdit)) == u"Zimski arhiv"; },
                             [&](HWND dialog) { return clickOn(CentreOf(GetDlgItem(dialog, YearEdit))); },
                             [&](HWND dialog) {
                                 if (GetFocus() != GetDlgItem(dialog, YearEdit))
                                     return false;
                                 ReplaceTyped(m_display, "2031");
                                 return true;
                             },
                             [&](HWND dialog) { return TextOf(GetDlgItem(dialog, YearEdit)) == u"2031"; },
                             [&](HWND dialog) { return clickOn(RowPoint(ListOf(dialog), 1)); },
                             [&](HWND dialog) {
                                 // The check box state is kept as a state image number: 1 is
                                 // unchecked, 2 is checked. The mask leaves just those bits, so
                                 // selection and focus do not disturb the comparison.
                                 return SendMessageW(ListOf(dialog), LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK) ==
                                        INDEXTOSTATEIMAGEMASK(2);
                             },
                             Settle(10),
                             [&](HWND dialog) {
                                 // The identifier is new at every opening: a fixed one for the picture.
                                 SetText(GetDlgItem(dialog, IdEdit), u"6f1c2a9e-0d4b-4c3a-9f8e-2b7d5c4a1e30");
                                 return true;
                             },
                             Settle(10),
                             [&](HWND dialog) {
                                 ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                            ZR_TEST_PICTURES "/archive_typed.png");
                                 HWND target = GetDlgItem(dialog, button);
                                 EXPECT_NE(target, nullptr);
                                 return clickOn(CentreOf(target));
                             }});
        const std::optional<Arb::Controls::PlanningInformation> result =
            Arb::Controls::ShowNewPlanningInformationDialog(m_main, systems);
        EXPECT_TRUE(driver.Finished());
        if (button == 2) {
            EXPECT_FALSE(result.has_value());
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->Name, "Zimski arhiv");
        EXPECT_EQ(result->TargetYear, 2031);
        // Row 1 was clicked, and the second line of the layer has the id 41. The ids are returned,
        // not row numbers, and the unchecked 11 and 3 must be absent.
        EXPECT_EQ(result->PowerlineIds, (std::vector<std::int32_t>{41}));
        EXPECT_TRUE(TakeMessageBoxes().empty());
    }
}

// The findings chosen as the user does: the work order typed, the own-staff box cleared, a row
// clicked and the transfer button pressed; Escape cancels.
TEST_F(PlanningXvfb, FindingsAreTypedClickedAndTransferredOrEscaped) {
    const std::vector<Tarsel::Activity> activities = {MakeActivity(10, 1, "R1"), MakeActivity(10, 2, "R2"),
                                                      MakeActivity(20, 3, "R3")};
    for (const bool transfer : {true, false}) {
        SCOPED_TRACE(transfer);
        // Kept outside the steps because the field is found by its first text, "N123456", which
        // typing replaces. Later steps use the handle and need no second search.
        HWND edit = nullptr;
        HWND own = nullptr;
        const auto clickOn = [&](POINT point) {
            ZrTesting::ClickAt(m_display, point.x, point.y);
            return true;
        };
        std::vector<Step> steps{Settle(), [&](HWND dialog) {
                                    edit = ChildWithText(dialog, u"N123456");
                                    own = ChildWithText(dialog, u"Lastni");
                                    EXPECT_NE(edit, nullptr);
                                    EXPECT_NE(own, nullptr);
                                    // With either control missing the step answers false and is
                                    // tried again, so nothing is clicked through a null handle.
                                    return edit != nullptr && own != nullptr && clickOn(CentreOf(edit));
                                }};
        if (transfer) {
            steps.insert(steps.end(), {[&](HWND) {
                                           if (GetFocus() != edit)
                                               return false;
                                           ReplaceTyped(m_display, "N777001");
                                           return true;
                                       },
                                       [&](HWND) { return TextOf(edit) == u"N777001"; },
                                       [&](HWND) {
                                           RECT box{};
                                           GetClientRect(own, &box);
                                           POINT point{8, (box.top + box.bottom) / 2}; // the box, left of its label
                                           // The point was set inside the check box control, 8
                                           // pixels from its left edge; the click needs it on the
                                           // screen.
                                           ClientToScreen(own, &point);
                                           return clickOn(point);
                                       },
                                       [&](HWND) { return SendMessageW(own, BM_GETCHECK, 0, 0) == BST_UNCHECKED; },
                                       [&](HWND dialog) { return clickOn(RowPoint(ListOf(dialog), 2)); },
                                       [&](HWND dialog) {
                                           // Waits for the selection, so the picture and the
                                           // transfer button come only after the list has taken
                                           // the click.
                                           return SendMessageW(ListOf(dialog), LVM_GETITEMSTATE, 2, LVIS_SELECTED) ==
                                                  LVIS_SELECTED;
                                       },
                                       Settle(10),
                                       [&](HWND dialog) {
                                           ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                                      ZR_TEST_PICTURES "/findings_chosen.png");
                                           HWND button = GetDlgItem(dialog, 1);
                                           EXPECT_NE(button, nullptr);
                                           return clickOn(CentreOf(button));
                                       }});
        } else {
            steps.push_back([&](HWND) {
                // Escape too goes to the window with the focus, so it is sent only once the click
                // has put the focus into the dialog's field.
                if (GetFocus() != edit)
                    return false;
                ZrTesting::PressKey(m_display, XK_Escape);
                return true;
            });
        }
        // The steps are moved but still refer to edit and own in this pass of the loop, which are
        // declared above and so live longer than the driver.
        DialogDriver driver(std::move(steps));
        const auto [confirmed, chosen, workOrder, ownStaff] =
            Arb::Controls::GetFindingsForSynchronizationDialog(m_main, 2025, "DV Beričevo", m_lines, activities);
        EXPECT_TRUE(driver.Finished());
        EXPECT_TRUE(TakeMessageBoxes().empty());
        EXPECT_EQ(confirmed, transfer);
        // Cancelling gives no findings, an empty work order and the own-staff flag set, although
        // the field still held its first text.
        if (!transfer) {
            EXPECT_TRUE(chosen.empty());
            EXPECT_EQ(workOrder, "");
            EXPECT_TRUE(ownStaff);
            continue;
        }
        ASSERT_EQ(chosen.size(), 1u);
        // Row 2 was clicked, which is the third activity, R3. The size check before it is fatal,
        // so an empty result is not indexed.
        EXPECT_EQ(chosen[0].spanName, "R3");
        EXPECT_EQ(workOrder, "N777001");
        EXPECT_FALSE(ownStaff);
    }
}

// The activities and the results close as the user closes them: with their button, or with
// Escape after a click into the list.
TEST_F(PlanningXvfb, TheActivitiesAndResultDialogsCloseByButtonAndByEscape) {
    const std::vector<Tarsel::Activity> activities = {MakeActivity(10, 1, "R1"), MakeActivity(20, 3, "R3")};
    const std::vector<Tarsel::ResultItem> results = {{1, "Delovni nalog ustvarjen", "WO-1001"}};
    for (const bool byButton : {true, false})
        for (const bool activitiesDialog : {true, false}) {
            SCOPED_TRACE(std::string(byButton ? "button " : "escape ") + (activitiesDialog ? "activities" : "results"));
            // Set by the last step while the dialog still exists, because its handle cannot be
            // asked for once the call has returned.
            HWND closed = nullptr;
            DialogDriver driver({Settle(),
                                 [&](HWND dialog) {
                                     // The click puts the focus into the list, so the Escape pass
                                     // tests the key as pressed there and not in the state the
                                     // dialog opens with.
                                     const POINT row = RowPoint(ListOf(dialog), 0);
                                     ZrTesting::ClickAt(m_display, row.x, row.y);
                                     return true;
                                 },
                                 [&](HWND dialog) {
                                     return SendMessageW(ListOf(dialog), LVM_GETITEMSTATE, 0, LVIS_SELECTED) ==
                                            LVIS_SELECTED;
                                 },
                                 [&](HWND dialog) {
                                     closed = dialog;
                                     if (!byButton) {
                                         ZrTesting::PressKey(m_display, XK_Escape);
                                         return true;
                                     }
                                     const POINT centre = CentreOf(GetDlgItem(dialog, 2));
                                     ZrTesting::ClickAt(m_display, centre.x, centre.y);
                                     return true;
                                 }});
            if (activitiesDialog)
                Arb::Controls::ShowActivitiesDialog(m_main, 2025, "DV Beričevo", m_lines, activities);
            else
                Arb::Controls::ShowResultItemDialog(m_main, results);
            // Also guards the next check: had the last step not run, closed would still be null
            // and count as no window.
            EXPECT_TRUE(driver.Finished());
            EXPECT_FALSE(IsWindow(closed)) << "the dialog is gone";
            EXPECT_TRUE(TakeMessageBoxes().empty());
        }
}

} // namespace
