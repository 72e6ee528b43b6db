#!/usr/bin/env python3
"""Every draw mode, each that has an llvmpipe peer beside that peer, at 1488 x 980 on the 64,000- and
1,000,000-triangle tori. Each peer program runs right after our frames of the modes it stands
beside, so both sides of a ratio are timed within seconds of each other on a machine whose load
drifts; each cell is the median of the rounds. The peers of modes 0 to 8 and of 2 and 15 cull back
faces unless told not to, so they run both ways, beside our frames with "culling" on and off; the
line, transparency and fur peers draw every face, beside our frames with culling off (the program's
initial state).

usage: bench/mode_table.py [--build DIR] [--rounds N] [--threads N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

# (our mode, peer program, peer mode, goal ratio); the peer of mode 20 is taken at 4 and 10 layers.
ROWS = [
    (0, "bench_peer_llvmpipe_modes_a", "spot", 2.0),
    (2, "bench_peer_llvmpipe", "gouraud", 2.0),
    (4, "bench_peer_llvmpipe_modes_a", "bump", 1.5),
    (6, "bench_peer_llvmpipe_modes_a", "tex2", 2.0),
    (7, "bench_peer_llvmpipe_modes_a", "tex2", 2.0),
    (8, "bench_peer_llvmpipe_modes_a", "bump", 1.5),
    (9, "bench_peer_llvmpipe_modes_b", "lines", 2.0),
    (11, "bench_peer_llvmpipe_modes_b", "lines", 2.0),
    (12, "bench_peer_llvmpipe_modes_b", "lines", 2.0),
    (15, "bench_peer_llvmpipe", "phong", 2.0),
    (19, "bench_peer_llvmpipe_modes_b", "wtrans", 2.0),
    (20, "bench_peer_llvmpipe_modes_b", "peel4", 2.0),
    (20, "bench_peer_llvmpipe_modes_b", "peel10", 2.0),
    (21, "bench_peer_llvmpipe_modes_b", "fur", 2.0),
]
# The modes without a peer of their own: timed too, so that the table holds every mode.
OTHER_MODES = sorted(set(range(22)) - {r[0] for r in ROWS})
CULLING_PEERS = {"bench_peer_llvmpipe", "bench_peer_llvmpipe_modes_a"}
MESHES = {1: "64k", 2: "1M"}


def ours(build, threads, modes, culling):
    """{(mode, mesh name, culling): ms} from one run of the frame benchmark."""
    pattern = "|".join(str(m) for m in sorted(modes))
    out = subprocess.run(
        [os.path.join(build, "bench", "bench_modes"), "--benchmark_format=json",
         f"--benchmark_filter=frames/mode:({pattern})/mesh:[12]/threads:{threads}/culling:{culling}/"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        args = dict(part.split(":") for part in b["name"].split("/")[1:5])
        times[(int(args["mode"]), MESHES[int(args["mesh"])], int(args["culling"]))] = b["real_time"]
    return times


def peer(build, threads, program, culling):
    """{(program, peer mode, mesh name, culling): ms} from one run of a peer program."""
    command = [os.path.join(build, "bench", "peer", program), "--threads", str(threads)]
    if program in CULLING_PEERS and not culling:
        command.append("--no-cull")
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        t = line.split()
        if len(t) >= 5 and t[0] in MESHES.values() and t[2] == str(threads):
            times[(program, t[3], t[0], culling)] = float(t[4])
    return times


def one_round(build, threads):
    """Each peer program right after our frames of the modes it stands beside."""
    times = {}
    for program in sorted({r[1] for r in ROWS}):
        modes = {r[0] for r in ROWS if r[1] == program}
        for culling in ((1, 0) if program in CULLING_PEERS else (0,)):
            times.update(ours(build, threads, modes, culling))
            times.update(peer(build, threads, program, culling))
    for culling in (1, 0):
        times.update(ours(build, threads, OTHER_MODES, culling))
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=4)
    a = parser.parse_args()
    for tool in ["bench/bench_modes", "bench/peer/bench_peer_llvmpipe"]:
        if not os.path.exists(os.path.join(a.build, tool)):
            sys.exit(f"mode_table: {tool} is not built in {a.build} (the peers need libosmesa6-dev)")
    rounds, loads = [], []
    for r in range(a.rounds):
        loads.append(os.getloadavg()[0])
        print(f"# round {r + 1} of {a.rounds}, load {loads[-1]:.1f}", file=sys.stderr, flush=True)
        rounds.append(one_round(a.build, a.threads))
    loads.append(os.getloadavg()[0])
    median = lambda key: statistics.median(r[key] for r in rounds)

    print(f"# 1488 x 980, {a.threads} threads, median of {a.rounds} alternating rounds (ms a frame); "
          f"load average {min(loads):.1f} to {max(loads):.1f} on {os.cpu_count()} cores")
    print("| mode | mesh | culling | Vexlor | llvmpipe peer | peer | ratio | goal |")
    print("|---:|---|---|---:|---:|---|---:|---|")
    for mode, program, peer_mode, goal in ROWS:
        for mesh in MESHES.values():
            for culling in ((1, 0) if program in CULLING_PEERS else (0,)):
                us = median((mode, mesh, culling))
                them = median((program, peer_mode, mesh, culling))
                ratio = them / us
                mark = "met" if ratio >= goal else "MISSED"
                print(f"| {mode} | {mesh} | {'on' if culling else 'off'} | {us:.2f} | {them:.2f} | {peer_mode} | "
                      f"{ratio:.2f}x | {goal:g}x {mark} |")

    print()
    print("| mode | mesh | culling on | culling off |")
    print("|---:|---|---:|---:|")
    for mode in OTHER_MODES:
        for mesh in MESHES.values():
            print(f"| {mode} | {mesh} | {median((mode, mesh, 1)):.2f} | {median((mode, mesh, 0)):.2f} |")


if __name__ == "__main__":
    main()
