/*
 * Implements DirectWrite text formats and layouts with Pango and cairo. The factory builds a
 * format from a family, size, weight and style; a layout copies that state, adds its text and box,
 * and owns one PangoLayout. Setters on a layout end in Changed, which pushes the whole state into
 * that PangoLayout again, so measuring, drawing and the raw Pango accessor read the same object.
 * Sizes run along the lines or across them, and a vertical reading direction swaps which side of
 * the box serves which. Text is kept as UTF-16, in which callers count positions, and as UTF-8, in
 * which Pango counts them.
 */
#include "Layer.h"

#include <Core/Utf.h>

#include <pango/pangocairo.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace ZrD2D {

// A negative length means that the text ends at its first zero unit, which is looked for here; a
// length of zero or more is taken as given.
std::string ToUtf8(const WCHAR* text, long length) {
    if (text == nullptr)
        return std::string();
    if (length < 0) {
        length = 0;
        while (text[length] != 0)
            ++length;
    }
    return Core::Utf::ToUtf8(std::u16string_view(text, static_cast<std::size_t>(length)));
}

namespace {

// One font map for the process at 96 dots per inch: Pango units are device-independent
// units, whatever the target's resolution. Metrics are unhinted so that they do not
// depend on the target.
PangoContext* NewContext() {
    // Built once, on the first call, since the initialiser of a static local runs a single time
    // even with several threads. The map is not released and lives as long as the process.
    static PangoFontMap* map = [] {
        PangoFontMap* made = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(made), 96.0);
        return made;
    }();
    static std::mutex guard;
    // Serialises the calls into the shared map. The context that comes back belongs to the caller,
    // which must unref it.
    std::lock_guard lock(guard);
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

// For the emoji family fontconfig puts the colour emoji font first, which holds digits and
// the space as emoji, and the serif Symbola next for letters: the text is set in the sans
// family, whose fallback brings the emoji font in for the symbols it lacks.
std::string PangoFamily(const std::string& family) {
    if (strcasecmp(family.c_str(), "Segoe UI Emoji") == 0)
        return "DejaVu Sans";
    return family;
}

// Copying this struct copies the Sign pointer without adding a reference, so whoever stores a copy
// has to call AddRef, as the TextLayout constructor does.
struct FormatState {
    std::u16string Family;
    float Size = 0;
    DWRITE_FONT_WEIGHT Weight = DWRITE_FONT_WEIGHT_NORMAL;
    DWRITE_FONT_STYLE Style = DWRITE_FONT_STYLE_NORMAL;
    DWRITE_TEXT_ALIGNMENT TextAlignment = DWRITE_TEXT_ALIGNMENT_LEADING;
    DWRITE_PARAGRAPH_ALIGNMENT ParagraphAlignment = DWRITE_PARAGRAPH_ALIGNMENT_NEAR;
    DWRITE_WORD_WRAPPING Wrapping = DWRITE_WORD_WRAPPING_WRAP;
    DWRITE_READING_DIRECTION Reading = DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    DWRITE_FLOW_DIRECTION Flow = DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM;
    DWRITE_TRIMMING Trimming{DWRITE_TRIMMING_GRANULARITY_NONE, 0, 0};
    IDWriteInlineObject* Sign = nullptr; // counted
};

// Carries no data: Changed looks at whether a sign is set and leaves the drawing of the ellipsis
// to Pango.
class EllipsisSign final : public Counted<IDWriteInlineObject> {};

bool Vertical(DWRITE_READING_DIRECTION reading) {
    return reading == DWRITE_READING_DIRECTION_TOP_TO_BOTTOM || reading == DWRITE_READING_DIRECTION_BOTTOM_TO_TOP;
}

// A setter rejects a bad value before it touches the state, so a failed call changes nothing.
// Changed comes last because the layout's override reads the new value; for a plain format it does
// nothing.
template <class Interface>
class FormatBase : public Counted<Interface> {
public:
    ~FormatBase() override { SafeRelease(m_state.Sign); }
    HRESULT SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) override {
        if (alignment > DWRITE_TEXT_ALIGNMENT_JUSTIFIED)
            return E_INVALIDARG;
        m_state.TextAlignment = alignment;
        Changed();
        return S_OK;
    }
    HRESULT SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) override {
        if (alignment > DWRITE_PARAGRAPH_ALIGNMENT_CENTER)
            return E_INVALIDARG;
        m_state.ParagraphAlignment = alignment;
        Changed();
        return S_OK;
    }
    HRESULT SetWordWrapping(DWRITE_WORD_WRAPPING wrapping) override {
        if (wrapping > DWRITE_WORD_WRAPPING_NO_WRAP)
            return E_INVALIDARG;
        m_state.Wrapping = wrapping;
        Changed();
        return S_OK;
    }
    HRESULT SetReadingDirection(DWRITE_READING_DIRECTION direction) override {
        if (direction > DWRITE_READING_DIRECTION_BOTTOM_TO_TOP)
            return E_INVALIDARG;
        m_state.Reading = direction;
        Changed();
        return S_OK;
    }
    HRESULT SetFlowDirection(DWRITE_FLOW_DIRECTION direction) override {
        if (direction > DWRITE_FLOW_DIRECTION_RIGHT_TO_LEFT)
            return E_INVALIDARG;
        m_state.Flow = direction;
        Changed();
        return S_OK;
    }
    HRESULT SetTrimming(const DWRITE_TRIMMING* trimming, IDWriteInlineObject* sign) override {
        if (trimming == nullptr || trimming->granularity > DWRITE_TRIMMING_GRANULARITY_WORD)
            return E_INVALIDARG;
        m_state.Trimming = *trimming;
        // The new sign gains its reference before the old one loses its own: if both are the same
        // object, the reverse order could destroy it in between. A null sign just clears the
        // field.
        if (sign != nullptr)
            sign->AddRef();
        SafeRelease(m_state.Sign);
        m_state.Sign = sign;
        Changed();
        return S_OK;
    }
    DWRITE_TEXT_ALIGNMENT GetTextAlignment() override { return m_state.TextAlignment; }
    DWRITE_PARAGRAPH_ALIGNMENT GetParagraphAlignment() override { return m_state.ParagraphAlignment; }
    DWRITE_WORD_WRAPPING GetWordWrapping() override { return m_state.Wrapping; }
    DWRITE_READING_DIRECTION GetReadingDirection() override { return m_state.Reading; }
    DWRITE_FLOW_DIRECTION GetFlowDirection() override { return m_state.Flow; }
    HRESULT GetTrimming(DWRITE_TRIMMING* trimming, IDWriteInlineObject** sign) override {
        if (trimming == nullptr || sign == nullptr)
            return E_INVALIDARG;
        *trimming = m_state.Trimming;
        *sign = m_state.Sign;
        if (*sign != nullptr)
            (*sign)->AddRef();
        return S_OK;
    }
    float GetFontSize() override { return m_state.Size; }
    HRESULT GetFontFamilyName(WCHAR* name, UINT32 size) override {
        // The buffer needs room for the closing zero: a family name of 5 units needs a size of at
        // least 6.
        if (name == nullptr || size <= m_state.Family.size())
            return E_INVALIDARG;
        std::copy(m_state.Family.begin(), m_state.Family.end(), name);
        name[m_state.Family.size()] = 0;
        return S_OK;
    }
    const FormatState& State() const noexcept { return m_state; }

protected:
    virtual void Changed() {}
    FormatState m_state;
};

class TextFormat final : public FormatBase<IDWriteTextFormat> {
public:
    explicit TextFormat(FormatState state) { m_state = std::move(state); }
};

// A format's state read through either interface.
const FormatState* StateOf(IDWriteTextFormat* format);

class TextLayout final : public FormatBase<IDWriteTextLayout> {
public:
    TextLayout(const FormatState& format, std::u16string text, float maxWidth, float maxHeight)
        : m_text(std::move(text)), m_utf8(ToUtf8(m_text.data(), static_cast<long>(m_text.size()))),
          m_maxWidth(maxWidth), m_maxHeight(maxHeight), m_context(NewContext()) {
        // The copy shares the format's sign and so needs a reference of its own, which the base
        // destructor releases. Later changes to the format don't reach this layout.
        m_state = format;
        if (m_state.Sign != nullptr)
            m_state.Sign->AddRef();
        m_layout = pango_layout_new(m_context);
        // m_layout has to exist by now, since Changed returns at once while it is null.
        Changed();
    }
    ~TextLayout() override {
        g_object_unref(m_layout);
        g_object_unref(m_context);
    }
    HRESULT SetMaxWidth(float width) override {
        // Written as a negated comparison so that NaN is refused too; a test for width < 0 would
        // let it through.
        if (!(width >= 0))
            return E_INVALIDARG;
        m_maxWidth = width;
        Changed();
        return S_OK;
    }
    HRESULT SetMaxHeight(float height) override {
        if (!(height >= 0))
            return E_INVALIDARG;
        m_maxHeight = height;
        Changed();
        return S_OK;
    }
    HRESULT SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range) override {
        if (weight < 1 || weight > 999)
            return E_INVALIDARG;
        // Added in 64 bits because start plus length can pass the 32-bit limit: start 10 with
        // length 0xFFFFFFFF gives 0x100000009, which is cut to 0xFFFFFFFF instead of wrapping to
        // 9.
        const std::uint64_t end = std::uint64_t{range.startPosition} + range.length;
        m_weights.push_back(
            {range.startPosition, static_cast<UINT32>(std::min<std::uint64_t>(end, 0xFFFFFFFFu)), weight});
        Changed();
        return S_OK;
    }
    float GetMaxWidth() override { return m_maxWidth; }
    float GetMaxHeight() override { return m_maxHeight; }
    HRESULT GetFontWeight(UINT32 position, DWRITE_FONT_WEIGHT* weight, DWRITE_TEXT_RANGE* range) override {
        if (weight == nullptr)
            return E_INVALIDARG;
        *weight = m_state.Weight;
        DWRITE_TEXT_RANGE found{0, 0xFFFFFFFFu};
        // The search doesn't stop at the first hit, so the run set last wins. With 0 to 10 at 700
        // and then 5 to 8 at 300, position 6 reports 300 with start 5 and length 3.
        for (const WeightRun& run : m_weights)
            if (position >= run.Start && position < run.End) {
                *weight = run.Weight;
                found = {run.Start, run.End - run.Start};
            }
        if (range != nullptr)
            *range = found;
        return S_OK;
    }
    HRESULT GetMetrics(DWRITE_TEXT_METRICS* metrics) override {
        if (metrics == nullptr)
            return E_INVALIDARG;
        PangoRectangle logical;
        pango_layout_get_extents(m_layout, nullptr, &logical);
        // Width without trailing white space: the ink end of each line's last visible character.
        double inked = 0;
        PangoLayoutIter* iter = pango_layout_get_iter(m_layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            PangoRectangle lineRect;
            pango_layout_iter_get_line_extents(iter, nullptr, &lineRect);
            // Pango's line indices are byte offsets into the UTF-8 text. Stepping back byte by
            // byte works because the bytes of a multi-byte character are all above 127 and can't
            // be taken for an ASCII space.
            int end = line->start_index + line->length;
            while (end > line->start_index && g_ascii_isspace(m_utf8[static_cast<std::size_t>(end - 1)]))
                --end;
            if (end > line->start_index) {
                // The last visible byte may end a multi-byte character, so this goes back to the
                // character's first byte. TRUE then asks for the trailing edge, which takes in the
                // character's full advance.
                const char* previous = g_utf8_prev_char(m_utf8.c_str() + end);
                int x = 0;
                pango_layout_line_index_to_x(line, static_cast<int>(previous - m_utf8.c_str()), TRUE, &x);
                inked = std::max(inked, static_cast<double>(lineRect.x + x - logical.x));
            }
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        const double scale = PANGO_SCALE;
        const float along = static_cast<float>(inked / scale);
        const float full = static_cast<float>(logical.width / scale);
        const float across = static_cast<float>(logical.height / scale);
        const float offset = ParagraphOffset(across);
        // The Pango figures describe horizontal lines. For vertical text the axes trade places, so
        // two lines that are 20 high and 150 long come out 40 wide and 150 high.
        const bool vertical = Vertical(m_state.Reading);
        *metrics = {};
        metrics->left = vertical ? offset : static_cast<float>(logical.x / scale);
        metrics->top = vertical ? static_cast<float>(logical.x / scale) : offset;
        metrics->width = vertical ? across : along;
        metrics->widthIncludingTrailingWhitespace = vertical ? across : full;
        metrics->height = vertical ? full : across;
        metrics->layoutWidth = m_maxWidth;
        metrics->layoutHeight = m_maxHeight;
        metrics->maxBidiReorderingDepth = 1;
        metrics->lineCount = static_cast<UINT32>(pango_layout_get_line_count(m_layout));
        return S_OK;
    }

    // Draws at (x, y); box, when given, receives the device-space bounds of the ink.
    void Draw(cairo_t* cr, float x, float y, bool clip, double* box = nullptr) {
        cairo_save(cr);
        const bool vertical = Vertical(m_state.Reading);
        // The clip goes in before any move or turn, so it covers the layout box as the caller
        // placed it. If either side is 0 there is no clip.
        if (clip && m_maxWidth > 0 && m_maxHeight > 0) {
            cairo_rectangle(cr, x, y, m_maxWidth, m_maxHeight);
            cairo_clip(cr);
        }
        PangoRectangle logical;
        pango_layout_get_extents(m_layout, nullptr, &logical);
        const float across = static_cast<float>(logical.height) / PANGO_SCALE;
        const float offset = ParagraphOffset(across);
        if (!vertical)
            cairo_translate(cr, x, y + offset);
        else if (m_state.Reading == DWRITE_READING_DIRECTION_BOTTOM_TO_TOP) {
            // Lines read upwards from the bottom edge and follow each other to the right.
            cairo_translate(cr, x + offset, y + m_maxHeight);
            cairo_rotate(cr, -M_PI / 2);
        } else {
            // Reading downwards: after a quarter turn the lines point down and the next line lies
            // to the left, so the origin starts at the right edge, moved in by offset.
            cairo_translate(cr, x + m_maxWidth - offset, y);
            cairo_rotate(cr, M_PI / 2);
        }
        // Has to follow the move and the turn, because InkBox maps through the matrix now in
        // force.
        if (box != nullptr)
            InkBox(cr, box);
        pango_cairo_show_layout(cr, m_layout);
        cairo_restore(cr);
    }
    PangoLayout* Layout() const noexcept { return m_layout; }

protected:
    // The ink and logical extents of the layout, under the current clip, in device pixels.
    void InkBox(cairo_t* cr, double* box) const {
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(m_layout, &ink, &logical);
        const double left = std::min(ink.x, logical.x), top = std::min(ink.y, logical.y);
        const double right = std::max(ink.x + ink.width, logical.x + logical.width);
        const double bottom = std::max(ink.y + ink.height, logical.y + logical.height);
        double x[4] = {left, right, right, left}, y[4] = {top, top, bottom, bottom};
        box[0] = box[1] = HUGE_VAL;
        box[2] = box[3] = -HUGE_VAL;
        // All four corners are mapped, since a turn changes which of them is outermost. Under a
        // quarter turn a box from (0, 0) to (100, 20) runs from (-20, 0) to (0, 100).
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &x[i], &y[i]);
            box[0] = std::min(box[0], x[i]);
            box[1] = std::min(box[1], y[i]);
            box[2] = std::max(box[2], x[i]);
            box[3] = std::max(box[3], y[i]);
        }
    }
    // Rebuilds the Pango settings from the state, the text and the weight runs, so a setter
    // needn't know which of them depend on its value.
    void Changed() override {
        if (m_layout == nullptr)
            return;
        const bool vertical = Vertical(m_state.Reading);
        // Vertical lines run along the box's height, so that side limits wrapping and the other
        // one limits how many lines fit.
        const float along = vertical ? m_maxHeight : m_maxWidth;
        const float across = vertical ? m_maxWidth : m_maxHeight;
        pango_layout_set_text(m_layout, m_utf8.c_str(), static_cast<int>(m_utf8.size()));
        PangoFontDescription* font = pango_font_description_new();
        const std::string family = ToUtf8(m_state.Family.data(), static_cast<long>(m_state.Family.size()));
        pango_font_description_set_family(font, PangoFamily(family).c_str());
        // An absolute size is in device units rather than points, times PANGO_SCALE, which is
        // 1024: size 12 becomes 12288.
        pango_font_description_set_absolute_size(font, std::max(0.0f, m_state.Size) * PANGO_SCALE);
        pango_font_description_set_weight(font, static_cast<PangoWeight>(m_state.Weight));
        pango_font_description_set_style(font, m_state.Style == DWRITE_FONT_STYLE_ITALIC    ? PANGO_STYLE_ITALIC
                                               : m_state.Style == DWRITE_FONT_STYLE_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                                            : PANGO_STYLE_NORMAL);
        pango_layout_set_font_description(m_layout, font);
        pango_font_description_free(font);
        PangoAttrList* attributes = pango_attr_list_new();
        for (const WeightRun& run : m_weights) {
            PangoAttribute* attribute = pango_attr_weight_new(static_cast<PangoWeight>(run.Weight));
            attribute->start_index = ByteIndex(run.Start);
            attribute->end_index = ByteIndex(run.End);
            pango_attr_list_insert(attributes, attribute);
        }
        pango_layout_set_attributes(m_layout, attributes);
        // The layout holds its own reference to the list. The attributes have belonged to the list
        // since the insert, so they aren't freed one by one.
        pango_attr_list_unref(attributes);
        const bool wraps = m_state.Wrapping == DWRITE_WORD_WRAPPING_WRAP && along > 0;
        // A width of -1 turns wrapping off. With a sign the width is set even for unwrapped text,
        // because Pango needs one to know where to cut the line. A side of 200 becomes 204800.
        pango_layout_set_width(m_layout, wraps || m_state.Sign != nullptr ? static_cast<int>(along * PANGO_SCALE) : -1);
        pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_justify(m_layout, m_state.TextAlignment == DWRITE_TEXT_ALIGNMENT_JUSTIFIED);
        pango_layout_set_alignment(m_layout, m_state.TextAlignment == DWRITE_TEXT_ALIGNMENT_TRAILING ? PANGO_ALIGN_RIGHT
                                             : m_state.TextAlignment == DWRITE_TEXT_ALIGNMENT_CENTER
                                                 ? PANGO_ALIGN_CENTER
                                                 : PANGO_ALIGN_LEFT);
        // Trimming with a sign ends the last line that fits with an ellipsis.
        const bool ellipsis =
            m_state.Sign != nullptr && m_state.Trimming.granularity != DWRITE_TRIMMING_GRANULARITY_NONE && along > 0;
        pango_layout_set_ellipsize(m_layout, ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
        // When ellipsizing, a positive height makes Pango drop the lines that don't fit and end
        // the last one kept with an ellipsis. At -1 each paragraph is cut to a single line, which
        // is what unwrapped text needs.
        pango_layout_set_height(m_layout,
                                ellipsis && wraps && across > 0 ? static_cast<int>(across * PANGO_SCALE) : -1);
        if (ellipsis && !wraps)
            pango_layout_set_height(m_layout, -1);
    }

private:
    // A half-open range of UTF-16 positions: End is the first unit after the run.
    struct WeightRun {
        UINT32 Start;
        UINT32 End;
        DWRITE_FONT_WEIGHT Weight;
    };
    // Measures the UTF-8 form of the text before position. In "éa" position 1 gives byte 2, since
    // é takes two bytes. Positions past the end give the full length, so a run that ends at
    // 0xFFFFFFFF covers the rest of the text.
    guint ByteIndex(UINT32 position) const {
        const std::size_t units = std::min<std::size_t>(position, m_text.size());
        return static_cast<guint>(ToUtf8(m_text.data(), static_cast<long>(units)).size());
    }
    // Shift of the first line across the box. With 100 of room and 40 of text, far gives 60 and
    // center 30. With 140 of text center gives -20, so the overhang is split between both sides.
    float ParagraphOffset(float extent) const {
        const float room = Vertical(m_state.Reading) ? m_maxWidth : m_maxHeight;
        switch (m_state.ParagraphAlignment) {
        case DWRITE_PARAGRAPH_ALIGNMENT_FAR: return room - extent;
        case DWRITE_PARAGRAPH_ALIGNMENT_CENTER: return (room - extent) / 2;
        default: return 0;
        }
    }

    // Must stay declared ahead of m_utf8, whose initialiser reads it.
    std::u16string m_text;
    std::string m_utf8;
    float m_maxWidth;
    float m_maxHeight;
    std::vector<WeightRun> m_weights;
    PangoContext* m_context;
    PangoLayout* m_layout = nullptr;
};

// Two casts are needed, because the two FormatBase instantiations each hold their own state
// member. Null and objects of another class give nullptr. The pointer reaches into the object, so
// it is good only while that object lives.
const FormatState* StateOf(IDWriteTextFormat* format) {
    if (auto* plain = dynamic_cast<TextFormat*>(format))
        return &plain->State();
    if (auto* layout = dynamic_cast<TextLayout*>(format))
        return &layout->State();
    return nullptr;
}

class Factory final : public Counted<IDWriteFactory> {
public:
    HRESULT CreateTextFormat(const WCHAR* family, IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                             DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH, float size, const WCHAR*,
                             IDWriteTextFormat** format) override {
        if (format == nullptr)
            return E_INVALIDARG;
        *format = nullptr;
        // A custom font collection is refused. The negated size test also catches NaN, and
        // isfinite catches infinity. Stretch and the last string are accepted and ignored.
        if (family == nullptr || collection != nullptr || !(size > 0) || !std::isfinite(size) || weight < 1 ||
            weight > 999)
            return E_INVALIDARG;
        FormatState state;
        state.Family = family;
        state.Size = size;
        state.Weight = weight;
        state.Style = style;
        *format = new TextFormat(std::move(state));
        return S_OK;
    }
    HRESULT CreateTextLayout(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, float maxWidth,
                             float maxHeight, IDWriteTextLayout** layout) override {
        if (layout == nullptr)
            return E_INVALIDARG;
        *layout = nullptr;
        // The format may itself be a layout. Its format state is then taken over, but not the
        // weight runs set on it.
        const FormatState* state = StateOf(format);
        if (state == nullptr || (text == nullptr && length != 0) || !(maxWidth >= 0) || !(maxHeight >= 0))
            return E_INVALIDARG;
        *layout = new TextLayout(*state, std::u16string(text != nullptr ? text : u"", length), maxWidth, maxHeight);
        return S_OK;
    }
    HRESULT CreateEllipsisTrimmingSign(IDWriteTextFormat* format, IDWriteInlineObject** sign) override {
        if (sign == nullptr)
            return E_INVALIDARG;
        *sign = nullptr;
        if (StateOf(format) == nullptr)
            return E_INVALIDARG;
        *sign = new EllipsisSign();
        return S_OK;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == ZR_UUIDOF(IDWriteFactory); }
};

} // namespace

bool DrawTextLayout(IDWriteTextLayout* layout, cairo_t* cr, float x, float y, bool clip, double* box) {
    // The cast also yields null for a null layout, so false covers both that and a layout of
    // another class.
    auto* made = dynamic_cast<TextLayout*>(layout);
    if (made == nullptr)
        return false;
    made->Draw(cr, x, y, clip, box);
    return true;
}

} // namespace ZrD2D

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE, REFIID riid, IUnknown** factory) {
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    auto* made = new ZrD2D::Factory();
    const HRESULT result = made->QueryInterface(riid, reinterpret_cast<void**>(factory));
    made->Release();
    return result;
}

void* ZRDirectWrite_GetPangoLayout(IDWriteTextLayout* layout) {
    // The result is borrowed: no reference is added, and the layout unrefs it when destroyed. It
    // has neither the paragraph offset nor the turn for vertical text, which Draw applies to the
    // cairo context.
    auto* made = dynamic_cast<ZrD2D::TextLayout*>(layout);
    return made != nullptr ? made->Layout() : nullptr;
}
