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

// The configurations, with @DIR@ (and for nginx @PORT@ and @ROOT@) filled in.
constexpr char kFpmConf[] = R"([global]
error_log = @DIR@/php-fpm.log
daemonize = no
[service]
listen = @DIR@/fpm.sock
pm = static
pm.max_children = 4
catch_workers_output = yes
)";

constexpr char kNginxConf[] = R"(worker_processes 2;
pid @DIR@/nginx.pid;
error_log @DIR@/nginx-error.log warn;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  access_log @DIR@/nginx-access.log;
  # A batch list near download.php's bound is about 2 MB as a form; nginx's default (1 MB)
  # would refuse it before PHP (8 MB) sees it.
  client_max_body_size 8m;
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
    location ~ \.php$ {
      try_files $uri =404;
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;
      fastcgi_pass unix:@DIR@/fpm.sock;
    }
  }
}
)";

std::string Filled(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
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
    WriteText(d / "php-fpm.conf", Filled(kFpmConf, "@DIR@", d.string()));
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
    std::string conf = Filled(kNginxConf, "@DIR@", d.string());
    conf = Filled(conf, "@PORT@", std::to_string(port_));
    conf = Filled(conf, "@ROOT@", documentRoot.string());
    WriteText(d / "nginx.conf", (::geteuid() == 0 ? "user root;\n" : "") + conf);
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
