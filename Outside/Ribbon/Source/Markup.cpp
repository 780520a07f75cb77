/*
 * Parses compiled markup in one forward pass: a tag and number, the commands, the nodes, then an
 * optional section of larger pictures. A bounds-checked reader carries the position and a failure
 * flag that stays set, so the parser can read several fields and test once afterwards. Counts are
 * compared with the bytes left before their loops start.
 */
#include "Markup.h"

#include <cstring>

namespace Outside::Ribbon {
namespace {

// Reads little-endian fields, never past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Ok() const { return m_ok; }

    std::uint32_t U32() { return static_cast<std::uint32_t>(Uint(4)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Uint(2)); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Uint(1)); }

    std::u16string Text() {
        // The length counts UTF-16 units, not bytes. Halving what is left, instead of doubling the
        // length, keeps a huge length from overflowing the check.
        const std::uint32_t units = U32();
        std::u16string text;
        if (!m_ok || units > (m_size - m_at) / 2) {
            m_ok = false;
            return text;
        }
        text.resize(units);
        for (std::uint32_t i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>(m_data[m_at + 2 * i] | (m_data[m_at + 2 * i + 1] << 8));
        m_at += 2 * std::size_t{units};
        return text;
    }

    std::vector<std::uint8_t> Bytes() {
        const std::uint32_t count = U32();
        if (!m_ok || count > m_size - m_at) {
            m_ok = false;
            return {};
        }
        std::vector<std::uint8_t> bytes(m_data + m_at, m_data + m_at + count);
        m_at += count;
        return bytes;
    }

    bool Magic(const char* magic) {
        if (m_size - m_at < 4 || std::memcmp(m_data + m_at, magic, 4) != 0)
            return m_ok = false;
        m_at += 4;
        return true;
    }

    std::size_t Left() const { return m_size - m_at; }

private:
    // After a failure the position stays put and further fields read as zero. The lowest byte
    // comes first: 34 12 reads as 0x1234.
    std::uint64_t Uint(std::size_t bytes) {
        if (!m_ok || m_size - m_at < bytes) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value |= std::uint64_t{m_data[m_at + i]} << (8 * i);
        m_at += bytes;
        return value;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

} // namespace

std::optional<Markup> ReadMarkup(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr)
        return std::nullopt;
    Reader in(data, size);
    if (!in.Magic("ZRUI") || in.U32() != 1)
        return std::nullopt;
    Markup markup;
    const std::uint32_t commands = in.U32();
    // Every command takes at least 20 bytes: refuse counts the data cannot hold.
    if (!in.Ok() || commands > in.Left() / 20)
        return std::nullopt;
    for (std::uint32_t i = 0; i < commands && in.Ok(); ++i) {
        MarkupCommand command;
        command.Id = in.U32();
        command.Label = in.Text();
        command.Tooltip = in.Text();
        command.LargeImage = in.Bytes();
        command.SmallImage = in.Bytes();
        markup.Commands.push_back(std::move(command));
    }
    const std::uint32_t nodes = in.U32();
    // A node takes exactly 8 bytes: one each for kind and size, two for the parent and four for
    // the command.
    if (!in.Ok() || nodes > in.Left() / 8)
        return std::nullopt;
    for (std::uint32_t i = 0; i < nodes; ++i) {
        MarkupNode node;
        const std::uint8_t kind = in.U8();
        node.Small = in.U8() == 2;
        const std::uint16_t parent = in.U16();
        node.Command = in.U32();
        // A parent must come earlier in the list, so the tree cannot contain a cycle. 0xFFFF marks
        // a top node and is stored as -1.
        if (!in.Ok() || kind < 1 || kind > 13 || (parent != 0xFFFF && parent >= i))
            return std::nullopt;
        node.Kind = static_cast<NodeKind>(kind);
        node.Parent = parent == 0xFFFF ? -1 : parent;
        markup.Nodes.push_back(node);
    }
    if (!in.Ok())
        return std::nullopt;
    // The pictures of twice the size, when the markup has them.
    if (in.Left() >= 4 && in.Magic("ZR2X")) {
        const std::uint32_t count = in.U32();
        // An entry needs at least 12 bytes: the id and two picture lengths.
        if (!in.Ok() || count > in.Left() / 12)
            return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t id = in.U32();
            std::vector<std::uint8_t> large = in.Bytes();
            std::vector<std::uint8_t> small = in.Bytes();
            if (!in.Ok())
                return std::nullopt;
            // An id without a command is skipped. The loop stops at the first match because the
            // pictures are moved out and a second match would receive empty ones.
            for (MarkupCommand& command : markup.Commands)
                if (command.Id == id) {
                    command.LargeImage2x = std::move(large);
                    command.SmallImage2x = std::move(small);
                    break;
                }
        }
    }
    return markup;
}

} // namespace Outside::Ribbon
