#!/usr/bin/env python3
"""Writes files.xml for a folder of game files without compressing them, for benchmarks whose
client is already current (the check benchmarks): every entry gets the file's MD5, a size one
byte above the file's own (a size of 0 would end the download list) and one timestamp.

With --compress the .bz2 files are written too (lbzip2, one stream per file) and the sizes are
the real compressed sizes, so a client can fetch from the tree. With --strong every entry also
gets its SHA-256 and the document a publish serial, as valdmoor-publish writes them for a
manifest that is to be signed.
"""
import argparse
import hashlib
import os
import struct
import subprocess
import sys
from xml.sax.saxutils import quoteattr


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("output", help="folder that receives files.xml (and the .bz2 files)")
    parser.add_argument("--timestamp", type=float, default=1.0)
    parser.add_argument("--compress", action="store_true")
    parser.add_argument("--strong", action="store_true")
    args = parser.parse_args()

    stamp = struct.unpack("<Q", struct.pack("<d", args.timestamp))[0]
    os.makedirs(args.output, exist_ok=True)
    entries = []
    for root, dirs, names in os.walk(args.source):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, args.source)
            size = os.path.getsize(full) + 1
            if args.compress:
                target = os.path.join(args.output, rel + ".bz2")
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    subprocess.run(["lbzip2", "-9", "-c", full], stdout=out, check=True)
                size = os.path.getsize(target)
            path = rel.replace("/", "\\")
            strong = f' sha256="{sha256_of(full)}"' if args.strong else ""
            entries.append((path.lower(), f'<normal path={quoteattr(path)} hash="{md5_of(full)}" '
                            f'size="{size}" timestamp="{stamp:016X}"{strong}/>'))
    # In the order valdmoor-publish writes them: the launcher's (paths with "\\", case ignored).
    entries.sort()
    lines = ['<files serial="1">' if args.strong else "<files>"]
    lines += [line for _, line in entries]
    lines.append("</files>")
    with open(os.path.join(args.output, "files.xml"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines) - 2} entries", file=sys.stderr)


if __name__ == "__main__":
    main()
