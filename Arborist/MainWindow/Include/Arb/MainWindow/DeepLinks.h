#pragma once

// The links other programs and later starts hand the main window ("brambor-test:view?extent=
// x1,y1,x2,y2&rasters=a,b"): the splitting rule, the reading of one link into what it asks
// for, and the text a log line may carry.

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <string>
#include <string_view>
#include <vector>

namespace Arb {

// Splits at every delimiter that no double-quoted run holds. A quote counts unless a backslash
// stands before it; two quotes in a row are literal text and count as none. A delimiter after
// an odd number of counted quotes lies inside a run only when a counted quote follows it.
// Pieces keep their quotes, lose the trim characters at both ends, and vanish when empty and
// skipEmpty is set. Without a cut, or when every piece vanished, the whole text (trimmed) is the
// one piece.
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter, bool skipEmpty,
                                   std::string_view trim);

// What one link asks of the main window.
struct LinkAction {
    enum Kind { Extent, Rasters } kind = Extent;
    // The box of the two corners (Extent).
    Geometry::BoundingBox<Geometry::Point2<double>> extent{};
    // The product names as written (Rasters); the catalogue is searched without letter case.
    std::vector<std::string> rasters;
};

struct ParsedLink {
    enum Outcome {
        // Not one scheme and one request: left alone without a word.
        Ignored,
        // No single "?" between component and query: two ERROR lines.
        FormatError,
        // A request; actions holds what a "view" link asks, in order, up to the first
        // argument that does not read (none for any other component).
        Request
    } outcome = Ignored;
    std::string component;
    std::vector<LinkAction> actions;
    // The argument of a "view" link that ended the handling because it does not read (no
    // single "=", an extent that is not four numbers); empty when every argument read or the
    // handling ended at an empty value ("rasters=").
    std::string unread;
};

// Reads a link. Scheme, component and keys are compared without letter case; the extent's
// numbers must be four finite doubles, each nothing but the number between blanks.
ParsedLink ParseLink(std::string_view message);

// The text with control characters written as escapes ("\n", "\r", "\t", "\x1b"), for a log line.
std::string EscapeControlCharacters(std::string_view text);

} // namespace Arb
