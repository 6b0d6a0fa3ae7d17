#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs clang-tidy, as .clang-tidy has it, over the product code of a built tree, and names what
it finds.   Usage: check-tidy.py SOURCE-DIR BUILD-DIR [CLANG-TIDY]

The files are the product files of the tree's compile database (not tests/, bench/ or what the
build made), checked side by side, one a core (DOVRA_TIDY_JOBS sets how many). A file found clean
is remembered under its inputs: clang-tidy's version, .clang-tidy, the compile command and the
contents of the file and of every header it included in the last build (Ninja's record), the
clone's folder taken out of the paths. The record is kept in DOVRA_TIDY_CACHE (default
~/.cache/dovra-reader/clang-tidy) for every clone, so a run after a small change, or in a fresh
clone elsewhere, checks only what changed. A file with findings, or one that Ninja has no record
for, is always checked."""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

PRODUCT = "app|base|cli|driver|export|files|link|night|sim|store|texts|transfer|ui|viewer"
FORGET_AFTER_DAYS = 30


def product_entries(database, source):
    pattern = re.compile(re.escape(source) + "/(" + PRODUCT + ")/")
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    return [e for e in entries if pattern.match(e["file"])]


def ninja_deps(build):
    """Each object's headers, as `ninja -t deps` lists them after a build; {} without Ninja."""
    try:
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                             check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line[0].isspace():
            name = line.split(":", 1)[0]
            current = deps.setdefault(os.path.normpath(os.path.join(build, name)), [])
        elif line.strip() and current is not None:
            current.append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def object_of(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    if "-o" not in args:
        return None
    return os.path.normpath(os.path.join(entry["directory"], args[args.index("-o") + 1]))


class Key:
    def __init__(self, source, common):
        self.source = source
        self.common = common
        self.file_hashes = {}

    def file_hash(self, path):
        if path not in self.file_hashes:
            h = hashlib.sha256()
            try:
                with open(path, "rb") as f:
                    h.update(f.read())
            except OSError:
                h.update(b"missing")
            self.file_hashes[path] = h.hexdigest()
        return self.file_hashes[path]

    def of(self, entry, headers):
        h = hashlib.sha256(self.common)
        h.update(entry.get("command", " ".join(entry.get("arguments", []))).replace(
            self.source, ".").encode())
        for path in [entry["file"]] + sorted(headers):
            h.update(path.replace(self.source, ".").encode() + b"\0")
            h.update(self.file_hash(path).encode())
        return h.hexdigest()


def run_tidy(clang_tidy, build, path):
    done = subprocess.run([clang_tidy, "-p", build, "--quiet", path], capture_output=True,
                          text=True)
    noise = re.compile(r"^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$")
    text = "\n".join(l for l in (done.stdout + done.stderr).splitlines() if not noise.match(l))
    return done.returncode == 0, text


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    clang_tidy = sys.argv[3] if len(sys.argv) > 3 else "clang-tidy"
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        print(f"no {database} (configure with CMAKE_EXPORT_COMPILE_COMMANDS)")
        return 1
    cache = os.environ.get("DOVRA_TIDY_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "dovra-reader",
        "clang-tidy")
    try:
        os.makedirs(cache, exist_ok=True)
        forget = time.time() - FORGET_AFTER_DAYS * 86400
        for name in os.listdir(cache):  # what no run has met for a month
            path = os.path.join(cache, name)
            if os.path.getmtime(path) < forget:
                os.remove(path)
    except OSError as e:  # no cache: every file is checked
        print(f"clang-tidy's record of clean files cannot be kept in {cache}: {e.strerror}")
        cache = None

    version = subprocess.run([clang_tidy, "--version"], capture_output=True, check=True).stdout
    with open(os.path.join(source, ".clang-tidy"), "rb") as f:
        key = Key(source, version + f.read())
    deps = ninja_deps(build)
    todo = []
    entries = product_entries(database, source)
    for entry in entries:
        headers = deps.get(object_of(entry) or "")
        marker = os.path.join(cache, key.of(entry, headers)) if headers and cache else None
        if marker and os.path.exists(marker):
            os.utime(marker)
            continue
        todo.append((entry["file"], marker))

    jobs = int(os.environ.get("DOVRA_TIDY_JOBS") or os.cpu_count() or 1)
    if hasattr(os, "sched_getaffinity") and not os.environ.get("DOVRA_TIDY_JOBS"):
        jobs = len(os.sched_getaffinity(0))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = {pool.submit(run_tidy, clang_tidy, build, path): (path, marker)
                for path, marker in todo}
        for run in concurrent.futures.as_completed(runs):
            path, marker = runs[run]
            clean, text = run.result()
            if clean:
                if marker:
                    try:
                        open(marker, "w").close()
                    except OSError:
                        pass  # checked again next time
            else:
                failed += 1
                print(text or f"{path}: clang-tidy failed", flush=True)
    if failed:
        print(f"clang-tidy found the above in {failed} of {len(entries)} files (.clang-tidy "
              "names the checks, and why some are off)")
        return 1
    print(f"{len(entries)} files clean as .clang-tidy has it ({len(todo)} checked, "
          f"{len(entries) - len(todo)} unchanged since a clean run)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
