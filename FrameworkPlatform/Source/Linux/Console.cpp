/*
 * Writes text and colours to a Unix descriptor behind the IConsole interface. Two choices made in
 * the constructor steer the rest: m_conventions turns CRLF line ends into LF, and m_colour lets
 * the escape sequences through. All output goes through WriteAll. The descriptor is borrowed and
 * never closed here.
 */
#include <Platform/Console.h>

#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Platform::Windows::Console {

namespace impl {

// Console output on a descriptor; failures are ignored, as on any console.
class DescriptorConsoleImpl final : public Core::impl::ObjectImpl<Interfaces::IConsole> {
public:
    explicit DescriptorConsoleImpl(int descriptor) : m_descriptor(descriptor), m_conventions(ToolConventions()) {
        const char* noColour = std::getenv("NO_COLOR");
        // Without the conventions colour is always on; with them it needs a terminal and NO_COLOR
        // unset or empty.
        m_colour = !m_conventions || (::isatty(descriptor) != 0 && (noColour == nullptr || *noColour == '\0'));
    }

    void SetTextColor(std::uint32_t color) override {
        if (!m_colour)
            return;
        // Red is in the lowest byte and blue in the third: 0xFF8000 gives "0;128;255".
        const std::string sequence =
            Core::StringFormat("\33[38;2;%d;%d;%dm", static_cast<int>(color & 0xFF),
                               static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
        WriteUtf8(sequence.data(), sequence.size());
    }

    void WriteUtf8(const char* text, std::size_t length) override {
        if (text == nullptr)
            return;
        std::size_t from = 0;
        // Comparing i + 1 with length keeps a length of 0 from wrapping around. "a\r\nb" goes out
        // as "a" and then "\nb".
        for (std::size_t i = 0; m_conventions && i + 1 < length; ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n') {
                WriteAll(text + from, i - from);
                from = i + 1;
            }
        }
        WriteAll(text + from, length - from);
    }

    void ResetTextColor() override {
        if (m_colour)
            WriteAll("\033[0m", 4);
    }

private:
    void WriteAll(const char* text, std::size_t length) {
        // write may take only part of the text or be interrupted by a signal, so the loop goes on
        // with what is left.
        while (length > 0) {
            const ssize_t written = ::write(m_descriptor, text, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            text += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    int m_descriptor;
    bool m_conventions;
    bool m_colour = false;
};

} // namespace impl

Core::Ptr<Interfaces::IConsole> CreateDescriptorConsole(int descriptor) {
    return Core::MakeObject<impl::DescriptorConsoleImpl>(descriptor);
}

} // namespace Platform::Windows::Console
