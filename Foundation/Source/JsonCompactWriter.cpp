#include <Data/Internal/JsonCompactWriter.h>

#include <cstring>
#include <limits>

namespace Data::Json {

bool WriteCompact(std::string_view bytes, CompactText& result) {
    using namespace detail;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix(3);
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max() || !IsUtf8(bytes))
        return false;

    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    CompactOutput out(bytes.size() + 1);
    NumberWriter numbers{&out};

    // Containers open, innermost last: true for objects.
    bool stack[MaximumDepth];
    std::size_t depth = 0;

    auto skipSpace = [&] {
        while (p != end && IsSpace(*p))
            ++p;
    };

    // A string from its opening quote, written with the writer's escapes.
    auto string = [&]() -> bool {
        ++p;
        out.Put('"');
        for (;;) {
            const char* run = p;
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                if (HasStringSpecial(word))
                    break;
                p += 8;
            }
            while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
                ++p;
            out.Write(run, static_cast<std::size_t>(p - run));
            if (p == end || static_cast<unsigned char>(*p) < 0x20)
                return false;
            if (*p == '"') {
                ++p;
                out.Put('"');
                return true;
            }
            if (end - p < 2)
                return false;
            const char escaped = p[1];
            p += 2;
            switch (escaped) {
            case '"':
            case '\\':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                out.Reserve(2);
                out.PutUnsafe('\\');
                out.PutUnsafe(escaped);
                break;
            case '/': out.Put('/'); break;
            default: // \u and anything else
                return false;
            }
        }
    };

    // A number of JSON syntax from its first character. The reader refuses integer
    // parts of about 308 digits and some positive exponents above 308, so those are
    // left to it.
    auto number = [&]() -> bool {
        const char* first = p;
        if (*p == '-')
            ++p;
        if (p == end || !IsDigit(*p))
            return false;
        if (*p == '0') {
            ++p;
        } else {
            const char* digits = p;
            while (p != end && IsDigit(*p))
                ++p;
            if (p - digits > 300)
                return false;
        }
        if (p != end && *p == '.') {
            ++p;
            if (p == end || !IsDigit(*p))
                return false;
            while (p != end && IsDigit(*p))
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = p != end && *p == '-';
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || !IsDigit(*p))
                return false;
            int exponent = 0;
            while (p != end && IsDigit(*p)) {
                exponent = exponent < 1000 ? exponent * 10 + (*p - '0') : exponent;
                ++p;
            }
            if (!negative && exponent > 308)
                return false;
        }
        return ReadNumber(first, p, &numbers);
    };

    // A member name and its colon.
    auto memberName = [&]() -> bool {
        if (p == end || *p != '"' || !string())
            return false;
        skipSpace();
        if (p == end || *p != ':')
            return false;
        out.Put(*p++);
        skipSpace();
        return true;
    };
    auto literal = [&](std::string_view word) -> bool {
        if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
            return false;
        out.Write(word.data(), word.size());
        p += word.size();
        return true;
    };

    skipSpace();
    for (;;) {
        // A value.
        if (p == end)
            return false;
        bool scalar = true;
        switch (*p) {
        case '{':
        case '[': {
            const bool object = *p == '{';
            if (depth == MaximumDepth)
                return false;
            out.Put(*p++);
            skipSpace();
            if (p != end && *p == (object ? '}' : ']')) {
                out.Put(*p++);
                break;
            }
            stack[depth++] = object;
            scalar = false;
            break;
        }
        case '"':
            if (!string())
                return false;
            break;
        case 't':
            if (!literal("true"))
                return false;
            break;
        case 'f':
            if (!literal("false"))
                return false;
            break;
        case 'n':
            if (!literal("null"))
                return false;
            break;
        default:
            if (!number())
                return false;
            break;
        }
        if (!scalar) {
            // An object's first member name.
            if (stack[depth - 1] && !memberName())
                return false;
            continue;
        }
        // After a value: close containers until another value is due.
        for (;;) {
            skipSpace();
            if (depth == 0) {
                if (p != end)
                    return false;
                result = out.Release();
                return true;
            }
            if (p == end)
                return false;
            const bool object = stack[depth - 1];
            if (*p == ',') {
                out.Put(*p++);
                skipSpace();
                if (object && !memberName())
                    return false;
                break;
            }
            if (*p != (object ? '}' : ']'))
                return false;
            out.Put(*p++);
            --depth;
        }
    }
}

} // namespace Data::Json
