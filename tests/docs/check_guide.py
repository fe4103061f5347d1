#!/usr/bin/env python3
"""Runs the command blocks of the user guide as a reader would type them and
checks what they print against the output the guide shows.

usage: check_guide.py GUIDE SOURCE_DIR BUILD_DIR PXRUN ORVSIG_PACK

A fenced block right after the line "<!-- guide-test: run -->" is run; all
run blocks run in one bash session, in order, in a directory that stands
for the top of the tree (its "examples" and "tools" lead to SOURCE_DIR),
with PXRUN_BUILD naming BUILD_DIR and TMPDIR a directory of the test's own,
so that the sandbox the guide makes with "mktemp -d" is the test's too.
Each run block must end with status 0.

A fenced block right after "<!-- guide-test: output -->" holds lines that
must appear, in this order, among the lines the run block before it
printed (standard output and standard error together); after
"<!-- guide-test: output exact -->" its lines must be all of them. Trailing
blanks do not count, and "..." in an expected line stands for any text.

Needs root and the group "roruzez" (created when missing); exits 77 (skip)
when it cannot have them.
"""
import grp
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- guide-test: (run|output|output exact) -->\s*$")
FENCE = re.compile(r"^```")
SANITIZER_REPORTS = ("AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:")
SKIP = 77


class Block:
    def __init__(self, kind, line, text):
        self.kind = kind        # "run", "output" or "output exact"
        self.line = line        # line number of the marker in the guide
        self.text = text


def read_blocks(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        if not m:
            i += 1
            continue
        marker_line = i + 1
        i += 1
        while i < len(lines) and lines[i].strip() == "":
            i += 1
        if i == len(lines) or not FENCE.match(lines[i]):
            sys.exit(f"{path}:{marker_line}: a guide-test marker must stand right before a fenced block")
        i += 1
        body = []
        while i < len(lines) and not FENCE.match(lines[i]):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            sys.exit(f"{path}:{marker_line}: the block after this marker is not closed")
        i += 1
        blocks.append(Block(m.group(1), marker_line, "\n".join(body) + "\n"))
    return blocks


def pattern(expected):
    """An expected line as a whole-line pattern: "..." matches any text."""
    return re.compile(".*".join(re.escape(piece) for piece in expected.split("...")))


def text_lines(text):
    lines = [line.rstrip() for line in text.split("\n")]
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def mismatch(block, output):
    """None when output shows what the block expects, else the reason."""
    expected = text_lines(block.text)
    actual = text_lines(output)
    if block.kind == "output exact":
        if len(expected) != len(actual):
            return f"{len(actual)} lines printed, {len(expected)} expected"
        for n, (e, a) in enumerate(zip(expected, actual), 1):
            if not pattern(e).fullmatch(a):
                return f"line {n} is {a!r}, expected {e!r}"
        return None
    at = 0
    for e in expected:
        p = pattern(e)
        while at < len(actual) and not p.fullmatch(actual[at]):
            at += 1
        if at == len(actual):
            return f"no line {e!r} (after the lines matched before it)"
        at += 1
    return None


def ensure_group():
    try:
        grp.getgrnam("roruzez")
        return True
    except KeyError:
        pass
    if os.geteuid() != 0:
        return False
    subprocess.run(["groupadd", "-f", "roruzez"], check=False)
    try:
        grp.getgrnam("roruzez")
        return True
    except KeyError:
        return False


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    guide, source, build, pxrun, orvsig_pack = sys.argv[1:]
    # The guide finds both tools below PXRUN_BUILD.
    for tool, below in ((pxrun, "monitor/pxrun"), (orvsig_pack, "platform/orvsig/orvsig_pack")):
        there = os.path.join(build, below)
        if not os.path.exists(tool) or not os.path.exists(there) or not os.path.samefile(tool, there):
            sys.exit(f"{tool} is not {below} of the build {build}")
    if os.geteuid() != 0 or not ensure_group():
        print("needs root and the group roruzez")
        return SKIP

    blocks = read_blocks(guide)
    runs = [b for b in blocks if b.kind == "run"]
    if not runs or len(runs) == len(blocks):
        sys.exit(f"{guide}: no run blocks or no output blocks found")
    if blocks[0].kind != "run":
        sys.exit(f"{guide}:{blocks[0].line}: an output block before any run block")

    tmp = tempfile.mkdtemp(prefix="pxrun-guide-", dir="/tmp")
    try:
        work = os.path.join(tmp, "work")
        os.mkdir(work)
        for name in ("examples", "tools"):
            os.symlink(os.path.join(source, name), os.path.join(work, name))
        session = ["set +e"]
        for n, b in enumerate(runs):
            script = os.path.join(tmp, f"block{n}.sh")
            with open(script, "w") as f:
                f.write(b.text)
            out = os.path.join(tmp, f"block{n}.out")
            session.append(f"source '{script}' > '{out}' 2>&1 < /dev/null; echo $? > '{out}.status'")
        with open(os.path.join(tmp, "session.sh"), "w") as f:
            f.write("\n".join(session) + "\n")

        env = {k: v for k, v in os.environ.items() if k != "PXRUN_ROOT"}
        env.update(TMPDIR=tmp, PXRUN_BUILD=build, LC_ALL="C")
        subprocess.run(["bash", "--noprofile", "--norc", os.path.join(tmp, "session.sh")],
                       cwd=work, env=env, check=False, timeout=280)

        failures = []
        outputs = {}
        for n, b in enumerate(runs):
            out = os.path.join(tmp, f"block{n}.out")
            try:
                with open(out, errors="replace") as f:
                    outputs[id(b)] = f.read()
                with open(out + ".status") as f:
                    status = f.read().strip()
            except FileNotFoundError:
                outputs[id(b)], status = "", "not run"
            if status != "0":
                failures.append((b, f"the block ended with status {status}", outputs[id(b)]))
            for report in SANITIZER_REPORTS:
                if report in outputs[id(b)]:
                    failures.append((b, f"a sanitizer reported: {report}", outputs[id(b)]))
        last_run = None
        for b in blocks:
            if b.kind == "run":
                last_run = b
                continue
            reason = mismatch(b, outputs[id(last_run)])
            if reason is not None:
                failures.append((b, reason, outputs[id(last_run)]))

        for b, reason, output in failures:
            print(f"{guide}:{b.line}: {b.kind} block: {reason}")
            print("---- expected ----" if b.kind != "run" else "---- commands ----")
            print(b.text, end="")
            print("---- printed ----")
            print(output, end="")
            print("-----------------")
        print(f"{len(runs)} command blocks run, {len(blocks) - len(runs)} output blocks checked, "
              f"{len(failures)} failed")
        return 1 if failures else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
