/*
 * Turns shipped configuration files into ones a test can run, and starts nginx on the result.
 * Callers write dir/site.conf from Templated first, then call StartNginx, whose main configuration
 * includes that file.
 */
#include "ShippedConfig.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace valdmoor::test {
namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
}

std::string Filled(std::string text, const std::string& key, const std::string& value) {
    // Each search starts from the beginning again, so value must not contain key, or the loop
    // would not end.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

namespace {

constexpr char kNginxConf[] = R"(worker_processes 2;
pid @DIR@/nginx.pid;
error_log @DIR@/nginx-error.log warn;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log @DIR@/nginx-access.log;
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  include @DIR@/site.conf;
}
)";

std::string ReadShipped(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::unique_ptr<ChildProcess> StartNginx(const fs::path& dir, int port) {
    WriteText(dir / "nginx.conf",
              (::geteuid() == 0 ? "user root;\n" : "") + Filled(kNginxConf, "@DIR@", dir.string()));
    // "daemon off;" keeps nginx in the foreground, so the child watched by WaitFor is the server
    // itself and not a launcher that exits at once.
    auto nginx = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(),
                                 "-g", "daemon off;"},
        dir / "nginx.out");
    if (WaitFor(*nginx, [&] { return Accepts(port); })) return nginx;
    return nullptr;
}

std::string Templated(const fs::path& file,
                      const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string text = ReadShipped(file);
    for (const auto& [from, to] : lines) {
        // The second search rejects a repeated line, where replacing just the first would leave
        // the other in force. Edits apply in turn, so a later key is also looked for in text put
        // in by earlier ones.
        const std::size_t at = text.find(from);
        if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
            throw std::runtime_error(file.string() + " no longer has the line \"" + from + "\"");
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace valdmoor::test
