#!/usr/bin/env python3
"""Whole-process danmaku conversion: wall time and peak memory of
danmaku_convert_bench on a document (made by danmaku_generate when absent),
beside the copy floor (read the bytes, copy them once, write them), in
alternating runs; medians and ratios are printed.

    python3 bench/danmaku_bench.py [--build build] [--runs 7] [--doc FILE]
"""
import argparse, os, statistics, subprocess, tempfile, time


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
    doc = args.doc or os.path.join(work, "danmaku.xml")
    if not args.doc:
        subprocess.run([os.path.join(bench, "danmaku_generate"), doc], check=True, stdout=subprocess.DEVNULL)
    conv, copy = [], []
    for _ in range(args.runs):
        conv.append(run([os.path.join(bench, "danmaku_convert_bench"), doc, os.path.join(work, "out.ass")]))
        copy.append(run([os.path.join(bench, "danmaku_convert_bench"), "--copy", doc, os.path.join(work, "copy.xml")]))
    med = lambda rows, k: statistics.median(r[k] for r in rows)
    print(f"document: {os.path.getsize(doc)} bytes")
    print(f"| whole process (median of {args.runs}) | convert | copy floor | ratio |")
    print("|---|---|---|---|")
    print(f"| wall time | {med(conv, 0):.3f} s | {med(copy, 0):.3f} s | {med(conv, 0) / med(copy, 0):.1f}x |")
    print(f"| peak memory | {med(conv, 1):.1f} MiB | {med(copy, 1):.1f} MiB | {med(conv, 1) / med(copy, 1):.2f}x |")


if __name__ == "__main__":
    main()
