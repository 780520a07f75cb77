#pragma once

#include <Data/Properties.h>
#include <Platform/Console.h>

#include <cstdint>
#include <string>

namespace ZR::Cli {

// Asks at the console for each property the console can edit; an empty line keeps a value.
Data::Properties ReadPropertiesFromConsole(const Platform::Console& console, Data::Properties properties);
// Converts one typed answer by the property's value type and stores it.
void StorePropertyText(Data::Properties& properties, const std::string& name, const std::string& text);
// The decimal integer or floating-point number at the start of a text; "Parsing failed!" otherwise.
std::int64_t ParseLeadingInteger(const std::string& text);
double ParseLeadingDouble(const std::string& text);

} // namespace ZR::Cli
