#!/usr/bin/python3
"""Plants single-edit faults in a copy of the program and runs the test suite against each.

Each fault in tools/faults.txt names a file of src/, a piece of its text that stands there
exactly once, and what to put in its place. The driver copies the working tree (uncommitted
changes included) to a scratch directory, builds it once with the tests, checks that the suite
passes there, and then for each fault: plants it, rebuilds, runs ctest until the first failure,
and takes the fault out again. A fault is caught when a test fails, survives when the whole
suite passes, and is void when the program no longer builds (rewrite it so that it does).

A fault that the list marks "equivalent: WHY" changes no behaviour that anyone could see; it is
still run, and counted apart. The figure that matters is caught / (caught + survived).

Usage: tools/faults.py [--dir DIR] [--jobs N] [--only TEXT] [--list]
  --dir DIR    the scratch directory (default build-faults/ in the tree; kept for a rerun)
  --jobs N     ctest's parallel jobs (default: the number of processors)
  --only TEXT  only the faults whose file or description holds TEXT, or whose number is TEXT
               or lies in the range TEXT (such as 90-120)
  --list       print the faults and check that each still matches its file; build nothing

Not part of the test suite: a full run takes about as long as the suite, once per fault.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(TOP, "tools", "faults.txt")


class Fault:
    def __init__(self, number, path, what, line):
        self.number = number
        self.path = path
        self.what = what
        self.line = line  # in faults.txt
        self.old = []
        self.new = []
        self.equivalent = None

    def old_text(self):
        return "\n".join(self.old)

    def new_text(self):
        return "\n".join(self.new)


def read_faults():
    """faults.txt: a fault is '== FILE: WHAT', then '<<< ' lines of the text that is replaced,
    then '>>> ' lines of its replacement (none to delete it), then, where it applies, a line
    'equivalent: WHY'. Lines starting with '#' and blank lines between faults are comments."""
    faults = []
    with open(LIST, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("== "):
                path, _, what = line[3:].partition(": ")
                faults.append(Fault(len(faults) + 1, path.strip(), what.strip(), n))
            elif line.startswith("<<<"):
                faults[-1].old.append(line[4:])
            elif line.startswith(">>>"):
                faults[-1].new.append(line[4:])
            elif line.startswith("equivalent:"):
                faults[-1].equivalent = line[len("equivalent:"):].strip()
            elif line.strip() and not line.startswith("#"):
                sys.exit(f"{LIST}:{n}: not a fault line: {line}")
    for fault in faults:
        if not fault.old:
            sys.exit(f"{LIST}:{fault.line}: fault {fault.number} replaces nothing")
    return faults


def check(fault, root):
    """The file's text, or an error when the fault's text does not stand there exactly once."""
    path = os.path.join(root, fault.path)
    if not os.path.isfile(path):
        return None, f"no file {fault.path}"
    with open(path, encoding="utf-8") as f:
        text = f.read()
    count = text.count(fault.old_text())
    if count != 1:
        return None, f"its text stands {count} times in {fault.path}"
    return text, None


def run(args, cwd, log, timeout=None):
    with open(log, "w") as out:
        try:
            return subprocess.run(args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return 124


def copy_tree(dest):
    """The tracked and untracked (not ignored) files of the working tree, as they are now."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=TOP, check=True, capture_output=True).stdout.split(b"\0")
    for name in files:
        if not name:
            continue
        name = name.decode()
        source = os.path.join(TOP, name)
        if not os.path.isfile(source):
            continue
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # Unchanged files keep their time stamps, so that a rerun rebuilds only what changed.
        if not os.path.exists(target) or not same(source, target):
            shutil.copy2(source, target)


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def failed_tests(log):
    with open(log, errors="replace") as f:
        text = f.read()
    names = re.findall(r"^\s*\d+ - (\S+)", text, re.M)
    return names or ["(ctest failed: see " + log + ")"]


def selected(fault, only):
    """Whether --only names the fault: its number, a range of numbers such as 90-120, or a
    piece of its file's name or of its description."""
    first, dash, last = only.partition("-")
    if first.isdigit() and (not dash or last.isdigit()):
        return int(first) <= fault.number <= int(last if dash else first)
    return only in fault.path or only in fault.what


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=os.path.join(TOP, "build-faults"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--only")
    parser.add_argument("--list", action="store_true")
    options = parser.parse_args()

    faults = read_faults()
    if options.only:
        faults = [f for f in faults if selected(f, options.only)]
    stale = [(f, error) for f in faults for _, error in [check(f, TOP)] if error]
    for fault, error in stale:
        print(f"fault {fault.number} ({LIST}:{fault.line}): {error}", file=sys.stderr)
    if options.list:
        for f in faults:
            mark = " [equivalent]" if f.equivalent else ""
            print(f"{f.number:4} {f.path}: {f.what}{mark}")
        by_file = {}
        for f in faults:
            by_file[f.path] = by_file.get(f.path, 0) + 1
        for path in sorted(by_file):
            print(f"{by_file[path]:4} in {path}")
        return 1 if stale else 0
    if stale:
        sys.exit("the list no longer matches the code: mend the faults named above")

    tree = os.path.join(options.dir, "tree")
    build = os.path.join(options.dir, "build")
    logs = os.path.join(options.dir, "logs")
    os.makedirs(tree, exist_ok=True)
    os.makedirs(logs, exist_ok=True)
    copy_tree(tree)
    print(f"building the copy in {build}", flush=True)
    if run(["cmake", "-S", tree, "-B", build, "-DBUILD_TESTING=ON"], tree,
           os.path.join(logs, "configure.log")) != 0 or \
            run(["cmake", "--build", build, "-j", str(options.jobs)], tree,
                os.path.join(logs, "build.log")) != 0:
        sys.exit(f"the unchanged copy does not build: see {logs}")
    ctest = ["ctest", "-j", str(options.jobs), "--stop-on-failure", "--output-on-failure"]
    started = time.time()
    if run(ctest, build, os.path.join(logs, "baseline.log")) != 0:
        sys.exit(f"the suite fails without any fault: see {logs}/baseline.log")
    print(f"the suite passes unchanged in {time.time() - started:.0f} s", flush=True)

    results = []
    for fault in faults:
        path = os.path.join(tree, fault.path)
        text, _ = check(fault, tree)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(fault.old_text(), fault.new_text(), 1))
        log = os.path.join(logs, f"fault-{fault.number}.log")
        try:
            if run(["cmake", "--build", build, "-j", str(options.jobs)], tree, log) != 0:
                result, by = "void", "does not build"
            elif run(ctest, build, log, timeout=1800) != 0:
                result, by = "caught", ", ".join(failed_tests(log)[:3])
            else:
                result, by = "survived", ""
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        results.append((fault, result, by))
        mark = f" (equivalent: {fault.equivalent})" if fault.equivalent else ""
        print(f"{fault.number:4} {result:8} {fault.path}: {fault.what}{mark}"
              f"{' <- ' + by if by else ''}", flush=True)
    # The last fault's file is back as it was: rebuild, so that the copy is clean for a rerun.
    run(["cmake", "--build", build, "-j", str(options.jobs)], tree, os.path.join(logs, "rebuild.log"))

    count = {r: sum(1 for f, res, _ in results if res == r and not f.equivalent)
             for r in ("caught", "survived", "void")}
    equivalent = [(f, res) for f, res, _ in results if f.equivalent]
    print(f"\n{len(results)} faults: {count['caught']} caught, {count['survived']} survived, "
          f"{count['void']} void, {len(equivalent)} marked equivalent "
          f"({sum(1 for _, res in equivalent if res == 'caught')} of those caught)")
    judged = count["caught"] + count["survived"]
    if judged:
        print(f"caught: {100.0 * count['caught'] / judged:.1f} % of the faults that change "
              "behaviour")
    for fault, result, _ in results:
        if result != "caught" and not fault.equivalent:
            print(f"  {result}: {fault.number} {fault.path}: {fault.what}")
    return 0 if count["survived"] == 0 and count["void"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
