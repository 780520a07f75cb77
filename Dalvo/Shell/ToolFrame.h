#pragma once

// The base of the windows the main frame opens beside itself (the cross section, the
// waveform): a top-level frame of 1000 x 800 owned by its opener. While it is open it stands
// in the opener's slot; once closed it empties the slot and deletes itself.

#include "PropertiesPane.h"

#include <Outside/Mfc/AfxControlBars.h>

#include <algorithm>
#include <utility>
#include <vector>

template <class Frame>
class CToolFrame : public CFrameWndEx {
public:
    // owner: the opener's slot of its current window, emptied when this one goes; or none.
    explicit CToolFrame(Frame** owner) : m_ppOwner(owner) { Open().push_back(this); }
    ~CToolFrame() override {
        if (m_ppOwner != nullptr && *m_ppOwner == this)
            *m_ppOwner = nullptr;
        std::erase(Open(), this);
    }
    // Destroys every open window of this kind, those opened without a slot too (they read the
    // files that are closing).
    static void DestroyAll() {
        const std::vector<CToolFrame*> open = Open();
        for (CToolFrame* frame : open)
            if (std::find(Open().begin(), Open().end(), frame) != Open().end() && frame->m_hWnd != nullptr)
                frame->DestroyWindow();
    }

    BOOL PreCreateWindow(CREATESTRUCTW& create) override {
        if (!CFrameWndEx::PreCreateWindow(create))
            return FALSE;
        create.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
        create.cx = 1000;
        create.cy = 800;
        create.style = WS_OVERLAPPEDWINDOW;
        create.lpszClass = AfxRegisterWndClass(0);
        return TRUE;
    }
    bool HasOwner() const { return m_ppOwner != nullptr; }
    // The window's large icon, the icon resource of that id.
    void SetFrameIcon(UINT id) {
        if (HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)))
            ::SendMessageW(this->m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }

    Frame** m_ppOwner;

protected:
    // The opener's course: a new window with the title owned by the parent, given its data by
    // setData, shown and painted. Null (and the slot left empty) when the window could not be
    // made.
    template <class SetData>
    static Frame* OpenFrame(Frame** owner, CWnd* parent, UINT title, DWORD style, SetData&& setData) {
        auto* frame = new Frame(owner);
        if (!frame->Create(nullptr, DalvoPane::Text(title), style, CRect(0, 0, 0, 0), parent)) {
            // A window that was made and failed has been destroyed; the object is ours.
            delete frame;
            return nullptr;
        }
        static_cast<CToolFrame*>(frame)->m_bAutoDelete = true;
        if (owner != nullptr)
            *owner = frame;
        std::forward<SetData>(setData)(*frame);
        frame->ShowWindow(SW_SHOW);
        frame->UpdateWindow();
        return frame;
    }
    void PostNcDestroy() override {
        // Only a window that was made deletes its object; a failed creation leaves it to Open.
        if (m_bAutoDelete)
            CFrameWndEx::PostNcDestroy();
    }

private:
    static std::vector<CToolFrame*>& Open() {
        static std::vector<CToolFrame*> open;
        return open;
    }
    bool m_bAutoDelete = false;
};
