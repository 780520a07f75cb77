#pragma once

// The request log of the Python stand-in services: one JSON line per request with
// method, raw path, headers in the order received and the body as latin-1 text.

#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ZrTesting {

struct LoggedRequest {
    std::string Method;
    std::string Path;                                         // as sent, percent-encoding kept
    std::vector<std::pair<std::string, std::string>> Headers; // in the order received
    std::string Body;
};

inline std::vector<LoggedRequest> ReadRequestLog(const std::filesystem::path& file) {
    std::vector<LoggedRequest> requests;
    std::ifstream log(file, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        rapidjson::Document entry;
        entry.Parse(line.c_str(), line.size());
        if (entry.HasParseError() || !entry.IsObject())
            continue;
        LoggedRequest request;
        request.Method = entry["method"].GetString();
        request.Path = entry["path"].GetString();
        for (const auto& header : entry["headers"].GetArray())
            request.Headers.emplace_back(header[0].GetString(), header[1].GetString());
        // The body was logged as latin-1 text: each character is one byte.
        const rapidjson::Value& body = entry["body"];
        std::string utf8(body.GetString(), body.GetStringLength());
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            if (byte < 0x80) {
                request.Body += static_cast<char>(byte);
            } else if (i + 1 < utf8.size()) {
                request.Body +=
                    static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
                ++i;
            }
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace ZrTesting
