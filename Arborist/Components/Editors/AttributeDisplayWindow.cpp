/*
 * Builds and runs a window that edits five attributes of one or more shapes at once. The
 * constructor takes the text of each attribute from the first shape, compares it with the others
 * and makes an edit box, a combo box or, for the validity, a larger editor with a date interval
 * and a list of annual periods. While the window is open, the handlers change just the controls,
 * the validity record and a few flags held in State. The shapes are written when the user accepts,
 * by ApplyChanges, which skips what was left alone; closing in another way leaves them as they
 * were.
 */
#include <Arb/Components/Restriction/AttributeDisplayWindow.h>
#include <Data/JsonReader.h>
#include <Outside/User/WindowText.h>

#include <UI/ControlBase.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>

#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/IString.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <UI/Bitmap.h>
#include <UI/Theme.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Arb::Components::Restriction {

// Gives 0 for a month outside 1 to 12, so a caller that needs a usable length must clamp the month
// first, as DatePeriodInput::MonthLength does.
std::int32_t DaysInMonth(std::int32_t month, std::int32_t year) {
    static constexpr std::int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // Gregorian rule: 2020 and 2000 are leap years, while 1900 is not, being divisible by 100 but
    // not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

namespace {

// Shown in place of a value when the shapes disagree. ApplyChanges compares against the same
// constant, so the text must not be a value somebody would want to store.
constexpr const char* Mark = AttributeDisplayWindow::DifferentValues;
// The order here is the order of the rows in the window. "Validity" is picked out by name in the
// constructor and in ApplyChanges and takes its own path.
constexpr const char* ShownAttributes[] = {"Source", "SourceId", "Name", "Description", "Validity"};
// The positions matter: CreateLayoutForValidity selects by index and OnKindChosen switches on it,
// with 0 for no validity, 1 for the date interval and 2 for the annual periods.
constexpr const char* KindNames[] = {"Brez", "Letno obdobje", "Mesečna obdobja"};
// CreateLayoutForValidity takes these as a range of six, so a changed number of entries has to be
// carried over there.
constexpr const char* DelayDays[] = {"10", "20", "30", "60", "90", "180"};
// The day lists count February as 29 days.
constexpr std::int32_t DayListYear = 2020;

std::u16string U16(const std::string& text) { return Core::Utf::ToUtf16(text); }
std::string U8(const std::u16string& text) { return Core::Utf::ToUtf8(text); }

std::string WindowText(HWND window) { return U8(Outside::WindowText(window)); }

int ComboSelection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }
int ComboCount(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)); }
void ComboSelect(HWND combo, int index) { SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
std::string ComboItem(HWND combo, int index) {
    const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // CB_ERR is negative and comes back for an index without an item, such as the -1 of a box
    // without a selection.
    if (length < 0)
        return {};
    // CB_GETLBTEXT writes a terminating null as well, hence the extra character; the resize below
    // cuts it off again.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return U8(text);
}
void ComboAdd(HWND combo, const std::string& item) {
    const std::u16string text = U16(item);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}
// The chosen item's text, or the box's own text without a choice.
std::string ComboText(HWND combo) {
    const int selected = ComboSelection(combo);
    return selected >= 0 ? ComboItem(combo, selected) : WindowText(combo);
}
// A start of -1 drops the selection and leaves the caret where it is.
void ClearEditSelection(HWND combo) { SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0xFFFF, 0)); }

// The leading number of a text, as atoi reads it; 0 without digits or beyond 32 bits.
std::int32_t LeadingNumber(const std::string& text) { return DatePeriod::FromIsoDuration("P" + text + "D").day; }

// Returns the state it was given, not the one the button reports.
bool SetCheck(HWND button, bool checked) {
    SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return checked;
}

// a before or on b, as annual dates; never with a month or day of 0.
bool NotAfter(const DatePeriod& a, const DatePeriod& b) {
    if (a.month == 0 || a.day == 0 || b.month == 0 || b.day == 0)
        return false;
    // Equal dates pass, and the year plays no part: 15 March against 1 April is true, 1 December
    // against 1 February is false. A period that runs over the end of the year therefore does not
    // count as ordered.
    return a.month < b.month || (a.month == b.month && a.day <= b.day);
}

SYSTEMTIME NoTime() { return SYSTEMTIME{}; }

// The UTC calendar date of a date-time.
SYSTEMTIME DateOf(const Data::DateTime& date) {
    SYSTEMTIME time{};
    if (date.IsEmpty())
        return time;
    const std::string text = date.ToIso8601();
    int year = 0, month = 0, day = 0;
    // Reading stops after the day, so "2020-03-15T00:00:00" gives 2020, 3 and 15. With fewer than
    // three numbers the result stays all zero, which MidnightOf in turn reads as no date.
    if (std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day) == 3) {
        time.wYear = static_cast<WORD>(year);
        time.wMonth = static_cast<WORD>(month);
        time.wDay = static_cast<WORD>(day);
    }
    return time;
}

// The picked day at 00:00:00.000 UTC; empty for a time that names no day.
Data::DateTime MidnightOf(const SYSTEMTIME& time) {
    if (time.wYear == 0 || time.wMonth == 0 || time.wDay == 0)
        return {};
    // A usual date takes 24 characters and the terminator. Even three five-digit fields, the most
    // a WORD can give, need 31 and still fit.
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT00:00:00.000Z", static_cast<unsigned>(time.wYear),
                  static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay));
    return Data::DateTime::FromIso8601(text);
}

// The common text form in which values are shown and compared. Null and empty values, and empty
// JSON documents, all become an empty string, so the window does not tell them apart.
std::string VariantText(const ::Data::Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return {};
    if (value.GetType() == ::Data::Structures::ValueType::JsonDocument) {
        const ::Data::JsonDocument document = value.ToJsonDocument();
        return document.IsEmpty() ? std::string() : document.ToString();
    }
    return value.ToString();
}

// The shape's value of a name as text; a name its layer lacks fails with the shape model's error.
std::string AttributeText(const ZR::Spatial::Shape::ShapeObject& shape, const std::string& name) {
    return VariantText(shape.GetAttribute(name).ToVariant());
}

// Writes straight to the shape. The header is asked first, so a selection that mixes layers with
// different columns can be handled in one pass.
void SetAttribute(const ZR::Spatial::Shape::ShapeObject& shape, const std::string& name, const ::Data::Variant& value) {
    const auto header = shape.GetHeader();
    // A layer without the attribute is left as it is.
    if (header.IsEmpty() || !header->ContainsAttribute(name.c_str()))
        return;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name.c_str(), &value, error); });
}

// One choice of a fixed list: what is stored and what the user reads. The two can differ, so
// writing has to go back from the shown name to the value.
struct AllowedValue {
    ::Data::Variant Value;
    std::string DisplayName;
};

// An empty result means there is no list to choose from, and CreateLayoutForAttribute then makes a
// plain edit box. The order of the schema's list is kept, because combo box indexes are later used
// to look into it.
std::vector<AllowedValue> AllowedValuesOf(const ::Data::Schema& schema, const std::string& name) {
    std::vector<AllowedValue> values;
    if (schema.IsEmpty() || !schema->HasAllowedValues(name.c_str()))
        return values;
    ::Data::ObjectList list(Core::CallChecked([&](Core::IErrorCode** error) {
        Core::Ptr<::Data::Interfaces::IObjectList> out;
        schema->GetAllowedValues(name.c_str(), out.GetAddressOf(), error);
        return out;
    }));
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        // Entries of another type are skipped, so an index in the result can be lower than in the
        // schema's list.
        auto* allowed = dynamic_cast<::Data::Interfaces::IAllowedValue*>(list.GetAt(i).GetRaw());
        if (allowed == nullptr)
            continue;
        ::Data::Variant value;
        allowed->GetValue(&value);
        const char* display = allowed->GetDisplayName();
        // Without a display name the value's own text is used, so the item is not blank in the
        // box.
        values.push_back({value, display != nullptr && *display != '\0' ? display : VariantText(value)});
    }
    return values;
}

// Whether the schema describes the attribute: one it does not (a layer's schema read from the
// table alone) is shown under its own name and takes any value.
bool Describes(const ::Data::Schema& schema, const char* name) {
    ::Data::Interfaces::IObjectList* raw = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetColumnNames(&raw, error); });
    // Adopt takes over the raw pointer that the call filled in, so the list is released whichever
    // way the function is left. The loop below also copes with no list having been given.
    const auto names = Core::Ptr<::Data::Interfaces::IObjectList>::Adopt(raw);
    for (std::size_t i = 0; names && i < names->GetCount(); ++i)
        if (auto* text = dynamic_cast<::Data::Interfaces::IString*>(names->GetAt(i));
            text != nullptr && text->GetUtf8() != nullptr && std::string(text->GetUtf8()) == name)
            return true;
    return false;
}

// The allowed values of the "Name" attribute in the schema of the shape's own layer.
std::vector<AllowedValue> LayerAllowedValues(const ZR::Spatial::Shape::ShapeObject& shape, const std::string& name) {
    // The layer is asked, not the schema passed to the window, because shapes edited together may
    // come from different layers with different values for the same name.
    ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer();
    if (layer == nullptr)
        return {};
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    // No error slot is passed: a schema that cannot be read counts as one without allowed values,
    // and ApplyChanges then leaves the name of that shape alone.
    if (!layer->GetAttributeSchema(schema.GetAddressOf(), nullptr) || schema.IsEmpty())
        return {};
    return AllowedValuesOf(::Data::Schema(schema), name);
}

} // namespace

// One annual date being entered: the day box, "Dan", the month box, "Mesec".
struct DatePeriodInput {
    // Plain handles without ownership; the controls behind them are kept alive by the Labels and
    // Controls lists of State.
    HWND MonthLabel = nullptr, DayLabel = nullptr, Month = nullptr, Day = nullptr;

    // Index 0 is January, so the result is 1 to 12, or 0 when no month is selected. MonthLength
    // clamps that 0 to January and so allows 31 days.
    int ChosenMonth() const { return ComboSelection(Month) + 1; }
    std::int32_t MonthLength() const { return DaysInMonth(std::clamp(ChosenMonth(), 1, 12), DayListYear); }

    // Adds or removes days at the end of the list, so index i keeps standing for day i + 1. Going
    // from 31 March to February, the items shrink from 31 to 29; the remembered index 30 is beyond
    // the end, so index 28, day 29, is selected.
    void FitDays() {
        HWND box = Day;
        const int length = MonthLength();
        // Read before items are deleted, since deleting the selected item loses the selection.
        const int chosen = ComboSelection(box);
        int count = ComboCount(box);
        for (; count < length; ++count)
            ComboAdd(box, std::to_string(count + 1));
        for (; count > length; --count)
            SendMessageW(box, CB_DELETESTRING, static_cast<WPARAM>(count - 1), 0);
        if (chosen >= length)
            ComboSelect(box, length - 1);
    }
    // Brings the day into 1 to the month's length: text without a number gives 0 and becomes day
    // 1, and 31 in April becomes min(30, 31) - 1 = index 29, which is day 30.
    void LimitDay() {
        const std::int32_t day = LeadingNumber(ComboText(Day));
        ComboSelect(Day, std::min(MonthLength(), std::max(1, day)) - 1);
    }
    // Reading also writes: the period goes back into the boxes through Set, so they show the form
    // in which it was understood. ValidatePeriodInput reads both inputs and therefore refreshes
    // them each time it runs.
    DatePeriod Read() {
        const std::int32_t month = GetMonthFromName(ComboText(Month));
        const std::int32_t day = ParseInteger(ComboText(Day));
        DatePeriod period(month, day);
        Set(period.ToIsoDuration());
        return period;
    }
    std::string ReadText() { return Read().ToIsoDuration(); }
    void Set(const std::string& text) {
        const DatePeriod period = DatePeriod::FromIsoDuration(text);
        // A month of 0 gives index -1, which clears the selection.
        ComboSelect(Month, period.month - 1);
        // Has to come after the month is selected, because the length is taken from the month box,
        // and before the day is selected, because its item may not exist yet.
        FitDays();
        // A day beyond the month's length (reading 31 while February is chosen) is held at its end.
        ComboSelect(Day, period.day > 0 ? std::min(period.day, MonthLength()) - 1 : -1);
        SetWindowTextW(Day, U16(std::to_string(period.day)).c_str());
    }
};

// Everything the window works with. The handlers hold a plain pointer to this object, so it must
// stay at its address and live as long as the window can send messages; the owning window class
// keeps it on the heap for that.
struct AttributeDisplayWindow::State {
    // Members are destroyed in reverse order, so the control wrappers further down go first, then
    // the font, the window and last the reference to its class. Keep these three at the top.
    Core::Ptr<UI::impl::WindowClassImpl> WindowClass;
    Core::Ptr<UI::impl::WindowImpl> Window;
    // Combo boxes are given the raw pointer, so the font has to be made before them and stay until
    // they are gone. It is empty when no default font could be made.
    Core::Ptr<UI::IFont> Font;
    UI::StackLayout MainLayout{UI::Vertical};
    ::Data::Schema Schema;
    std::vector<UI::HwndControl> Labels;

    // Every control made, kept alive with the window.
    std::vector<UI::HwndControl> Controls;

    // One row of the window, as ApplyChanges needs it to decide whether something changed and what
    // to store.
    struct Editor {
        HWND Control = nullptr;
        std::string Name;
        // The shown text when the window was built, the allowed values offered (in item order)
        // and the item index of the value kept as it was (-1 for none).
        std::string InitialText;
        // Items that were added to the box for display, such as the mark, are not in here; an
        // index at or past the end therefore means that no allowed value is chosen.
        std::vector<AllowedValue> Allowed;
        // Tells EditorText whether to ask for the selected item or for the window text.
        bool IsCombo = false;
    };
    std::vector<Editor> Editors;
    // Decides alone whether the validity is written. The handlers set it and nothing clears it, so
    // changing a value and then changing it back still counts as a change.
    bool ValidityChanged = false;

    // Optional because these controls need the window as parent and cannot be made together with
    // State. The constructor fills them all through CreateLayoutForValidity and its helpers, and
    // later code uses them without asking.
    std::optional<UI::HwndControl> KindBox;
    UI::StackLayout PeriodEditor{UI::Horizontal};
    std::optional<class UI::ListView> PeriodList;
    UI::StackLayout IntervalEditor{UI::Vertical};
    std::optional<UI::HwndControl> StartPicker, EndPicker;
    // Dates of the pickers, kept when the user switches to annual periods or ticks a box, so they
    // can be shown again. A year of 0 means nothing is remembered.
    SYSTEMTIME RememberedStart = NoTime(), RememberedEnd = NoTime();
    std::optional<UI::HwndControl> StartCheck, EndCheck, DelayCheck, DelayBox;
    std::optional<UI::HwndControl> Accept, Cancel, Add, Remove, Change, PeriodStatus;
    // The state of the check boxes. The buttons are painted from these flags and are not asked for
    // their own state.
    bool StartSet = false, EndSet = false, DelaySet = false;
    DatePeriodInput StartInput, EndInput;
    // The validity as edited so far. Changing the kind alters just its type, so an interval and a
    // list of periods can both be held and reappear when the user switches back.
    Validity Record;
    std::vector<ZR::Spatial::Shape::ShapeObject> Shapes;
    int RowMarginX = 20, RowMarginY = 5;
    // Set together with the visibility of the two editors, so the getters need not ask the
    // layouts.
    bool PeriodShown = false, IntervalShown = false;

    UI::Control AsControl() const { return UI::Control(Window); }
    int NextId() { return Window->NextControlId(); }

    UI::HwndControl Label(const std::string& text) {
        UI::HwndControl label = UI::CreateLabel(text, AsControl());
        Labels.push_back(label);
        return label;
    }
    UI::HwndControl Static(const std::string& text) {
        UI::HwndControl label = UI::CreateStatic(text, AsControl(), SS_LEFT, true);
        Labels.push_back(label);
        return label;
    }
    // Controls receives a wrapper for the control and the same one goes back to the caller, so a
    // temporary can be made and its handle used in one expression.
    UI::HwndControl Keep(UI::HwndControl control) {
        Controls.push_back(control);
        return control;
    }
    // BS_CHECKBOX buttons do not toggle themselves when clicked. OnCheckBox flips the flag and
    // sets the mark; without it a click would show no effect.
    UI::HwndControl CheckBox(const std::string& text) {
        return Keep(UI::HwndControl(UI::Button, Window->GetHandle(), U16(text), NextId(), BS_CHECKBOX | WS_TABSTOP));
    }
    UI::HwndControl Combo(const std::vector<std::string>& items, int kind) {
        return Keep(UI::CreateComboBox(items, kind, AsControl(), NextId(), Font.GetRaw()));
    }
    UI::HwndControl Button(const std::string& text) { return Keep(UI::CreateButton(text, AsControl(), NextId())); }

    void ShowPeriodEditor(bool shown) {
        PeriodShown = shown;
        PeriodEditor->SetVisible(shown);
    }
    void ShowIntervalEditor(bool shown) {
        IntervalShown = shown;
        IntervalEditor->SetVisible(shown);
    }

    // Starts at 1 January, which is why 31 days are right at first; FitDays adjusts the list once
    // another month is chosen.
    DatePeriodInput MakeInput() {
        DatePeriodInput input;
        input.MonthLabel = Static("Mesec").GetHandle();
        input.DayLabel = Static("Dan").GetHandle();
        std::vector<std::string> months;
        for (std::int32_t m = 1; m <= 12; ++m)
            months.push_back(GetMonthName(m, false));
        input.Month = Combo(months, 2).GetHandle();
        std::vector<std::string> days;
        for (int d = 1; d <= 31; ++d)
            days.push_back(std::to_string(d));
        input.Day = Combo(days, 2).GetHandle();
        ComboSelect(input.Month, 0);
        ComboSelect(input.Day, 0);
        return input;
    }

    UI::StackLayout InputRow(const std::string& label, const DatePeriodInput& input) {
        UI::StackLayout row(UI::Horizontal);
        row->SetMargins(3, 3, 3, 3);
        row->AddWindowSized(Static(label).GetHandle(), UI::Scaled, 19);
        row->AddWindow(input.Day);
        row->AddWindowSized(input.DayLabel, UI::Scaled, 40);
        row->AddWindow(input.Month);
        row->AddWindowSized(input.MonthLabel, UI::Scaled, 50);
        return row;
    }

    // Without allowed values the row gets an edit box, otherwise a combo box whose items are in
    // the order of the allowed list. In both, the mark replaces the value when the shapes differ.
    void CreateLayoutForAttribute(const std::string& name, const std::string& displayName, const std::string& value,
                                  bool differs, bool fixed, std::vector<AllowedValue> allowed) {
        UI::StackLayout row(UI::Horizontal);
        row->SetMargins(RowMarginX, RowMarginY, RowMarginX, RowMarginY);
        row->AddWindowSized(Label(displayName).GetHandle(), UI::Fraction, 0.2);
        Editor editor;
        editor.Name = name;
        if (allowed.empty()) {
            editor.Control = Keep(UI::CreateEdit(differs ? Mark : value, fixed, AsControl(), NextId())).GetHandle();
        } else {
            std::vector<std::string> items;
            for (const AllowedValue& entry : allowed)
                items.push_back(entry.DisplayName);
            editor.IsCombo = true;
            editor.Control = Combo(items, fixed ? 2 : 1).GetHandle();
            HWND box = editor.Control;
            if (differs) {
                // Comes after the allowed items: with three of them the mark has index 3, just
                // past the end of Allowed, and so cannot be taken for a value.
                ComboAdd(box, Mark);
                ComboSelect(box, ComboCount(box) - 1);
            } else {
                // Looks for the stored value by its own text or by its display name. The first
                // match wins, so a duplicate further down is not selected.
                int chosen = -1;
                for (std::size_t i = 0; i < allowed.size() && chosen < 0; ++i)
                    if (VariantText(allowed[i].Value) == value || allowed[i].DisplayName == value)
                        chosen = static_cast<int>(i);
                if (chosen >= 0) {
                    ComboSelect(box, chosen);
                } else if (!value.empty()) {
                    // A stored value outside the allowed ones is shown as it is, and kept.
                    if (fixed) {
                        // Added at the end for the same reason as the mark: the indexes of the
                        // allowed values must not shift.
                        ComboAdd(box, value);
                        ComboSelect(box, ComboCount(box) - 1);
                    } else {
                        SetWindowTextW(box, U16(value).c_str());
                    }
                }
            }
        }
        // Moved after the last use of the list above; Editor keeps it for ApplyChanges.
        editor.Allowed = std::move(allowed);
        row->AddWindow(editor.Control);
        // Has to be taken after the value is shown. ApplyChanges compares the final text with it,
        // and an earlier reading would make an untouched row look edited.
        editor.InitialText = EditorText(editor);
        Editors.push_back(std::move(editor));
        MainLayout->AddLayoutSized(row, UI::Scaled, 35);
    }

    static std::string EditorText(const Editor& editor) {
        return editor.IsCombo ? ComboText(editor.Control) : WindowText(editor.Control);
    }

    // Makes the controls first, since ShowInterval writes to the pickers and boxes and the
    // handlers are registered under the pickers' ids.
    void CreateDateIntervalControl(const Data::DateTime& start, const Data::DateTime& end) {
        StartCheck = CheckBox("Od:");
        EndCheck = CheckBox("Do:");
        StartPicker = Keep(UI::CreateDateTimePicker("", AsControl(), NextId()));
        EndPicker = Keep(UI::CreateDateTimePicker("", AsControl(), NextId()));
        // Both rows are built alike, each from its check box and picker; the pointers lead into
        // the optionals, so nothing is copied.
        for (auto [check, picker] : {std::pair{&*StartCheck, &*StartPicker}, std::pair{&*EndCheck, &*EndPicker}}) {
            UI::StackLayout row(UI::Horizontal);
            row->SetMargins(0, 5, 0, 5);
            row->AddWindowSized(check->GetHandle(), UI::Fraction, 0.2);
            row->AddWindow(picker->GetHandle());
            IntervalEditor->AddLayoutSized(row, UI::Scaled, 35);
        }
        IntervalEditor->AddLayout(Core::MakeObject<UI::impl::EmptyLayoutImpl>());
        ShowInterval(start, end);
        Window->AddNotifyHandler(DTN_DATETIMECHANGE, StartPicker->GetPtr()->GetId(),
                                 [this](HWND, NMHDR* header, LRESULT&) {
                                     OnDateChanged(header, true);
                                     return false;
                                 });
        Window->AddNotifyHandler(DTN_DATETIMECHANGE, EndPicker->GetPtr()->GetId(),
                                 [this](HWND, NMHDR* header, LRESULT&) {
                                     OnDateChanged(header, false);
                                     return false;
                                 });
    }

    void OnDateChanged(NMHDR* header, bool start) {
        // For DTN_DATETIMECHANGE the header is the first member of NMDATETIMECHANGE, which makes
        // this cast valid.
        const auto* change = reinterpret_cast<NMDATETIMECHANGE*>(header);
        ValidityChanged = true;
        // A picker without a date passes an empty one on, which leaves that end of the interval
        // open.
        const Data::DateTime date = change->dwFlags == GDT_VALID ? MidnightOf(change->st) : Data::DateTime();
        if (start)
            SetIntervalFrom(date);
        else
            SetIntervalTo(date);
    }

    // Brings flags, pickers and check boxes in line with the two dates; an empty date is an open
    // end. Its picker is disabled but keeps the day it showed, and OnCheckBox reads that day back
    // when the box is ticked again.
    void ShowInterval(const Data::DateTime& start, const Data::DateTime& end) {
        StartSet = !start.IsEmpty();
        EndSet = !end.IsEmpty();
        if (StartSet) {
            SYSTEMTIME time = DateOf(start);
            SendMessageW(StartPicker->GetHandle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
        }
        if (EndSet) {
            SYSTEMTIME time = DateOf(end);
            SendMessageW(EndPicker->GetHandle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
        }
        SetCheck(StartCheck->GetHandle(), StartSet);
        SetCheck(EndCheck->GetHandle(), EndSet);
        EnableWindow(StartPicker->GetHandle(), StartSet);
        EnableWindow(EndPicker->GetHandle(), EndSet);
    }

    static bool After(const Data::DateTime& a, const Data::DateTime& b) {
        return a.GetPosixMilliseconds() > b.GetPosixMilliseconds();
    }

    // Keeps the start from lying after the end by moving the other end along: with an end of 1
    // May, a start of 10 May makes the end 10 May too. Equal dates are allowed, and an open end is
    // left open. Does nothing while another kind of validity is chosen.
    void SetIntervalFrom(const Data::DateTime& date) {
        if (Record.type != ValidityType::DateInterval)
            return;
        DateInterval& interval = Record.dateInterval;
        interval.from = date;
        if (!interval.from.IsEmpty() && !interval.to.IsEmpty() && After(interval.from, interval.to))
            interval.to = interval.from;
        ShowInterval(interval.from, interval.to);
        ValidityChanged = true;
    }
    // The counterpart for the end: here the start gives way, so a start of 10 May becomes 1 May
    // when the end is set to 1 May. The date the user has just entered is the one that stays.
    void SetIntervalTo(const Data::DateTime& date) {
        if (Record.type != ValidityType::DateInterval)
            return;
        DateInterval& interval = Record.dateInterval;
        interval.to = date;
        if (!interval.from.IsEmpty() && !interval.to.IsEmpty() && After(interval.from, interval.to))
            interval.from = interval.to;
        ShowInterval(interval.from, interval.to);
        ValidityChanged = true;
    }

    // Gives the all-zero time when the picker holds no date, so callers can test the year for 0.
    static SYSTEMTIME PickerTime(HWND picker) {
        SYSTEMTIME time{};
        if (SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) != GDT_VALID)
            return NoTime();
        return time;
    }

    // Made without a size, as the layout places it. The buttons and the status line have to exist
    // already, because a changed row ends up in ValidatePeriodInput, which uses them.
    void CreateListView() {
        PeriodList.emplace(NextId(), Window.operator->(), 0, 0, 0, 0,
                           WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT | WS_BORDER);
        class UI::ListView& list = *PeriodList;
        list->AddColumn("#", 50);
        list->AddColumn("od", 100);
        list->AddColumn("do", 100);
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
        // The list asks for its texts when it draws, so it holds no copy of the periods and Record
        // remains the single source.
        list->SetItemTextProvider([this](int column, const std::string&, int row) -> std::optional<std::string> {
            return CellText(row, column);
        });
        list->AddItemChangedEvent([this](int, const std::string&, int row) { OnRowChanged(row); });
    }

    // A row or column out of range gives an empty text, since the list may still ask for a row
    // that has just been removed. Row 0 is shown as number 1.
    std::string CellText(int row, int column) const {
        if (row < 0 || static_cast<std::size_t>(row) >= Record.datePeriod.size())
            return {};
        const auto& [start, end] = Record.datePeriod[static_cast<std::size_t>(row)];
        switch (column) {
        case 0: return std::to_string(row + 1);
        case 1: return GetDatePeriodDisplayText(start.ToIsoDuration(), false);
        case 2: return GetDatePeriodDisplayText(end.ToIsoDuration(), false);
        default: return {};
        }
    }

    // Loads the row into the two inputs, so the user can start from the listed dates, and sets the
    // buttons to fit the selection. A row that is out of range leaves the inputs as they are.
    void OnRowChanged(int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < Record.datePeriod.size()) {
            const auto& [start, end] = Record.datePeriod[static_cast<std::size_t>(row)];
            StartInput.Set(start.ToIsoDuration());
            EndInput.Set(end.ToIsoDuration());
        }
        const int selected = (*PeriodList)->GetSelectedCount();
        EnableWindow(Change->GetHandle(), selected == 1);
        EnableWindow(Remove->GetHandle(), selected >= 1);
        // Comes last because it has the final say on Change: one selected row is needed, but the
        // dates must also fit between its neighbours.
        ValidatePeriodInput();
    }

    // Needed after each change of the number of periods. The list learns its row count here and
    // fetches the texts itself.
    void RefreshPeriodList() { (*PeriodList)->SetItemCount(static_cast<int>(Record.datePeriod.size())); }

    // Builds inputs, status line and buttons in one column and the list beside it. The handlers
    // come at the end, when all the controls they use have been made.
    void CreateDatePeriodControl() {
        StartInput = MakeInput();
        EndInput = MakeInput();
        UI::StackLayout column(UI::Vertical);
        column->AddLayoutSized(InputRow("Od:", StartInput), UI::Scaled, 35);
        column->AddLayoutSized(InputRow("Do:", EndInput), UI::Scaled, 35);
        PeriodStatus = Keep(UI::CreateStatic("", AsControl(), SS_LEFT, true));
        column->AddWindowSized(PeriodStatus->GetHandle(), UI::Scaled, 30);
        Add = Button("Dodaj");
        Remove = Button("Odstrani");
        Change = Button("Spremeni");
        UI::StackLayout buttons(UI::Horizontal);
        buttons->SetMargins(3, 3, 3, 3);
        for (const UI::HwndControl* button : {&*Add, &*Remove, &*Change})
            buttons->AddWindowSized(button->GetHandle(), UI::Scaled, 100);
        buttons->AddLayout(Core::MakeObject<UI::impl::EmptyLayoutImpl>());
        column->AddLayoutSized(buttons, UI::Scaled, 30);
        column->AddLayout(Core::MakeObject<UI::impl::EmptyLayoutImpl>());
        // Nothing is selected yet, so there is nothing to remove or change. OnRowChanged enables
        // them.
        EnableWindow(Remove->GetHandle(), FALSE);
        EnableWindow(Change->GetHandle(), FALSE);
        PeriodEditor->AddLayout(column);
        CreateListView();
        UI::StackLayout area(UI::Vertical);
        area->SetMargins(13, 13, 13, 13);
        area->AddWindow(PeriodList->GetHandle());
        PeriodEditor->AddLayout(area);
        Window->AddCommandHandler(Add->GetPtr()->GetId(), [this] { Guarded([this] { AddPeriod(); }); });
        Window->AddCommandHandler(Remove->GetPtr()->GetId(), [this] { Guarded([this] { RemovePeriods(); }); });
        Window->AddCommandHandler(Change->GetPtr()->GetId(), [this] { Guarded([this] { ChangePeriods(); }); });
    }

    // An input error of a handler is logged; the window stays as it is.
    static void Guarded(const std::function<void()>& body) {
        // Called from window messages, where an exception that got out would pass through the
        // message dispatch. What the body changed before it failed is not undone.
        try {
            body();
        } catch (const std::exception& e) {
            Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Components::Restriction::AttributeDisplayWindow",
                                  "Components/Editors", __LINE__, e.what());
        }
    }

    // Adds at the end without sorting. The order holds because ValidatePeriodInput enables Add
    // just for dates after every listed end, and the code for Change relies on that order.
    void AddPeriod() {
        const DatePeriod start = StartInput.Read();
        const DatePeriod end = EndInput.Read();
        Record.datePeriod.emplace_back(start, end);
        RefreshPeriodList();
        ValidityChanged = true;
        // Offers the end just added as the next start. After adding 1 March to 31 May the start
        // reads 31 May, and Add stays disabled until a later one is chosen.
        StartInput.Set(EndInput.ReadText());
        ValidatePeriodInput();
    }
    void RemovePeriods() {
        // Read before the selection is cleared, which would leave nothing to remove.
        std::vector<int> rows = (*PeriodList)->GetSelectedItems();
        (*PeriodList)->ClearSelection();
        // Sorting over the reverse iterators puts the highest row first, so erasing does not shift
        // the rows still to come: for rows 1 and 3, row 3 goes first and row 1 still means the
        // same period.
        std::sort(rows.rbegin(), rows.rend());
        for (const int row : rows)
            if (row >= 0 && static_cast<std::size_t>(row) < Record.datePeriod.size())
                Record.datePeriod.erase(Record.datePeriod.begin() + row);
        ValidityChanged = true;
        RefreshPeriodList();
        ValidatePeriodInput();
    }
    // Writes the entered dates to the selected rows. ValidatePeriodInput enables the button for
    // exactly one row; the loop itself would give several rows the same dates.
    void ChangePeriods() {
        const DatePeriod start = DatePeriod::FromIsoDuration(StartInput.ReadText());
        const DatePeriod end = DatePeriod::FromIsoDuration(EndInput.ReadText());
        // Remembered, because the rows are selected again once the list has been refreshed.
        const std::vector<int> rows = (*PeriodList)->GetSelectedItems();
        for (const int row : rows)
            if (row >= 0 && static_cast<std::size_t>(row) < Record.datePeriod.size())
                Record.datePeriod[static_cast<std::size_t>(row)] = {start, end};
        RefreshPeriodList();
        for (const int row : rows)
            (*PeriodList)->SelectItem(row, true);
        ValidatePeriodInput();
        ValidityChanged = true;
    }

    // Decides which of Add and Change are possible and tells the user why not. It runs after each
    // change of the inputs, the list or the selection. The start must not lie after the end;
    // beyond that, the two buttons have rules of their own.
    void ValidatePeriodInput() {
        std::string status;
        const DatePeriod s = DatePeriod::FromIsoDuration(StartInput.ReadText());
        const DatePeriod e = DatePeriod::FromIsoDuration(EndInput.ReadText());
        if (!NotAfter(s, e)) {
            EnableWindow(Add->GetHandle(), FALSE);
            EnableWindow(Change->GetHandle(), FALSE);
            SetWindowTextW(PeriodStatus->GetHandle(), u"(Dodaj, Spremeni) Datum od mora bit manjši od datuma do");
            return;
        }
        bool addable = true;
        for (const auto& [listedStart, listedEnd] : Record.datePeriod) {
            static_cast<void>(listedStart);
            // A new period has to lie after all listed ones, as it is added at the end. With 1
            // March to 31 May in the list, 1 to 31 January is refused as well, and so is a start
            // on 31 May itself.
            if (NotAfter(e, listedEnd) || NotAfter(s, listedEnd)) {
                addable = false;
                status = "(Dodaj) Datum se ne sme prekrivati z datumi v seznamu";
                break;
            }
        }
        EnableWindow(Add->GetHandle(), addable);
        const std::vector<int> rows = (*PeriodList)->GetSelectedItems();
        bool changeable = false;
        if (rows.size() == 1 && rows[0] >= 0 && static_cast<std::size_t>(rows[0]) < Record.datePeriod.size()) {
            const auto i = static_cast<std::size_t>(rows[0]);
            // A changed period has to stay between its neighbours and may touch them: with a
            // previous end of 31 March, a start on 31 March passes. The tests for the first and
            // last row come first, so that no neighbour is read outside the list.
            changeable = (i == 0 || NotAfter(Record.datePeriod[i - 1].second, s)) &&
                         (i + 1 == Record.datePeriod.size() || NotAfter(e, Record.datePeriod[i + 1].first));
            if (!changeable)
                status = "(Spremeni) Datum se ne sme prekrivati z datumi v seznamu";
        } else if (rows.size() > 1) {
            // Replaces a message about Add, as there is a single status line and the later check
            // wins.
            status = "(Spremeni) Spremeni se lahko samo en izbran datum";
        }
        EnableWindow(Change->GetHandle(), changeable);
        // Also run with an empty text, which removes an earlier message once the dates are fine.
        SetWindowTextW(PeriodStatus->GetHandle(), U16(status).c_str());
    }

    // Makes all the controls and handlers first and loads the stored value afterwards, because
    // loading writes into the controls. Throws when the stored text is not valid JSON, which ends
    // the construction of the window.
    void CreateLayoutForValidity(const std::string& name, const std::string& value, bool differs) {
        UI::StackLayout block(UI::Vertical);
        block->SetMargins(RowMarginX, RowMarginY, RowMarginX, RowMarginY);
        UI::StackLayout kindRow(UI::Horizontal);
        kindRow->AddWindowSized(Label("Vrsta veljavnosti").GetHandle(), UI::Fraction, 0.2);
        KindBox = Combo({KindNames[0], KindNames[1], KindNames[2]}, 2);
        kindRow->AddWindow(KindBox->GetHandle());
        // Listed with the other rows so that ApplyChanges and GetControls find it by name. It has
        // no initial text or allowed values, since ValidityChanged decides whether it is written.
        Editors.push_back({KindBox->GetHandle(), name, {}, {}, true});
        block->AddLayoutSized(kindRow, UI::Scaled, 35);

        UI::StackLayout delayRow(UI::Horizontal);
        DelayCheck = CheckBox("Zakasnitev (soglasja):");
        // The two pointers are a range over the delay texts, not two items.
        DelayBox = Combo({DelayDays, DelayDays + 6}, 1);
        delayRow->AddWindowSized(DelayCheck->GetHandle(), UI::Fraction, 0.2);
        delayRow->AddWindow(DelayBox->GetHandle());
        block->AddLayoutSized(delayRow, UI::Scaled, 30);

        CreateDatePeriodControl();
        // Gives the pickers a day to start from. Record is not touched, so this date is not stored
        // unless the user takes it over.
        const Data::DateTime initial = Data::DateTime::FromIso8601("2000-01-01");
        CreateDateIntervalControl(initial, initial);
        block->AddLayout(PeriodEditor);
        block->AddLayout(IntervalEditor);
        MainLayout->AddLayout(block);

        Window->AddMessageHandler(WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
            Guarded([&] { OnValidityCommand(wParam, reinterpret_cast<HWND>(lParam)); });
            return false;
        });
        Window->AddMessageHandler(WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
            Guarded([&] { OnCheckBox(wParam, reinterpret_cast<HWND>(lParam)); });
            return false;
        });

        HWND kind = KindBox->GetHandle();
        ComboSelect(kind, 1);
        // A shape not yet given a validity (a new one) shows no kind, as "{}" does.
        bool empty = !differs && value.empty();
        if (!differs && !empty) {
            try {
                // Parsing first makes spacing irrelevant, so an empty object with blanks inside is
                // recognised too.
                empty = ::Data::JsonDocument::Parse(value).GetCompactText() == "{}";
            } catch (const std::exception&) {
                throw std::runtime_error("Json content is not valid!");
            }
        }
        if (differs || empty) {
            if (differs) {
                // Gets index 3, after the three kinds. OnKindChosen ignores that index, so
                // selecting the mark changes nothing.
                ComboAdd(kind, Mark);
                ComboSelect(kind, ComboCount(kind) - 1);
            } else {
                ComboSelect(kind, -1);
            }
            ShowPeriodEditor(false);
            ShowIntervalEditor(false);
        } else {
            auto document = std::make_shared<rapidjson::Document>();
            if (!::Data::Json::Parse(value, *document))
                throw std::runtime_error("Json content is not valid!");
            Record = ValidityFromJson(Data::JsonObject(document));
            // CB_SETCURSEL sends no CBN_SELCHANGE, so selecting the kind here does not run
            // OnKindChosen, and loading a shape does not count as a change. The editors have to be
            // shown and hidden by hand for that reason.
            switch (Record.type) {
            case ValidityType::DateInterval:
                ShowInterval(Record.dateInterval.from, Record.dateInterval.to);
                ComboSelect(kind, 1);
                ShowIntervalEditor(true);
                ShowPeriodEditor(false);
                break;
            case ValidityType::DatePeriod:
                RefreshPeriodList();
                ValidatePeriodInput();
                ComboSelect(kind, 2);
                ShowPeriodEditor(true);
                ShowIntervalEditor(false);
                break;
            case ValidityType::None:
                ShowPeriodEditor(false);
                ShowIntervalEditor(false);
                ComboSelect(kind, 0);
                break;
            }
        }
        // From here on the flag and the number are separate: clearing the box keeps the number in
        // Record, and ApplyChanges leaves it out of what is stored.
        DelaySet = Record.delay.has_value();
        SetCheck(DelayCheck->GetHandle(), DelaySet);
        EnableWindow(DelayBox->GetHandle(), DelaySet);
        SetWindowTextW(DelayBox->GetHandle(), U16(DelaySet ? std::to_string(Record.delay->day) : "0").c_str());
        // Selects the matching item when the delay is one of those offered. Another number, such
        // as 45, stays as plain text in the box.
        if (DelaySet)
            for (int i = 0; i < ComboCount(DelayBox->GetHandle()); ++i)
                if (ComboItem(DelayBox->GetHandle(), i) == std::to_string(Record.delay->day))
                    ComboSelect(DelayBox->GetHandle(), i);
    }

    void OnValidityCommand(WPARAM wParam, HWND source) {
        // WM_COMMAND carries the notification code in the high word and the control's handle in
        // lParam, which is null for menus and accelerators.
        const unsigned code = static_cast<unsigned>((wParam >> 16) & 0xFFFF);
        if (source == nullptr)
            return;
        if (source == KindBox->GetHandle() && code == CBN_SELCHANGE) {
            OnKindChosen(ComboSelection(source));
        } else if ((source == StartInput.Month || source == EndInput.Month) && code == CBN_SELCHANGE) {
            ValidatePeriodInput();
            (source == StartInput.Month ? StartInput : EndInput).FitDays();
        } else if ((source == StartInput.Day || source == EndInput.Day) && code == CBN_SELCHANGE) {
            ValidatePeriodInput();
            (source == StartInput.Day ? StartInput : EndInput).LimitDay();
        } else if (source == DelayBox->GetHandle() && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
            // While the user types, the box text is current and an item may still be selected.
            // When an item is picked, CBN_SELCHANGE arrives before the box text is updated, so the
            // item itself has to be read.
            const std::string text = code == CBN_EDITCHANGE ? WindowText(source) : ComboText(source);
            // Kept as a period of days alone: "45" gives 45 days, and text without a leading
            // number gives 0.
            Record.delay = DatePeriod::FromIsoDuration(DatePeriod(0, LeadingNumber(text)).ToIsoDuration());
            ValidityChanged = true;
        }
    }

    // Switches the kind and the visible editor. The data of the other kinds stays in Record, so
    // the user can go back without entering it again.
    void OnKindChosen(int index) {
        switch (index) {
        case 0:
            Record.type = ValidityType::None;
            ShowPeriodEditor(false);
            ShowIntervalEditor(false);
            break;
        case 1:
            Record.type = ValidityType::DateInterval;
            ShowPeriodEditor(false);
            ShowIntervalEditor(true);
            MainLayout->Update();
            ShowInterval(Record.dateInterval.from, Record.dateInterval.to);
            // Runs after ShowInterval has renewed StartSet and EndSet, since their values are
            // copied here. A remembered day is put back into its picker alone; Record keeps its
            // own dates.
            for (auto [remembered, picker, set] : {std::tuple{&RememberedStart, &*StartPicker, StartSet},
                                                   std::tuple{&RememberedEnd, &*EndPicker, EndSet}}) {
                if (remembered->wYear != 0)
                    SendMessageW(picker->GetHandle(), DTM_SETSYSTEMTIME, GDT_VALID,
                                 reinterpret_cast<LPARAM>(remembered));
                EnableWindow(picker->GetHandle(), set);
            }
            break;
        case 2:
            Record.type = ValidityType::DatePeriod;
            // Taken when the interval editor is about to be hidden, for the case that the user
            // returns to it.
            RememberedStart = PickerTime(StartPicker->GetHandle());
            RememberedEnd = PickerTime(EndPicker->GetHandle());
            RefreshPeriodList();
            ValidatePeriodInput();
            ShowPeriodEditor(true);
            ShowIntervalEditor(false);
            MainLayout->Update();
            break;
        // Covers -1 and the added mark. Returning here leaves ValidityChanged as it was, so a
        // validity that differs between shapes is not overwritten by accident.
        default: return;
        }
        ValidityChanged = true;
        ClearEditSelection(DelayBox->GetHandle());
    }

    // Flips the flag that belongs to the clicked box and passes the result on to the record and
    // the controls.
    void OnCheckBox(WPARAM wParam, HWND source) {
        if (((wParam >> 16) & 0xFFFF) != BN_CLICKED || source == nullptr)
            return;
        if (source == StartCheck->GetHandle() || source == EndCheck->GetHandle()) {
            const bool start = source == StartCheck->GetHandle();
            bool& set = start ? StartSet : EndSet;
            HWND picker = (start ? *StartPicker : *EndPicker).GetHandle();
            Data::DateTime date;
            // Ticking takes over the day the picker shows; clearing leaves the date empty, which
            // opens that end. With 1 January 2000 in the picker, ticking sets the start to
            // midnight UTC of that day.
            if (!set) {
                SYSTEMTIME& remembered = start ? RememberedStart : RememberedEnd;
                remembered = PickerTime(picker);
                date = MidnightOf(remembered);
            }
            set = !set;
            if (start)
                SetIntervalFrom(date);
            else
                SetIntervalTo(date);
            // Repeated here because SetIntervalFrom and SetIntervalTo return early for another
            // kind of validity and then do not touch the controls.
            SetCheck(source, set);
            EnableWindow(picker, set);
        } else if (source == DelayCheck->GetHandle()) {
            // Record.delay is left alone, so ticking the box again brings the same number back.
            DelaySet = !DelaySet;
            EnableWindow(DelayBox->GetHandle(), DelaySet);
            SetCheck(source, DelaySet);
            ValidityChanged = true;
        }
    }

    // Writes the edited rows to the shapes, attribute by attribute. It reads the texts from the
    // controls, so it must run while the window still exists.
    void ApplyChanges() {
        for (const Editor& editor : Editors) {
            if (editor.Name == "Validity") {
                if (!ValidityChanged)
                    continue;
                // The delay is dropped from a copy, so Record still holds it.
                Validity copy = Record;
                if (!DelaySet)
                    copy.delay.reset();
                const ::Data::JsonDocument document = ValidityToJson(copy).ToJsonDocument();
                const ::Data::Variant value(document.GetInterface());
                for (const ZR::Spatial::Shape::ShapeObject& shape : Shapes)
                    SetAttribute(shape, editor.Name, value);
                continue;
            }
            const std::string text = EditorText(editor);
            // The mark is never written, and what the user left alone stays as each shape has it.
            if (text == Mark || text == editor.InitialText)
                continue;
            for (const ZR::Spatial::Shape::ShapeObject& shape : Shapes) {
                if (editor.Name == "Name") {
                    // Each shape is matched against the list of its own layer, as the same name
                    // can stand for different values. If the layer does not offer the chosen name,
                    // the shape keeps the one it has.
                    for (const AllowedValue& allowed : LayerAllowedValues(shape, editor.Name))
                        if (allowed.DisplayName == text) {
                            SetAttribute(shape, editor.Name, allowed.Value);
                            break;
                        }
                    continue;
                }
                const auto chosen = editor.IsCombo ? ComboSelection(editor.Control) : -1;
                // The index alone is not enough, as added items lie past the end and typed text
                // may no longer match the selection. If index and text agree, the value is stored,
                // not its name: for value 1 shown as "Park", 1 is written. Anything else is stored
                // as text.
                if (chosen >= 0 && static_cast<std::size_t>(chosen) < editor.Allowed.size() &&
                    editor.Allowed[static_cast<std::size_t>(chosen)].DisplayName == text)
                    SetAttribute(shape, editor.Name, editor.Allowed[static_cast<std::size_t>(chosen)].Value);
                else
                    SetAttribute(shape, editor.Name, ::Data::Variant::FromString(text));
            }
        }
    }
};

namespace {

// The program's icon.
constexpr std::uint16_t IconResource = 104;

Core::Ptr<UI::impl::WindowClassImpl> SharedWindowClass() {
    // Registered once per process, on first use; a failed registration is tried again.
    static Core::Ptr<UI::impl::WindowClassImpl> windowClass;
    // The static keeps a reference for the rest of the process, so the class outlives every window
    // that uses it. If making it throws, the pointer stays empty and the next call starts over.
    if (windowClass.IsEmpty())
        windowClass = Core::MakeObject<UI::impl::WindowClassImpl>(
            u"TarselAttributeEditor", Core::Ptr<Core::IObject>(UI::Icon(static_cast<std::uint16_t>(104)).GetRaw()));
    return windowClass;
}

bool Differs(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes, const std::string& name,
             const std::string& first) {
    // Starts at the second shape, as the first one gave the text to compare with. A single shape
    // therefore never differs.
    for (std::size_t i = 1; i < shapes.size(); ++i) {
        const auto header = shapes[i].GetHeader();
        // A layer without the attribute counts as empty: its shape differs from one with "Park"
        // but not from one with an empty value. Asking for the attribute without this check would
        // fail.
        const std::string text = header.IsEmpty() || !header->ContainsAttribute(name.c_str())
                                     ? std::string()
                                     : AttributeText(shapes[i], name);
        if (text != first)
            return true;
    }
    return false;
}

std::string SchemaText(const char* text) { return text != nullptr ? text : std::string(); }

} // namespace

// The order of the steps matters: the window comes before the controls, the font before the combo
// boxes, and the shapes and schema before the rows built from them.
AttributeDisplayWindow::AttributeDisplayWindow(std::vector<ZR::Spatial::Shape::ShapeObject> shapes, Data::Schema schema)
    : m_state(std::make_unique<State>()) {
    const auto started = std::chrono::steady_clock::now();
    // Checked before a window is created, because the rows below read the first shape without
    // asking.
    if (shapes.empty())
        throw std::invalid_argument("No restriction to edit");
    State& s = *m_state;
    s.WindowClass = SharedWindowClass();
    s.Window = Core::MakeObject<UI::impl::WindowImpl>();
    s.Window->Create(s.WindowClass, u"Urejanje omejitev", 800, 550);
    s.Window->RemoveStyle(WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    s.Window->SetBackgroundMode(1);
    s.MainLayout = UI::StackLayout(UI::Control(s.Window), UI::Vertical);
    s.Schema = std::move(schema);
    // A font that cannot be made is not fatal; the combo boxes are then given none.
    if (!UI::CreateDefaultFont(s.Window->GetDpi(), s.Font.GetAddressOf()))
        s.Font.Reset();
    s.Shapes = std::move(shapes);

    for (const char* name : ShownAttributes) {
        const std::string value = AttributeText(s.Shapes.front(), name);
        const bool differs = Differs(s.Shapes, name, value);
        if (std::string(name) == "Validity") {
            s.CreateLayoutForValidity(name, value, differs);
            continue;
        }
        // The defaults for an attribute the schema does not describe: its own name, any value, no
        // list.
        std::string displayName = name;
        bool allowAny = true;
        std::vector<AllowedValue> allowed;
        if (!s.Schema.IsEmpty() && Describes(s.Schema, name)) {
            displayName = SchemaText(
                Core::CallChecked([&](Core::IErrorCode** error) { return s.Schema->GetDisplayName(name, error); }));
            // A missing display name falls back to the attribute's name, so the row does not lose
            // its label.
            if (displayName.empty())
                displayName = name;
            allowAny =
                Core::CallChecked([&](Core::IErrorCode** error) { return s.Schema->GetAllowAnyValue(name, error); });
            allowed = AllowedValuesOf(s.Schema, name);
        }
        s.CreateLayoutForAttribute(name, displayName, value, differs, !allowAny, std::move(allowed));
    }

    UI::StackLayout buttons(UI::Horizontal);
    buttons->SetMargins(5, 5, 5, 5);
    s.Cancel = s.Button("Prekini");
    s.Accept = s.Button("Sprejmi");
    buttons->AddLayout(Core::MakeObject<UI::impl::EmptyLayoutImpl>());
    buttons->AddWindowSized(s.Cancel->GetHandle(), UI::Scaled, 100);
    buttons->AddWindowSized(s.Accept->GetHandle(), UI::Scaled, 100);
    s.MainLayout->AddLayoutSized(buttons, UI::Scaled, 40);
    // Plain pointers on purpose: the window stores the handlers, and a counted reference to it
    // inside one of them would keep it alive for good.
    UI::impl::WindowImpl* window = s.Window.operator->();
    State* state = &s;
    s.Window->AddCommandHandler(s.Accept->GetPtr()->GetId(), [state, window] {
        // Must come before Close, since it reads the texts from the controls.
        state->ApplyChanges();
        window->Close();
    });
    // Nothing has to be undone, as the edits so far are in the controls and in State, not in the
    // shapes.
    s.Window->AddCommandHandler(s.Cancel->GetPtr()->GetId(), [window] { window->Close(); });
    for (const int message : {WM_SIZE, WM_MOVE})
        s.Window->AddMessageHandler(message, [state](HWND, WPARAM, LPARAM, LRESULT&) {
            // A combo box with an edit field tends to select its text when it is resized, so the
            // selection is cleared whenever the window moves or changes size.
            if (state->DelayBox)
                ClearEditSelection(state->DelayBox->GetHandle());
            return false;
        });
    s.MainLayout->Update();

    // Measured with the steady clock, so a change of the system time does not distort it.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    Platform::Logger::Log(Platform::Logger::LevelDebug, "Arb::Components::Restriction::AttributeDisplayWindow",
                          "Components/Editors", __LINE__, ("Miliseconds: " + std::to_string(elapsed) + "\n").c_str());
}

// Defined here because State is complete in this file alone, and the unique pointer needs the full
// type to delete it.
AttributeDisplayWindow::~AttributeDisplayWindow() = default;

HWND AttributeDisplayWindow::GetWindow() const { return m_state->Window->GetHandle(); }

namespace {

// One hook for the whole process, made on first use, so it does not depend on the order in which
// statics are initialised.
std::function<void(AttributeDisplayWindow&)>& ModalHook() {
    static std::function<void(AttributeDisplayWindow&)> hook;
    return hook;
}

} // namespace

// Replaces the previous hook; an empty function switches it off, as ShowModal tests it before
// calling.
void AttributeDisplayWindow::SetModalHook(std::function<void(AttributeDisplayWindow&)> hook) {
    ModalHook() = std::move(hook);
}

// The hook runs when the window is visible and laid out but before the modal loop starts, so it
// can work on the controls; the loop begins after it returns.
void AttributeDisplayWindow::ShowModal() {
    m_state->Window->Show(SW_SHOW);
    m_state->MainLayout->Update();
    if (const auto& hook = ModalHook())
        hook(*this);
    m_state->Window->ShowModal(true, true);
}

// Hands out the handles without ownership, for use while the window exists. The values are in the
// order of the fields of Controls, so both must be changed together.
AttributeDisplayWindow::Controls AttributeDisplayWindow::GetControls() const {
    const State& s = *m_state;
    const auto editor = [&](const char* name) {
        for (const State::Editor& entry : s.Editors)
            if (entry.Name == name)
                return entry.Control;
        // A name without a row gives a null handle.
        return HWND{};
    };
    return {editor("Source"),        editor("SourceId"),         editor("Name"),           editor("Description"),
            s.KindBox->GetHandle(),  s.DelayCheck->GetHandle(),  s.DelayBox->GetHandle(),  s.StartCheck->GetHandle(),
            s.EndCheck->GetHandle(), s.StartPicker->GetHandle(), s.EndPicker->GetHandle(), s.StartInput.Month,
            s.StartInput.Day,        s.EndInput.Month,           s.EndInput.Day,           s.PeriodList->GetHandle(),
            s.Add->GetHandle(),      s.Remove->GetHandle(),      s.Change->GetHandle(),    s.PeriodStatus->GetHandle(),
            s.Accept->GetHandle(),   s.Cancel->GetHandle()};
}

// Refers to the live record, so it follows further edits and ends with this object. It still holds
// a delay whose box has been cleared.
const Validity& AttributeDisplayWindow::GetValidity() const { return m_state->Record; }
bool AttributeDisplayWindow::IsValidityChanged() const { return m_state->ValidityChanged; }
bool AttributeDisplayWindow::IsPeriodEditorShown() const { return m_state->PeriodShown; }
bool AttributeDisplayWindow::IsIntervalEditorShown() const { return m_state->IntervalShown; }
std::string AttributeDisplayWindow::GetPeriodCellText(int row, int column) const {
    return m_state->CellText(row, column);
}
void AttributeDisplayWindow::ValidatePeriodInput() { m_state->ValidatePeriodInput(); }

} // namespace Arb::Components::Restriction
