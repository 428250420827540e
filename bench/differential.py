#!/usr/bin/env python3
"""Differential check of two builds: runs the five tools of both builds on the
same inputs and compares standard output, standard error, exit status and the
files a run leaves behind, byte for byte.

Inputs: every end-to-end case (its files, arguments, standard input and stack
limit), the shipped examples, the real-input corpus (each file, and -diff with
its lightly edited copy), generated inputs of growing size, and mutated inputs
(bytes flipped, inserted or deleted, lines dropped, duplicated or swapped)
drawn from a fixed seed. Most runs are repeated with -v; in -v runs the
statistics lines may differ only in their counts of trees and kids.

Usage: bench/differential.sh [options] OLD_BUILD_DIR NEW_BUILD_DIR
  --accept-space-exhaustion  accept a new run that gives the old run's syntax
                             error report without the out-of-space line(s)
                             that preceded it in the old run, or the same
                             out-of-space line(s) and report after more of
                             the lines the old run printed before them (a
                             search that needs less space gets further)
  --larger-size N  where the old run gave up for want of space and the new
                 did not, run the old build again with -s N (default 400; 0:
                 never) and compare the new run with that one
  --accept-recovery  accept runs with the same output and status whose
                 messages differ only in garbage recovery: the out-of-space
                 line that starts one, its -v progress lines and the warning
                 that counts them (a run that needs less space recovers less)
  --jobs N       parallel jobs (default 2)
  --timeout S    seconds per run (default 20); a timeout is its own outcome
                 (listed, not counted as a difference: on a loaded machine
                 a slow run may time out on either build)
  --mutants N    number of mutated inputs (default 2000)
  --mutant-timeout S  seconds per run on a mutated input (default 3)
  --seed N       seed of the mutations (default 14)
  --only WORDS   comma-separated groups: cases,examples,corpus,generated,mutants
  --keep DIR     keep the inputs and outputs of differing runs under DIR
  --show N       differences shown in the summary (default 5)
  --cache DIR    keep the old build's results in DIR and reuse them while
                 the old build's tools and test images stay the same
                 (default OLD_BUILD_DIR/differential-cache; "none": no cache)
  --list         print the runs instead of running them
  --slowest N    also print the time by group and the N slowest runs
Prints a summary; the status is 1 when any run differs, else 0. A first run
takes some minutes (the old build's exponential parses on mutated inputs end
at the timeouts); later runs against the same old build reuse its results.
"""
import argparse
import hashlib
import pickle
import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.environ.get("ZOL_CORPUS", "/work/shared/corpus")
TOOLS = ["exprdiff", "javadiff", "xmldiff", "goalstory", "story"]
STACK_8MB = 8192


class Job:
    """One run: a tool, its arguments, the files of its working directory,
    its standard input and its stack limit in KB (None: unlimited)."""

    def __init__(self, label, tool, args, files, stdin=b"", stack=None, verbose=False, timeout=None):
        self.label = label
        self.tool = tool
        self.args = args
        self.files = files  # name -> bytes
        self.stdin = stdin
        self.stack = stack
        self.verbose = verbose
        self.timeout = timeout

    def argv(self):
        args = list(self.args)
        # zoltest's first word is its image; the engine's options follow it.
        at = 1 if self.tool == "zoltest" else 0
        if self.verbose:
            args.insert(at, "-v")
        if getattr(self, "size", None):
            args[at:at] = ["-s", self.size]
        return ["bin/" + self.tool] + args

    def larger(self, size):
        """The same run at a larger size."""
        j = Job(self.label, self.tool, self.args, self.files, self.stdin, self.stack, self.verbose, self.timeout)
        j.size = size
        return j

    def key(self, timeout):
        h = hashlib.sha256()
        for part in self.argv() + [repr(self.stack), "%g" % timeout]:
            h.update(part.encode() + b"\0")
        h.update(self.stdin + b"\0")
        for name in sorted(self.files):
            h.update(name.encode() + b"\0" + hashlib.sha256(self.files[name]).digest())
        return h.hexdigest()

    def command(self):
        return " ".join(shlex.quote(a) for a in self.argv())


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------- inputs

def case_jobs():
    """The end-to-end cases, parsed as tests/e2e/run.sh does."""
    jobs = []
    cases = os.path.join(ROOT, "tests", "e2e", "cases")
    for name in sorted(os.listdir(cases)):
        if not name.endswith(".case"):
            continue
        directives, files, stdin = {}, {}, b""
        section, noeol, buf = None, False, []

        def close():
            nonlocal stdin
            if section is None:
                return
            data = b"".join(buf)
            if noeol and data.endswith(b"\n"):
                data = data[:-1]
            kind, fname = section
            if kind == "file":
                files[fname] = data
            elif kind == "stdin":
                stdin = data

        for line in read(os.path.join(cases, name)).splitlines(keepends=True):
            if line.startswith(b"@"):
                close()
                section, buf = None, []
                words = line.decode("utf-8", "replace").rstrip("\n").split(" ")
                d = words[0]
                if d in ("@file", "@file-noeol"):
                    section, noeol = ("file", words[1]), d == "@file-noeol"
                elif d.startswith("@stdin"):
                    section, noeol = ("stdin", None), d.endswith("-noeol")
                elif d.startswith("@stdout") or d.startswith("@stderr"):
                    section, noeol = ("ignored", None), False
                else:
                    directives[d[1:]] = line.decode("utf-8", "replace").rstrip("\n")[len(d) + 1:]
                continue
            if section is not None:
                buf.append(line)
        close()
        tool = directives.get("tool", "").strip()
        args = shlex.split(directives.get("args", "").replace("$IMAGES", "images"))
        stack = directives.get("stack", "").strip()
        stack = int(stack) if stack and stack != "unlimited" else None
        for verbose in (False, True):
            jobs.append(Job("case " + name[:-5], tool, args, files, stdin, stack, verbose))
    return jobs


def examples_jobs():
    ex = os.path.join(ROOT, "examples")
    pairs = [("exprdiff", "program.expr"), ("javadiff", "Order.java"), ("xmldiff", "catalog.xml"),
             ("goalstory", "model.goals"), ("story", "stories.txt")]
    jobs = []
    for tool, name in pairs:
        files = {name: read(os.path.join(ex, name))}
        variants = [[name], [name, "-w", "40"], ["-xml", name]]
        if tool in ("exprdiff", "javadiff", "xmldiff"):
            variants.append([name, "-diff", name])
        for args in variants:
            for stack in (None, STACK_8MB):
                for verbose in (False, True):
                    jobs.append(Job("example " + " ".join(args), tool, args, files, b"", stack, verbose))
    return jobs


def edited_copy(data):
    """bench/edit_copy.sh: a lightly edited copy."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return subprocess.run(["bash", os.path.join(HERE, "edit_copy.sh"), f.name], check=True,
                              stdout=subprocess.PIPE).stdout


def corpus_jobs():
    jobs = []
    if not os.path.isdir(CORPUS):
        return jobs
    for tool, kinds, edited in (("javadiff", ("java", "java-edited", "java-model"), "java-edited"),
                                ("xmldiff", ("xml", "xml-edited"), "xml-edited")):
        for kind in kinds:
            d = os.path.join(CORPUS, kind)
            if not os.path.isdir(d):
                continue
            for name in sorted(os.listdir(d)):
                data = read(os.path.join(d, name))
                for verbose in (False, True) if kind != edited else (False,):
                    jobs.append(Job("corpus %s/%s" % (kind, name), tool, [name], {name: data}, b"", None, verbose))
                if kind == edited:
                    continue
                if kind == "java-model":
                    other = edited_copy(data)
                else:
                    path = os.path.join(CORPUS, edited, name)
                    if not os.path.exists(path):
                        continue
                    other = read(path)
                files = {name: data, "edited-" + name: other}
                jobs.append(Job("corpus %s/%s -diff edited copy" % (kind, name), tool,
                                [name, "-diff", "edited-" + name], files))
    return jobs


def generate(script, lines):
    return subprocess.run(["bash", os.path.join(HERE, script), str(lines)], check=True,
                          stdout=subprocess.PIPE).stdout


def generated_jobs():
    jobs = []
    # (generator, tool, extension, sizes, largest size also run with -diff)
    for script, tool, ext, sizes, diff_up_to in (("gen_java.sh", "javadiff", "java", (100, 1000, 3000, 10000), 3000),
                                                  ("gen_xml.sh", "xmldiff", "xml", (100, 1000, 10000, 30000), 1000)):
        for lines in sizes:
            data = generate(script, lines)
            name = "%s%d.%s" % (ext[0].upper(), lines, ext)
            files = {name: data, "edited-" + name: edited_copy(data)}
            what = "generated %s %d lines" % (ext, lines)
            jobs.append(Job(what, tool, [name], files))
            jobs.append(Job(what + " -v", tool, [name], files, verbose=True))
            if lines <= diff_up_to:
                jobs.append(Job(what + " -diff edited copy", tool, [name, "-diff", "edited-" + name], files))
    return jobs


# ---------------------------------------------------------------- mutants

INTERESTING = b"<>/=\"'(){}[];,.@*+-!?&|:#$%^~`\\ \t\n\r\x00\x01\x1c\x7f\xff09azAZ_"


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        lines = data.split(b"\n")
        op = rng.randrange(7)
        if op <= 1 and data:  # flip a byte
            i = rng.randrange(len(data))
            data[i] = rng.choice(INTERESTING) if op == 0 else rng.randrange(256)
        elif op == 2:  # insert a byte
            i = rng.randrange(len(data) + 1)
            data[i:i] = bytes([rng.choice(INTERESTING)])
        elif op == 3 and data:  # delete a byte
            del data[rng.randrange(len(data))]
        elif op == 4 and len(lines) > 1:  # drop a line
            del lines[rng.randrange(len(lines))]
            data = bytearray(b"\n".join(lines))
        elif op == 5 and lines:  # duplicate a line
            i = rng.randrange(len(lines))
            lines.insert(i, lines[i])
            data = bytearray(b"\n".join(lines))
        elif op == 6 and len(lines) > 2:  # swap two adjacent lines
            i = rng.randrange(len(lines) - 1)
            lines[i], lines[i + 1] = lines[i + 1], lines[i]
            data = bytearray(b"\n".join(lines))
    return bytes(data)


def mutant_seeds(case_list):
    """Inputs to mutate, by tool: the examples, the case files of each tool
    and the smallest corpus files."""
    seeds = {t: [] for t in TOOLS}
    ex = os.path.join(ROOT, "examples")
    for tool, name in (("exprdiff", "program.expr"), ("javadiff", "Order.java"), ("xmldiff", "catalog.xml"),
                       ("goalstory", "model.goals"), ("story", "stories.txt")):
        seeds[tool].append(read(os.path.join(ex, name)))
    seen = set()
    for job in case_list:
        if job.tool in seeds:
            for name, data in sorted(job.files.items()):
                if 0 < len(data) <= 4000 and data not in seen:
                    seen.add(data)
                    seeds[job.tool].append(data)
    for tool, kind, name in (("javadiff", "java", "01-FileProfileActivator.java"),
                             ("xmldiff", "xml", "02-lang-site.xml")):
        path = os.path.join(CORPUS, kind, name)
        if os.path.exists(path):
            seeds[tool].append(read(path))
    return seeds


def mutant_jobs(count, seed, case_list, timeout):
    rng = random.Random(seed)
    seeds = mutant_seeds(case_list)
    ext = {"exprdiff": "expr", "javadiff": "java", "xmldiff": "xml", "goalstory": "goals", "story": "txt"}
    jobs = []
    for i in range(count):
        tool = TOOLS[i % len(TOOLS)]
        base = rng.choice(seeds[tool])
        data = mutate(rng, base)
        name = "m%d.%s" % (i, ext[tool])
        files = {name: data}
        args = [name]
        if tool in ("exprdiff", "javadiff", "xmldiff") and rng.randrange(4) == 0:
            files["other." + ext[tool]] = base
            args += ["-diff", "other." + ext[tool]]
        stack = STACK_8MB if rng.randrange(2) else None
        verbose = rng.randrange(3) == 0
        jobs.append(Job("mutant %d of %s (seed %d)" % (i, tool, seed), tool, args, files, b"", stack, verbose,
                        timeout))
    return jobs


# ---------------------------------------------------------------- running

STAT_LINES = [
    re.compile(rb"^(  \.\.\. used )\d+( trees and )\d+( kids\.)$", re.M),
    re.compile(rb"^(Used a total of )\d+( trees \()\d+(%\) and )\d+( kids \()\d+(%\)\.)$", re.M),
    re.compile(rb"^(--- )\d+( (?:trees|kids) were allocated, )\d+( were in use)$", re.M),
]
# Out-of-space line(s) right before a syntax error report.
OUT_OF_SPACE = re.compile(rb"(?:^[^\n]* - Out of (?:tree|kid) space - [^\n]*\n)+(?=[^\n]*Syntax error)", re.M)


# Garbage recovery: the out-of-space report that starts one, its progress
# lines under -v and the closing count warning.
RECOVERY_LINES = re.compile(
    rb"^(?:[^\n]* - Out of (?:tree|kid) space - [^\n]*|[^\n]*ZOL0513W [^\n]*"
    rb"|    applying rule/function '[^\n]*'|  \(invoking garbage recovery\)|--- Recovering garbage \.\.\."
    rb"|--- \d+ (?:trees|kids) were allocated, \d+ were in use|--- Retrying replacement in '[^\n]*'"
    rb"|--- Completed retry of replacement in '[^\n]*')\n", re.M)


# A run that ended for want of space.
SPACE_FAILURE = re.compile(rb"ZOL0(?:507|922)E|ZOL09(?:8[1-9]|5[12])E - Out of (?:tree|kid) space - [^\n]*\n(?![^\n]*Syntax error)"
                           rb"(?![^\n]*applying rule)")


def normalise(err):
    for pat in STAT_LINES:
        err = pat.sub(lambda m: b"N".join(m.groups()), err)
    return err


class Slot:
    """A working area for one job at a time: bin and images are links to the
    build under test, so that both builds see the same paths."""

    def __init__(self, root, index):
        self.dir = os.path.join(root, "slot%d" % index)
        os.makedirs(self.dir)
        self.tmp = os.path.join(self.dir, "tmp")

    def run(self, build, job, timeout):
        run = os.path.join(self.dir, "run")
        for p in (run, self.tmp):
            shutil.rmtree(p, ignore_errors=True)
            os.makedirs(p)
        for link, target in (("bin", build), ("images", os.path.join(build, "test-images"))):
            path = os.path.join(run, link)
            os.symlink(target, path)
        for name, data in job.files.items():
            path = os.path.join(run, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        before = set(job.files) | {"bin", "images"}

        def limits():
            lim = resource.RLIM_INFINITY if job.stack is None else job.stack * 1024
            hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
            if hard != resource.RLIM_INFINITY and (lim == resource.RLIM_INFINITY or lim > hard):
                lim = hard
            resource.setrlimit(resource.RLIMIT_STACK, (lim, hard))

        env = dict(os.environ, TMPDIR=self.tmp, LC_ALL="C")
        start = time.monotonic()
        proc = subprocess.Popen(job.argv(), cwd=run, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limits, start_new_session=True, env=env)
        try:
            out, err = proc.communicate(job.stdin, timeout=timeout)
            status = proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            status = "timeout"
        secs = time.monotonic() - start
        left = {}
        for dirpath, dirnames, filenames in os.walk(run):
            if dirpath == run:
                dirnames[:] = [d for d in dirnames if d not in ("bin", "images")]
            for fn in filenames:
                rel = os.path.relpath(os.path.join(dirpath, fn), run)
                if rel in before and job.files.get(rel) is not None:
                    data = read(os.path.join(dirpath, fn))
                    if data == job.files[rel]:
                        continue
                    left[rel] = data
                elif rel not in before:
                    left[rel] = read(os.path.join(dirpath, fn))
        for fn in os.listdir(self.tmp):
            left["$TMPDIR/" + fn] = b"(left behind)"
        return {"out": out, "err": err, "status": status, "files": left, "secs": secs}


def compare(old, new, verbose, accept, recovery):
    """'identical', 'accepted' or a description of the first difference."""
    oerr, nerr = old["err"], new["err"]
    if verbose:
        oerr, nerr = normalise(oerr), normalise(nerr)
    same = old["out"] == new["out"] and oerr == nerr and old["status"] == new["status"] \
        and old["files"] == new["files"]
    if same:
        return "identical"
    if accept and old["out"] == new["out"] and old["status"] == new["status"] and old["files"] == new["files"]:
        stripped = OUT_OF_SPACE.sub(b"", oerr)
        if stripped != oerr and stripped == nerr:
            return "accepted"
        # Both ran out of space before the same report; the new run, needing
        # less space, got further first: what the old printed before running
        # out is the start of what the new printed (more -v warnings).
        mo, mn = OUT_OF_SPACE.search(oerr), OUT_OF_SPACE.search(nerr)
        if mo and mn and oerr[mo.start():] == nerr[mn.start():] and nerr[:mn.start()].startswith(oerr[:mo.start()]):
            return "further"
    if recovery and old["out"] == new["out"] and old["status"] == new["status"] and old["files"] == new["files"]:
        if RECOVERY_LINES.sub(b"", oerr) == RECOVERY_LINES.sub(b"", nerr):
            return "recovery"
    what = []
    if old["status"] != new["status"]:
        what.append("status %s -> %s" % (old["status"], new["status"]))
    if old["out"] != new["out"]:
        what.append("stdout")
    if oerr != nerr:
        what.append("stderr")
    if old["files"] != new["files"]:
        what.append("files left")
    return "differ: " + ", ".join(what)


def first_lines_diff(a, b, limit=8):
    al, bl = a.splitlines(), b.splitlines()
    i = 0
    while i < min(len(al), len(bl)) and al[i] == bl[i]:
        i += 1
    lines = ["      at line %d:" % (i + 1)]
    for l in al[i:i + limit // 2]:
        lines.append("      old: " + l.decode("utf-8", "replace")[:200])
    for l in bl[i:i + limit // 2]:
        lines.append("      new: " + l.decode("utf-8", "replace")[:200])
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--accept-space-exhaustion", action="store_true")
    ap.add_argument("--accept-recovery", action="store_true")
    ap.add_argument("--larger-size", default="400")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--mutants", type=int, default=2000)
    ap.add_argument("--mutant-timeout", type=float, default=3)
    ap.add_argument("--seed", type=int, default=14)
    ap.add_argument("--only", default="cases,examples,corpus,generated,mutants")
    ap.add_argument("--keep")
    ap.add_argument("--show", type=int, default=5)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--cache")
    ap.add_argument("--slowest", type=int, default=0)
    o = ap.parse_args()
    old, new = os.path.abspath(o.old), os.path.abspath(o.new)
    for b in (old, new):
        for t in TOOLS + ["zoltest"]:
            if not os.access(os.path.join(b, t), os.X_OK):
                sys.exit("differential: %s has no %s (give build directories)" % (b, t))

    groups = set(o.only.split(","))
    cases = case_jobs()
    jobs = []
    if "cases" in groups:
        # A case of a command one build does not have (zol, say) is left out.
        have = [j for j in cases if all(os.access(os.path.join(b, j.tool), os.X_OK) for b in (old, new))]
        if len(have) < len(cases):
            print("differential: %d case runs left out (command missing in a build)" % (len(cases) - len(have)))
        jobs += have
    if "examples" in groups:
        jobs += examples_jobs()
    if "corpus" in groups:
        jobs += corpus_jobs()
    if "generated" in groups:
        jobs += generated_jobs()
    if "mutants" in groups:
        jobs += mutant_jobs(o.mutants, o.seed, cases, o.mutant_timeout)
    if o.list:
        for j in jobs:
            print("%-60s %s%s" % (j.label, j.command(), "" if j.stack is None else "  (stack %d KB)" % j.stack))
        return 0

    cache, cache_path = {}, None
    if o.cache != "none":
        h = hashlib.sha256()
        for t in TOOLS + ["zoltest"]:
            h.update(read(os.path.join(old, t)))
        images = os.path.join(old, "test-images")
        for name in sorted(os.listdir(images)) if os.path.isdir(images) else []:
            if name.endswith(".img"):
                h.update(name.encode() + read(os.path.join(images, name)))
        cache_dir = o.cache or os.path.join(old, "differential-cache")
        os.makedirs(cache_dir, exist_ok=True)
        cache_path = os.path.join(cache_dir, h.hexdigest()[:32] + ".pickle")
        if os.path.exists(cache_path):
            with open(cache_path, "rb") as f:
                cache = pickle.load(f)
    reused = 0

    work = tempfile.mkdtemp(prefix="zol-differential.")
    slots = [Slot(work, i) for i in range(max(1, o.jobs))]
    free = list(slots)
    lock = threading.Lock()
    results = [None] * len(jobs)
    started = time.monotonic()

    def run_one(i):
        nonlocal reused
        with lock:
            slot = free.pop()
        try:
            job = jobs[i]
            t = job.timeout or o.timeout
            key = job.key(t)
            a = cache.get(key)
            if a is None:
                a = slot.run(old, job, t)
                cache[key] = a
            else:
                with lock:
                    reused += 1
            b = slot.run(new, job, t)
            if a["status"] == "timeout" or b["status"] == "timeout":
                if a["status"] == b["status"]:
                    verdict = "timeout both"
                elif a["status"] == "timeout":
                    verdict = "timeout old"
                else:
                    verdict = "timeout new"
            else:
                verdict = compare(a, b, job.verbose, o.accept_space_exhaustion, o.accept_recovery)
            if verdict.startswith("differ") and a["status"] != 0 and SPACE_FAILURE.search(a["err"]) \
                    and not SPACE_FAILURE.search(b["err"]) and o.larger_size not in ("", "0"):
                # The old run gave up for want of space: what does it give with more?
                big = job.larger(o.larger_size)
                key = big.key(t * 3)
                c = cache.get(key)
                if c is None:
                    c = slot.run(old, big, t * 3)
                    cache[key] = c
                if c["status"] == "timeout" or SPACE_FAILURE.search(c["err"]):
                    verdict = "space unchecked"
                elif compare(c, b, job.verbose, False, True) in ("identical", "recovery"):
                    verdict = "space checked"
                else:
                    verdict = "differ (from the old build at -s %s)" % o.larger_size
                    a = c
            results[i] = (verdict, a, b)
            if verdict.startswith("differ") and o.keep:
                d = os.path.join(o.keep, "run%05d" % i)
                os.makedirs(d, exist_ok=True)
                for name, data in job.files.items():
                    p = os.path.join(d, "files", name)
                    os.makedirs(os.path.dirname(p), exist_ok=True)
                    with open(p, "wb") as f:
                        f.write(data)
                with open(os.path.join(d, "command"), "w") as f:
                    f.write(job.label + "\n" + job.command() + "\n")
                for side, r in (("old", a), ("new", b)):
                    for part in ("out", "err"):
                        with open(os.path.join(d, "%s.%s" % (side, part)), "wb") as f:
                            f.write(r[part])
        finally:
            with lock:
                free.append(slot)

    try:
        with ThreadPoolExecutor(max_workers=len(slots)) as ex:
            list(ex.map(run_one, range(len(jobs))))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if cache_path:
            with open(cache_path + ".tmp", "wb") as f:
                pickle.dump(cache, f)
            os.replace(cache_path + ".tmp", cache_path)

    counts = {}
    for verdict, _, _ in results:
        key = "differ" if verdict.startswith("differ") else verdict
        counts[key] = counts.get(key, 0) + 1
    differing = [(i, r) for i, r in enumerate(results) if r[0].startswith("differ")]
    print("differential: %s vs %s" % (old, new))
    print("runs: %d (each on both builds; %d old results reused from the cache) in %.0f s"
          % (len(jobs), reused, time.monotonic() - started))
    print("identical: %d" % counts.get("identical", 0))
    if o.accept_space_exhaustion:
        print("accepted (out-of-space line(s) before the same syntax error report dropped): %d"
              % counts.get("accepted", 0))
        print("accepted (both out of space before the same syntax error report, the new after more of the same"
              " lines): %d" % counts.get("further", 0))
    if o.accept_recovery:
        print("accepted (messages differ only in garbage recovery): %d" % counts.get("recovery", 0))
    print("new completes where the old ran out of space, with the old build's result at -s %s: %d"
          % (o.larger_size, counts.get("space checked", 0)))
    print("new completes where the old ran out of space, also at -s %s (unchecked): %d"
          % (o.larger_size, counts.get("space unchecked", 0)))
    print("timed out on both builds: %d" % counts.get("timeout both", 0))
    print("timed out on the old build only: %d" % counts.get("timeout old", 0))
    print("timed out on the new build only: %d" % counts.get("timeout new", 0))
    print("differing: %d" % len(differing))
    timeouts = [(i, r) for i, r in enumerate(results) if r[0].startswith("timeout")]
    timeouts.sort(key=lambda x: x[1][0] != "timeout new")
    for i, (verdict, a, b) in timeouts[:o.show]:
        extra = " (old finished in %.1f s)" % a["secs"] if verdict == "timeout new" else ""
        print("  %s%s: %s\n    %s" % (verdict, extra, jobs[i].label, jobs[i].command()))
    for i, (verdict, a, b) in differing[:o.show]:
        job = jobs[i]
        print("  %s %s\n    %s%s" % (job.label, verdict, job.command(),
                                       "" if job.stack is None else "  (stack %d KB)" % job.stack))
        if a["status"] != "timeout" and b["status"] != "timeout":
            if a["out"] != b["out"]:
                print("    stdout:\n" + first_lines_diff(a["out"], b["out"]))
            ea, eb = (normalise(a["err"]), normalise(b["err"])) if job.verbose else (a["err"], b["err"])
            if ea != eb:
                print("    stderr:\n" + first_lines_diff(ea, eb))
            if a["files"] != b["files"]:
                print("    files left: old %s, new %s" % (sorted(a["files"]), sorted(b["files"])))
    if o.slowest:
        total = {}
        for i, (verdict, a, b) in enumerate(results):
            group = jobs[i].label.split(" ")[0]
            total[group] = total.get(group, 0) + a["secs"] + b["secs"]
        print("seconds by group (old + new): " + ", ".join("%s %.0f" % kv for kv in sorted(total.items())))
        by = sorted(range(len(jobs)), key=lambda i: -(results[i][1]["secs"] + results[i][2]["secs"]))
        for i in by[:o.slowest]:
            print("  %6.2f s old %6.2f s new  %s: %s" % (results[i][1]["secs"], results[i][2]["secs"],
                                                       jobs[i].label, jobs[i].command()))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
