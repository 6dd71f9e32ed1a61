#!/usr/bin/env python3
"""Runs clang-tidy-14 over sources side by side, skipping those found clean before.

A source found clean is remembered under ~/.cache/mp3player-tidy (XDG_CACHE_HOME), keyed by
everything its result depends on: clang-tidy's version, every .clang-tidy file of the tree, the
header filter, the compile command, and the source as the preprocessor sees it with its comments
(the headers it includes, and the NOLINT comments, among them). A source with findings is checked
again every time. Prints clang-tidy's output; exits 1 when clang-tidy failed or found anything.

Usage: tidy_cached.py BUILD_DIR HEADER_FILTER JOBS SOURCE...
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

TIDY = "clang-tidy-14"


def preprocess_command(entry):
    """The compile command with -E -C in place of -c and its output on stdout."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg == "-c":
            out += ["-E", "-C"]
        else:
            out.append(arg)
    return out


def key_of(entry, shared):
    digest = hashlib.sha256(shared)
    command = preprocess_command(entry)
    digest.update("\0".join(command).encode())
    run = subprocess.run(command, cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        return None  # clang-tidy will say why
    digest.update(run.stdout)
    return digest.hexdigest()


def main():
    build, header_filter, jobs, sources = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    root = os.getcwd()
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "mp3player-tidy")
    os.makedirs(cache, exist_ok=True)

    version = subprocess.run([TIDY, "--version"], capture_output=True, check=True).stdout
    configs = subprocess.run(["git", "ls-files", "-z", "*.clang-tidy"], capture_output=True, check=True)
    shared = version + header_filter.encode()
    for name in sorted(configs.stdout.decode().split("\0")):
        if name:
            with open(os.path.join(root, name), "rb") as config:
                shared += name.encode() + b"\0" + config.read()

    entries = {}
    with open(os.path.join(build, "compile_commands.json")) as database:
        for entry in json.load(database):
            entries[os.path.normpath(os.path.join(entry["directory"], entry["file"]))] = entry

    def check(source):
        entry = entries.get(source)
        key = key_of(entry, shared) if entry else None
        if key and os.path.exists(os.path.join(cache, key)):
            return source, True, 0, ""
        run = subprocess.run([TIDY, "--quiet", "-p", build, "--header-filter=" + header_filter, source],
                             capture_output=True, text=True)
        output = run.stdout + run.stderr
        clean = run.returncode == 0 and ": warning:" not in output and ": error:" not in output
        if clean and key:
            open(os.path.join(cache, key), "w").close()
        return source, False, run.returncode, output

    status, reused = 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, cached, code, output in pool.map(check, sources):
            reused += cached
            if output:
                sys.stdout.write(output)
            if code != 0 or ": warning:" in output or ": error:" in output:
                status = 1
    print(f"tidy_cached: {reused} of {len(sources)} sources found clean before, {len(sources) - reused} checked",
          file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
