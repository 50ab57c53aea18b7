<?php
// Batch endpoint of the update service.
//
// Request: POST, form field "files" = bzip2 of a list of names separated by "*", each a path
// under this folder with "\" (or "/") separators, ending in ".bz2".
// Reply: the listed files' bytes back to back, in list order. The first name that cannot be
// served ends the reply with the text "Missing <name>", which the launcher reads as the place
// where its batch stopped. A request that is not such a list (or names a file twice, or more
// bytes than one reply holds) gets a short text that says what was wrong, and the limit where one
// was passed, with status 400 (413 for a form too large for PHP).
//
// Only regular ".bz2" files inside this script's own folder are ever served.

declare(strict_types=1);

// Bounds on one request. The launcher sends batches of at most 10,000 names, and sends one once
// its files pass 18 MiB, each of them at most 9 MiB: a reply of at most 27 MiB.
const MAX_LIST_BYTES = 4 * 1024 * 1024;  // decompressed list
const MAX_NAMES = 100000;
const MAX_REPLY_BYTES = 64 * 1024 * 1024;  // the files of one reply together
const CHUNK = 65536;

ini_set('display_errors', '0');  // a warning in the body would corrupt the streams
ini_set('zlib.output_compression', '0');
header('X-Content-Type-Options: nosniff');  // replies repeat requested names
// Warnings of the stream functions become exceptions, so that each failure has one place where
// it is answered.
set_error_handler(function (int $no, string $text): bool {
    throw new ErrorException($text, 0, $no);
}, E_WARNING | E_NOTICE);

function refuse(int $status, string $text): never
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text, "\n";
    exit;
}

// A php.ini size ("8M", "512K", "0"), in bytes.
function ini_bytes(string $value): int
{
    $value = trim($value);
    $bytes = (int)$value;
    $unit = strtolower(substr($value, -1));
    $powers = ['k' => 1, 'm' => 2, 'g' => 3];
    return $bytes * 1024 ** ($powers[$unit] ?? 0);
}

// Reads the "files" field: bzip2 data, decompressed a chunk at a time and no further than the
// bound, so that a small request cannot expand into an unbounded list. libbz2 reads it from a
// temporary file (bzopen takes no memory stream), which goes when the script ends.
function read_list(): string
{
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        refuse(405, 'POST a files field');
    }
    $packed = $_POST['files'] ?? null;
    // PHP drops a form larger than post_max_size before the script runs: say so, rather than
    // that the field is missing.
    $length = (int)($_SERVER['CONTENT_LENGTH'] ?? 0);
    $limit = ini_bytes((string)ini_get('post_max_size'));
    if ($packed === null && $limit > 0 && $length > $limit) {
        refuse(413, "Request too large: $length bytes, at most $limit bytes per request");
    }
    if (!is_string($packed) || $packed === '') {
        refuse(400, 'No files field');  // never "Missing...": that names a file to the launcher
    }
    $notBzip2 = 'Malformed files field: not a complete bzip2-compressed list';
    $incomplete = 'Malformed files field: an empty or incomplete bzip2-compressed list';
    $noSpool = 'Cannot read the files field: the server has no temporary space for it';
    try {
        $spool = tmpfile();
        if ($spool === false || fwrite($spool, $packed) !== strlen($packed) || !fflush($spool)) {
            refuse(500, $noSpool);
        }
        $bz = bzopen(stream_get_meta_data($spool)['uri'], 'r');
    } catch (ErrorException $e) {
        refuse(500, $noSpool);
    }
    if ($bz === false) {
        refuse(500, $noSpool);
    }
    $list = '';
    try {
        while (!feof($bz)) {
            $chunk = bzread($bz, CHUNK);
            if ($chunk === false || bzerrno($bz) !== 0) {
                refuse(400, bzerrno($bz) === -7 ? $incomplete : $notBzip2);  // BZ_UNEXPECTED_EOF
            }
            if ($chunk === '') {
                break;
            }
            $list .= $chunk;
            if (strlen($list) > MAX_LIST_BYTES) {
                refuse(400, 'List too long: more than ' . MAX_LIST_BYTES
                    . ' bytes of names, at most that per request');
            }
        }
    } catch (ErrorException $e) {
        refuse(400, $notBzip2);
    } finally {
        bzclose($bz);
    }
    if ($list === '') {
        refuse(400, $incomplete);
    }
    if (preg_match('//u', $list) !== 1) {
        refuse(400, 'Malformed files field: the list is not UTF-8');
    }
    return $list;
}

// The file that name stands for, or null when it is not a ".bz2" file inside $root.
function resolve(string $root, string $name): ?string
{
    $path = str_replace('\\', '/', $name);
    if ($path === '' || str_contains($path, "\0") || !str_ends_with($path, '.bz2')
        || $path[0] === '/' || preg_match('/^[A-Za-z]:/', $path) === 1
        || in_array('..', explode('/', $path), true)) {
        return null;
    }
    try {
        $real = realpath($root . '/' . $path);
    } catch (ErrorException $e) {
        return null;
    }
    if ($real === false || !str_starts_with($real, $root . '/') || !str_ends_with($real, '.bz2')
        || !is_file($real)) {
        return null;
    }
    return $real;
}

function send_missing(string $name, bool $started): never
{
    if (!$started) {
        http_response_code(404);
        header('Content-Type: text/plain; charset=utf-8');
    }
    // One write: the launcher reads the text from the first chunk that arrives.
    echo 'Missing ' . $name;
    exit;
}

function send_file(string $path): bool
{
    try {
        $in = fopen($path, 'rb');
    } catch (ErrorException $e) {
        return false;
    }
    try {
        fpassthru($in);
    } finally {
        fclose($in);
    }
    return true;
}

// The files of the names in list order, up to the first that cannot be served (whose index is
// returned beside them). A file named twice, or files that together pass the reply's bound, are
// refused before anything is sent: the launcher never asks for either.
function plan_reply(string $root, array $names): array
{
    $paths = [];
    $seen = [];
    $total = 0;
    foreach ($names as $name) {
        $path = resolve($root, $name);
        if ($path === null) {
            break;
        }
        if (isset($seen[$path])) {
            refuse(400, "Repeated name: $name, each file at most once per request");
        }
        $seen[$path] = true;
        try {
            $total += filesize($path);
        } catch (ErrorException $e) {
            break;  // gone meanwhile: named as missing
        }
        if ($total > MAX_REPLY_BYTES) {
            refuse(400, 'Reply too large: the files listed up to ' . $name . ' hold more than '
                . MAX_REPLY_BYTES . ' bytes, at most that per request');
        }
        $paths[] = $path;
    }
    return $paths;
}

$names = explode('*', read_list());
if (count($names) > MAX_NAMES) {
    refuse(400, 'Too many names: ' . count($names) . ', at most ' . MAX_NAMES . ' per request');
}
$paths = plan_reply(realpath(__DIR__), $names);
while (ob_get_level() > 0) {
    ob_end_clean();
}
set_time_limit(0);

$started = false;
foreach ($paths as $i => $path) {
    if (!$started) {
        header('Content-Type: application/octet-stream');
    }
    // Once output has begun, a file that cannot be opened can still be named in the body.
    if (!send_file($path)) {
        send_missing($names[$i], $started);
    }
    $started = true;
    flush();
}
if (count($paths) < count($names)) {
    send_missing($names[count($paths)], $started);
}
