/*
 * Keeps a list of image copies with their names and lets two buttons step through it, wrapping at
 * both ends. AddImage fills the images and names together, so one index serves both, and Next and
 * Previous move that index before ShowImage writes the matching name into the label. CreateHost
 * must run before the buttons and the label exist.
 */
#include <ZR/UI/Components/ImageViewControlImpl.h>

#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Outside/Gdi/Utf16.h>
#include <Platform/AppResult.h>

#include <opencv2/core.hpp>

namespace ZR::UI::Components::impl {

// Gives a hosted window back before this control goes. Destroying a parent window destroys its
// children, so the guest is first made a top-level window again.
ImageViewControlImpl::~ImageViewControlImpl() {
    // The handle may outlive its window, hence the IsWindow test.
    if (m_hostedWindow && m_hostedWindow->GetHandle() != nullptr && IsWindow(m_hostedWindow->GetHandle())) {
        (*m_hostedWindow)->RemoveStyle(WS_CHILD | WS_POPUP);
        (*m_hostedWindow)->AddStyle(WS_OVERLAPPEDWINDOW);
        ::SetParent(m_hostedWindow->GetHandle(), nullptr);
    }
    m_mainLayout.reset();
    m_buttonRow.reset();
    m_nameLabel.reset();
    m_hostedWindow.reset();
}

void ImageViewControlImpl::CreateHost(::UI::IControl* parent) {
    // The base call comes first because the controls need m_window as their parent.
    BasicControlImpl::CreateHost(parent);
    InitControls();
}

void ImageViewControlImpl::InitControls() {
    ::Data::Structures::_UUID uuid{};
    if (Data_NewUuid(&uuid))
        m_identifier = ::Data::Uuid(uuid).ToString();
    m_nameLabel.emplace(::UI::Static, m_window, u"ImageName", NextControlId(), SS_CENTERIMAGE);
    m_nextButton.emplace(::UI::Button, m_window, u"Next >", NextCommand, BS_PUSHBUTTON | WS_TABSTOP);
    m_previousButton.emplace(::UI::Button, m_window, u"< Previous", PreviousCommand, BS_PUSHBUTTON | WS_TABSTOP);
    m_buttonRow.emplace(::UI::Horizontal);
    (*m_buttonRow)->SetMargins(5, 2, 5, 2);
    (*m_buttonRow)->AddWindow(m_previousButton->GetHandle());
    (*m_buttonRow)->AddWindow(m_nextButton->GetHandle());
    m_mainLayout.emplace(::UI::Control(Core::Ptr<::UI::IControl>(static_cast<::UI::IControl*>(this))), ::UI::Vertical);
    (*m_mainLayout)->AddWindowSized(m_nameLabel->GetHandle(), ::UI::Scaled, 20);
    (*m_mainLayout)->AddLayoutSized(*m_buttonRow, ::UI::Scaled, 30);
    (*m_mainLayout)->Update();
    AddCommandHandler(NextCommand, [this] { Next(); });
    AddCommandHandler(PreviousCommand, [this] { Previous(); });
}

// Any command other than NextCommand yields the previous button; the result is null until
// InitControls has run.
HWND ImageViewControlImpl::GetButton(int command) const {
    const auto& button = command == NextCommand ? m_nextButton : m_previousButton;
    return button ? button->GetHandle() : nullptr;
}

void ImageViewControlImpl::AddImage(const std::string& name, const ZR::Extensions::CVGrid& grid, bool normalise) {
    // A refused grid adds neither image nor name, so the two lists stay equally long.
    if (grid.width <= 0 || grid.height <= 0 || grid.matrix.empty()) {
        Platform::Logger::AppResult(6, "ZR::UI::Components::impl::ImageViewControlImpl::AddImage", __FILE__, __LINE__,
                                    "Invalid image size!");
        return;
    }
    // Normalising works in place, so it runs on a clone and the caller's pixels keep their values.
    ZR::Extensions::CVGrid copy = grid.Clone();
    if (normalise)
        cv::normalize(copy.matrix, copy.matrix, 0.0, 1.0, cv::NORM_MINMAX, -1);
    images.push_back(std::move(copy));
    names.push_back(name);
}

void ImageViewControlImpl::Next() {
    // Nothing to step through in an empty list.
    if (images.empty())
        return;
    // With three images, index 2 is followed by 0.
    m_currentIndex = (m_currentIndex + 1) % static_cast<std::int32_t>(images.size());
    ShowImage(m_currentIndex);
}

void ImageViewControlImpl::Previous() {
    if (images.empty())
        return;
    m_currentIndex -= 1;
    // Stepping back from index 0 gives -1, which becomes the last index. An index beyond the end
    // is brought back the same way.
    if (m_currentIndex < 0 || m_currentIndex >= static_cast<std::int32_t>(images.size()))
        m_currentIndex = static_cast<std::int32_t>(images.size()) - 1;
    ShowImage(m_currentIndex);
}

void ImageViewControlImpl::ShowImage(std::int32_t index) {
    const auto count = static_cast<std::int32_t>(names.size());
    if (index < 0 || index >= count || m_currentIndex < 0 || m_currentIndex >= count || !m_nameLabel)
        return;
    SetWindowTextW(
        m_nameLabel->GetHandle(),
        reinterpret_cast<LPCWSTR>(Outside::ToUtf16(names[static_cast<std::size_t>(m_currentIndex)]).c_str()));
}

} // namespace ZR::UI::Components::impl
