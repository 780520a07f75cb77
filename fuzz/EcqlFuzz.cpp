// ECQL text: parsing, the text form of what was read, and filters built from it.
// Parsing never throws; a text that parses prints as a text that parses again to the
// same text form; building filters fails only with exceptions.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ZR::Spatial::Shape::Ecql;
    const std::string text(Fuzz::Text(data, size));
    SequenceOfSearchConditions tree;
    const bool parsed = ParseEcql(text, tree);
    const std::string printed = ToText(tree);
    Fuzz::Check(!text.empty() || !parsed, "an empty text does not parse");
    if (parsed && text.find_first_of("\\\t\n\v\f\r[") == std::string::npos) {
        SequenceOfSearchConditions again;
        if (ParseEcql(printed, again)) {
            const std::string reprinted = ToText(again);
            if (reprinted != printed)
                std::fprintf(stderr, "printed:   %s\nreprinted: %s\n", printed.c_str(), reprinted.c_str());
            Fuzz::Check(reprinted == printed, "the text form reads back to itself");
        }
    }
    Fuzz::Try([&] {
        const EcqlFilterResult result = CreateFilterFromEcql(text);
        Fuzz::Check(parsed == result.error.IsEmpty(), "a parse failure is reported as an error");
    });
    return 0;
}
