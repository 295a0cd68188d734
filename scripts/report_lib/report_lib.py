"""Shared helpers of the report sections: reading the measuring programs'
tab-separated output, drawing the plots, and leaving a one-line summary per
section for the driver's summary table."""
import json
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def parse_tsv(text):
    """Rows of a tab-separated table with a header line, as dictionaries."""
    lines = [line for line in text.splitlines() if line.strip()]
    if not lines:
        return []
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


class Plots:
    """PNG plots named <media>-<name>.png in the output folder."""

    def __init__(self, folder, media):
        self.folder = folder
        self.media = media

    def _save(self, fig, name):
        file = f"{self.media}-{name}.png"
        fig.tight_layout()
        fig.savefig(os.path.join(self.folder, file), dpi=90)
        plt.close(fig)
        return file

    def lines(self, name, xlabel, ylabel, series):
        """series: label -> (xs, ys, line style)."""
        fig, ax = plt.subplots(figsize=(7, 4))
        for label, (xs, ys, style) in series.items():
            ax.plot(xs, ys, style, marker="o", label=label)
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=7)
        return self._save(fig, name)

    def bars(self, name, labels, groups, ylabel, log=False):
        """groups: label -> one value per entry of labels, drawn side by side."""
        fig, ax = plt.subplots(figsize=(max(6, 0.8 * len(labels)), 4))
        width = 0.8 / max(1, len(groups))
        for k, (label, values) in enumerate(groups.items()):
            ax.bar([i + k * width for i in range(len(labels))], values, width, label=label)
        ax.set_xticks([i + 0.4 - width / 2 for i in range(len(labels))])
        ax.set_xticklabels(labels, fontsize=6, rotation=45, ha="right")
        if log:
            ax.set_yscale("log")
        ax.set_ylabel(ylabel)
        ax.legend(fontsize=7)
        return self._save(fig, name)


def write_summary(folder, media, data):
    """Leaves <media>-summary.json beside the section for the driver."""
    def plain(value):
        if isinstance(value, dict):
            return {str(k): plain(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [plain(v) for v in value]
        return value
    with open(os.path.join(folder, f"{media}-summary.json"), "w") as f:
        json.dump(plain(data), f, indent=1)
