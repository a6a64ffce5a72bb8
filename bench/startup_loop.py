#!/usr/bin/python3
"""Start-up loop: starts the real program against the demo service many
times and counts how the starts end. Each start waits, within a bound, for
the main list's first rows (the program's "main list: first rows shown"
line), then ends the program with a termination signal, as a session end
would.

    /usr/bin/python3 bench/startup_loop.py [--build build] [--starts 300] [--jobs 2]
        [--program path] [--guard path] [--no-startup-id] [--resolver-refused]
        [--keep dir]

Counted: starts; crashes (the program died of a signal other than the
termination signal it was sent, shown with the kernel's fault lines of the
time and the end of its output); hangs (no first rows within --ready-timeout, or no end
within 10 s of the signal); other failures (an exit status other than 0, or
an end before the first rows).
Every start is on one Xvfb and one D-Bus session with the accessibility
bridge on, as the program's users run it, with a HOME and a single-instance
port of its own, and by default with DESKTOP_STARTUP_ID set, as a desktop
launcher starts it. --guard preloads the environment guard built with the
tests (build-test/tests/libvorlent_env_guard.so): the starts whose
environment was changed while more than one thread ran are counted too.
--resolver-refused makes every network check fetch the web page through
libcurl, which reads the environment while the toolkit starts. --program
runs another build of the program (for example main's) against this build's
demo service. Keep --jobs low: the machine is shared.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_bench import (end_speech_daemon, free_port, start_demo_service,  # noqa: E402
                           start_with_fd, stop)

READY_LINE = b"main list: first rows shown"


def kernel_log():
    """The kernel's log lines, when they can be read."""
    try:
        return subprocess.run(["dmesg"], capture_output=True, text=True,
                              timeout=10).stdout.splitlines()
    except (OSError, subprocess.TimeoutExpired):
        return []


def kernel_faults(mark):
    """The fault lines the kernel logged after the line `mark`. A line names
    the thread that faulted, not the process, so a start running beside this
    one may have logged one of them."""
    lines = kernel_log()
    after = len(lines) - lines[::-1].index(mark) if mark in lines else 0
    return [line for line in lines[after:]
            if "segfault" in line or "general protection" in line or "traps:" in line]


def wait_ready(proc, output, timeout):
    """True once the output file holds the ready line; False when the
    program ended or the bound passed."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open(output, "rb") as f:
            if READY_LINE in f.read():
                return True
        if proc.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def one_start(n, args, env, work):
    """Runs start `n`; returns (kind, detail, races): kind one of ok, crash,
    hang, failed; races the environment changes the guard saw while more
    than one thread ran."""
    run = os.path.join(work, f"run-{n}")
    os.makedirs(os.path.join(run, "home"))
    try:
        return run_start(n, args, env, run)
    finally:
        shutil.rmtree(run, ignore_errors=True)


def run_start(n, args, env, run):
    """one_start in the folder `run`."""
    doc = dict(args.demo, single_instance_port=free_port())
    if args.resolver_refused:
        doc["network_check_dns"] = f"127.0.0.1:{free_port()}"
    override = os.path.join(run, "override.json")
    with open(override, "w") as f:
        json.dump(doc, f)
    run_env = dict(env, HOME=os.path.join(run, "home"), VORLENT_SERVICE_OVERRIDE=override)
    if args.startup_id:
        run_env["DESKTOP_STARTUP_ID"] = f"vorlent-loop-{n}_TIME{int(time.time() * 1000)}"
    guard_log = os.path.join(run, "env-guard.log")
    if args.guard:
        run_env.update(LD_PRELOAD=args.guard, VORLENT_ENV_GUARD_LOG=guard_log)
    output = os.path.join(run, "output.txt")
    kernel_mark = (kernel_log() or [""])[-1]
    with open(output, "wb") as out:
        proc = subprocess.Popen([args.program], env=run_env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)
    try:
        ready = wait_ready(proc, output, args.ready_timeout)
        signalled = killed = False
        if proc.poll() is None:
            signalled = True
            killed = stop(proc, 10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    status = proc.returncode
    if killed:
        kind, detail = "hang", "did not end within 10 s of the termination signal"
    elif status < 0 and (not signalled or -status != signal.SIGTERM):
        kind, detail = "crash", f"signal {signal.Signals(-status).name}"
    elif not ready:
        kind, detail = (("hang", f"no first rows within {args.ready_timeout:g} s") if signalled
                        else ("failed", f"ended with status {status} before its first rows"))
    elif status != 0:
        kind, detail = "failed", ("ended by the termination signal itself" if status < 0
                                  else f"ended with status {status}")
    else:
        kind, detail = "ok", ""
    races = 0
    if args.guard and os.path.exists(guard_log):
        with open(guard_log) as f:
            races = sum(1 for line in f if line.startswith("RACE "))
    if kind != "ok":
        with open(output, "rb") as f:
            tail = f.read().decode(errors="replace").splitlines()[-15:]
        detail = "\n".join([detail] + kernel_faults(kernel_mark) + ["  " + t for t in tail])
        if args.keep:
            shutil.copytree(run, os.path.join(args.keep, f"run-{n}"), dirs_exist_ok=True)
    return kind, detail, races


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--program", help="the program to start (default: the build's)")
    ap.add_argument("--starts", type=int, default=300)
    ap.add_argument("--jobs", type=int, default=2, help="starts running at once")
    ap.add_argument("--ready-timeout", type=float, default=30.0)
    ap.add_argument("--guard", help="the environment guard to preload")
    ap.add_argument("--no-startup-id", dest="startup_id", action="store_false",
                    help="start without DESKTOP_STARTUP_ID")
    ap.add_argument("--resolver-refused", action="store_true",
                    help="the network check's resolver port refuses, so the check fetches "
                         "the web page, as on a network that blocks the public resolver")
    ap.add_argument("--keep", help="a folder for the output of starts that went wrong")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    args.program = os.path.abspath(args.program or os.path.join(build, "src/app/vorlent"))
    if args.guard:
        args.guard = os.path.abspath(args.guard)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    # A termination ends the loop as an interrupt does, servers and folder too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="vorlent-startloop-")
    procs = []  # every server started, ended in reverse order whatever happens
    counts = {"ok": 0, "crash": 0, "hang": 0, "failed": 0}
    raced = 0
    done = 0
    lock = threading.Lock()
    started = time.monotonic()
    interrupted = False
    runtime = os.path.join(work, "runtime")
    try:
        display = ":" + start_with_fd(lambda w: ["Xvfb", "-displayfd", str(w), "-screen", "0",
                                                 "1280x1024x24", "-nolisten", "tcp"],
                                      "Xvfb", procs, stderr=subprocess.DEVNULL)
        # The accessibility bus, which the session bus starts, and the speech
        # daemon put their sockets here.
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
        for name in ("WAYLAND_DISPLAY", "NO_AT_BRIDGE", "LD_PRELOAD", "DESKTOP_STARTUP_ID",
                     "VORLENT_SERVICE_OVERRIDE", "XDG_DATA_HOME"):
            env.pop(name, None)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_with_fd(
            lambda w: ["dbus-daemon", "--session", "--nofork", f"--address=unix:dir={runtime}",
                       f"--print-address={w}"],
            "dbus-daemon", procs, stderr=subprocess.DEVNULL, env=env)
        args.demo = start_demo_service(build, work, procs)

        def record(future):
            nonlocal raced, done
            if future.cancelled():
                return
            try:
                kind, detail, races = future.result()
            except Exception as e:  # the loop itself failed, not the program
                kind, detail, races = "failed", f"the loop failed: {e!r}", 0
            with lock:
                counts[kind] += 1
                raced += races > 0
                done += 1
                if kind != "ok":
                    print(f"start {future.n}: {kind}: {detail}", flush=True)
                if done % 25 == 0:
                    print(f"{done} starts: {counts['crash']} crashes, {counts['hang']} hangs, "
                          f"{counts['failed']} other failures"
                          + (f", {raced} with environment races" if args.guard else "")
                          + f"; load {os.getloadavg()[0]:.1f}", flush=True)

        pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
        try:
            for n in range(1, args.starts + 1):
                future = pool.submit(one_start, n, args, env, work)
                future.n = n
                future.add_done_callback(record)
            pool.shutdown()
        except (KeyboardInterrupt, SystemExit):
            # No new starts; those running end within their bounds.
            interrupted = True
            pool.shutdown(cancel_futures=True)
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                stop(proc)
        end_speech_daemon(runtime)
        shutil.rmtree(work, ignore_errors=True)

    print()
    print(f"program: {args.program}")
    print(f"| starts | ready and ended | crashes | hangs | other failures |"
          + (" starts with environment races |" if args.guard else ""))
    print("|---|---|---|---|---|" + ("---|" if args.guard else ""))
    print(f"| {done} | {counts['ok']} | {counts['crash']} | {counts['hang']} | {counts['failed']} |"
          + (f" {raced} |" if args.guard else ""))
    print(f"{args.jobs} at once, {time.monotonic() - started:.0f} s, {os.cpu_count()} cores, "
          f"load {os.getloadavg()[0]:.1f}; DESKTOP_STARTUP_ID "
          + ("set" if args.startup_id else "unset")
          + ("; resolver port refused" if args.resolver_refused else "")
          + ("; interrupted" if interrupted else ""))
    return 0 if counts["ok"] == done and not interrupted else 1


if __name__ == "__main__":
    sys.exit(main())
