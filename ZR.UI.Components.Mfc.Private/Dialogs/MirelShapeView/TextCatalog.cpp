// The shape view's text catalogue.

#include "TextCatalog.h"

#include <Core/Utf.h>

#include <array>
#include <utility>

namespace {

// Builds a two-language text table in memory and answers lookups from it, by string key or by
// numeric id. The constructor copies the static rows and the generated geometry type names into
// one nested map, key first and language second. An id is turned into its key through the position
// of its row, so both kinds of lookup end in the same map. A lookup that finds no text in the
// catalogue's language falls back to the key itself, by default with some vowels swapped so that
// the gap shows on screen. The UTF-16 variants convert the result of the narrow ones.
struct Row {
    const char* Key;
    const char* English;
    const char* Slovenian;
};

// The position of a row is the numeric value of its TextId, so a new row must go in at the same
// place as its enumerator. A row out of place would give an id the key and texts of another entry
// without any compile error. With fewer rows than kTextIdCount the rest would hold null pointers,
// which the constructor can't turn into strings; with more, the initializer doesn't compile.
const std::array<Row, kTextIdCount> kRows = {{
    {"LoadedShapes", "(Loaded shapes)", "(Naloženi objekti)"},
    {"EntireLayer", "(Entire layer)", "(Celoten sloj)"},
    {"MultipleValues", "(Multiple values)", "(Več vrednosti)"},
    {"AttributeHeaders", "Attribute Headers", "Atributi"},
    {"Properties", "Properties", "Lastnosti"},
    {"AttributeName", "Attribute Name", "Ime atributa"},
    {"Value", "Value", "Vrednost"},
    {"Extent", "Extent", "Območje"},
    {"Projection", "Projection", "Projekcija"},
    {"Statistics", "Statistics", "Statistika"},
    {"Geometry", "Geometry", "Geometrija"},
    {"MaxX", "Max.X", "Max.X"},
    {"MinX", "Min.X", "Min.X"},
    {"MaxY", "Max.Y", "Max.Y"},
    {"MinY", "Min.Y", "Min.Y"},
    {"MaxZ", "Max.Z", "Max.Z"},
    {"MinZ", "Min.Z", "Min.Z"},
    {"MaximumXCoordinate", "Maximum X coordinate", "Najvišja vrednost X coordinate"},
    {"MinimumXCoordinate", "Minimum X coordinate", "Najnižja vrednost X"},
    {"MaximumYCoordinate", "Maximum Y coordinate", "Najvišja vrednost Y coordinate"},
    {"MinimumYCoordinate", "Minimum Y coordinate", "Najnižja vrednost Y coordinate"},
    {"MaximumZCoordinate", "Maximum Z coordinate", "Najvišja vrednost Z coordinate"},
    {"MinimumZCoordinate", "Minimum Z coordinate", "Najnižja vrednost Z coordinate"},
    {"Source", "Source", "Izvorna projekcija"},
    {"Name", "Name", "Ime"},
    {"ProjectionName", "Projection name", "Naziv"},
    {"ProjectionCodeId", "Projection code id", "Koda EPSG"},
    {"OgcWktDefinition", "OGC WKT definition", "Definicija OGC WKT"},
    {"Proj4Definition", "Proj4 definition", "Definicija Proj4"},
    {"Target", "Target (Used by application)", "Ciljna projekcija (Uporaba v orodju)"},
    {"Label", "Label", "Oznaka"},
    {"Group", "Group", "Skupina"},
    {"FilePath", "File path", "Datotečna pot"},
    {"LayerName", "Layer name", "Ime sloja"},
    {"LayerLabel", "Layer label", "Oznaka sloja"},
    {"LayerGroup", "Layer group", "Skupina sloja"},
    {"PathOnTheFileSystem", "Path on the filesystem", "Pot na datotečnem sistemu"},
    {"IdAttName", "Id att. name", "Šifrant"},
    {"LayerIdAttribute", "Layer id column or attribute", "Unikatni šifrant geoobjektov"},
    {"Color", "Color", "Barva"},
    {"ReadOnly", "Read Only", "Samo za branje"},
    {"LayerMarkedAsReadOnlyText", "Layer marked as read only. Modifications won't be saved.",
     "Sloj je označen samo za branje. Spremembe se ne shranijo."},
    {"NumPoints", "Num. Points", "Št. Točk"},
    {"NumShapes", "Num. Shapes", "Št. Objektov"},
    {"NumParts", "Num. Parts", "Št. Delov"},
    {"NumConnections", "Num. Connections", "Št. Povezav"},
    {"NumAttributes", "Num. Attributes", "Št. Atributov"},
    {"TotalGeometryPoints", "Total geometry points.", "Skupno število točk geometrije."},
    {"TotalGeometryShapes", "Total geometry shapes.", "Skupno število geometrijskih objektov."},
    {"TotalGeometryParts", "Total geometry parts.", "Skupno število delov geometrije."},
    {"TotalNumberOfConnectedLayers", "Total number of connected layers.", "Skupno število povezanih slojev."},
    {"TotalNumberOfAttributes", "Total number of attributes.", "Skupno število atributov."},
    {"Type", "Type", "Tip"},
    {"NameOfTheAttribute", "Name of the attribute", "Ime atributa"},
    {"TypeOfTheAttribute", "Type of the attribute", "Tip atributa"},
    {"RemoveAttribute", "  (Remove Attribute)", "  (Odstrani atribut)"},
    {"Click", "(Click)", "(Klik)"},
    {"AddNewAttribute", "  (Add new attribute)", "  (Dodaj nov atribut)"},
    {"LayerDefinition", "Layer Definition", "Definicija sloja"},
    {"ShapeDefinition", "Shape Definition", "Definicija geoobjekta"},
    {"BaseGeometryType", "Base Geometry Type", "Osnovni geometrijski tip"},
    {"LayerGeometryType", "Layer Geometry Type", "Geometrijski tip sloja"},
    {"IsMultiPart", "Is Multipart", "Vsebuje več delov"},
    {"Yes", "Yes", "Da"},
    {"No", "No", "Ne"},
    {"HasZ", "Has Z", "Vsebuje Z"},
    {"HasM", "Has M", "Vsebuje M"},
    {"DeterminedGeometryType", "Determined Geometry Type", "Zaznan geometrijski tip"},
    {"Error", "Error", "Napaka"},
    {"ErrorCount", "Error Count", "Število napak"},
    {"GeometryErrorCount", "Geometry error count", "Število napak geometrije"},
    {"Description", "Description", "Opis"},
    {"AttributeProperties", "Attribute Properties", "Atributne lastnosti"},
    {"GeometryProperties", "Geometry Properties", "Geometrijske lastnosti"},
    {"PartProperties", "Part Properties", "Lastnosti dela"},
    {"PointProperties", "Point Properties", "Lastnosti točke"},
    {"LineProperties", "Line Properties", "Lastnosti linije"},
    {"GeometryErrors", "Geometry Errors", "Napake geometrije"},
    {"Unsupported", "Unsupported!!!", "Ni podprt!!!"},
    {"EditJson", "   (Edit JSON...)", "   (Uredi JSON...)"},
    {"JsonNotValid", "Json is not valid", "Json ni veljaven"},
    {"IsModified", "Is modified", "Sprememba"},
    {"IsShapeMultiPart", "Is shape multipart", "Geometrijo sestavlja več delov"},
    {"HeightDimension", "Height dimension", "Višina"},
    {"MeasureDimension", "Measure dimension", "Mera"},
    {"IsObjectModifiedText", "Is object geometry or attributes modified from its original state?",
     "Ali so se geometrija ali atributom spremenile vrednosti?"},
    {"Area", "Area", "Površina"},
    {"ShapeArea", "Shape area", "Površina geoobjekta"},
    {"LengthPerimeter", "Length/Perimeter", "Dolžina/Obseg"},
    {"LengthPerimeterOfTheObject", "Length/Perimeter of the object", "Dolžina/Obseg objekta"},
    {"Circularity", "Circularity", "Krožnost"},
    {"Sequence", "Sequence", "Zaporedje"},
    {"ShapePartArea", "Shape part area", "Površina dela"},
    {"TotalLength", "Total Length", "Skupna dolžina"},
    {"TotalLengthOfLineObject", "Total length of line object", "Skupna dolžina linijskega objekta"},
    {"RingType", "Ring type", "Vrsta obroča"},
    {"Exterior", "Exterior", "Zunanji del"},
    {"Interior", "Interior", "Notranji del"},
    {"Coordinates", "Coordinates", "Koordinate"},
    {"PointState", "Point State", "Stanje točke"},
    {"Hole", "Hole", "Luknja"},
    {"MouseOver", "MouseOver", "Miška čez"},
    {"Selected", "Selected", "Izbran"},
    {"Visible", "Visible", "Viden"},
    {"Length", "Length", "Dolžina"},
    {"InclineDeg", "Incline °", "Naklon °"},
    {"InclinePercent", "Incline %", "Naklon %"},
    {"Determinant", "Determinant", "Determinanta"},
    {"Part", "Part", "Del"},
    {"Point", "Point", "Točka"},
    {"LoadMore", "    Load More...", "    Naloži več..."},
    {"FailedToRenameTheAttribute", "Failed to rename the attribute!", "Napaka pri preimenovanju atributa!"},
    {"SpecifiedValueIsNotAllowed", "Specified value is not allowed!", "Podana vrednost ni dovoljena!"},
}};

// The base names of the geometry types 0 to 6.
constexpr const char* kGeometryNames[] = {"Null",       "Point",           "LineString",  "Polygon",
                                          "MultiPoint", "MultiLineString", "MultiPolygon"};

// Replaces each occurrence in place, from left to right. The search resumes behind the inserted
// text, so a replacement that contains the pattern isn't replaced again. The pattern must not be
// empty, since an empty one matches at each position and the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Translates the base word inside a geometry type name and leaves a "Multi" prefix and a dimension
// suffix as they are: "MultiPointZM" becomes "MultiTočkaZM" and "LineStringZ" becomes "LinijaZ".
// None of the replacements produces a later pattern, so the four steps don't depend on their
// order. The parameter is a copy, which is edited and returned.
std::string Slovenian(std::string name) {
    ReplaceAll(name, "Null", "Brez");
    ReplaceAll(name, "Point", "Točka");
    ReplaceAll(name, "Polygon", "Poligon");
    ReplaceAll(name, "LineString", "Linija");
    return name;
}

// Calls f with 25 names: "Null" once, then six base names in four forms each, for example
// "Polygon", "PolygonZ", "PolygonM" and "PolygonZM". Both language passes of the constructor use
// it, so they cover the same keys.
template <class F>
void ForEachGeometryName(F&& f) {
    // The null type has no dimension variants, so it is handled outside the loop.
    f(std::string(kGeometryNames[0]));
    // The upper bound is the last index of kGeometryNames and must change along with that array.
    for (int type = 1; type <= 6; ++type) {
        const std::string base = kGeometryNames[type];
        f(base);
        for (const char* suffix : {"Z", "M", "ZM"})
            f(base + suffix);
    }
}

} // namespace

// The language is stored as given and not checked against the two that are filled in. With "de",
// for instance, each lookup takes the fallback until SetText adds German texts.
TextCatalog::TextCatalog(std::string language) : m_language(std::move(language)) {
    for (const Row& row : kRows)
        SetText(row.Key, "en", row.English);
    // An English geometry name is its own key. "Point" is also the key of a table row, so this
    // pass writes that entry a second time, with the same text; 113 rows and 25 names therefore
    // make 137 keys.
    ForEachGeometryName([this](const std::string& name) { SetText(name, "en", name); });
    for (const Row& row : kRows)
        SetText(row.Key, "sl", row.Slovenian);
    // The key stays the English name and only the text is translated. "Point" again meets its
    // table row, and both give "Točka".
    ForEachGeometryName([this](const std::string& name) { SetText(name, "sl", Slovenian(name)); });
}

// Uses the id as an index into kRows, so TextId::Area, 86, gives "Area".
std::string TextCatalog::KeyOf(TextId id) {
    const auto index = static_cast<std::int32_t>(id);
    // The enum has a fixed underlying type, so a cast can produce any 32-bit value. Negative
    // values are rejected before the conversion to an unsigned index.
    if (index < 0 || index >= kTextIdCount)
        return {};
    return kRows[static_cast<std::size_t>(index)].Key;
}

// Creates the key or the language entry if it is missing and otherwise replaces the text, so the
// last call wins.
void TextCatalog::SetText(const std::string& key, const std::string& language, const std::string& text) {
    m_texts[key][language] = text;
}

void TextCatalog::SetText(TextId id, const std::string& language, const std::string& text) {
    SetText(KeyOf(id), language, text);
}

// Looks up the key, then the language within it. An entry that exists but is empty counts as found
// and is returned as "".
std::string TextCatalog::Translate(const std::string& key) const {
    if (const auto entry = m_texts.find(key); entry != m_texts.end()) {
        if (const auto text = entry->second.find(m_language); text != entry->second.end())
            return text->second;
    }
    // Reached for an unknown key as well as for a known key without a text in this language. No
    // other language is tried.
    std::string marked = key;
    if (m_pseudoFallback) {
        // Only these five lower-case vowels change, so "Area" becomes "Arεα" and "Polygon" becomes
        // "Pθlygθn". No replacement contains a later pattern, so the steps don't disturb each
        // other.
        ReplaceAll(marked, "a", "α");
        ReplaceAll(marked, "e", "ε");
        ReplaceAll(marked, "i", "1");
        ReplaceAll(marked, "o", "θ");
        ReplaceAll(marked, "u", "⩂");
    }
    return marked;
}

// Returns early on an empty key, so an id outside the table never reaches the map or the fallback.
std::string TextCatalog::Translate(TextId id) const {
    const std::string key = KeyOf(id);
    return key.empty() ? std::string() : Translate(key);
}

// Marking happens before the conversion, so the wide text shows the same fallback as the narrow
// one.
std::u16string TextCatalog::TranslateW(const std::string& key) const { return Core::Utf::ToUtf16(Translate(key)); }

std::u16string TextCatalog::TranslateW(TextId id) const { return Core::Utf::ToUtf16(Translate(id)); }
