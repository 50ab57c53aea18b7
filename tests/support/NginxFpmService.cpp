/*
 * Runs PHP-FPM and nginx together from one temporary folder, joined by the socket fpm.sock.
 * PHP-FPM starts first and once, since it listens on a file no other process competes for. nginx
 * needs a TCP port that may be taken, so only StartSite is repeated, up to ten times. Both halves
 * must name the same socket path, and Log reads the files both of them leave in the folder.
 */
#include "NginxFpmService.h"

#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "ShippedConfig.h"

namespace valdmoor::test {
namespace fs = std::filesystem;

namespace {

// What the test adds around the shipped pool: the process's own settings, with @DIR@ filled in.
constexpr char kFpmConf[] = R"([global]
error_log = @DIR@/php-fpm.log
daemonize = no
include = @DIR@/pool.conf
)";

}  // namespace

std::string NginxFpmService::FpmProgram() {
    // The unversioned name wins when both exist; a file that isn't executable is passed over.
    for (const char* candidate : {"/usr/sbin/php-fpm", "/usr/sbin/php-fpm8.2"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

NginxFpmService::NginxFpmService(const fs::path& documentRoot) {
    StartFpm();
    for (int attempt = 0; attempt < 10; ++attempt)
        if (StartSite(documentRoot)) return;
    throw std::runtime_error("nginx did not start: " + Log());
}

void NginxFpmService::StartFpm() {
    const std::string program = FpmProgram();
    if (program.empty()) throw std::runtime_error("php-fpm is not installed");
    const fs::path d = dir_.Path();
    // In the pool edits below, each key holds the line breaks on both sides, so only a whole line
    // matches. The replacement "\n" keeps one break, which the next key needs when two removed
    // lines are neighbours.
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
    std::vector<std::string> args{program,        "--nodaemonize",
                                  "--fpm-config", (d / "php-fpm.conf").string(),
                                  "--prefix",     d.string()};
    // php-fpm refuses to run its pool as root without this flag.
    if (::geteuid() == 0) args.push_back("--allow-to-run-as-root");
    fpm_ = std::make_unique<ChildProcess>(args, d / "php-fpm.out");
    // The folder is new for this object, so an existing socket can only come from this php-fpm and
    // not from an earlier run.
    if (!WaitFor(*fpm_, [&] { return fs::exists(d / "fpm.sock"); }))
        throw std::runtime_error("php-fpm did not start: " + Log());
}

// May run several times in one folder: site.conf is written anew with the new port, and
// fastcgi_params is copied with overwrite_existing because a plain copy would throw on the second
// attempt.
bool NginxFpmService::StartSite(const fs::path& documentRoot) {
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
    nginx_ = StartNginx(d, port_);
    return nginx_ != nullptr;
}

std::string NginxFpmService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string NginxFpmService::AccessLog() const {
    // The name must match the access_log line in the main configuration that StartNginx writes.
    return ReadLog(dir_.Path() / "nginx-access.log");
}

std::string NginxFpmService::Log() const {
    std::string log;
    for (const char* name :
         {"php-fpm.out", "php-fpm.log", "nginx.out", "nginx-error.log", "nginx-access.log"})
        log += std::string("== ") + name + "\n" + ReadLog(dir_.Path() / name);
    return log;
}

}  // namespace valdmoor::test
