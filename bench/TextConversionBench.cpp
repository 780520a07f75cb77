// UTF-8 to UTF-16 conversion of 1 MiB of mixed text: through a string object, through
// the foundation's codec directly, and through iconv for comparison.

#include <Core/Ptr.h>
#include <Data/Exports.h>

// The codec is internal to the library; compile it in to call it directly.
#include <Data/Internal/TextConversion.h>

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ASCII, Slovenian letters, CJK and emoji, repeated to 1 MiB (cut at a character boundary).
const std::string& MixedText() {
    // Built once, on the first call, and then shared by reference, so all three benchmarks convert
    // the same bytes and none pays for building them in its loop.
    static const std::string text = [] {
        // The pieces contain UTF-8 sequences of one to four bytes; the four-byte ones become
        // surrogate pairs in UTF-16. Some literals are split because a hex escape takes in every
        // hex digit that follows: without the break, the e of "enje" would be read as part of
        // \x8D.
        const std::string pieces[] = {
            "Vegetation along the corridor of the power line, span 42. ",
            "\xC4\x8C"
            "i\xC5\xA1\xC4\x8D"
            "enje pod daljnovodom: \xC5\xBE"
            "i\xC4\x8D"
            "nica, "
            "\xC5\xA1kropilnica, \xC4\x8C"
            "u\xC5\xBE. ",
            "\xE9\x9B\xBB\xE5\x8A\x9B\xE7\xB7\x9A\xE8\xB7\xAF\xE7\x9A\x84\xE6\xA4\x8D\xE8\xA2\xAB\xE7\xAE\xA1\xE7"
            "\x90\x86\xE3\x80\x82 ",
            "\xF0\x9F\x8C\xB2\xF0\x9F\x8C\xB3 \xE2\x9A\xA1 \xF0\x9F\x9A\x81 ",
        };
        constexpr std::size_t size = 1 << 20;
        std::string result;
        // Appends whole pieces in turn until the size is reached, so the result can overshoot and
        // is cut below.
        for (std::size_t i = 0; result.size() < size; ++i)
            result += pieces[i % std::size(pieces)];
        std::size_t end = size;
        // Bytes of the form 10xxxxxx continue a character. If the cut falls on the third byte of a
        // four-byte emoji, end moves back two places to its lead byte and the whole emoji is
        // dropped.
        while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80)
            --end;
        result.resize(end);
        return result;
    }();
    return text;
}

// The text as iconv converts it, to check the other two against.
std::u16string IconvReference(const std::string& text) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would make the
    // comparison fail.
    iconv_t descriptor = iconv_open("UTF-16LE", "UTF-8");
    // One unit per input byte is always enough: sequences of one to three bytes give one unit, and
    // four bytes give two.
    std::u16string output(text.size(), u'\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = reinterpret_cast<char*>(output.data());
    std::size_t outLeft = output.size() * sizeof(char16_t);
    iconv(descriptor, &in, &inLeft, &out, &outLeft);
    iconv_close(descriptor);
    // outLeft is in bytes. For one letter and one emoji (5 bytes), the buffer has 5 units, 4 bytes
    // stay unused, and 5 - 2 leaves 3 units.
    output.resize(output.size() - outLeft / sizeof(char16_t));
    return output;
}

void StringObject(benchmark::State& state) {
    const std::string& text = MixedText();
    Core::Ptr<Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    // Checked before timing; an error set here makes the loop below run no iterations.
    if (std::u16string_view(string->GetUtf16()) != IconvReference(text))
        state.SkipWithError("the string object disagrees with iconv");
    for (auto _ : state) {
        string->SetUtf8(text.data(), text.size());
        benchmark::DoNotOptimize(string->GetUtf16());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(StringObject)->Unit(benchmark::kMicrosecond);

void Codec(benchmark::State& state) {
    const std::string& text = MixedText();
    std::vector<char16_t> output(Data::impl::TextConversion::MaxUtf16Units(text.size()));
    const std::size_t length = Data::impl::TextConversion::Utf8ToUtf16(text.data(), text.size(), output.data());
    if (std::u16string_view(output.data(), length) != IconvReference(text))
        state.SkipWithError("the codec disagrees with iconv");
    // Called through a pointer, as the library calls it: not inlined into this loop.
    std::size_t (*convert)(const char*, std::size_t, char16_t*) noexcept = &Data::impl::TextConversion::Utf8ToUtf16;
    // Hides the pointer's value from the compiler, which could otherwise see the target and inline
    // it after all.
    benchmark::DoNotOptimize(convert);
    for (auto _ : state) {
        std::size_t units = convert(text.data(), text.size(), output.data());
        benchmark::DoNotOptimize(units);
        // Makes the compiler treat the output buffer as read, so the writes to it cannot be
        // removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Codec)->Unit(benchmark::kMicrosecond);

void Iconv(benchmark::State& state) {
    const std::string& text = MixedText();
    std::vector<char16_t> output(text.size());
    // Opened once, so the loop measures conversion and not the set-up of the descriptor.
    iconv_t descriptor = iconv_open("UTF-16LE", "UTF-8");
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed");
    for (auto _ : state) {
        // A call with null buffers puts the descriptor back in its initial state, so each pass
        // starts alike.
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        // iconv advances both pointers and lowers both counts, so all four are set again on every
        // pass; otherwise the second pass would find no input left.
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* out = reinterpret_cast<char*>(output.data());
        std::size_t outLeft = output.size() * sizeof(char16_t);
        std::size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    iconv_close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Iconv)->Unit(benchmark::kMicrosecond);

} // namespace
