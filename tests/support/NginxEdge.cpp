/*
 * Runs the shipped edge site against a given origin and exposes its address and logs. The
 * constructor cuts the origin down to host and port, then makes up to ten attempts, each picking a
 * port, rewriting site.conf in the same folder and starting nginx. BaseUrl depends on the port_ of
 * the last attempt.
 */
#include "NginxEdge.h"

#include <stdexcept>

#include "ShippedConfig.h"

namespace valdmoor::test {
namespace fs = std::filesystem;

NginxEdge::NginxEdge(const std::string& origin) {
    const std::string scheme = "http://";
    // The prefix test runs first, so back() isn't reached for an empty origin.
    if (origin.rfind(scheme, 0) != 0 || origin.back() != '/')
        throw std::runtime_error("not an origin address: " + origin);
    const std::string authority = origin.substr(scheme.size(), origin.size() - scheme.size() - 1);
    for (int attempt = 0; attempt < 10; ++attempt)
        if (Start(authority)) return;
    throw std::runtime_error("the edge's nginx did not start: " + Log());
}

bool NginxEdge::Start(const std::string& originAuthority) {
    port_ = PickFreePort();
    const fs::path d = dir_.Path();
    WriteText(
        d / "site.conf",
        Templated(
            VALDMOOR_NGINX_EDGE,
            {{"proxy_cache_path /var/cache/nginx/valdmoor ",
              "proxy_cache_path " + (d / "cache").string() + " "},
             {"    server updates.valdmoor.example:80;\n", "    server " + originAuthority + ";\n"},
             {"    listen 80;\n", "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"},
             {"    listen [::]:80;\n", ""},
             {"/var/log/nginx/valdmoor-edge.log", (d / "edge-access.log").string()}}));
    nginx_ = StartNginx(d, port_);
    return nginx_ != nullptr;
}

std::string NginxEdge::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string NginxEdge::AccessLog() const {
    return ReadLog(dir_.Path() / "edge-access.log");
}

std::string NginxEdge::Log() const {
    std::string log;
    for (const char* name : {"nginx.out", "nginx-error.log", "edge-access.log"})
        log += std::string("== edge ") + name + "\n" + ReadLog(dir_.Path() / name);
    return log;
}

}  // namespace valdmoor::test
