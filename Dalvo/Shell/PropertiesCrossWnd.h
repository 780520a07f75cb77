#pragma once

// The cross-section window's pane: the width of the slice, the class to give the
// selected points, the class colours as a legend, and the export and polygon-selection
// buttons.

#include "PropertiesPane.h"

#include <array>
#include <functional>

class CCrossFrame;

// The polygon-selection mode of the cross-section view: a flag whose every write runs the
// view's callback; without a callback it cannot be written.
class CSelectionMode {
public:
    bool Get() const { return m_value; }
    operator bool() const { return m_value; }
    void SetCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    // False when there is no callback to run.
    bool Set(bool value) {
        if (!m_callback)
            return false;
        m_value = value;
        m_callback();
        return true;
    }

private:
    bool m_value = false;
    std::function<void()> m_callback;
};

class CToolBarCS : public CPaneToolBar {};

// The names of the LAS classes 0 to 31.
extern const std::array<const char16_t*, 32> ClassNames;

class CPropertiesCrossWnd : public CPropertiesPane {
public:
    CPropertiesCrossWnd() = default;
    ~CPropertiesCrossWnd() override = default;

    void SetOwner(CCrossFrame* frame) { m_pOwner = frame; }
    void SetWidthReference(float* width);
    void SetSelectionModeReference(CSelectionMode* mode) { m_pSelectionMode = mode; }
    LRESULT ApplyEditedProperty(WPARAM, LPARAM lParam);

    float* m_pWidth = nullptr;
    CSelectionMode* m_pSelectionMode = nullptr;
    CCrossFrame* m_pOwner = nullptr;
    CToolBarCS m_wndToolBar;
    CMFCPropertyGridProperty* m_pWidthRow = nullptr;
    CMFCPropertyGridProperty* m_pClassRow = nullptr;
    CMFCPropertyGridProperty* m_pPalette = nullptr;

protected:
    void OnExportPoints();
    void OnSelectPoints();
    void OnUpdateSelectPoints(CCmdUI* ui);
    void BuildPropertyTree() override;
    CPaneToolBar* ToolBar() override { return &m_wndToolBar; }
    UINT ToolBarResource() const override { return IDR_TOOLBAR_CROSS; }
    UINT ToolBarImages() const override { return IDB_TOOLBAR_CROSS; }
    DECLARE_MESSAGE_MAP()
};
