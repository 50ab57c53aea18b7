#include "NginxFpmService.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace valdmoor::test {
namespace fs = std::filesystem;

namespace {

bool WaitFor(ChildProcess& process, const auto& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process.Running()) return false;
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
}

}  // namespace

std::string NginxFpmService::FpmProgram() {
    for (const char* candidate : {"/usr/sbin/php-fpm", "/usr/sbin/php-fpm8.2"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

NginxFpmService::NginxFpmService(const fs::path& documentRoot) {
    StartFpm();
    for (int attempt = 0; attempt < 10; ++attempt)
        if (StartNginx(documentRoot)) return;
    throw std::runtime_error("nginx did not start: " + Log());
}

void NginxFpmService::StartFpm() {
    const std::string program = FpmProgram();
    if (program.empty()) throw std::runtime_error("php-fpm is not installed");
    const fs::path d = dir_.Path();
    WriteText(d / "php-fpm.conf",
              "[global]\n"
              "error_log = " +
                  (d / "php-fpm.log").string() +
                  "\n"
                  "daemonize = no\n"
                  "[service]\n"
                  "listen = " +
                  (d / "fpm.sock").string() +
                  "\n"
                  "pm = static\n"
                  "pm.max_children = 4\n"
                  "catch_workers_output = yes\n");
    std::vector<std::string> args{program,        "--nodaemonize",
                                  "--fpm-config", (d / "php-fpm.conf").string(),
                                  "--prefix",     d.string()};
    if (::geteuid() == 0) args.push_back("--allow-to-run-as-root");
    fpm_ = std::make_unique<ChildProcess>(args, d / "php-fpm.out");
    if (!WaitFor(*fpm_, [&] { return fs::exists(d / "fpm.sock"); }))
        throw std::runtime_error("php-fpm did not start: " + Log());
}

bool NginxFpmService::StartNginx(const fs::path& documentRoot) {
    port_ = PickFreePort();
    const fs::path d = dir_.Path();
    WriteText(d / "nginx.conf",
              std::string(::geteuid() == 0 ? "user root;\n" : "") +
                  "worker_processes 2;\n"
                  "pid " +
                  (d / "nginx.pid").string() +
                  ";\n"
                  "error_log " +
                  (d / "nginx-error.log").string() +
                  " warn;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n"
                  "  include /etc/nginx/mime.types;\n"
                  "  access_log " +
                  (d / "nginx-access.log").string() +
                  ";\n"
                  "  client_body_temp_path " +
                  (d / "body").string() +
                  ";\n"
                  "  proxy_temp_path " +
                  (d / "proxy").string() +
                  ";\n"
                  "  fastcgi_temp_path " +
                  (d / "fastcgi").string() +
                  ";\n"
                  "  uwsgi_temp_path " +
                  (d / "uwsgi").string() +
                  ";\n"
                  "  scgi_temp_path " +
                  (d / "scgi").string() +
                  ";\n"
                  "  server {\n"
                  "    listen 127.0.0.1:" +
                  std::to_string(port_) +
                  ";\n"
                  "    root " +
                  documentRoot.string() +
                  ";\n"
                  "    location ~ \\.php$ {\n"
                  "      try_files $uri =404;\n"
                  "      include /etc/nginx/fastcgi_params;\n"
                  "      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
                  "      fastcgi_pass unix:" +
                  (d / "fpm.sock").string() +
                  ";\n"
                  "    }\n"
                  "  }\n"
                  "}\n");
    nginx_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", d.string(), "-c", (d / "nginx.conf").string(), "-g",
                                 "daemon off;"},
        d / "nginx.out");
    if (WaitFor(*nginx_, [&] { return Accepts(port_); })) return true;
    nginx_.reset();
    return false;
}

std::string NginxFpmService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string NginxFpmService::Log() const {
    std::string log;
    for (const char* name :
         {"php-fpm.out", "php-fpm.log", "nginx.out", "nginx-error.log", "nginx-access.log"})
        log += std::string("== ") + name + "\n" + ReadLog(dir_.Path() / name);
    return log;
}

}  // namespace valdmoor::test
