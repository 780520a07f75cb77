#pragma once

// The window "Urejanje omejitev": source, source identifier, name, description and validity of
// one or more restriction shapes edited together. Values on which the shapes disagree show
// "(različni vnosi...)" and stay as they are unless the user gives a new one; "Sprejmi"
// writes what was changed into the shapes, "Prekini" and the close button write nothing.

#include <Data/Schema.h>
#include <Tarsel/Modules/Restriction/Validity.h>
#include <ZR/Api/Spatial/Shape.h>

#include <Outside/User/User.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Arb::Components::Restriction {

class AttributeDisplayWindow {
public:
    // The mark of values on which the shapes disagree.
    static constexpr const char* DifferentValues = "(različni vnosi...)";

    // Builds the window from the shapes (the first gives the shown values; not empty) and the
    // restriction layer's attribute schema, without showing it. Fails with the error of the
    // step that fails (an attribute the first shape's layer lacks, a "Validity" that is no
    // JSON, an empty list of shapes).
    AttributeDisplayWindow(std::vector<ZR::Spatial::Shape::ShapeObject> shapes, Data::Schema schema);
    ~AttributeDisplayWindow();
    AttributeDisplayWindow(const AttributeDisplayWindow&) = delete;
    AttributeDisplayWindow& operator=(const AttributeDisplayWindow&) = delete;

    // The top-level window; openers centre it over their own before ShowModal.
    HWND GetWindow() const;
    // Shows the window and runs its modal loop (alertable, every window of the thread) until
    // it closes.
    void ShowModal();

    // What tests drive and read.
    struct Controls {
        HWND Source, SourceId, Name, Description;
        HWND Kind, DelayCheck, Delay;
        HWND StartCheck, EndCheck, StartPicker, EndPicker;
        HWND StartMonth, StartDay, EndMonth, EndDay;
        HWND PeriodList, Add, Remove, Change, PeriodStatus;
        HWND Accept, Cancel;
    };
    Controls GetControls() const;
    // The record being edited and whether the validity block was edited.
    const Validity& GetValidity() const;
    bool IsValidityChanged() const;
    // Whether the period editor or the interval editor is shown.
    bool IsPeriodEditorShown() const;
    bool IsIntervalEditorShown() const;
    // The text of a period-list cell (column 0 "#", 1 "od", 2 "do"); empty outside the record.
    std::string GetPeriodCellText(int row, int column) const;
    // Runs the checks of the period inputs again (after a test changed an input directly).
    void ValidatePeriodInput();

    // Called with each window just before its modal loop starts (tests drive the window
    // through it); an empty function removes it.
    static void SetModalHook(std::function<void(AttributeDisplayWindow&)> hook);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Days of a month (1-12) in a year; February has 29 days in a leap year; 0 outside 1-12.
std::int32_t DaysInMonth(std::int32_t month, std::int32_t year);

} // namespace Arb::Components::Restriction
