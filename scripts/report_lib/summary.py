"""Prints the Summary of docs/robustness.md from the sections' summaries.

Each section may leave <media>-summary.json in the output folder with
"rows" (a list of {"media", "measure", "specified", "calibrated"}) and
"goals" (a list of sentences saying which goals its figures meet)."""
import json
import os
import sys


def main(folder):
    rows, goals = [], []
    for media in ("image", "mesh", "audio", "video"):
        path = os.path.join(folder, f"{media}-summary.json")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            data = json.load(f)
        rows += data.get("rows", [])
        goals += [f"{media}: {g}" for g in data.get("goals", [])]
    print("## Summary\n")
    if rows:
        print("| media | measure | mark test | calibrated decision |")
        print("|---|---|---|---|")
        for r in rows:
            print(f"| {r['media']} | {r['measure']} | {r['specified']} | {r['calibrated']} |")
        print()
    if goals:
        print("Goals (calibrated false alarms at most 1e-3 per test on every kind and size of content; "
              "right-key detection within 2 percentage points of the mark test on every attack):\n")
        for g in goals:
            print(f"- {g}")
        print()


if __name__ == "__main__":
    main(sys.argv[1])
