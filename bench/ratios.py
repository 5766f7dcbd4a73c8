#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns one run of bench/run.sh into the markdown tables that the README carries.

    ratios.py RESULTS_DIR [--compare RESULTS_DIR_B] [--labels A B] [--machine TEXT]
              [--out FILE]

RESULTS_DIR holds what one build measured: bench*.json (Google Benchmark's JSON output
of ornxml_bench, one file or several whose repetitions are pooled), first.jsonl (one
JSON object per fresh process of ornxml_bench_first) and memory.jsonl (one per process
of ornxml_bench_memory). Any of them may be missing; its tables are then left out.

Every time is a median. A warm figure: each repetition runs several iterations and
records their median; the table gives the median over the repetitions. A fresh-process
figure: the median over the processes, each timing its one first reading. Reading is
divided by Expat with no-op handlers over the same blocks, measured the same way (warm
by warm, fresh by fresh); writing by QDomDocument::toByteArray; lookup by
QDomElement::firstChildElement. A warm reading's ratio is paired: every iteration of a
reader times the floor just before it, and the ratio is the median of the iterations'
ratios (over a repetition, then over the repetitions). So is a first reading's: each of its
processes runs right after a floor process, and the ratio is the median over those pairs.
The ratio of two medians taken apart is not given: a reader and a floor timed apart each
meet other spells of the machine, and their quotient is no measurement.

With --compare, a second build's results follow as a side-by-side table of the main
figures, each build's ratios taken to its own floor in the same run.
"""

import argparse
import glob
import json
import os
import re
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

DOCS = [
    ("config", "config-like, 20 MB"),
    ("docbook", "DocBook-like, 25 MB"),
    ("osm", "OSM-like, 100 MB"),
    ("text", "text-heavy³, 10 MB"),
    ("small", "4 KB ×1,000"),
    ("deep", "100,000 deep"),
]
FIRST_DOCS = [
    ("config", "config-like, 20 MB"),
    ("docbook", "DocBook-like, 25 MB"),
    ("osm", "OSM-like, 100 MB"),
    ("text", "text-heavy³, 10 MB"),
    ("small", "4 KB, once"),
]

READERS = [
    ("read/{doc}/expat", "Expat, no-op handlers (the floor)"),
    ("read/{doc}/ornxml", "**OrnXml `read`**"),
    ("read+destroy/{doc}/ornxml", "**OrnXml `read` + `destroyChildren`**"),
    ("read/{doc}/ornxml-load", "OrnXml `TOrnXmlDocument::load`, which reports"),
    ("read+destroy/{doc}/ornxml-load", "OrnXml `load` + the document's destruction"),
    ("read/{doc}/qxmlstreamreader", "QXmlStreamReader, tokens only"),
    ("read/{doc}/qdom", "QDomDocument::setContent"),
    ("read+destroy/{doc}/qdom", "QDomDocument::setContent + destruction"),
    ("read/{doc}/pugixml", "pugixml (whole buffer, no Qt types)"),
    ("read/{doc}/tinyxml2", "tinyxml2 (whole buffer, no Qt types)"),
    ("read/{doc}/libxml2", "libxml2 (push parser, same blocks)"),
]

FIRST_READERS = [
    ("expat", "Expat, no-op handlers (the floor)"),
    ("ornxml", "**OrnXml `read`**"),
    ("ornxml+destroy", "**OrnXml `read` + `destroyChildren`**"),
    ("qxmlstreamreader", "QXmlStreamReader, tokens only"),
    ("qdom", "QDomDocument::setContent"),
    ("qdom+destroy", "QDomDocument::setContent + destruction"),
]

SUFFIX = re.compile(r"(/iterations:\d+)?(/manual_time|/real_time)?$")


class Results:
    def __init__(self, path):
        self.samples = {}  # name -> one figure (ns) per repetition
        self.paired = {}  # name -> one paired ratio to the floor per repetition
        self.errors = {}
        self.counters = {}  # name -> last value of each extra counter
        self.context = {}
        self.repetitions = 0
        for file in sorted(glob.glob(os.path.join(path, "bench*.json"))):
            self._load_bench(file)
        self.times = {n: statistics.median(v) for n, v in self.samples.items()}
        self.first_samples = {}
        self.first_pairs = {}  # pair -> {name: ns}, a floor process and a reader's after it
        self._load_lines(os.path.join(path, "first.jsonl"), self._first)
        self.first = {n: statistics.median(v) for n, v in self.first_samples.items()}
        for members in self.first_pairs.values():
            floors = [n for n in members if n.endswith("/expat")]
            for name, ns in members.items():
                if floors and name not in floors and members[floors[0]] > 0:
                    self.paired.setdefault(name, []).append(ns / members[floors[0]])
        self.memory = {}
        self._load_lines(os.path.join(path, "memory.jsonl"), self._memory)

    def _load_bench(self, file):
        with open(file) as f:
            data = json.load(f)
        self.context.update(data.get("context", {}))
        counts = {}
        for b in data.get("benchmarks", []):
            name = SUFFIX.sub("", b.get("run_name", b["name"]))
            if b.get("error_occurred"):
                self.errors[name] = b.get("error_message", "error")
                continue
            if b.get("run_type") == "aggregate":
                continue
            counts[name] = counts.get(name, 0) + 1
            if "median_ns" in b:
                ns = b["median_ns"]
            else:
                ns = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]
            self.samples.setdefault(name, []).append(ns)
            destroy = name.replace("read/", "read+destroy/", 1)
            if "with_destroy_median_ns" in b:
                self.samples.setdefault(destroy, []).append(b["with_destroy_median_ns"])
            if "paired_ratio" in b:
                self.paired.setdefault(name, []).append(b["paired_ratio"])
                self.paired.setdefault(destroy, []).append(b["paired_destroy_ratio"])
            for key in ("output_bytes",):
                if key in b:
                    self.counters.setdefault(name, {})[key] = b[key]
        if counts:
            self.repetitions += max(counts.values())

    def _load_lines(self, file, take):
        try:
            with open(file) as f:
                for line in f:
                    line = line.strip()
                    if line:
                        take(json.loads(line))
        except FileNotFoundError:
            pass

    def _first(self, m):
        if m.get("ok"):
            name = f"first/{m['document']}/{m['reader']}"
            self.first_samples.setdefault(name, []).append(float(m["ns"]))
            if "pair" in m:
                self.first_pairs.setdefault(m["pair"], {})[name] = float(m["ns"])

    def _memory(self, m):
        self.memory[(m["reader"], m["document"])] = m

    def processes(self):
        """Processes per reader's figure: a floor runs once more before each of them."""
        return max((len(v) for n, v in self.first_samples.items() if not n.endswith("/expat")),
                   default=0)

    def ratio(self, name):
        """A figure as a ratio to its floor, or None: paired where the run paired it."""
        if name in self.paired:
            return statistics.median(self.paired[name])
        return self.unpaired_ratio(name)

    def unpaired_ratio(self, name):
        """A figure's median over its floor's median, each from its own benchmark."""
        if name.startswith("first/"):
            doc = name.split("/")[1]
            floor = self.first.get(f"first/{doc}/expat")
            value = self.first.get(name)
        elif name.startswith("read"):
            doc = name.split("/")[1]
            floor = self.times.get(f"read/{doc}/expat")
            value = self.times.get(name)
        elif name.startswith("write/"):
            doc = name.split("/")[1]
            floor = self.times.get(f"write/{doc}/qdom_tobytearray")
            value = self.times.get(name)
        else:
            return None
        if value is None or not floor:
            return None
        return value / floor

    def spread(self, name):
        """Lowest and highest repetition of a warm reading figure, each over its floor."""
        if name in self.paired:
            return min(self.paired[name]), max(self.paired[name])
        doc = name.split("/")[1]
        floor = self.times.get(f"read/{doc}/expat")
        values = self.samples.get(name)
        if not floor or not values:
            return None
        return min(values) / floor, max(values) / floor


def fmt_time(ns):
    if ns >= 1e9:
        return f"{ns / 1e9:.2f} s"
    if ns >= 1e6:
        return f"{ns / 1e6:.1f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def fmt(value, digits=2):
    return "–" if value is None else f"{value:.{digits}f}"


def report(res, machine):
    lines = []
    out = lines.append
    context = res.context
    qt = context.get("qt", "?")
    iterations = context.get("iterations", "?")
    if context:
        out(f"Qt {qt}, {context.get('expat', 'Expat')}, {machine or 'unknown machine'}; "
            f"heap: glibc's defaults.")
        out("")
    docs_line = []
    for doc, _ in DOCS:
        if f"doc.{doc}.bytes" in context:
            docs_line.append(
                f"{doc}: {int(context[f'doc.{doc}.bytes']):,} bytes, "
                f"{int(context[f'doc.{doc}.elements']):,} elements, "
                f"{int(context[f'doc.{doc}.attributes']):,} attributes, "
                f"{int(context[f'doc.{doc}.text_runs']):,} text runs "
                f"({int(context[f'doc.{doc}.whitespace_runs']):,} whitespace)")
    if docs_line:
        out("Documents: " + "; ".join(docs_line) + ".")
        out("")

    if res.times:
        out(f"**Reading, warm**: time as a ratio to Expat with no-op handlers over the same "
            f"8192-byte blocks (lower is better), in a process that has read before. Medians: "
            f"each of the {res.repetitions} repetitions (interleaved in random order) times "
            f"{iterations} iterations, each reader's iteration just after one of the floor, "
            f"and keeps the median of the iterations' ratios; the table gives the median of "
            f"those, all in one run. The floor's own time is the median of its benchmark.")
        out("")
        out("| reader | " + " | ".join(label for _, label in DOCS) + " |")
        out("|---|" + "---:|" * len(DOCS))
        for pattern, label in READERS:
            cells = []
            for doc, _ in DOCS:
                name = pattern.format(doc=doc)
                base = name.replace("read+destroy/", "read/", 1)
                r = res.ratio(name)
                if r is not None:
                    cell = f"{r:.2f}"
                    if name == f"read/{doc}/expat":
                        cell = f"1.00 ({fmt_time(res.times[name])})"
                elif base in res.errors:
                    cell = "rejects"
                elif doc == "deep" and "qdom" in name:
                    cell = "n/a¹"
                else:
                    cell = "–"
                cells.append(cell)
            if any(c not in ("–", "n/a¹") for c in cells):
                out(f"| {label} | " + " | ".join(cells) + " |")
        out("")
        out("¹ QDomDocument::setContent takes time quadratic in the depth (about 0.5 s at "
            "10,000 levels, 8 s at 40,000), so it is left out of the deep document. "
            "“rejects”: the reader refuses the document (tinyxml2 and libxml2 limit the "
            "depth).")
        out("")
        out("³ Some 3.8 KB of text per element: a reader whose cost is per node rather than "
            "per byte looks better on it than on the other documents.")
        out("")
        spreads = []
        for name, label in [("read/config/ornxml", "`read`"),
                            ("read+destroy/config/ornxml", "`read` + `destroyChildren`"),
                            ("read/config/qxmlstreamreader", "QXmlStreamReader")]:
            s = res.spread(name)
            if s:
                spreads.append(f"{label} {s[0]:.2f} to {s[1]:.2f}")
        if spreads and res.repetitions > 1:
            out(f"Spread over the {res.repetitions} repetitions, config-like, each over "
                f"{'its paired floor' if res.paired else 'the median floor'}: "
                + "; ".join(spreads) + ".")
            out("")

    if res.first:
        n = res.processes()
        out(f"**Reading, first in a fresh process**, as a program reading its configuration "
            f"at start does: one reading per process, timed from the loaded bytes to the "
            f"built (or built and freed) tree, as a ratio to a fresh-process Expat floor of "
            f"the same document; {n} processes per figure, run interleaved"
            + (", each right after a floor process of its own, and the table gives the median "
               "of those pairs' ratios; the floor's time is the median over all its processes."
               if res.first_pairs else "; medians over the processes."))
        out("")
        out("| reader | " + " | ".join(label for _, label in FIRST_DOCS) + " |")
        out("|---|" + "---:|" * len(FIRST_DOCS))
        for reader, label in FIRST_READERS:
            cells = []
            for doc, _ in FIRST_DOCS:
                name = f"first/{doc}/{reader}"
                r = res.ratio(name)
                if r is None:
                    cells.append("–")
                elif reader == "expat":
                    cells.append(f"1.00 ({fmt_time(res.first[name])})")
                else:
                    cells.append(f"{r:.2f}")
            if any(c != "–" for c in cells):
                out(f"| {label} | " + " | ".join(cells) + " |")
        out("")

    writes = [d for d in ("config", "text") if f"write/{d}/qdom_tobytearray" in res.times
              or f"write/{d}/device" in res.times]
    if writes:
        out("**Writing** the config-like and text-heavy trees: time as a ratio to "
            "QDomDocument::toByteArray of the same document (medians, as for reading).")
        out("")
        out("| writer | config-like | text-heavy |")
        out("|---|---:|---:|")
        for key, label in [("device", "OrnXml `write(QIODevice&)`"),
                           ("textstream", "OrnXml `write(QTextStream&)`, Latin-1 stream"),
                           ("qdom_tobytearray", "QDomDocument::toByteArray²")]:
            cells = []
            for doc in ("config", "text"):
                name = f"write/{doc}/{key}"
                r = res.ratio(name)
                if r is not None:
                    cells.append(f"{r:.2f}" if key != "qdom_tobytearray"
                                 else f"1.00 ({fmt_time(res.times[name])})")
                elif name in res.errors:
                    cells.append(res.errors[name])
                else:
                    cells.append("–")
            out(f"| {label} | " + " | ".join(cells) + " |")
        out("")
        sizes = []
        for doc, label in (("config", "config-like"), ("text", "text-heavy")):
            ours = res.counters.get(f"write/{doc}/device", {}).get("output_bytes")
            theirs = res.counters.get(f"write/{doc}/qdom_tobytearray", {}).get("output_bytes")
            source = context.get(f"doc.{doc}.bytes")
            if ours and theirs and source:
                sizes.append(f"{label}: read {int(source):,} bytes, OrnXml writes "
                             f"{int(ours):,}, QDomDocument {int(theirs):,}")
        out("² QDomDocument writes a different text: setContent drops the runs of white "
            "space between elements and toByteArray indents by its own rule, so its time is "
            "for other, differently sized output" + (" (" + "; ".join(sizes) + ")" if sizes
                                                     else "") + ". OrnXml writes every text "
            "run it read, white space included.")
        out("")
        # A benchmark skips itself when the two paths differ, so both figures there
        # means both wrote the same bytes.
        paths = [f"write/{d}/{k}" for d in writes for k in ("device", "textstream")]
        if any(p in res.errors for p in paths):
            out("The two OrnXml paths wrote byte-identical output: **no**.")
            out("")
        elif all(p in res.times for p in paths):
            out("The two OrnXml paths wrote byte-identical output: yes (checked before "
                "timing).")
            out("")

    ref = res.times.get("lookup/siblings/qdom_firstChildElement")
    lookups = [("findChild", "OrnXml `findChild` (child index)"),
               ("platformChild", "OrnXml `platformChild` (path, index)"),
               ("qdom_firstChildElement", "QDomElement::firstChildElement")]
    if any(f"lookup/siblings/{k}" in res.times for k, _ in lookups):
        out("**Lookup** of the last of 10,000 siblings by name (each repetition the mean "
            "over as many calls as fill 0.2 s; the median of the repetitions).")
        out("")
        out("| lookup | time | faster than firstChildElement |")
        out("|---|---:|---:|")
        for key, label in lookups:
            name = f"lookup/siblings/{key}"
            if name in res.times:
                speed = f"{ref / res.times[name]:.0f}×" if ref else "–"
                out(f"| {label} | {fmt_time(res.times[name])} | {speed} |")
        out("")

    if res.memory:
        out("**Heap** held by the tree after reading (glibc's in-use bytes, chunk overhead "
            "included, each reader in a process of its own).")
        out("")
        out("| reader | config-like: bytes / element | allocations / element | "
            "text-heavy: bytes / element |")
        out("|---|---:|---:|---:|")
        for reader, label in [("ornxml", "OrnXml"), ("qdom", "QDomDocument"),
                              ("pugixml", "pugixml"), ("tinyxml2", "tinyxml2"),
                              ("libxml2", "libxml2")]:
            c = res.memory.get((reader, "config"))
            t = res.memory.get((reader, "text"))
            if not c:
                continue
            out(f"| {label} | {c['bytes_per_element']:,.0f} | "
                f"{c['allocations_per_element']:.1f} | "
                + (f"{t['bytes_per_element']:,.0f}" if t else "–") + " |")
        out("")

    out_targets(res, out)
    return lines


def out_targets(res, out):
    def check(value, ok, text):
        if value is None:
            return
        out(f"- {'✅' if ok(value) else '❌'} {text}")

    nan = float("nan")

    def r(name):
        return res.ratio(name)

    read = r("read/config/ornxml")
    tokens = r("read/config/qxmlstreamreader")
    qt_major = res.context.get("qt", "6").split(".")[0]
    mem = res.memory.get(("ornxml", "config"), {}).get("bytes_per_element")
    out("**Targets** (config-like document unless named; the reading targets on each of the "
        "config-like, DocBook-like and OSM-like documents):")
    out("")
    if qt_major == "6":
        for doc, label in (("config", "config-like"), ("docbook", "DocBook-like"),
                           ("osm", "OSM-like")):
            read_doc = r(f"read/{doc}/ornxml")
            tokens_doc = r(f"read/{doc}/qxmlstreamreader")
            if read_doc is None:
                continue
            check(read_doc, lambda v: v <= 1.3, f"{label} `read` ≤ 1.3× the floor: {fmt(read_doc)}×")
            if tokens_doc is not None:
                check(read_doc, lambda v: v < tokens_doc,
                      f"{label} `read` below QXmlStreamReader tokens alone: {fmt(read_doc)}× "
                      f"against {fmt(tokens_doc)}×")
            rd = r(f"read+destroy/{doc}/ornxml")
            check(rd, lambda v: v <= 2.3, f"{label} `read` + `destroyChildren` ≤ 2.3×: {fmt(rd)}×")
            first = r(f"first/{doc}/ornxml")
            check(first, lambda v: v <= 2.0,
                  f"{label} first `read` in a fresh process ≤ 2.0× a fresh floor: {fmt(first)}×")
        qdom = r("read/config/qdom")
        if qdom is not None and read:
            check(qdom / read, lambda v: v >= 2.5,
                  f"`read` ≥ 2.5× faster than QDomDocument::setContent: {qdom / read:.2f}×")
        text = r("read/text/ornxml")
        check(text, lambda v: v <= 1.3, f"text-heavy `read` ≤ 1.3×: {fmt(text)}×")
        small = r("read/small/ornxml")
        check(small, lambda v: v <= 2.3, f"4 KB ×1,000 `read` ≤ 2.3×: {fmt(small)}×")
        check(mem, lambda v: v <= 650, f"heap ≤ 650 bytes per element: {mem or nan:,.0f}")
        dev = r("write/config/device")
        check(dev, lambda v: v <= 0.4, f"`write(QIODevice&)` ≤ 0.4× toByteArray: {fmt(dev)}×")
        ts = r("write/config/textstream")
        check(ts, lambda v: v <= 0.9, f"`write(QTextStream&)` ≤ 0.9× toByteArray: {fmt(ts)}×")
        ref = res.times.get("lookup/siblings/qdom_firstChildElement")
        fc = res.times.get("lookup/siblings/findChild")
        if ref and fc:
            check(ref / fc, lambda v: v >= 100,
                  f"`findChild` ≥ 100× faster than firstChildElement: {ref / fc:.0f}×")
    else:
        ours = r("read+destroy/config/ornxml")
        theirs = r("read+destroy/config/qdom")
        if ours and theirs:
            check(ours, lambda v: v < theirs,
                  f"Qt {qt_major}: `read` + `destroyChildren` faster than "
                  f"QDomDocument::setContent + destruction: {ours:.2f}× against "
                  f"{theirs:.2f}× ({theirs / ours:.2f}× faster)")
        check(mem, lambda v: v <= 650, f"heap ≤ 650 bytes per element: {mem or nan:,.0f}")
    out("")


def compare(a, b, labels):
    """The main figures of two builds side by side, each against its own floor."""
    lines = []
    out = lines.append
    la, lb = labels
    out(f"**{la} against {lb}**, measured in the same run (ratios to each build's own "
        f"floor; for heap, bytes and allocations per element; lower is better).")
    out("")
    out(f"| figure | {la} | {lb} | {lb} / {la} |")
    out("|---|---:|---:|---:|")

    def row(label, x, y, digits=2):
        if x is None and y is None:
            return
        change = f"{y / x:.3f}" if x and y else "–"
        out(f"| {label} | {fmt(x, digits)} | {fmt(y, digits)} | {change} |")

    for doc, doc_label in DOCS:
        floor_a = a.times.get(f"read/{doc}/expat")
        floor_b = b.times.get(f"read/{doc}/expat")
        if floor_a or floor_b:
            row(f"{doc_label}: floor, ms", floor_a and floor_a / 1e6, floor_b and floor_b / 1e6,
                1)
        for name, label in [(f"read/{doc}/ornxml", "`read`"),
                            (f"read+destroy/{doc}/ornxml", "`read` + `destroyChildren`"),
                            (f"read/{doc}/qxmlstreamreader", "QXmlStreamReader tokens")]:
            row(f"{doc_label}: {label}", a.ratio(name), b.ratio(name))
    for doc, doc_label in FIRST_DOCS:
        for reader, label in [("ornxml", "first `read`"),
                              ("ornxml+destroy", "first `read` + `destroyChildren`")]:
            name = f"first/{doc}/{reader}"
            row(f"{doc_label}: {label}, fresh process", a.ratio(name), b.ratio(name))
    for doc, doc_label in (("config", "config-like"), ("text", "text-heavy")):
        for key, label in [("device", "`write(QIODevice&)`"),
                           ("textstream", "`write(QTextStream&)`")]:
            name = f"write/{doc}/{key}"
            row(f"{doc_label}: {label} / toByteArray", a.ratio(name), b.ratio(name))
    for doc, doc_label in (("config", "config-like"), ("text", "text-heavy")):
        ma = a.memory.get(("ornxml", doc), {})
        mb = b.memory.get(("ornxml", doc), {})
        row(f"{doc_label}: heap bytes / element", ma.get("bytes_per_element"),
            mb.get("bytes_per_element"), 0)
        row(f"{doc_label}: allocations / element", ma.get("allocations_per_element"),
            mb.get("allocations_per_element"))
    out("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("results")
    parser.add_argument("--compare")
    parser.add_argument("--labels", nargs=2, default=["this build", "the other build"])
    parser.add_argument("--machine", default="")
    parser.add_argument("--out")
    args = parser.parse_args()

    res = Results(args.results)
    lines = report(res, args.machine)
    if args.compare:
        other = Results(args.compare)
        lines += [f"## {args.labels[1]}", ""] + report(other, args.machine)
        lines += compare(res, other, args.labels)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
