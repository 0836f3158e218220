#!/usr/bin/env python3
"""Prints the benchmark rows as one table and writes them as JSON.

  benchtable.py ROWS JSON [FAILED-AREA ...]

ROWS holds one tab-separated row per figure (see bench/lib/rows.sh): figure,
ours, peer, unit, ratio, goal. The JSON keeps the same rows, each goal judged,
with the time, the commit and the processor, so that runs can be compared.
"""
import datetime
import json
import operator
import os
import subprocess
import sys

CHECKS = {">=": operator.ge, "<=": operator.le, ">": operator.gt, "<": operator.lt}


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def judge(goal, ours, ratio):
    """True or False when the goal can be checked, None when there is none."""
    parts = goal.split()
    if len(parts) != 3 or parts[1] not in CHECKS:
        return None
    value = {"ratio": ratio, "ours": ours}.get(parts[0])
    limit = number(parts[2])
    if value is None or limit is None:
        return None
    return CHECKS[parts[1]](value, limit)


def goal_text(goal, unit):
    parts = goal.split()
    if len(parts) != 3:
        return goal
    subject, check, limit = parts
    check = {">=": "≥", "<=": "≤"}.get(check, check)
    return f"{check} {limit}×" if subject == "ratio" else f"{check} {limit} {unit}"


def main():
    rows_path, json_path, failed = sys.argv[1], sys.argv[2], sys.argv[3:]
    rows = []
    if os.path.exists(rows_path):
        with open(rows_path, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 6:
                    continue
                figure, ours, peer, unit, ratio, goal = fields
                rows.append({
                    "figure": figure, "ours": number(ours), "peer": number(peer), "unit": unit,
                    "ratio": number(ratio), "goal": goal, "met": judge(goal, number(ours), number(ratio)),
                })

    def show(value, decimals=None):
        if value is None:
            return "-"
        if decimals is not None:
            return f"{value:.{decimals}f}"
        return f"{value:.0f}" if value == int(value) else f"{value:.3f}".rstrip("0")

    table = [("figure", "ours", "peer", "ratio", "goal")]
    for r in rows:
        goal = goal_text(r["goal"], r["unit"]) if r["goal"] != "-" else "-"
        table.append((r["figure"], show(r["ours"]), show(r["peer"]), show(r["ratio"], 2), goal))
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for i, row in enumerate(table):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:4], widths[1:4])] + [row[4]]
        print("  ".join(cells).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))
    judged = [r for r in rows if r["met"] is not None]
    missed = [r["figure"] for r in judged if not r["met"]]
    print(f"goals met: {len(judged) - len(missed)} of {len(judged)}")
    for figure in missed:
        print(f"goal missed: {figure}")
    for area in failed:
        print(f"bench/{area} failed: its figures are missing")

    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    commit = subprocess.run(["git", "-C", here, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    processor = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            processor = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    document = {
        "time": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "commit": commit, "processor": processor, "cores": os.cpu_count(),
        "failed": failed, "rows": rows,
    }
    with open(json_path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print(f"rows written to {json_path}")


if __name__ == "__main__":
    main()
