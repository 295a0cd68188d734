"""Tables, plots and regression bounds of the audio section.

render.py --quick|--full AUDIO.csv OUTDIR  -> OUTDIR/audio.md, OUTDIR/audio-*.png
Exits 1 when a bound below is crossed.
"""
import csv
import json
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Regression bounds: a change that weakens the mark or raises false alarms
# beyond these fails the report (and the quick grid's test).
MAX_CALIBRATED_FALSE_ALARM = 0.005  # per test, any content, length, level
MIN_SURVIVAL_UNATTACKED = 1.0  # calibrated, strength 7, level 1, no attack
MIN_SURVIVAL_MP3_128 = 1.0  # calibrated, strength 7, level 1, MP3 128 kbit/s
MIN_SNR_DB_STRENGTH7 = 15.0


def load(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def pct(a, b):
    return 100.0 * a / b if b else float("nan")


def write_summary(out, fa, cells, worst_cal, total_cal, total_tests, worst_gap, problems):
    """audio-summary.json: the rows and goal sentences the report's Summary joins."""
    rows = []
    by = defaultdict(lambda: [0, 0, 0])
    for r in fa:
        a = by[(r["section"].endswith("-marked"), float(r["value"]))]
        a[0] += int(r["tests"])
        a[1] += int(r["spec_found"])
        a[2] += int(r["cal_found"])
    for (marked, length) in sorted(by, key=lambda k: (not k[0], k[1])):
        t, spec, cal = by[(marked, length)]
        rows.append({"media": "audio",
                     "measure": f"false alarms per test, {'marked' if marked else 'unmarked'} clips of {length:g} s "
                                f"({t} tests, levels 1 and 4)",
                     "specified": f"{spec / t:.1e}", "calibrated": f"{cal / t:.1e}"})
    for attack in (("none", "-"), ("mp3", "128"), ("mp3-input", "128"), ("noise", "20"), ("cut", "2")):
        t, a, b, _ = cells.get((attack, "7", "1"), (0, 0, 0, 0))
        if t:
            name = "no attack" if attack[0] == "none" else f"{attack[0]} {attack[1]}"
            rows.append({"media": "audio", "measure": f"strength 7, level 1 survives {name}",
                         "specified": f"{pct(a, t):.0f} %", "calibrated": f"{pct(b, t):.0f} %"})
    goals = [f"{'met' if worst_cal <= 1e-3 else 'NOT met'}: calibrated false alarms {worst_cal:.1e} per test at most "
             f"({total_cal} in {total_tests} wrong-key tests of this grid)"]
    if worst_gap[1]:
        goals.append(f"{'met' if worst_gap[0] <= 2 else 'NOT met'}: largest survival loss "
                     f"{worst_gap[0]:.0f} points on this grid ({worst_gap[1]})")
    with open(os.path.join(out, "audio-summary.json"), "w") as f:
        json.dump({"rows": rows, "goals": goals, "failures": problems}, f, indent=1)


def main():
    mode, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
    rows = load(path)
    lines = []
    problems = []
    add = lines.append
    add("## Audio (sonidra)\n")
    add(f"Grid: `{mode[2:]}`. Mark key 4242; S > 0.6 is the threshold test "
        "(\"is watermarked!\"); the calibrated decision correlates the whitened audio with "
        "the key and with 32 reference keys, fits a Gumbel tail to the reference keys' "
        "statistics and says found below an estimated false-alarm probability of 1e-4; input without one whole window "
        "of the correlator (two periods, about 1.5 s at 44.1 kHz) is too short to decide.\n")
    contents = sorted({r["content"] for r in rows})
    add("Content (none of it was used to tune the decision, which was set on other seeds "
        "and another text):\n")
    for c in contents:
        add(f"- {c}")
    add("\nSources: `generated` = made by the report tool; speech = `espeak-ng` "
        "(Debian package espeak-ng); other music files = Debian package `asc-music`. "
        "Rows marked \"MP2 192 input\" or \"MP3 128 input\" (and the attacks `mp2-input`, `mp3-input`) "
        "take the clip as MPEG input: encoded by sonidra's own MPEG writer (TwoLAME for layer II, LAME for "
        "layer III) and decoded as `sonidra find` decodes an MP2 or MP3 file.\n")

    snr = [r for r in rows if r["section"] == "snr"]
    if snr:
        add("### SNR of the mark\n")
        add("| content | strength | SNR (dB) |\n|---|---|---|")
        for r in snr:
            add(f"| {r['content']} | {r['strength']} | {float(r['extra']):.1f} |")
            if r["strength"] == "7" and float(r["extra"]) < MIN_SNR_DB_STRENGTH7:
                problems.append(f"SNR {r['extra']} dB < {MIN_SNR_DB_STRENGTH7} on {r['content']}")
        add("")

    surv = [r for r in rows if r["section"] == "survival"]
    cells = defaultdict(lambda: [0, 0, 0, 0])
    order = []
    for r in surv:
        key = (r["attack"], r["value"])
        if key not in order:
            order.append(key)
        c = cells[(key, r["strength"], r["level"])]
        c[0] += int(r["tests"])
        c[1] += int(r["spec_found"])
        c[2] += int(r["cal_found"])
        c[3] += int(r["cal_short"])
    strengths = sorted({r["strength"] for r in surv}, key=int)
    levels = sorted({r["level"] for r in surv}, key=int)
    worst_gap = (-1.0, None)
    if surv:
        add("### Survival of the right key (% of clips found: threshold test / calibrated)\n")
        head = "| attack | " + " | ".join(f"s{s} L{l}" for s in strengths for l in levels) + " |"
        add(head)
        add("|---|" + "---|" * (len(strengths) * len(levels)))
        for key in order:
            cols = []
            for s in strengths:
                for l in levels:
                    t, a, b, short = cells[(key, s, l)]
                    if not t:
                        cols.append("–")  # this strength is measured on the main attacks only
                        continue
                    cols.append(f"{pct(a, t):.0f} / {pct(b, t):.0f}" + (f" ({short} short)" if short else ""))
                    gap = pct(a, t) - pct(b, t)
                    if t and gap > worst_gap[0]:
                        worst_gap = (gap, f"{key[0]} {key[1]}, strength {s}, level {l}")
            add(f"| {key[0]} {key[1]} | " + " | ".join(cols) + " |")
        add("")
        for (key, bound) in ((("none", "-"), MIN_SURVIVAL_UNATTACKED), (("mp3", "128"), MIN_SURVIVAL_MP3_128)):
            t, _, b, _ = cells[(key, "7", "1")]
            if t and b / t < bound:
                problems.append(f"calibrated survival of {key} at strength 7, level 1: {b}/{t} < {bound}")
        # plot: strength 7 (or the first), level 1
        s0 = "7" if "7" in strengths else strengths[0]
        labels = [f"{k[0]} {k[1]}" for k in order]
        spec = [pct(cells[(k, s0, "1")][1], cells[(k, s0, "1")][0]) for k in order]
        cal = [pct(cells[(k, s0, "1")][2], cells[(k, s0, "1")][0]) for k in order]
        fig, ax = plt.subplots(figsize=(max(6, 0.35 * len(labels)), 4))
        xs = range(len(labels))
        ax.bar([x - 0.2 for x in xs], spec, 0.4, label="threshold test (S > 0.6)")
        ax.bar([x + 0.2 for x in xs], cal, 0.4, label="calibrated")
        ax.set_xticks(list(xs))
        ax.set_xticklabels(labels, rotation=70, fontsize=7)
        ax.set_ylabel("right key found (%)")
        ax.set_title(f"Audio survival, strength {s0}, level 1")
        ax.legend(fontsize=7)
        fig.tight_layout()
        fig.savefig(os.path.join(out, "audio-survival.png"), dpi=90)
        plt.close(fig)
        add("![audio survival](robustness/audio-survival.png)\n")

    fa = [r for r in rows if r["section"].startswith("falsealarm")]
    worst_cal = 0.0
    total_tests = 0
    total_cal = 0
    if fa:
        add("### False alarms over wrong keys (rate per test: threshold test / calibrated)\n")
        add("| content | marked | length (s) | keys | L1 threshold | L1 calibrated | L4 threshold | L4 calibrated | too short (L1+L4) |")
        add("|---|---|---|---|---|---|---|---|---|")
        by = defaultdict(dict)
        for r in fa:
            by[(r["content"], r["section"].endswith("-marked"), float(r["value"]))][r["level"]] = r
        for key in sorted(by):
            cols = []
            short = 0
            keys = 0
            for l in ("1", "4"):
                r = by[key].get(l)
                if not r:
                    cols += ["-", "-"]
                    continue
                t = int(r["tests"])
                keys = t
                cols.append(f"{int(r['spec_found']) / t:.3f}")
                cal = int(r["cal_found"]) / t
                worst_cal = max(worst_cal, cal)
                total_tests += t
                total_cal += int(r["cal_found"])
                cols.append(f"{cal:.4f}")
                short += int(r["cal_short"])
                if cal > MAX_CALIBRATED_FALSE_ALARM:
                    problems.append(f"calibrated false alarms {cal:.4f} on {key} level {l}")
            add(f"| {key[0]} | {'yes' if key[1] else 'no'} | {key[2]:g} | {keys} | " + " | ".join(cols) + f" | {short} |")
        add("")
        # plot: false-alarm rate against length
        fig, ax = plt.subplots(figsize=(6, 4))
        for l, style in (("1", "-"), ("4", "--")):
            agg = defaultdict(lambda: [0, 0, 0])
            for r in fa:
                if r["level"] != l:
                    continue
                a = agg[float(r["value"])]
                a[0] += int(r["tests"])
                a[1] += int(r["spec_found"])
                a[2] += int(r["cal_found"])
            xs = sorted(agg)
            ax.plot(xs, [agg[x][1] / agg[x][0] for x in xs], "o" + style, label=f"threshold test, level {l}")
            ax.plot(xs, [max(agg[x][2] / agg[x][0], 1e-4) for x in xs], "s" + style, label=f"calibrated, level {l} (floor 1e-4 = none)")
        ax.set_yscale("log")
        ax.set_xlabel("clip length (s)")
        ax.set_ylabel("false alarms per test")
        ax.set_title("Audio false alarms over wrong keys (all content)")
        ax.legend(fontsize=7)
        fig.tight_layout()
        fig.savefig(os.path.join(out, "audio-falsealarm.png"), dpi=90)
        plt.close(fig)
        add("![audio false alarms](robustness/audio-falsealarm.png)\n")

    add("### Goals\n")
    add(f"- Calibrated false alarms ≤ 1e-3 per test: worst cell {worst_cal:.4f}; "
        f"{total_cal} calibrated false alarms in {total_tests} wrong-key tests over all cells "
        f"(95 % upper bound of the rate about {max(3.0, 3.0 * total_cal) / max(total_tests, 1):.1e}) — "
        f"{'met' if worst_cal <= 1e-3 else 'NOT met'} on this grid, within what this many tests can show.")
    if worst_gap[1]:
        add(f"- Right-key detection within 2 points of the threshold test: worst gap "
            f"{worst_gap[0]:.0f} points ({worst_gap[1]}) — "
            f"{'met' if worst_gap[0] <= 2 else 'NOT met'}. Where the threshold test also fires for "
            "wrong keys (excerpts of 2–3 s, level 4 on speech), its 'survival' is not evidence of a mark.")
    else:
        add("- Right-key detection: no survival cells measured.")
    write_summary(out, fa, cells, worst_cal, total_cal, total_tests, worst_gap, problems)
    if problems:
        add("\nRegression bounds crossed:\n")
        for p in problems:
            add(f"- {p}")
    with open(os.path.join(out, "audio.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    for p in problems:
        print(f"audio report: bound crossed: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
