#!/usr/bin/env python3
"""Whole-process danmaku conversion: wall time and peak memory of
danmaku_convert_bench on a document (made by danmaku_generate when absent),
beside the copy floor in alternating runs; medians and ratios are printed.
The floor maps the document as the converter does, reads every byte of it
once and writes as many bytes as the converter's script has.

    python3 bench/danmaku_bench.py [--build build] [--runs 7] [--doc FILE]
"""
import argparse, os, shutil, statistics, subprocess, tempfile, time


def run(argv):
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise RuntimeError(f"{argv} failed")
    return time.monotonic() - t0, usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--doc")
    args = ap.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bench")
    work = tempfile.mkdtemp(prefix="vorlent-danmaku-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        measure(args, bench, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(args, bench, work):
    doc = args.doc or os.path.join(work, "danmaku.xml")
    if not args.doc:
        subprocess.run([os.path.join(bench, "danmaku_generate"), doc], check=True, stdout=subprocess.DEVNULL)
    program = os.path.join(bench, "danmaku_convert_bench")
    script = os.path.join(work, "out.ass")
    run([program, doc, script])  # uncounted: learns the script's size and warms the file
    script_size = os.path.getsize(script)
    floor_out = os.path.join(work, "floor.ass")
    conv, copy = [], []
    for _ in range(args.runs):
        conv.append(run([program, doc, script]))
        copy.append(run([program, "--copy", doc, floor_out, str(script_size)]))
    if os.path.getsize(floor_out) != script_size:
        raise RuntimeError("the floor wrote another size than the converter")
    med = lambda rows, k: statistics.median(r[k] for r in rows)
    print(f"document: {os.path.getsize(doc)} bytes; script: {script_size} bytes")
    print(f"| whole process (median of {args.runs}) | convert | copy floor | ratio |")
    print("|---|---|---|---|")
    print(f"| wall time | {med(conv, 0):.3f} s | {med(copy, 0):.3f} s | {med(conv, 0) / med(copy, 0):.1f}x |")
    print(f"| peak memory | {med(conv, 1):.1f} MiB | {med(copy, 1):.1f} MiB | {med(conv, 1) / med(copy, 1):.2f}x |")


if __name__ == "__main__":
    main()
