#pragma once

#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>
#include <ZrTesting/ArcGisTestServer.h>

#include <Platform/Threading/ThreadHelpers.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ArcGisTests {

using namespace ZR::Spatial::Shape::Services::ArcGis;
using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZrTesting::ArcGisTestServer;
using ZrTesting::ArcGisToken;

inline const std::string TPath = "/arcgis/rest/services/T/FeatureServer";

// %XX sequences decoded ("+" stays).
inline std::string Decode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two characters after it is kept as it stands. In "a%20b" the
        // digits "20" become one space and the index skips past them.
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

inline ShapeLayerImpl& ImplOf(const ShapeLayer& layer) {
    // The pointer form of the cast gives null on a mismatch, which the check below turns into an
    // exception. The returned reference does not keep the layer alive.
    auto* impl = dynamic_cast<ShapeLayerImpl*>(layer.operator->());
    if (impl == nullptr)
        throw std::runtime_error("not a shape layer");
    return *impl;
}

// Tests against service T of the stand-in, one server per suite.
class ArcGisT : public ZrTesting::ArcGisServerSuite {
protected:
    static std::string Service() { return s_server->Base() + TPath; }
    // "<METHOD> <path below service T, decoded>" of each logged request.
    static std::vector<std::string> Log() {
        std::vector<std::string> lines;
        for (const ArcGisTestServer::Request& request : s_server->Requests()) {
            std::string path = request.Path;
            // Only a leading match is cut, before decoding: TPath + "/0/query" logs as "GET
            // /0/query", while other paths stay whole.
            if (path.rfind(TPath, 0) == 0)
                path = path.substr(TPath.size());
            lines.push_back(request.Method + " " + Decode(path));
        }
        return lines;
    }
    static std::vector<ArcGisTestServer::Request> Requests() { return s_server->Requests(); }
    static void Clear() { s_server->ClearRequests(); }
    // The container of a layer of service T, with the log cleared after.
    static LayerContainer Container(const std::string& name, const BearerToken& token = {}) {
        auto service = impl::ArcGISFeaturesImpl::Create(Service(), token);
        LayerContainer container = service->GetLayer(name);
        // Drops whatever Create and GetLayer requested, so a test's log starts with its own calls.
        Clear();
        return container;
    }
};

} // namespace ArcGisTests
