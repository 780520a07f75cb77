#pragma once

// What the resolver tests share: a property set of one typed property, option sets,
// a run that turns a throw into its message, and the static content server.

#include "PropertyModel.h"

#include <Data/Properties.h>
#include <Data/Variant.h>
#include <ZrTesting/PythonServer.h>
#include <ZrTesting/RequestLog.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace ZrResolverTests {

using namespace ZR::Api::Extensions::Internal;
using Data::Structures::ValueType;

inline Data::Properties SetWith(const std::string& interfaceName, ValueType type = ValueType::IObject) {
    Data::Properties set;
    set.RegisterProperty("Value", "", type, "struct Test::" + interfaceName.substr(1),
                         "struct Test::Interfaces::" + interfaceName, false);
    return set;
}

// Every switch on; "not resolved" answers false without a message.
inline ResolvePropertiesOptions AllOn() {
    ResolvePropertiesOptions options(false, false);
    options.NotResolvedHandling = 2;
    return options;
}

inline ResolvePropertiesOptions With(std::function<void(ResolvePropertiesOptions&)> change) {
    ResolvePropertiesOptions options = AllOn();
    change(options);
    return options;
}

// "true", "false" (not resolved) or the message of the throw; the property must be
// unchanged after a throw or a false.
using Resolver = bool (*)(Data::Properties&, const std::string&, const Data::Variant&, const ResolvePropertiesOptions&);
inline std::string Attempt(Resolver resolver, Data::Properties& set, const Data::Variant& value,
                           const ResolvePropertiesOptions& options) {
    try {
        const bool resolved = resolver(set, "Value", value, options);
        if (!resolved) {
            EXPECT_EQ(set.GetValue("Value").GetType(), ValueType::Null);
        }
        return resolved ? "true" : "false";
    } catch (const std::exception& error) {
        EXPECT_EQ(set.GetValue("Value").GetType(), ValueType::Null);
        return error.what();
    }
}

inline std::string Attempt(Resolver resolver, Data::Properties& set, const std::string& text,
                           const ResolvePropertiesOptions& options = AllOn()) {
    return Attempt(resolver, set, Data::Variant::FromString(text), options);
}

template <class T>
Core::Ptr<T> Stored(const Data::Properties& set) {
    const Core::Ptr<Core::IObject> object = set.GetValue("Value").ToObject();
    auto* cast = dynamic_cast<T*>(object.GetRaw());
    return Core::Ptr<T>(cast);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Serves a temporary folder over HTTP on 127.0.0.1 (Testing/Servers/content_server.py).
class ContentServer {
public:
    ContentServer() : m_port(ZrTesting::StartPythonServer({ZR_CONTENT_SERVER_SCRIPT, m_root.Path().string()}, m_pid)) {}
    ~ContentServer() { ZrTesting::StopPythonServer(m_pid); }
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    bool Running() const { return m_port > 0; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void Put(const std::string& name, const std::string& bytes) const { WriteFile(m_root.Path() / name, bytes); }
    std::vector<ZrTesting::LoggedRequest> Requests() const {
        return ZrTesting::ReadRequestLog(m_root.Path() / "requests.log");
    }
    void ClearRequests() const { std::filesystem::remove(m_root.Path() / "requests.log"); }

private:
    ZrTesting::TempFolder m_root;
    pid_t m_pid = 0;
    int m_port = 0;
};

// One server for a whole test binary.
inline ContentServer& SharedContentServer() {
    static ContentServer server;
    return server;
}

} // namespace ZrResolverTests
