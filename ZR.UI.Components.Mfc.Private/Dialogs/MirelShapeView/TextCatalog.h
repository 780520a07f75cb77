/*
 * Declares the ids, their count and the catalogue that maps them to display texts. An id is only a
 * compact name for a string key, and the overloads taking one resolve it through KeyOf before they
 * touch the map. The language is chosen at construction and has no setter, while texts and the
 * fallback mode can be changed later and affect the lookups that follow.
 */
#pragma once

// The texts of the shape view by key, in English and Slovenian: the 113 text ids and the
// geometry type names. Filled once by the constructor.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The values index the row table in the source file, so they must run from 0 without gaps and in
// the order of the rows. Inserting an enumerator in the middle shifts the values behind it.
enum class TextId : std::int32_t {
    LoadedShapes = 0,
    EntireLayer = 1,
    MultipleValues = 2,
    AttributeHeaders = 3,
    Properties = 4,
    AttributeName = 5,
    Value = 6,
    Extent = 7,
    Projection = 8,
    Statistics = 9,
    Geometry = 10,
    MaxX = 11,
    MinX = 12,
    MaxY = 13,
    MinY = 14,
    MaxZ = 15,
    MinZ = 16,
    MaximumXCoordinate = 17,
    MinimumXCoordinate = 18,
    MaximumYCoordinate = 19,
    MinimumYCoordinate = 20,
    MaximumZCoordinate = 21,
    MinimumZCoordinate = 22,
    Source = 23,
    Name = 24,
    ProjectionName = 25,
    ProjectionCodeId = 26,
    OgcWktDefinition = 27,
    Proj4Definition = 28,
    Target = 29,
    Label = 30,
    Group = 31,
    FilePath = 32,
    LayerName = 33,
    LayerLabel = 34,
    LayerGroup = 35,
    PathOnTheFileSystem = 36,
    IdAttName = 37,
    LayerIdAttribute = 38,
    Color = 39,
    ReadOnly = 40,
    LayerMarkedAsReadOnlyText = 41,
    NumPoints = 42,
    NumShapes = 43,
    NumParts = 44,
    NumConnections = 45,
    NumAttributes = 46,
    TotalGeometryPoints = 47,
    TotalGeometryShapes = 48,
    TotalGeometryParts = 49,
    TotalNumberOfConnectedLayers = 50,
    TotalNumberOfAttributes = 51,
    Type = 52,
    NameOfTheAttribute = 53,
    TypeOfTheAttribute = 54,
    RemoveAttribute = 55,
    Click = 56,
    AddNewAttribute = 57,
    LayerDefinition = 58,
    ShapeDefinition = 59,
    BaseGeometryType = 60,
    LayerGeometryType = 61,
    IsMultiPart = 62,
    Yes = 63,
    No = 64,
    HasZ = 65,
    HasM = 66,
    DeterminedGeometryType = 67,
    Error = 68,
    ErrorCount = 69,
    GeometryErrorCount = 70,
    Description = 71,
    AttributeProperties = 72,
    GeometryProperties = 73,
    PartProperties = 74,
    PointProperties = 75,
    LineProperties = 76,
    GeometryErrors = 77,
    Unsupported = 78,
    EditJson = 79,
    JsonNotValid = 80,
    IsModified = 81,
    IsShapeMultiPart = 82,
    HeightDimension = 83,
    MeasureDimension = 84,
    IsObjectModifiedText = 85,
    Area = 86,
    ShapeArea = 87,
    LengthPerimeter = 88,
    LengthPerimeterOfTheObject = 89,
    Circularity = 90,
    Sequence = 91,
    ShapePartArea = 92,
    TotalLength = 93,
    TotalLengthOfLineObject = 94,
    RingType = 95,
    Exterior = 96,
    Interior = 97,
    Coordinates = 98,
    PointState = 99,
    Hole = 100,
    MouseOver = 101,
    Selected = 102,
    Visible = 103,
    Length = 104,
    InclineDeg = 105,
    InclinePercent = 106,
    Determinant = 107,
    Part = 108,
    Point = 109,
    LoadMore = 110,
    FailedToRenameTheAttribute = 111,
    SpecifiedValueIsNotAllowed = 112,
};

// One more than the last TextId value. It sizes the row table and is the bound KeyOf checks, so it
// must grow with the enum.
inline constexpr std::int32_t kTextIdCount = 113;

class TextCatalog {
public:
    explicit TextCatalog(std::string language);

    // Adds or replaces one text. The key needn't belong to a TextId, and the language needn't be
    // the catalogue's own.
    void SetText(const std::string& key, const std::string& language, const std::string& text);
    // Shares its entry with the string overload: a text set for TextId::Area is also found under
    // "Area".
    void SetText(TextId id, const std::string& language, const std::string& text);
    // The text in the catalogue's language; a missing one is the key, marked (or plain
    // with the fallback off). An id outside the table gives "".
    std::string Translate(const std::string& key) const;
    std::string Translate(TextId id) const;
    std::u16string TranslateW(const std::string& key) const;
    std::u16string TranslateW(TextId id) const;
    // The reference stays valid only as long as the catalogue.
    const std::string& GetLanguage() const { return m_language; }
    // Off makes a missing text come back as the unchanged key, on as the key with swapped vowels.
    // Texts that are found look the same either way.
    void SetPseudoFallback(bool on) { m_pseudoFallback = on; }

    // The key of an id: its name; "" outside 0 to 112.
    static std::string KeyOf(TextId id);

private:
    std::string m_language;
    // Key to language to text. There is no locking, so SetText must not run at the same time as a
    // lookup on another thread.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_texts;
    bool m_pseudoFallback = true;
};
