#include "NewsSite.h"

#include <filesystem>

namespace valdmoor::test {

namespace {

const char* const kIndex = R"php(<?php
header('Cache-Control: public, max-age=86400');
$headline = htmlspecialchars(file_get_contents(__DIR__ . '/headline.txt'));
$host = $_SERVER['HTTP_HOST'];
?><!DOCTYPE html>
<html><head><title>News</title></head>
<body style="margin:0;background:#0cc85a">
<h1 id="headline"><?= $headline ?></h1>
<a id="web" href="/other.html">other</a>
<a id="web-absolute" href="http://<?= $host ?>/other.html?a=1&amp;b=2">absolute</a>
<a id="file" href="file:///etc/hostname">file</a>
<a id="custom" href="valdmoor-test:open">custom</a>
<a id="script" href="javascript:void(document.title='clicked')">script</a>
<a id="data" href="data:text/html,<p>data</p>">data</a>
<a id="blank" href="/other.html?blank=1" target="_blank">blank</a>
<a id="mail" href="mailto:news@example.org?subject=Hello">mail</a>
<button id="opener" onclick="window.open('/other.html?opened=1')">open</button>
<a id="sync" href="/sync.html">sync</a>
<?php if (isset($_GET['slow'])) echo '<img src="/slow.php" width="1" height="1">'; ?>
<?php if (isset($_GET['popup'])) echo '<script>window.open("/other.html")</script>'; ?>
<iframe id="frame" src="/frame.php"></iframe>
</body></html>
)php";

// Holds the news page's load open until the test releases it (30 s at most).
const char* const kSlow = R"php(<?php
touch(__DIR__ . '/state/slow-started');
for ($i = 0; $i < 600 && !file_exists(__DIR__ . '/state/slow-release'); $i++) usleep(50000);
header('Content-Type: image/gif');
echo base64_decode('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==');
)php";

}  // namespace

NewsSite::NewsSite() {
    const std::filesystem::path& dir = root_.Path();
    WriteFile(dir / "index.php", kIndex);
    WriteFile(dir / "headline.txt", "First news");
    WriteFile(dir / "slow.php", kSlow);
    WriteFile(dir / "redirect.php", "<?php header('Location: /index.php', true, 302);\n");
    WriteFile(dir / "frame.php", "<?php header('Location: /frame2.html', true, 302);\n");
    WriteFile(dir / "frame2.html",
              "<p id=\"in-frame\">frame two</p>"
              "<a id=\"frame-link\" href=\"/other.html?from=frame\">more</a>\n");
    WriteFile(dir / "other.html", "<p>another page</p>\n");
    WriteFile(dir / "sync.html", "<p>sync</p>\n");
    // Must exist before slow.php runs, because touch does not create folders.
    std::filesystem::create_directories(dir / "state");
    // Started once the pages are in place. As server_ is declared after root_, it is destroyed
    // before the folder it serves.
    server_ = std::make_unique<PhpService>(dir);
}

QString NewsSite::Url(const std::string& path) const {
    return QString::fromStdString(server_->BaseUrl() + path);
}

void NewsSite::SetHeadline(const std::string& text) {
    WriteFile(root_.Path() / "headline.txt", text);
}

bool NewsSite::SlowImageRequested() const {
    return std::filesystem::exists(root_.Path() / "state" / "slow-started");
}

void NewsSite::ReleaseSlowImage() {
    // Only the file's existence counts, so it stays empty.
    WriteFile(root_.Path() / "state" / "slow-release", "");
}

}  // namespace valdmoor::test
