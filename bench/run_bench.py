#!/usr/bin/python3
"""Runs the benchmarks of `make bench` and prints every figure as a ratio to
its peer or floor measured in the same run, peer and project interleaved:

- the sweep analysis against the numpy script (bench/numpy_sweep.py), each in
  processes of their own taken in turn, min and median of wall and CPU time;
- the first sweep analysis of a process against a warm one, unprepared
  (cold) and prepared while the sweep plays;
- the command round trips of the real application against a bare
  custom-scheme echo window (zuno_scheme_echo), sequential and concurrent;
- the host benchmarks (zuno_bench: FFT paths against a bare FFTW plan) and
  the page-side benchmarks (vitest bench) as they print themselves.

usage: run_bench.py <build folder> <application binary> [--rounds N] [--only sweep,first,ipc,host,page]
                    [--compare-app <another build of the application>]
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def fields(line):
    return dict(part.split("=", 1) for part in line.split()[1:] if "=" in part)


def run_line(command, prefix, timeout=600, env=None):
    out = subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=env)
    for line in out.stdout.splitlines():
        if line.startswith(prefix):
            return line
    raise RuntimeError(f"{' '.join(command)} printed no '{prefix}' line:\n{out.stdout[-2000:]}\n{out.stderr[-2000:]}")


def seconds_list(text):
    return [float(v) for v in text.split(",") if v]


def summary(values, unit_scale=1e3):
    return min(values) * unit_scale, statistics.median(values) * unit_scale


def sweep(build, rounds):
    print(f"\n== sweep analysis against numpy (load {load()})")
    for seconds in (10, 22):
        host = {"wall": [], "cpu": []}
        numpy = {"wall": [], "cpu": []}
        for r in range(rounds):
            order = ["host", "numpy"] if r % 2 == 0 else ["numpy", "host"]
            for side in order:
                if side == "host":
                    f = fields(run_line([f"{build}/zuno_first_sweep", "peer", str(seconds), "3"], "host_sweep"))
                    target = host
                else:
                    f = fields(run_line(["/usr/bin/python3", f"{HERE}/numpy_sweep.py", "--seconds", str(seconds),
                                         "--repeats", "3"], "numpy_sweep"))
                    target = numpy
                target["wall"] += seconds_list(f["wall_s"])
                target["cpu"] += seconds_list(f["cpu_s"])
        for kind in ("wall", "cpu"):
            hmin, hmed = summary(host[kind])
            nmin, nmed = summary(numpy[kind])
            print(f"sweep {seconds} s {kind}: host {hmin:.1f} min / {hmed:.1f} median ms, numpy {nmin:.1f} / "
                  f"{nmed:.1f} ms; numpy/host {nmin / hmin:.2f}x min, {nmed / hmed:.2f}x median")


def first(build, rounds):
    print(f"\n== first sweep analysis of a process against a warm one (load {load()})")
    for samples in (480000, 1056000):
        got = {"cold": [], "prepared": []}
        for r in range(rounds):
            for mode in (["cold", "prepared"] if r % 2 == 0 else ["prepared", "cold"]):
                got[mode].append(fields(run_line([f"{build}/zuno_first_sweep", mode, str(samples)], "first_sweep")))
        for mode, runs in got.items():
            for kind in ("wall", "cpu"):
                ratios = [float(f[f"first_{kind}_ms"]) / float(f[f"warm_{kind}_ms"]) for f in runs]
                firsts = [float(f[f"first_{kind}_ms"]) for f in runs]
                print(f"first sweep {samples / 48000:g} s, {mode}, {kind}: first {min(firsts):.1f} min / "
                      f"{statistics.median(firsts):.1f} median ms; first/warm {min(ratios):.2f}x min, "
                      f"{statistics.median(ratios):.2f}x median")


def ipc(build, app, rounds, other=None):
    print(f"\n== command round trips against a bare custom-scheme echo (load {load()})")
    floor = {"sequential": [], "concurrent": []}
    project = {"sequential": [], "concurrent": []}
    others = {"sequential": [], "concurrent": []}
    pattern = re.compile(r"sequential round trips (\d+)/s.*concurrent (\d+)/s")
    for r in range(rounds):
        sides = ["floor", "app"] + (["other"] if other else [])
        for side in sides if r % 2 == 0 else sides[::-1]:
            if side == "floor":
                line = run_line(["xvfb-run", "-a", f"{build}/zuno_scheme_echo"], "scheme_echo")
                got = json.loads(line.split(" ", 1)[1])
                floor["sequential"].append(got["sequential"])
                floor["concurrent"].append(got["concurrent"])
            else:
                binary = app if side == "app" else other
                out = subprocess.run([f"{ROOT}/scripts/run-e2e.sh", binary, f"{ROOT}/tests/e2e/ipc.bench.mjs"],
                                     capture_output=True, text=True, timeout=600)
                for line in out.stdout.splitlines():
                    if line.startswith("ipc: 5 MB"):
                        print(f"  round {r + 1}, {side}: {line}")
                m = pattern.search(out.stdout)
                if not m:
                    raise RuntimeError(f"ipc bench printed no rates:\n{out.stdout[-2000:]}\n{out.stderr[-2000:]}")
                target = project if side == "app" else others
                target["sequential"].append(int(m.group(1)))
                target["concurrent"].append(int(m.group(2)))
    for kind in ("sequential", "concurrent"):
        p, f = project[kind], floor[kind]
        if other:
            o = others[kind]
            print(f"ipc {kind}: {other}: {min(o)} min / {statistics.median(o):.0f} median per s; "
                  f"/floor {statistics.median(o) / statistics.median(f):.2f}x (medians)")
        print(f"ipc {kind}: application {min(p)} min / {statistics.median(p):.0f} median per s, echo floor {min(f)} / "
              f"{statistics.median(f):.0f} per s; application/floor {statistics.median(p) / statistics.median(f):.2f}x "
              f"(medians), {max(p) / max(f):.2f}x (best runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("app")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--only", default="sweep,first,ipc,host,page")
    parser.add_argument("--compare-app", help="another build of the application, measured in the same IPC rounds")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    app = os.path.abspath(args.app)
    parts = args.only.split(",")
    print(f"bench: load average at start {load()}, {os.cpu_count()} cores")
    if "sweep" in parts:
        sweep(build, args.rounds)
    if "first" in parts:
        first(build, args.rounds)
    if "ipc" in parts:
        ipc(build, app, args.rounds, os.path.abspath(args.compare_app) if args.compare_app else None)
    if "host" in parts:
        print(f"\n== host benchmarks, x_fftw = host / bare FFTW plan in the same process (load {load()})", flush=True)
        subprocess.run([f"{build}/zuno_bench"], check=True)
    if "page" in parts:
        print(f"\n== page-side benchmarks (load {load()})", flush=True)
        subprocess.run(["npx", "vitest", "bench", "--run"], cwd=f"{ROOT}/frontend", check=True)
    print(f"\nbench: load average at end {load()}")


if __name__ == "__main__":
    sys.exit(main())
