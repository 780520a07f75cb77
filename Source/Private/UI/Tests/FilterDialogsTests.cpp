/*
 * Drives the category and query filter dialogs on a real X display and answers them with scripted
 * input. A test hands its steps to Script::Run before it calls the dialog, because that call
 * returns only after a step has closed the window. A step returns false while it still waits for
 * something and true once it is finished. WaitFor stores the open dialog in m_dialog, from which
 * the other steps find lists, buttons and the edit, so it comes first in a script. The outcome is
 * read from the return value, 0 for Filter and 1 for Cancel or Escape, and from the filter or
 * solver passed in.
 */
#include <ZR/UI/Components/StatisticsRows.h>
#include <ZR/UI/Dialogs/FilterDialogs.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IVariantList.h>
#include <Platform/Threading/ThreadDispatcher.h>

#include "StatisticsXvfbSupport.h"

#include <map>
#include <string>
#include <vector>

namespace {

using StatisticsTesting::ChildrenWithText;
using StatisticsTesting::ChildWithText;
using StatisticsTesting::FocusIsAt;
using StatisticsTesting::Script;
using StatisticsTesting::WindowText;
using ZR::Spatial::Shape::RuleSolver;
using Filter = Core::Ptr<ZR::Interfaces::IFilter>;

// The operands come back as text in the filter's own order, so comparing them with a vector also
// checks the order.
std::vector<std::string> Operands(ZR::Interfaces::IFilter* filter) {
    Core::Ptr<Data::Interfaces::IVariantList> values;
    Core::CallChecked([&](Core::IErrorCode** error) { return filter->GetValues(values.GetAddressOf(), error); });
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < values->GetCount(); ++i) {
        Data::Variant value;
        values->GetAt(i, &value);
        texts.push_back(value.ToString());
    }
    return texts;
}

// A filter over several columns is the filter of the first column with the others hanging below it
// as AND children: Soil {sand} and Species {ash} give a Soil filter with one child, Species.
std::vector<Filter> AndChildren(ZR::Interfaces::IFilter* filter) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { return filter->GetAndFilters(list.GetAddressOf(), error); });
    std::vector<Filter> children;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        children.emplace_back(list->GetAt(i));
    return children;
}

// The methods that return a std::function run while the script is put together, but the function
// they return runs later, while the dialog is open. What depends on the dialog, such as m_dialog,
// is therefore read through this inside the lambda and not captured by value.
class FilterDialogsXvfb : public StatisticsTesting::XvfbSuite {
protected:
    // The shown top-level window of the title, once it is mapped.
    HWND Dialog(const std::u16string& title) {
        // The dialog call gives the test no handle, so the window is taken from the foreground and
        // checked by title; an error box in front of the dialog fails that check.
        HWND window = GetForegroundWindow();
        if (window == nullptr || WindowText(window) != title || !IsWindowVisible(window))
            return nullptr;
        return window;
    }
    // A step that waits for the dialog and gives it the X input focus.
    std::function<bool()> WaitFor(const std::u16string& title) {
        // The title is captured by value because the reference parameter may be gone by the time
        // the step runs.
        return [this, title] {
            m_dialog = Dialog(title);
            if (m_dialog == nullptr)
                return false;
            XWindowAttributes attributes{};
            // The window layer may report the window visible before the X server has mapped it,
            // and X refuses the input focus to a window that is not viewable, so the server is
            // asked before Focus.
            XGetWindowAttributes(m_display, ZRUser_GetNativeWindow(m_dialog), &attributes);
            if (attributes.map_state != IsViewable)
                return false;
            Focus(m_dialog);
            return true;
        };
    }
    std::function<bool()> ClickButton(const std::u16string& text) {
        return [this, text] {
            HWND button = ChildWithText(m_dialog, text);
            // A missing button is recorded as a failure, yet the step still counts as finished, so
            // the script moves on instead of waiting here.
            EXPECT_NE(button, nullptr) << Outside::ToUtf8(text);
            if (button != nullptr)
                Click(button, 10, 8);
            return true;
        };
    }
    // The error box over the dialog, answered with its button.
    std::function<bool()> AnswerError(int& seen) {
        // The counter is captured by reference, so it must outlive the dialog call that runs the
        // script.
        return [this, &seen] {
            HWND box = GetForegroundWindow();
            if (box == nullptr || box == m_dialog || WindowText(box) != u"Error")
                return false;
            // The box is closed whatever it says, but counted only with the expected text. A wrong
            // message therefore shows up as a low count and not as a script that hangs.
            if (ChildWithText(box, u"Query is not valid") != nullptr)
                ++seen;
            // Posted and not sent, so the step returns at once and the box handles the command in
            // its own message loop.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return true;
        };
    }
    // The lists follow the columns, which come from a std::map and so stand in alphabetical order:
    // 0 is Soil and 1 is Species in these tests. The result is null when there are fewer lists.
    HWND Lists(std::size_t index) {
        const auto lists = ChildrenWithText(m_dialog, u"UIListView");
        return index < lists.size() ? lists[index] : nullptr;
    }
    int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
    bool Ticked(HWND list, int row) {
        // The number of the state image sits from bit 12 upwards; image 1 is the empty box and
        // image 2 the ticked one, so a state of 0x2000 shifted by 12 gives 2.
        return (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    RECT RowRect(HWND list, int row) {
        RECT rect{};
        // The message reads the wanted part of the row from rect.left before it overwrites the
        // rectangle, so this must be set before sending.
        rect.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
    // The query edit, found by the solver's text it shows first.
    HWND QueryEdit() { return m_edit; }

    HWND m_dialog = nullptr;
    // Looked up by its text once per dialog and then kept, since the steps change that text and
    // the same search would no longer find it.
    HWND m_edit = nullptr;
};

TEST_F(FilterDialogsXvfb, TheCategoryDialogTicksSearchesAndBuildsOneClausePerColumn) {
    const std::map<std::string, std::vector<std::string>> categories{{"Soil", {"clay", "sand"}},
                                                                     {"Species", {"oak", "ash", "Elm"}}};
    // "pine" is not offered: it is not kept.
    Filter filter = ZR::UI::Components::CreateFilter(
        "Species", {Data::Variant::FromString("ash"), Data::Variant::FromString("pine")});
    RECT frame{};
    int searchedRows = -1, soilRows = -1;
    bool ashTickedAgain = false;
    POINT search{};
    Script::Run({
        WaitFor(u"Filter by category"),
        [&] {
            // Measured while the dialog is open, because the window is gone when the dialog call
            // returns; the checks after the call use the saved values.
            GetWindowRect(m_dialog, &frame);
            HWND species = Lists(1);
            EXPECT_EQ(Rows(species), 3);
            EXPECT_TRUE(Ticked(species, 1)) << "ash comes ticked from the filter";
            EXPECT_FALSE(Ticked(species, 0));
            return true;
        },
        [&] {
            // Click into the search edit (right of its 110-pixel label) and type "L".
            HWND label = ChildWithText(m_dialog, u"Search atrributes:");
            RECT r{};
            GetWindowRect(label, &r);
            // Kept in screen coordinates for the later focus check, while the click needs a copy
            // converted to the dialog's client area.
            search = {r.right + 20, (r.top + r.bottom) / 2};
            POINT p = search;
            ScreenToClient(m_dialog, &p);
            Click(m_dialog, p.x, p.y);
            return true;
        },
        // Typed once the edit has the focus, as a user sees its caret: the manager may pass the
        // click on after keys typed meanwhile.
        [&] { return FocusIsAt(search); },
        [&] {
            // XTest sends key codes and not characters, so Shift has to be held down around the l
            // key to type a capital L.
            const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
            XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
            Type({XK_l});
            XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
            XFlush(m_display);
            return true;
        },
        [&] {
            // Typing reaches the list some time later, so the step waits for the narrowed list
            // before it reads both counts. Of oak, ash and Elm only Elm contains an l, and of clay
            // and sand only clay does.
            if (Rows(Lists(1)) != 1)
                return false;
            searchedRows = Rows(Lists(1));
            soilRows = Rows(Lists(0));
            return true;
        },
        [&] {
            // The hidden "ash" stays chosen; clearing the search shows it ticked again.
            Type({XK_BackSpace});
            return true;
        },
        [&] {
            if (Rows(Lists(1)) != 3)
                return false;
            ashTickedAgain = Ticked(Lists(1), 1);
            return true;
        },
        [&] {
            // Pending painting is done first and the server then catches up, so the picture is
            // compared with a finished window.
            UpdateWindow(m_dialog);
            XSync(m_display, False);
            ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(m_dialog), Picture("category-filter.png"));
            return true;
        },
        [&] {
            // Tick "oak" on its box.
            const RECT row = RowRect(Lists(1), 0);
            Click(Lists(1), row.left + 8, (row.top + row.bottom) / 2);
            return true;
        },
        [&] { return Ticked(Lists(1), 0); },
        ClickButton(u"Filter"),
    });
    // Blocks until the last step has clicked Filter, so the variables the steps fill in are read
    // only after this call.
    const int result = ZR::UI::Dialogs::SetNominalFilter(categories, filter);
    EXPECT_TRUE(Script::Done());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frame.right - frame.left, 200) << "100 pixels per category";
    EXPECT_EQ(frame.bottom - frame.top, 600);
    EXPECT_EQ(searchedRows, 1) << "the search ignores case: L finds Elm";
    EXPECT_EQ(soilRows, 1) << "clay";
    EXPECT_TRUE(ashTickedAgain);
    ASSERT_TRUE(filter);
    EXPECT_EQ(std::string(filter->GetFieldName()), "Species");
    EXPECT_EQ(filter->GetOperator(), 11);
    EXPECT_EQ(Operands(filter.GetRaw()), (std::vector<std::string>{"oak", "ash"})) << "offered order, no pine";
    EXPECT_TRUE(AndChildren(filter.GetRaw()).empty()) << "no clause for a column without choices";
}

TEST_F(FilterDialogsXvfb, TwoColumnsWithChoicesAreJoinedByAndAndEnterAndEscapeAnswer) {
    const std::map<std::string, std::vector<std::string>> categories{{"Soil", {"clay", "sand"}},
                                                                     {"Species", {"oak", "ash"}}};
    Filter filter = ZR::UI::Components::CreateFilter("Soil", {Data::Variant::FromString("sand")});
    // Compared by address further down: Escape has to leave this very object in place, while
    // Filter puts another one there.
    ZR::Interfaces::IFilter* before = filter.GetRaw();
    // Escape: command 2, nothing changes.
    Script::Run({WaitFor(u"Filter by category"), [&] {
                     Type({XK_Escape});
                     return true;
                 }});
    EXPECT_EQ(ZR::UI::Dialogs::SetNominalFilter(categories, filter), 1);
    EXPECT_EQ(filter.GetRaw(), before);

    // A tick in the second column, then Enter: command 1.
    Script::Run({WaitFor(u"Filter by category"),
                 [&] {
                     // Row 1 of the second list is ash. The sand of the first list comes ticked
                     // from the filter passed in, so both columns end up with a choice.
                     const RECT row = RowRect(Lists(1), 1);
                     Click(Lists(1), row.left + 8, (row.top + row.bottom) / 2);
                     return true;
                 },
                 [&] { return Ticked(Lists(1), 1); },
                 [&] {
                     Focus(m_dialog);
                     Type({XK_Return});
                     return true;
                 }});
    EXPECT_EQ(ZR::UI::Dialogs::SetNominalFilter(categories, filter), 0);
    ASSERT_NE(filter.GetRaw(), before);
    // Soil comes first in the map's order, so it becomes the outer filter and Species its AND
    // child.
    EXPECT_EQ(std::string(filter->GetFieldName()), "Soil");
    EXPECT_EQ(Operands(filter.GetRaw()), (std::vector<std::string>{"sand"}));
    const auto children = AndChildren(filter.GetRaw());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(std::string(children[0]->GetFieldName()), "Species");
    EXPECT_EQ(Operands(children[0].GetRaw()), (std::vector<std::string>{"ash"}));

    // No categories: a window of width 0 without lists; Enter (Filter) leaves an empty filter.
    Script::Run({WaitFor(u"Filter by category"), [&] {
                     Type({XK_Return});
                     return true;
                 }});
    EXPECT_EQ(ZR::UI::Dialogs::SetNominalFilter({}, filter), 0);
    // The clauses for Soil and Species are dropped because their columns are not offered, but the
    // pointer still holds a filter object, one that is empty and not null.
    EXPECT_TRUE(filter->IsEmpty());
}

TEST_F(FilterDialogsXvfb, TheQueryDialogChecksTheQueryBeforeTheSolverGetsIt) {
    const std::vector<std::string> columns{"cloudCoverage", "value"};
    RuleSolver solver("value > 1");
    std::u16string shown, afterColumn, afterOperator;
    int errors = 0;
    bool posted = false;
    // Posted tasks of the thread run while the dialog is open.
    auto dispatcher = Core::MakeObject<Platform::Threading::impl::ThreadDispatcher>();
    // Posted before the dialog opens. The script's second step waits for the flag, so it gets no
    // further unless the dialog's own loop runs the thread's tasks.
    dispatcher->Post([&posted] { posted = true; });
    // QueryEdit is called when the step runs; m_edit is not yet set while the script is being put
    // together.
    const auto setQuery = [this](const char16_t* text) {
        return [this, text] {
            SetWindowTextW(QueryEdit(), text);
            return true;
        };
    };
    Script::Run({
        WaitFor(u"Filter numeric values"),
        [&] { return posted; },
        [&] {
            // Must come before the edit is emptied below, as the solver's text is what identifies
            // it.
            m_edit = ChildWithText(m_dialog, Outside::ToUtf16(solver.Text));
            EXPECT_NE(m_edit, nullptr);
            shown = WindowText(QueryEdit());
            SetWindowTextW(QueryEdit(), u"");
            // A click on the first column name.
            HWND list = ChildWithText(m_dialog, u"UIListView");
            const RECT row = RowRect(list, 0);
            Click(list, row.left + 30, (row.top + row.bottom) / 2);
            return true;
        },
        [&] {
            if (WindowText(QueryEdit()).empty())
                return false;
            afterColumn = WindowText(QueryEdit());
            return true;
        },
        ClickButton(u"<"),
        [&] {
            // The edit already holds the column name here, so the step waits for a change and not
            // for any text.
            if (WindowText(QueryEdit()) == afterColumn)
                return false;
            afterOperator = WindowText(QueryEdit());
            return true;
        },
        [&] {
            UpdateWindow(m_dialog);
            XSync(m_display, False);
            ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(m_dialog), Picture("query-filter.png"));
            return true;
        },
        // Wrong letter case, an unclosed bracket and an empty query are refused.
        setQuery(u"cloudcoverage < 50"),
        ClickButton(u"Filter"),
        AnswerError(errors),
        setQuery(u"(value > 1"),
        ClickButton(u"Filter"),
        AnswerError(errors),
        setQuery(u"   "),
        ClickButton(u"Filter"),
        AnswerError(errors),
        ClickButton(u"Cancel"),
    });
    EXPECT_EQ(ZR::UI::Dialogs::SetNumericFilter(columns, solver), 1);
    EXPECT_TRUE(Script::Done());
    // Compared with the text of another solver and not with the literal, so the check does not
    // depend on how a solver writes out the query it is given.
    EXPECT_EQ(Outside::ToUtf8(shown), RuleSolver("value > 1").Text);
    EXPECT_EQ(afterColumn, u" cloudCoverage");
    // Clicking a name or an operator appends it with a blank in front, hence the leading blank in
    // both texts.
    EXPECT_EQ(afterOperator, u" cloudCoverage <");
    EXPECT_EQ(errors, 3);
    EXPECT_EQ(solver.Text, RuleSolver("value > 1").Text) << "a rejected query does not survive Cancel";

    // A query that passes; the apostrophes become double quotation marks.
    Script::Run({WaitFor(u"Filter numeric values"),
                 [&] {
                     // The handle from the first dialog belongs to a closed window, so the edit is
                     // searched again. Cancel left the solver's text as it was, so that text still
                     // finds it.
                     m_edit = ChildWithText(m_dialog, Outside::ToUtf16(solver.Text));
                     return m_edit != nullptr;
                 },
                 setQuery(u"  cloudCoverage < 50 & value = 'a'\r\n"), ClickButton(u"Filter")});
    EXPECT_EQ(ZR::UI::Dialogs::SetNumericFilter(columns, solver), 0);
    EXPECT_EQ(solver.Text, RuleSolver("cloudCoverage < 50 & value = \"a\"").Text);
    EXPECT_NE(solver.Text.find("\"a\""), std::string::npos) << solver.Text;
    EXPECT_TRUE(solver.ValidateColumns(columns));
}

TEST(FilterDialogs, TheQueryTextIsTrimmedAndItsApostrophesReplaced) {
    // The blanks, tab and line end on the outside go, the line break in the middle goes without
    // leaving a second blank, and both apostrophes become double quotation marks.
    EXPECT_EQ(ZR::UI::Dialogs::NormaliseQuery(" \t a = 'x'\r\n & b < 2 \n"), "a = \"x\" & b < 2");
    EXPECT_EQ(ZR::UI::Dialogs::NormaliseQuery("višina > 2"), "višina > 2");
    EXPECT_EQ(ZR::UI::Dialogs::NormaliseQuery("   "), "");
}

} // namespace
