#!/usr/bin/env python3
"""Start-up benchmark: time from exec to the first rows of the main list, and
resident memory once idle, of the program against the demo service, beside the
same figures of the anchor (a bare wx window with a wxDataViewListCtrl).

Runs alternate between the two; medians and ratios are printed. Both print the
line "main list: first rows shown" when their first rows are in the list.

    python3 bench/startup_bench.py [--build build] [--runs 7] [--idle 2] [--glx]

Starts its own Xvfb, by default without GLX: with it, GDK's probe for a GL
visual maps Mesa's software renderer (libLLVM, about 45 MiB) into both
programs alike, which a desktop with its own driver does not show. Build with
-DVORLENT_BENCH=ON (Release for figures worth comparing).
"""
import argparse
import json
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MARKER = b"main list: first rows shown"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_xvfb(glx):
    r, w = os.pipe()
    argv = ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]
    if not glx:
        argv += ["-extension", "GLX"]
    proc = subprocess.Popen(argv, pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def start_demo_service(build, work):
    override = os.path.join(work, "demo-override.json")
    proc = subprocess.Popen([os.path.join(build, "tests/demo/vorlent_demo_service"), override],
                            stdout=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(override) and os.path.getsize(override) > 0:
            break
        if proc.poll() is not None:
            raise RuntimeError("demo service did not start")
        time.sleep(0.05)
    time.sleep(0.1)  # the file is written whole before the service answers
    with open(override) as f:
        doc = json.load(f)
    # Our own single-instance port, so that nothing else running here answers.
    doc["single_instance_port"] = free_port()
    mine = os.path.join(work, "override.json")
    with open(mine, "w") as f:
        json.dump(doc, f)
    return proc, mine


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def run_once(argv, env, idle, timeout=30.0):
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    buf = b""
    shown = None
    try:
        while shown is None:
            left = timeout - (time.monotonic() - t0)
            if left <= 0:
                raise RuntimeError(f"{argv[0]}: no first rows within {timeout} s")
            ready, _, _ = select.select([proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError(f"{argv[0]} ended before its first rows")
            buf += chunk
            if MARKER in buf:
                shown = time.monotonic() - t0
        # Keep the pipe drained while idle so that logging never blocks.
        end = time.monotonic() + idle
        while time.monotonic() < end:
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, end - time.monotonic()))
            if ready and not os.read(proc.stdout.fileno(), 65536):
                break
        rss = rss_mib(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return shown, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--idle", type=float, default=2.0, help="seconds after the first rows")
    ap.add_argument("--glx", action="store_true", help="keep GLX in the virtual display")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "src/app/vorlent")
    anchor = os.path.join(build, "bench/startup_anchor")

    work = tempfile.mkdtemp(prefix="vorlent-startup-")
    env = dict(os.environ)
    xvfb, env["DISPLAY"] = start_xvfb(args.glx)
    env["GDK_BACKEND"] = "x11"
    env.pop("WAYLAND_DISPLAY", None)
    demo, override = start_demo_service(build, work)
    env["VORLENT_SERVICE_OVERRIDE"] = override
    # One home for every run, made by a first start that is not counted: the
    # measured starts are repeat starts, as a user's are.
    env["HOME"] = os.path.join(work, "home")
    os.makedirs(env["HOME"])
    try:
        run_once([program], env, 0.5)
        run_once([anchor], env, 0.5)
        ours, base = [], []
        for i in range(args.runs):
            ours.append(run_once([program], env, args.idle))
            base.append(run_once([anchor], env, args.idle))
            print(f"run {i + 1}: program {ours[-1][0]:.3f} s {ours[-1][1]:.1f} MiB, "
                  f"anchor {base[-1][0]:.3f} s {base[-1][1]:.1f} MiB", flush=True)
    finally:
        demo.send_signal(signal.SIGTERM)
        demo.wait()
        xvfb.terminate()
        xvfb.wait()

    def med(rows, k):
        return statistics.median(r[k] for r in rows)

    t_ours, t_base = med(ours, 0), med(base, 0)
    m_ours, m_base = med(ours, 1), med(base, 1)
    print()
    print(f"| what (median of {args.runs}, alternating) | program | anchor | ratio |")
    print("|---|---|---|---|")
    print(f"| exec to first rows shown | {t_ours:.3f} s | {t_base:.3f} s | {t_ours / t_base:.2f}x |")
    print(f"| resident memory, idle {args.idle:g} s after | {m_ours:.1f} MiB | {m_base:.1f} MiB "
          f"| {m_ours / m_base:.2f}x |")


if __name__ == "__main__":
    sys.exit(main())
