#!/usr/bin/python3
"""Start-up benchmark: time from exec to the first rows of the main list as a
screen reader learns of them, and resident memory once idle, of the program
against the demo service, each run paired with the same figures of the anchor
(a bare wx window with the same wxDataViewListCtrl).

    /usr/bin/python3 bench/startup_bench.py [--build build] [--runs 7] [--idle 2] [--glx]

Both programs run as the program's users run it: on a D-Bus session of their
own, with a runtime folder of its own, and the accessibility bridge on. The
first rows are taken from the accessibility tree: this script is an AT-SPI
client and stops the clock on
the first row-inserted, children-changed or focus event of a table of the
started process that then has rows (a list that holds its rows before it
takes the focus raises no row event; the focus is when a screen reader reads
it). Each run has a private HOME (a copy of one made
by an uncounted first start, so that every measured start is a repeat start)
and a private single-instance port. Program and anchor alternate; the figures
are medians, with the median of the per-pair ratios beside them. The load
average and the CPU time (user + system) to the first rows are printed too,
for a machine that is not quiet.

Before each start the display must take a new client within 10 s, else the
clients connected to it are named; after each pair the clients still
connected are shown (none, once the pair has ended).

Starts its own Xvfb, which never resets between starts, by default without
GLX: with it, GDK's probe for a GL visual maps Mesa's software renderer
(libLLVM, about 45 MiB) into both programs alike, which a desktop with its
own driver does not show. Build with
-DVORLENT_BENCH=ON (Release for figures worth comparing).
"""
import argparse
import json
import os
import shutil
import signal
import socket
import stat
import statistics
import subprocess
import sys
import tempfile
import time


def stop(proc, grace=5):
    """Ends `proc`: a termination signal, then a kill after `grace` seconds;
    True when it had to be killed."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
        return False
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return True


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_line_from(fd, what, timeout=20.0):
    """Reads one line from a pipe that a starting server writes to."""
    import select
    end = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError(f"{what} did not start within {timeout} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what} did not start")
        data += chunk
    return data.decode().strip()


def start_with_fd(argv, what, procs, **kw):
    """Starts a server that names its address on a pipe; it joins `procs`
    before the wait, so a server that never answers is still ended."""
    r, w = os.pipe()
    try:
        proc = subprocess.Popen(argv(w), pass_fds=[w], stdin=subprocess.DEVNULL, **kw)
        procs.append(proc)
        os.close(w)
        w = -1
        return read_line_from(r, what)
    finally:
        os.close(r)
        if w >= 0:
            os.close(w)


def start_demo_service(build, work, procs):
    override = os.path.join(work, "demo-override.json")
    proc = subprocess.Popen([os.path.join(build, "tests/demo/vorlent_demo_service"), override],
                            stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    procs.append(proc)
    end = time.monotonic() + 20
    while True:
        if proc.poll() is not None:
            raise RuntimeError("demo service ended before it was ready")
        try:
            with open(override) as f:
                return json.load(f)  # written whole before the service answers
        except (FileNotFoundError, ValueError):
            pass
        if time.monotonic() > end:
            raise RuntimeError("demo service did not start within 20 s")
        time.sleep(0.05)


def x_clients(server_pid):
    """The processes connected to the X server `server_pid`, one name per
    connection ("name[pid]"), from the kernel's socket table; None when it
    cannot be read."""
    try:
        lines = subprocess.run(["ss", "-xpn"], capture_output=True, text=True,
                               timeout=10).stdout.splitlines()
    except (OSError, subprocess.TimeoutExpired):
        return None
    owners, peers = {}, []
    for line in lines:
        cols = line.split()
        # u_str ESTAB 0 0 LOCAL INODE PEER PEER_INODE users:(("name",pid=N,fd=M))
        if len(cols) < 8 or cols[1] != "ESTAB":
            continue
        users = cols[8] if len(cols) > 8 else ""
        name = users.split('"')[1] if '"' in users else "?"
        pid = users.split("pid=")[1].split(",")[0] if "pid=" in users else "?"
        owners[cols[5]] = f"{name}[{pid}]"
        if f"pid={server_pid}," in users:
            peers.append(cols[7])
    return [owners.get(inode, "?") for inode in peers]


def display_answers(display, timeout=10.0):
    """Whether the X server takes a new client within `timeout` seconds: a
    server grab, for one, holds every new connection at its setup."""
    try:
        return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def end_speech_daemon(runtime):
    """Ends the speech daemon that a start spawned in the session's runtime
    folder: it outlives the session."""
    try:
        with open(os.path.join(runtime, "speech-dispatcher", "pid",
                               "speech-dispatcher.pid")) as f:
            pid = int(f.read().split()[0])
        os.kill(pid, signal.SIGTERM)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except (OSError, ValueError, IndexError):
        pass  # none, or it has ended


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class FirstRows:
    """Watches the accessibility bus for the first rows of a table of one
    process."""

    def __init__(self):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        # Wakes the blocking iteration now and then, so a deadline holds.
        GLib.timeout_add(20, lambda: True)
        self.pid = None
        self.shown = None
        for kind in ("object:row-inserted", "object:children-changed",
                     "object:state-changed:focused"):
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_event(self, event):
        if self.pid is None or self.shown is not None:
            return
        now = time.monotonic()
        try:
            source = event.source
            if source.get_process_id() != self.pid:
                return
            if source.getRole() not in (self.pyatspi.ROLE_TABLE, self.pyatspi.ROLE_TREE_TABLE):
                return
            if source.queryTable().nRows > 0:
                self.shown = now
        except Exception:
            pass  # the object went away meanwhile

    def wait(self, pid, timeout):
        self.pid, self.shown = pid, None
        end = time.monotonic() + timeout
        while self.shown is None and time.monotonic() < end:
            self.context.iteration(True)
        return self.shown

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.context.iteration(True)
        self.pid = None


def run_once(argv, env, watcher, idle, timeout=30.0):
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        shown = watcher.wait(proc.pid, timeout)
        if shown is None:
            state = "ended" if proc.poll() is not None else "still runs"
            raise RuntimeError(f"{argv[0]}: no first rows on the accessibility bus within "
                               f"{timeout} s ({state})")
        cpu = cpu_seconds(proc.pid)
        watcher.drain(idle)  # keeps answering the bridge while idle
        rss = rss_mib(proc.pid)
    finally:
        watcher.pid = None
        stop(proc)
    return shown - t0, rss, cpu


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
    runtime = os.path.join(work, "runtime")
    procs = []  # every server started, ended in reverse order whatever happens
    try:
        # -noreset: the server keeps its state between starts, as a desktop's
        # does; else it resets whenever a start ends, and the next start's
        # connection waits for that.
        xvfb_argv = lambda w: (["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"]
                               + ([] if args.glx else ["-extension", "GLX"]))
        display = ":" + start_with_fd(xvfb_argv, "Xvfb", procs, stderr=subprocess.DEVNULL)
        xvfb = procs[-1]
        # The session's runtime folder is the bench's own, as the start-up
        # loop's is: the accessibility bus, the bridge's sockets and a speech
        # daemon a start spawns live there and go with the bench, and never
        # meet another session's of the same user. The session bus gets the
        # display, as a desktop's has it.
        os.mkdir(runtime, 0o700)
        os.environ.update({"DISPLAY": display, "XDG_RUNTIME_DIR": runtime, "GDK_BACKEND": "x11"})
        for name in ("WAYLAND_DISPLAY", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ.pop(name, None)
        bus = start_with_fd(lambda w: ["dbus-daemon", "--session", "--nofork",
                                       f"--address=unix:dir={runtime}",
                                       f"--print-address={w}"], "dbus-daemon", procs,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # This process is the screen reader: it joins the same session.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
        env = dict(os.environ)
        demo = start_demo_service(build, work, procs)
        watcher = FirstRows()

        def sockets(folder, names):  # the bridge's, left by the seed start
            return [n for n in names if stat.S_ISSOCK(os.lstat(os.path.join(folder, n)).st_mode)]

        seed = os.path.join(work, "seed-home")
        os.makedirs(seed)
        serial = [0]

        def private_run():
            """A HOME copied from the seed and an override with a port of its own."""
            serial[0] += 1
            run_env = dict(env)
            home = os.path.join(work, f"home-{serial[0]}")
            shutil.copytree(seed, home, symlinks=True, ignore=sockets)
            run_env["HOME"] = home
            doc = dict(demo, single_instance_port=free_port())
            override = os.path.join(work, f"override-{serial[0]}.json")
            with open(override, "w") as f:
                json.dump(doc, f)
            run_env["VORLENT_SERVICE_OVERRIDE"] = override
            return run_env

        def measured(argv0, run_env, idle):
            """One start, once the display takes new clients: what holds it
            otherwise is named instead of a start timed out."""
            if not display_answers(display):
                held = x_clients(xvfb.pid)
                raise RuntimeError(f"the X server takes no new client within 10 s; connected: "
                                   f"{', '.join(held) if held else held}")
            return run_once([argv0], run_env, watcher, idle)

        # The uncounted first start writes the seed home.
        seed_env = private_run()
        seed_env["HOME"] = seed
        measured(program, seed_env, 0.5)
        measured(anchor, private_run(), 0.5)
        ours, base, loads = [], [], [os.getloadavg()[0]]
        for i in range(args.runs):
            # Alternate which goes first, so neither always follows the other.
            pair = [(program, ours), (anchor, base)]
            if i % 2:
                pair.reverse()
            for argv0, rows in pair:
                rows.append(measured(argv0, private_run(), args.idle))
            loads.append(os.getloadavg()[0])
            # What stays on the X server between starts: a client an earlier
            # start left behind would show here, pair after pair.
            left = x_clients(xvfb.pid)
            print(f"run {i + 1}: program {ours[-1][0]:.3f} s {ours[-1][1]:.1f} MiB "
                  f"{ours[-1][2]:.2f} s CPU, anchor {base[-1][0]:.3f} s {base[-1][1]:.1f} MiB "
                  f"{base[-1][2]:.2f} s CPU, load {loads[-1]:.1f}, X clients left "
                  f"{len(left) if left is not None else '?'}"
                  + (f" ({', '.join(left)})" if left else ""), flush=True)
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                stop(proc)
        end_speech_daemon(runtime)
        shutil.rmtree(work, ignore_errors=True)

    def med(rows, k):
        return statistics.median(r[k] for r in rows)

    def med_ratio(k):
        return statistics.median(o[k] / b[k] for o, b in zip(ours, base) if b[k] > 0)

    print()
    print(f"| what (median of {args.runs} pairs, alternating) | program | anchor | ratio "
          f"(median of pairs) |")
    print("|---|---|---|---|")
    print(f"| exec to first rows on the accessibility bus | {med(ours, 0):.3f} s | "
          f"{med(base, 0):.3f} s | {med(ours, 0) / med(base, 0):.2f}x ({med_ratio(0):.2f}x) |")
    print(f"| CPU time to first rows (user + system) | {med(ours, 2):.2f} s | {med(base, 2):.2f} s "
          f"| {med(ours, 2) / max(med(base, 2), 1e-9):.2f}x |")
    print(f"| resident memory, idle {args.idle:g} s after | {med(ours, 1):.1f} MiB | "
          f"{med(base, 1):.1f} MiB | {med(ours, 1) / med(base, 1):.2f}x ({med_ratio(1):.2f}x) |")
    print(f"load average (1 min) during the runs: median {statistics.median(loads):.1f}, "
          f"from {min(loads):.1f} to {max(loads):.1f}; {os.cpu_count()} cores")


if __name__ == "__main__":
    sys.exit(main())
