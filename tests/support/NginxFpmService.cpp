/*
 * Starts PHP-FPM and then nginx as child processes, on configuration written into a temporary
 * folder, and gives tests the resulting address. The constructor brings PHP-FPM up first and waits
 * for its socket, then tries nginx up to ten times, each time on a newly picked port. The shipped
 * site and pool files are edited by exact line replacement, while the main configurations around
 * them come from the constants here. Members are destroyed in reverse order of declaration, so
 * nginx goes first, then PHP-FPM, and the folder they both use last.
 */
#include "NginxFpmService.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace valdmoor::test {
namespace fs = std::filesystem;

namespace {

// Polls ready about every 20 ms for up to 20 seconds. The process is checked before ready, so a
// child that has ended gives false at once instead of using up the whole wait.
bool WaitFor(ChildProcess& process, const auto& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process.Running()) return false;
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The stream closes on return, so the text is in the file before a program that reads it is
// started.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
}

// What the test adds around the shipped site and pool: the processes' own settings, with
// @DIR@ filled in. The http block is Debian's, less what the site sets itself.
constexpr char kFpmConf[] = R"([global]
error_log = @DIR@/php-fpm.log
daemonize = no
include = @DIR@/pool.conf
)";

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

// Searches from the start again after each replacement until key is gone, so value must not
// contain key, or the loop would not end.
std::string Filled(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

std::string ReadShipped(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shipped file with each line replaced; a line that is not there exactly once means the
// shipped file changed under the test, which must then follow it.
std::string Templated(const fs::path& file,
                      const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string text = ReadShipped(file);
    // The replacements run in order on the same text. The pool's patterns begin and end with a
    // newline and leave one behind, so neighbouring lines such as user and group can both still
    // match. The leading newline also ties the match to the start of a line.
    for (const auto& [from, to] : lines) {
        const std::size_t at = text.find(from);
        // The second search starts one character after the first hit, so it finds a repeat even if
        // it overlaps the first.
        if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
            throw std::runtime_error(file.string() + " no longer has the line \"" + from + "\"");
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// The first candidate that this user may execute wins; an empty string means neither is there.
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
    // The pool runs as the test's user (root in CI, with --allow-to-run-as-root), so that it
    // reads the test's private folders.
    WriteText(d / "pool.conf",
              Templated(VALDMOOR_FPM_POOL, {{"\nlisten = /run/php/valdmoor-fpm.sock\n",
                                             "\nlisten = " + (d / "fpm.sock").string() + "\n"},
                                            {"\nuser = www-data\n", "\n"},
                                            {"\ngroup = www-data\n", "\n"},
                                            {"\nlisten.owner = www-data\n", "\n"},
                                            {"\nlisten.group = www-data\n", "\n"}}));
    // In the foreground PHP-FPM stays the process that ChildProcess started, so Running() in
    // WaitFor tells about the server itself.
    std::vector<std::string> args{program,        "--nodaemonize",
                                  "--fpm-config", (d / "php-fpm.conf").string(),
                                  "--prefix",     d.string()};
    if (::geteuid() == 0) args.push_back("--allow-to-run-as-root");
    fpm_ = std::make_unique<ChildProcess>(args, d / "php-fpm.out");
    if (!WaitFor(*fpm_, [&] { return fs::exists(d / "fpm.sock"); }))
        throw std::runtime_error("php-fpm did not start: " + Log());
}

// Makes one attempt on one port. Each attempt writes site.conf again with the new port; false lets
// the constructor try another, while a shipped file that cannot be read or no longer matches
// throws and ends the attempts.
bool NginxFpmService::StartNginx(const fs::path& documentRoot) {
    port_ = PickFreePort();
    const fs::path d = dir_.Path();
    WriteText(
        d / "site.conf",
        Templated(
            VALDMOOR_NGINX_SITE,
            {{"    listen 80;\n", "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"},
             {"    listen [::]:80;\n", ""},
             {"    root /srv/valdmoor;\n", "    root " + documentRoot.string() + ";\n"},
             {"unix:/run/php/valdmoor-fpm.sock;", "unix:" + (d / "fpm.sock").string() + ";"}}));
    // The site includes fastcgi_params beside the main configuration, as on a Debian server.
    fs::copy_file("/etc/nginx/fastcgi_params", d / "fastcgi_params",
                  fs::copy_options::overwrite_existing);
    const std::string conf = Filled(kNginxConf, "@DIR@", d.string());
    // The user directive belongs to nginx's main context, so it goes in front of the whole text,
    // and only when running as root.
    WriteText(d / "nginx.conf", (::geteuid() == 0 ? "user root;\n" : "") + conf);
    nginx_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", d.string(), "-c", (d / "nginx.conf").string(), "-g",
                                 "daemon off;"},
        d / "nginx.out");
    if (WaitFor(*nginx_, [&] { return Accepts(port_); })) return true;
    // Drops this child before the next attempt puts another in its place.
    nginx_.reset();
    return false;
}

std::string NginxFpmService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string NginxFpmService::Log() const {
    std::string log;
    // The constructor also puts this text into its exceptions, so a failed start shows what both
    // programs wrote.
    for (const char* name :
         {"php-fpm.out", "php-fpm.log", "nginx.out", "nginx-error.log", "nginx-access.log"})
        log += std::string("== ") + name + "\n" + ReadLog(dir_.Path() / name);
    return log;
}

}  // namespace valdmoor::test
