#!/usr/bin/python3
"""Runs the benchmarks of `make bench` and prints every figure as a ratio to
its peer or floor measured in the same run, peer and project interleaved:

- the sweep analysis against the numpy script (bench/numpy_sweep.py), each in
  processes of their own taken in turn, min and median of wall and CPU time;
- the first sweep analysis of a process against a warm one, unprepared
  (cold) and prepared while the sweep plays;
- the command round trips of the real application against a bare
  custom-scheme echo window (zuno_scheme_echo), sequential and concurrent;
- cold start and memory of the application's launcher against a blank
  WebKitGTK window (zuno_scheme_echo blank): time from exec to the window made
  (both print a line once their window is shown and loading its page) and to
  the page running, and the unique memory (USS) of the process
  and its WebKit children once the page has settled;
- what a running eight-channel analyser adds to the host and the web process
  (tests/e2e/rta_cost.bench.mjs): per-cent of a core per thread, the
  analyser against the generator alone in the same run;
- the host benchmarks (zuno_bench: FFT paths against a bare FFTW plan) and
  the page-side benchmarks (vitest bench) as they print themselves.

usage: run_bench.py <build folder> <application binary> [--rounds N] [--only sweep,first,ipc,cold,rta,host,page]
                    [--compare-app <another build of the application>]
"""

import argparse
import json
import os
import re
import statistics
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def uss_kb(pid):
    """Unique memory of one process: its private clean and dirty pages."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def process_tree(root):
    """The pid of `root` and of every process below it, with their names."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        parents[int(entry)] = (ppid, name)
    tree, frontier = {}, [root]
    while frontier:
        pid = frontier.pop()
        if pid in parents:
            tree[pid] = parents[pid][1]
        frontier += [child for child, (ppid, _) in parents.items() if ppid == pid]
    return tree


def start_launch(command, env, first_marker, running_marker, timeout=60.0):
    """Starts `command`; returns the process and the seconds from exec to its
    first line matching `first_marker` and to the one matching `running_marker`."""
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                            start_new_session=True)
    seen = {}
    done = threading.Event()

    def read():
        for line in proc.stdout:
            now = time.monotonic() - start
            if "first" not in seen and re.search(first_marker, line):
                seen["first"] = now
            if "running" not in seen and re.search(running_marker, line):
                seen["running"] = now
                done.set()
        done.set()

    threading.Thread(target=read, daemon=True).start()
    done.wait(timeout)
    if "running" not in seen:
        stop_launch(proc)
        raise RuntimeError(f"{command[0]} never reported its page running")
    return proc, seen.get("first", seen["running"]), seen["running"]


def stop_launch(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def private_display(work):
    """A virtual display and a session bus of their own for the cold starts."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           text=True)
    address = bus.stdout.readline().strip()
    env = dict(os.environ, DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS=address, WEBKIT_DISABLE_COMPOSITING_MODE="1",
               GTK_A11Y="none", NO_AT_BRIDGE="1", ZUNO_LOOPBACK_ONLY="1")
    for name in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(work, name.lower())
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    return env, [xvfb, bus]


# The launcher page asks for its window layout once it has rendered.
APP_RUNNING_MARKER = r"\[Window\] layout=launcher"
# The first log line: the main window is made, shown and loading its page.
APP_WINDOW_MARKER = r"\[Window\] created main"


def cold(build, app, rounds, other=None, settle=4.0):
    print(f"\n== cold start and memory of the launcher against a blank WebKitGTK window (load {load()})")
    got = {"blank": [], "app": []} | ({"other": []} if other else {})
    with tempfile.TemporaryDirectory(prefix="zuno-cold.") as work:
        env, helpers = private_display(work)
        try:
            for r in range(rounds):
                sides = list(got)
                for side in sides if r % 2 == 0 else sides[::-1]:
                    env["ZUNO_MCP_PORT"] = str(free_port())
                    if side == "blank":
                        command = [f"{build}/zuno_scheme_echo", "blank"]
                        markers = (r"^blank_window started", r"^blank_window page_running")
                    else:
                        command = [app if side == "app" else other]
                        markers = (APP_WINDOW_MARKER, APP_RUNNING_MARKER)
                    proc, first_s, running_s = start_launch(command, env, *markers)
                    try:
                        time.sleep(settle)
                        tree = process_tree(proc.pid)
                        total = sum(uss_kb(pid) for pid in tree)
                        web = sum(uss_kb(pid) for pid, name in tree.items() if name.startswith("WebKitWebProces"))
                    finally:
                        stop_launch(proc)
                    got[side].append({"first": first_s, "running": running_s, "uss": total / 1024, "web": web / 1024})
        finally:
            for helper in helpers:
                helper.terminate()
                helper.wait()
    med = {side: {k: statistics.median(run[k] for run in runs) for k in runs[0]} for side, runs in got.items()}
    for key, label, unit, scale in (("first", "exec to the window made", "ms", 1e3),
                                    ("running", "exec to page running", "ms", 1e3),
                                    ("uss", "USS of the process and its WebKit children", "MB", 1),
                                    ("web", "USS of the web process", "MB", 1)):
        a, b = med["app"][key] * scale, med["blank"][key] * scale
        if other:
            o = med["other"][key] * scale
            print(f"cold {label}: {other} {o:.0f} {unit}; /blank {o / b:.2f}x, difference {o - b:+.0f} {unit}")
        print(f"cold {label}: application {a:.0f} {unit}, blank window {b:.0f} {unit} (medians); "
              f"application/blank {a / b:.2f}x, difference {a - b:+.0f} {unit}")


def rta(app, rounds, other=None):
    print(f"\n== the running eight-channel analyser's added cost, per-cent of one core (load {load()})")
    for binary in [app] + ([other] if other else []):
        rta_rounds(binary, rounds)


def rta_rounds(app, rounds):
    added = {"host": [], "web": []}
    for r in range(max(1, rounds // 2)):
        out = subprocess.run([f"{ROOT}/scripts/run-e2e.sh", app, f"{ROOT}/tests/e2e/rta_cost.bench.mjs"],
                             capture_output=True, text=True, timeout=600)
        line = next((l for l in out.stdout.splitlines() if l.startswith("rta_cost ")), None)
        if not line:
            raise RuntimeError(f"rta bench printed no figures:\n{out.stdout[-2000:]}\n{out.stderr[-2000:]}")
        got = json.loads(line.split(" ", 1)[1])
        for side in ("host", "web"):
            gen, ana = got["generator"][side], got["analyser"][side]
            added[side].append(ana["total"] - gen["total"])
            top = ", ".join(f"{name} {pct:.1f}" for name, pct in list(ana["threads"].items())[:6])
            gen_top = ", ".join(f"{name} {pct:.1f}" for name, pct in list(gen["threads"].items())[:4])
            print(f"  round {r + 1}, {side}: idle {got['idle'][side]['total']:.1f} %, generator {gen['total']:.1f} % "
                  f"({gen_top}), analyser {ana['total']:.1f} % ({top})")
    for side, values in added.items():
        print(f"rta {side}, {os.path.basename(app)}: analyser minus generator alone {statistics.median(values):+.1f} % of a core (median of "
              f"{len(values)}; goal +2 %)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("app")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--only", default="sweep,first,ipc,cold,rta,host,page")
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
    if "cold" in parts:
        cold(build, app, args.rounds, os.path.abspath(args.compare_app) if args.compare_app else None)
    if "rta" in parts:
        rta(app, args.rounds, os.path.abspath(args.compare_app) if args.compare_app else None)
    if "host" in parts:
        print(f"\n== host benchmarks, x_fftw = host / bare FFTW plan in the same process (load {load()})", flush=True)
        subprocess.run([f"{build}/zuno_bench"], check=True)
    if "page" in parts:
        print(f"\n== page-side benchmarks (load {load()})", flush=True)
        subprocess.run(["npx", "vitest", "bench", "--run"], cwd=f"{ROOT}/frontend", check=True)
    print(f"\nbench: load average at end {load()}")


if __name__ == "__main__":
    sys.exit(main())
