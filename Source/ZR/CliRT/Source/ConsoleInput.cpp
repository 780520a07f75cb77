#include "ConsoleInput.h"

#include "PropertyModel.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/StringList.h>
#include <Platform/Logger.h>
#include <Platform/TerminalMode.h>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace ZR::Cli {

using Data::Structures::ValueType;
namespace Internal = Api::Extensions::Internal;

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

[[noreturn]] void ThrowParsingFailed() { throw Platform::CommandLine::UsageError("Parsing failed!"); }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Interfaces whose values the console keeps as text, resolved when the implementation runs.
bool IsResolvedLater(const std::string& interfaceType) {
    static const char* const names[] = {"IShapeObject",
                                        "IImage",
                                        "ITable",
                                        "IEnum",
                                        "ISpatioTemporalDatabase",
                                        "IQuestionnairesDatabase",
                                        "IIndicatorDatabase",
                                        "ISafeContainer",
                                        "IWorkspaceManager",
                                        "IWorkspaceDataSource",
                                        "IShapeLayer",
                                        "ISentinel5Container",
                                        "IArray",
                                        "IRtfDocument",
                                        "IHtmlDocument",
                                        "IDatabase",
                                        "INetCdfContainer"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return Contains(interfaceType, name); });
}

// Echo stays off on a terminal from before the prompt is shown until the line is read, so
// that nothing typed ahead is echoed or thrown away; a signal that ends the process
// meanwhile turns it back on.
class EchoOff {
public:
    EchoOff()
        : m_mode(STDIN_FILENO, [](termios& quiet) {
              quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
              quiet.c_lflag |= ICANON;
          }) {}
    bool Active() const { return m_mode.Active(); }

private:
    Platform::TerminalMode m_mode;
};

// A line typed without echo when the input is a terminal; a piped line otherwise.
std::string ReadSecretLine(const Platform::Console& console, const EchoOff& echo) {
    if (!echo.Active())
        return console.ReadLine();
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    Platform::Windows::Console::WritePrompt(console.Get(), "\n");
    return line;
}

void StoreRaw(Data::Properties& properties, const std::string& name, const std::string& text) {
    const Data::Variant value = Data::Variant::FromString(text);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return properties.GetInterface()->SetRawValue(name.c_str(), &value, error); });
}

Core::Ptr<Data::Interfaces::ISecureString> MakeSecureString(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// A Uuid is read as the command line reads it.
void StoreUuid(Data::Properties& properties, const std::string& name, const std::string& answer) {
    Platform::CommandLine::Command command;
    Platform::CommandLine::Option* option =
        command.AddOption("--" + name, "", Platform::CommandLine::OptionType::SingleValue);
    option->value = answer;
    option->isSet = true;
    Internal::KeepAlive keepAlive;
    Internal::OptionTable table{{option, Internal::PrefixedKey{name, ""}}};
    Internal::Cli::ParseOptions(table, properties, {}, keepAlive);
}

void ReadGroup(const Platform::Console& console, Data::Properties& properties) {
    for (const std::string& name : properties.GetNames()) {
        if (Contains(Internal::GetInterfaceType(properties, name), "IProperties")) {
            Data::Properties group = Internal::GetPropertyGroup(properties, name);
            ReadGroup(console, group);
            continue;
        }
        if (!Internal::IsSupportedPropertyType(properties, name)) {
            Log(Platform::Logger::LevelWarn, __func__, __LINE__, "Type for " + name + " is not yet supported!");
            continue;
        }
        const bool secure = Internal::IsSecureProperty(properties, name);
        const Data::Variant current = Internal::GetCurrentValue(properties, name);
        std::optional<EchoOff> echo;
        if (secure)
            echo.emplace();
        std::string prompt = name;
        if (Internal::IsValueSet(current))
            prompt += " [" + (secure ? std::string(Internal::MaskedValue) : current.ToString()) + "]";
        Platform::Windows::Console::WritePrompt(console.Get(), prompt + ": ");
        const std::string answer = secure ? ReadSecretLine(console, *echo) : console.ReadLine();
        echo.reset();
        if (answer.empty())
            continue;
        StorePropertyText(properties, name, answer);
    }
}

} // namespace

std::int64_t ParseLeadingInteger(const std::string& text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc())
        ThrowParsingFailed();
    static_cast<void>(end);
    return number;
}

double ParseLeadingDouble(const std::string& text) {
    double number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
    if (error != std::errc())
        ThrowParsingFailed();
    static_cast<void>(end);
    return number;
}

void StorePropertyText(Data::Properties& properties, const std::string& name, const std::string& text) {
    const ValueType type = Internal::GetValueType(properties, name);
    const std::string interfaceType = Internal::GetInterfaceType(properties, name);
    if (Data::Structures::IsAnyIntegerType(type)) {
        properties.SetValue(name, Data::Variant(ParseLeadingInteger(text)));
        return;
    }
    switch (type) {
    case ValueType::Double:
    case ValueType::Float: properties.SetValue(name, Data::Variant(ParseLeadingDouble(text))); return;
    case ValueType::Bool: {
        const std::string lower = Core::ToLower(text);
        const bool value = lower == "false" ? false : lower == "true" ? true : ParseLeadingInteger(text) != 0;
        properties.SetValue(name, Data::Variant(value));
        return;
    }
    case ValueType::DateTime:
        properties.SetValue(name, Data::Variant(Data::DateTime::FromIso8601(text).GetInterface()));
        return;
    case ValueType::StringList: {
        std::vector<std::string> items;
        for (const std::string& token : Platform::CommandLine::SplitCommandLine(text, " ", "")) {
            std::string item = Core::Trim(token, " \"");
            if (!item.empty())
                items.push_back(std::move(item));
        }
        properties.SetValue(name, Data::StringList(items).ToVariant());
        return;
    }
    case ValueType::String: properties.SetValue(name, Data::Variant::FromString(text)); return;
    case ValueType::Uuid: StoreUuid(properties, name, text); return;
    case ValueType::IObject:
        if (Contains(interfaceType, "ISecureString")) {
            properties.SetValue(name, Data::Variant(MakeSecureString(text)));
            return;
        }
        if (IsResolvedLater(interfaceType)) {
            StoreRaw(properties, name, text);
            return;
        }
        break;
    default: break;
    }
    Log(Platform::Logger::LevelWarn, __func__, __LINE__,
        "Type " + Internal::GetClassType(properties, name) + " for " + name +
            " is not yet supported! Value was not stored.");
}

Data::Properties ReadPropertiesFromConsole(const Platform::Console& console, Data::Properties properties) {
    ReadGroup(console, properties);
    return properties;
}

} // namespace ZR::Cli
