/*
 * Defines the catalogue of pipeline parameters with their defaults, limits and follow-up commands,
 * and reads and validates values against it. Values are kept as text next to the name of their
 * type, so each read first resolves the type and then parses the text. Reading is lenient and
 * takes a leading number in the way of std::stod and std::stoi, while validation demands that the
 * whole text is a number. Keys are folded to lower case both on insertion and on lookup.
 */
#include <Tarsel/PipelineConfiguration.h>

#include <Tarsel/Modules/ProcessingCommands.h>

#include <Core/StringFormat.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Tarsel {

namespace {

using Data::Structures::ValueType;
using namespace Tarsel::Modules;

// The names of the value-type codes as the catalogue stores them, or nothing.
std::optional<ValueType> ValueTypeOfName(std::string_view name) {
    // The codes are tried one after another, so a name has to match exactly, including its case.
    for (std::uint32_t code = 0; code <= Data::Structures::MaxValueType; ++code)
        if (name == Data::Structures::ValueTypeName(code))
            return static_cast<ValueType>(code);
    return std::nullopt;
}

// A fixed set of characters, so the result does not change with the locale as std::isspace can.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The start of a number as std::stod and std::stoi see it: blanks skipped, one sign taken.
struct NumberStart {
    // After StartOfNumber this points behind the blanks and the sign, or equals "last" when
    // nothing is left.
    const char* first;
    const char* last;
    bool negative = false;
};

// For "  -12abc" the result points at "12abc" with negative set. What follows the number is left
// for the parsers to ignore.
NumberStart StartOfNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && IsCSpace(*first))
        ++first;
    NumberStart start{first, last};
    // Only one sign is taken, so in "--5" the second one stays in front and the parsers refuse the
    // text.
    if (first != last && (*first == '+' || *first == '-')) {
        start.negative = *first == '-';
        ++start.first;
    }
    return start;
}

// std::stod in the "C" locale: the longest leading number, whatever LC_NUMERIC says.
double ParseLikeStod(std::string_view text) {
    const NumberStart start = StartOfNumber(text);
    double value = 0;
    // Starts out as a failure, so an empty text or a second sign ends in the exception below
    // without being parsed.
    std::from_chars_result result{start.first, std::errc::invalid_argument};
    // std::from_chars accepts a minus sign of its own. Without this test "--5" would be read as -5
    // and then negated to 5.
    if (start.first != start.last && *start.first != '+' && *start.first != '-') {
        // The hex format of std::from_chars does not know the "0x" prefix, so it is stepped over:
        // "0x1F" is parsed from "1F" and gives 31. The bare text "0x" is too short for this branch
        // and is read as 0 by the other one.
        if (start.last - start.first > 2 && start.first[0] == '0' && (start.first[1] == 'x' || start.first[1] == 'X')) {
            result = std::from_chars(start.first + 2, start.last, value, std::chars_format::hex);
            if (result.ec == std::errc::invalid_argument) // "0x" alone reads as 0
                result = std::from_chars(start.first, start.first + 1, value);
        } else {
            // Parsing stops at the first character that does not fit, so "1.5abc" gives 1.5.
            result = std::from_chars(start.first, start.last, value);
        }
    }
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stod argument");
    // The C library reports a subnormal result as out of range too.
    if (result.ec == std::errc::result_out_of_range ||
        (value != 0 && std::fabs(value) < std::numeric_limits<double>::min()))
        throw std::out_of_range("stod argument out of range");
    // The number was parsed without its sign, which is applied only here.
    return start.negative ? -value : value;
}

// std::stoi: the leading base-10 number, which must fit an int.
std::int32_t ParseLikeStoi(std::string_view text) {
    const NumberStart start = StartOfNumber(text);
    // The 64-bit unsigned type can hold 2147483648, which is needed to accept the smallest int
    // once the sign is applied.
    std::uint64_t magnitude = 0;
    std::from_chars_result result{start.first, std::errc::invalid_argument};
    // Only a digit may start the number here. "3.7" gives 3, because parsing stops at the point.
    if (start.first != start.last && *start.first >= '0' && *start.first <= '9')
        result = std::from_chars(start.first, start.last, magnitude);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stoi argument");
    // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" is out
    // of range.
    const std::uint64_t limit = start.negative ? std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1
                                               : std::uint64_t(std::numeric_limits<std::int32_t>::max());
    if (result.ec == std::errc::result_out_of_range || magnitude > limit)
        throw std::out_of_range("stoi argument out of range");
    // The sign is applied in 64 bits, because 2147483648 does not fit an int before it is negated.
    return start.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                          : static_cast<std::int32_t>(magnitude);
}

// A whole text as a finite number, or nothing.
std::optional<double> WholeDouble(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars does not take a plus sign, so it is stepped over first.
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // Leftover characters make the text invalid, so "12abc" and "5 " are refused although
    // ParseLikeStod would read them. Infinity and NaN are refused too, as they make no sense
    // against limits.
    if (error != std::errc() || end != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The strict counterpart of ParseLikeStoi: "5.0" is refused because the point is left over, and a
// number too large for 32 bits is refused as well.
std::optional<std::int32_t> WholeInt32(std::string_view text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

// Gives six decimals, so 0.5 is stored as "0.500000". IsValidPipelineValue compares numbers and
// not texts, so this still matches an allowed "0.5".
std::string DoubleText(double value) { return Core::StringFormat("%f", value); }

CommandItem Item(std::string command) { return CommandItem{std::move(command), false}; }

// Shared by all the spatial filter parameters. A changed filter outdates the risk areas, and those
// in turn the rendered layers, so the commands are listed in that order.
std::vector<CommandItem> FilterSet() {
    return {Item(BuildCreateFilterCommand(true, {}, std::nullopt)),
            Item(BuildCreateRiskCommand(false, {}, std::nullopt)),
            Item(BuildRenderAllCommand(false, {}, std::nullopt))};
}

void Insert(PipelineConfiguration& configuration, PipelineParameter parameter) {
    // The key is made before the parameter is moved, because its name cannot be relied on
    // afterwards.
    std::string key = ToPipelineKey(parameter.name);
    configuration.emplace(std::move(key), std::move(parameter));
}

// The same text is stored as the current value and as the default, so a new catalogue starts with
// the two equal.
void AddDouble(PipelineConfiguration& configuration, const char* name, double value, const char* description,
               std::optional<std::string> minimum, std::optional<std::string> maximum, std::vector<std::string> allowed,
               std::vector<CommandItem> commands, bool flag = false) {
    const std::string text = DoubleText(value);
    Insert(configuration, PipelineParameter(name, ValueType::Double, text, description, flag, std::move(minimum),
                                            std::move(maximum), std::move(allowed), text, std::move(commands)));
}

// The limits are passed as text, as for doubles, and are turned into numbers only during
// validation.
void AddInt32(PipelineConfiguration& configuration, const char* name, std::int32_t value, const char* description,
              std::optional<std::string> minimum, std::optional<std::string> maximum, std::vector<std::string> allowed,
              std::vector<CommandItem> commands) {
    const std::string text = std::to_string(value);
    Insert(configuration, PipelineParameter(name, ValueType::Int32, text, description, false, std::move(minimum),
                                            std::move(maximum), std::move(allowed), text, std::move(commands)));
}

// String parameters have no range and no commands, so their only restriction is the list of
// allowed texts.
void AddString(PipelineConfiguration& configuration, const char* name, const char* value, const char* description,
               std::vector<std::string> allowed) {
    Insert(configuration, PipelineParameter(name, ValueType::String, value, description, false, std::nullopt,
                                            std::nullopt, std::move(allowed), value, {}));
}

// The reference points into the configuration, so it must not outlive it or the entry. Case does
// not matter for A to Z, and an unknown name throws.
const PipelineParameter& Find(const PipelineConfiguration& configuration, std::string_view name) {
    const auto found = configuration.find(ToPipelineKey(name));
    if (found == configuration.end())
        throw std::runtime_error(
            Core::StringFormat("Key with name [%s] does not exists in configuration!", std::string(name)));
    return found->second;
}

// The value type of a parameter for a numeric read; the failures shared by both reads.
ValueType NumericType(const PipelineParameter& parameter, std::string_view name) {
    const std::optional<ValueType> type = ValueTypeOfName(parameter.valueType);
    const std::string shown(name);
    if (!type)
        throw std::runtime_error(
            Core::StringFormat("Key with name [%s] is not of any supported value type. Is it maybe Enum?: Value: %s",
                               shown, parameter.value));
    // The listed types pass as numeric in general. GetPipelineValue then decides which of them
    // suit the type it was asked for.
    switch (*type) {
    case ValueType::String:
        throw std::runtime_error(Core::StringFormat("You must use std::string if ValueType is String! %s::%s = %s",
                                                    shown, parameter.valueType, parameter.value));
    case ValueType::XmlDocument:
    case ValueType::Uuid:
    case ValueType::ErrorCode:
    case ValueType::ObjectList:
    case ValueType::StringList:
        throw std::runtime_error(Core::StringFormat("Unsupported type for configuration value! %s::%s = %s", shown,
                                                    parameter.valueType, parameter.value));
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Bool: return *type;
    default:
        throw std::runtime_error(
            Core::StringFormat("Key with name [%s] has invalid value type [%s]! Value type is not supported!", shown,
                               parameter.valueType));
    }
}

[[noreturn]] void ThrowWrongType(std::string_view name, const PipelineParameter& parameter) {
    throw std::runtime_error(
        Core::StringFormat("Key with name [%s] has invalid value type [%s]!", std::string(name), parameter.valueType));
}

} // namespace

// The type is stored by its name and the flag as 0 or 1. Several parameters share a member's name,
// and inside the initialisers that name means the parameter. The key is kept as written here; only
// Insert folds it for lookup.
PipelineParameter::PipelineParameter(std::string key, Data::Structures::ValueType valueType, std::string value,
                                     std::string description, bool flag, std::optional<std::string> minimum,
                                     std::optional<std::string> maximum, std::vector<std::string> choices,
                                     std::string defaultValue, std::vector<CommandItem> commands)
    : name(std::move(key)), description(std::move(description)), value(std::move(value)),
      defaultValue(std::move(defaultValue)),
      valueType(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(valueType))), flag(flag ? 1 : 0),
      minimum(std::move(minimum)), maximum(std::move(maximum)), allowedValues(std::move(choices)),
      commands(std::move(commands)) {}

// Changes only the letters A to Z, so "Lidar.Chm.Resolution" becomes "lidar.chm.resolution" and
// all other bytes stay as they are, whatever the locale.
std::string ToPipelineKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Builds a new catalogue on each call. The commands attached to a parameter are those that bring
// existing data into line after its value has changed, so a new parameter needs the commands for
// all the outputs it influences.
PipelineConfiguration CreateDefaultPipelineConfiguration() {
    PipelineConfiguration c;
    // These choices are compared as numbers, so "1" is accepted for "1.0".
    const std::vector<std::string> resolutions{"0.25", "0.5", "1.0", "2.0", "4.0"};
    const std::vector<std::string> compressions{"None", "Lzw", "Deflate"};
    // Both shading angles influence the same two renderings, so they share this list.
    const std::vector<CommandItem> renderLidarDtm{Item(BuildRenderLidarCommand()),
                                                  Item(BuildRenderDtmCommand({}, std::nullopt))};
    // The resolution affects all raster layers, which is why it carries a whole set of processing
    // commands and not one or two of them.
    AddDouble(c, "Lidar.Chm.Resolution", 0.5,
              "Ločljivost digitalnega modela višin in vseh ostalih kart sistema. Sprememba te vrednosti vpliva na vse "
              "rastrske sloje in jih je potrebno ponovno zgradit, kar lahko traja kar nekaj dni!",
              std::nullopt, std::nullopt, resolutions, BuildProcessingCommandsFor({}, {}, std::nullopt, false));
    AddInt32(c, "Lidar.SpatialIndex.PatchSize", 256,
             "Število točk na prostorsko enoto. Sprememba vpliva na snemanja LiDAR.", std::nullopt, std::nullopt,
             {"64", "128", "256", "512", "1024", "2048"}, {Item(BuildLidarIndexCommand({}))});
    AddDouble(c, "Lidar.Visualization.Resolution", 0.5,
              "Ločljivost vizualizacije LiDAR. Sprememba vpliva samo na prikaz vseh LiDAR.", std::nullopt, std::nullopt,
              resolutions, {Item(BuildRenderAllLidarOverwriteCommand())});
    // Both limits are inclusive, so 359 is valid, while 359.5 and 360 are refused.
    AddDouble(c, "Lidar.Visualization.Azimuth", 315,
              "Azimutni kot za senčenje digitalnega modela reliefa. Sprememba vpliva na prikaz DMR in LiDAR", "0",
              "359", {}, renderLidarDtm);
    AddDouble(c, "Lidar.Visualization.Zenith", 45,
              "Zenitni kot za senčenje digitalnega modela reliefa. Sprememba vpliva na prikaz DMR in LiDAR", "0", "90",
              {}, renderLidarDtm);
    AddDouble(c, "Lidar.Visualization.MaxChmHeight", 25,
              "Maksimalna višina (prag) CHM pri upodabljanju. Višine, ki presegajo to vrednost bodo obarvane z isto "
              "barvo. Sprememba vpliva na prikaz višin LiDAR in slojev CHM",
              "0", "90", {},
              {Item(BuildRenderLidarVegetationCommand()), Item(BuildRenderChmCommand(true, {}, std::nullopt))});
    AddInt32(c, "Vegetation.TimeMap.Years", 5,
             "Vrednost v letih, ki predstavlja stare podatke v kartah ažurnosti. Sprememba vpliva na izgled kart "
             "ažurnosti.",
             "1", "100", {}, {Item(BuildRenderDatemapCommand(true, {}, std::nullopt))});
    AddInt32(c, "Vegetation.Mask.Diameter", 150,
             "Premer maske površine izvajanja napopvedi. Sprememba vpliva na nove napovedi in izgradnjo maske za "
             "območja tras celotne Slovenije",
             "50", "250", {}, {Item(BuildCreateMaskCommand(true, {}, std::nullopt))});
    AddDouble(c, "Vegetation.Dtm.EdgeInterpolationRadius", 5,
              "Odmik v metrih okrog stranic ploščic DMR znotraj katerih se izvede interpolacija manjkajočih ploščic",
              "1", "50", {}, {Item(BuildCreateDtmCommand(true, {}, std::nullopt))});
    // The year inside the prediction command is worked out while the catalogue is built, so a
    // configuration kept past the turn of the year still holds the earlier one.
    AddInt32(c, "Simulation.LearnOverlapLimit", 5,
             "Maksimalno število učnih področij za napoved rasti. Sprememba vpliva na vse napovedne sloje vegetacije. "
             "Sprememba te vrednosti je dolgotrajna. Večja vrednost, dlje traja učenje in napoved, kar pa ne pomeni "
             "boljših rezultatov.",
             "1", "100", {},
             {Item(BuildPredictChmCommand(NextYear(), true, {}, std::nullopt)),
              Item(BuildRenderChmCommand(false, {}, std::nullopt)),
              Item(BuildRenderDatemapCommand(false, {}, std::nullopt)),
              Item(BuildCreateRiskCommand(false, {}, std::nullopt))});
    // The only parameter added with the flag set; the others take the default false or are given
    // false by their helper.
    AddDouble(c, "Assessment.SpatialFilter.VerticalOffset", -3,
              "Negativni vertikalni odmik od vodnika v metrih (prostor pod vodnikom) dovoljene višine vegetacije. "
              "Sprememba vpliva na izgradnjo filtra in območij ogroženosti.",
              "-100", "0", {}, FilterSet(), true);
    // Adds three parameters ending in 110, 220 and 400. The formatted name and description are
    // temporaries that live until the call ends, which is enough because AddDouble copies them
    // into strings.
    for (const char* voltage : {"110", "220", "400"})
        AddDouble(c, Core::StringFormat("Assessment.SpatialFilter.VerticalOffset%s", voltage).c_str(), -3,
                  Core::StringFormat("Negativni vertikalni odmik od vodnika v metrih (prostor pod vodnikom) dovoljene "
                                     "višine vegetacije za %s kV daljnovodne sisteme. Sprememba vpliva na izgradnjo "
                                     "filtra in območij ogroženosti.",
                                     voltage)
                      .c_str(),
                  "-100", "0", {}, FilterSet());
    AddDouble(c, "Assessment.SpatialFilter.VerticalOffsetUndergroundCable", 3,
              "Pozitivni vertikalni odmik od vodnika v metrih (prostor nad kablovodi) dovoljene višine vegetacije. "
              "Sprememba vpliva na izgradnjo filtra in območij ogroženosti.",
              "0", "10", {}, FilterSet());
    AddDouble(c, "Assessment.SpatialFilter.Angle", 45,
              "Kot prostorskega filtra v stopinjah. Sprememba vpliva na izgradnjo filtra in območij ogroženosti.", "20",
              "70", {}, FilterSet());
    // The default distance depends on the voltage: 15 for 110 kV and 40 for both 220 kV and 400
    // kV, all within the shared range from 1 to 50.
    const std::pair<const char*, double> exclusions[] = {{"110", 15}, {"220", 40}, {"400", 40}};
    for (const auto& [voltage, distance] : exclusions)
        AddDouble(c, Core::StringFormat("Assessment.SpatialFilter.VoltageExclusion%s", voltage).c_str(), distance,
                  Core::StringFormat("Razdalja prostorskega filtra za trase z voltažo %skV. Sprememba vpliva na "
                                     "izgradnjo filtra in območij ogroženosti",
                                     voltage)
                      .c_str(),
                  "1", "50", {}, FilterSet());
    AddDouble(c, "Assessment.SpatialFilter.OuterRadius", 100,
              "Zunanji polmer prostorskega filtra v metrih. Sprememba vpliva na izgradnjo filtra in območij "
              "ogroženosti.",
              "50", "200", {}, FilterSet());
    AddDouble(
        c, "Assessment.Risk.Params.MinRiskAreaProperty", 4,
        "Najmanjša dovoljena površina zaznanega območja ogroženosti. Manjši zaznani objekti bodo odstranjeni. "
        "Sprememba vpliva na ponovno oceno ogroženosti.",
        "0", "1000", {},
        {Item(BuildCreateRiskCommand(false, {}, std::nullopt)), Item(BuildRenderAllCommand(false, {}, std::nullopt))});
    // As a string parameter it starts no commands, so changing it does not by itself cause
    // existing rasters to be rebuilt.
    AddString(c, "Raster.CompressionMethod", "Deflate", "Kompresija delovnih rastrov. Odvisno od strojne opreme.",
              compressions);
    AddString(c, "Raster.Rendered.CompressionMethod", "Deflate",
              "Kompresija rastrov za prikaz. Odvisno od strojne opreme.", compressions);
    return c;
}

// Accepts only Double and Float parameters. An integer parameter is refused and not converted, so
// the caller must ask for the type the catalogue holds.
template <>
double GetPipelineValue<double>(const PipelineConfiguration& configuration, std::string_view name) {
    const PipelineParameter& parameter = Find(configuration, name);
    const ValueType type = NumericType(parameter, name);
    if (type != ValueType::Double && type != ValueType::Float)
        ThrowWrongType(name, parameter);
    return ParseLikeStod(parameter.value);
}

// Takes any type that NumericType lets through except the two floating ones, wider integers
// included. The value itself must still fit 32 bits, so an Int64 parameter holding 5000000000
// throws out_of_range.
template <>
std::int32_t GetPipelineValue<std::int32_t>(const PipelineConfiguration& configuration, std::string_view name) {
    const PipelineParameter& parameter = Find(configuration, name);
    const ValueType type = NumericType(parameter, name);
    if (type == ValueType::Double || type == ValueType::Float)
        ThrowWrongType(name, parameter);
    return ParseLikeStoi(parameter.value);
}

// Answers with false where the read functions would throw, so it can be used on text a user has
// typed in. The type is settled first, then the range, then the list of choices.
bool IsValidPipelineValue(const PipelineParameter& parameter, std::string_view value) {
    const std::optional<ValueType> type = ValueTypeOfName(parameter.valueType);
    if (!type)
        return false;
    std::optional<double> number;
    if (*type == ValueType::Double || *type == ValueType::Float) {
        number = WholeDouble(value);
    } else if (*type == ValueType::Int32) {
        // A 32-bit integer fits a double exactly, so integers can share the range and choice
        // checks below.
        if (const std::optional<std::int32_t> integer = WholeInt32(value))
            number = *integer;
    } else if (*type == ValueType::String) {
        // An empty list means that any text is accepted. Otherwise the text must match exactly, so
        // "deflate" is refused where only "Deflate" is listed.
        if (parameter.allowedValues.empty())
            return true;
        for (const std::string& allowed : parameter.allowedValues)
            if (allowed == value)
                return true;
        return false;
    } else {
        // The catalogue has no parameter of another type; nothing to hold such a value to.
        return true;
    }
    // Still empty when the text is not wholly a number of the parameter's type, for example "5.0"
    // for an Int32.
    if (!number)
        return false;
    // Limits are inclusive, and one that does not parse as a number is passed over, as if it had
    // not been set.
    if (parameter.minimum)
        if (const std::optional<double> minimum = WholeDouble(*parameter.minimum); minimum && *number < *minimum)
            return false;
    if (parameter.maximum)
        if (const std::optional<double> maximum = WholeDouble(*parameter.maximum); maximum && *number > *maximum)
            return false;
    if (parameter.allowedValues.empty())
        return true;
    // Choices are compared by value, so "0.50" matches "0.5". Both texts go through the same
    // parser, which makes the exact comparison of doubles reliable here.
    for (const std::string& allowed : parameter.allowedValues)
        if (const std::optional<double> choice = WholeDouble(allowed); choice && *choice == *number)
            return true;
    return false;
}

} // namespace Tarsel
