#pragma once

// The letters of a ribbon's key tips: what the letters typed so far pick among the tips one
// level shows, without regard to ASCII letter case. Shared by the ribbons of both layers.

#include <string>
#include <string_view>
#include <vector>

namespace Outside::User {

inline char16_t KeyTipUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

struct KeyTipMatch {
    int Exact = -1;      // the first tip whose keys are the typed letters, or -1
    bool Prefix = false; // some longer tip starts with them: wait for the next letter
};

inline KeyTipMatch MatchKeyTip(const std::vector<std::u16string>& tips, std::u16string_view typed) {
    KeyTipMatch match;
    for (std::size_t i = 0; i < tips.size(); ++i) {
        const std::u16string& keys = tips[i];
        if (keys.empty() || keys.size() < typed.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < typed.size() && same; ++k)
            same = KeyTipUpper(keys[k]) == KeyTipUpper(typed[k]);
        if (!same)
            continue;
        if (keys.size() == typed.size()) {
            if (match.Exact < 0)
                match.Exact = static_cast<int>(i);
        } else {
            match.Prefix = true;
        }
    }
    return match;
}

} // namespace Outside::User
