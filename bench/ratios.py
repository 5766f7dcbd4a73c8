#!/usr/bin/env python3
"""Turns one benchmark run into the markdown table of ratios that the README carries.

    ratios.py BENCH_JSON MEMORY_JSONL [--machine TEXT] [--out FILE]

BENCH_JSON is Google Benchmark's JSON output of ornxml_bench; MEMORY_JSONL holds one
JSON object per line from ornxml_bench_memory. Reading is divided by Expat with no-op
handlers over the same blocks, writing by QDomDocument::toByteArray, lookup by
QDomElement::firstChildElement. With repetitions, each figure is the fastest
repetition: on a shared machine other work only ever adds time, so the fastest one is
the least disturbed (--median gives medians instead).
"""

import argparse
import json
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

DOCS = [
    ("config", "config-like, 20 MB"),
    ("text", "text-heavy, 10 MB"),
    ("small", "4 KB ×1,000"),
    ("deep", "100,000 deep"),
]

READERS = [
    ("read/{doc}/expat", "Expat, no-op handlers (the floor)"),
    ("read/{doc}/ornxml", "**OrnXml `read`**"),
    ("read+destroy/{doc}/ornxml", "**OrnXml `read` + `destroyChildren`**"),
    ("read/{doc}/qxmlstreamreader", "QXmlStreamReader, tokens only"),
    ("read/{doc}/qdom", "QDomDocument::setContent"),
    ("read+destroy/{doc}/qdom", "QDomDocument::setContent + destruction"),
    ("read/{doc}/pugixml", "pugixml (whole buffer, no Qt types)"),
    ("read/{doc}/tinyxml2", "tinyxml2 (whole buffer, no Qt types)"),
    ("read/{doc}/libxml2", "libxml2 (push parser, same blocks)"),
]


def load_times(path, use_median=False):
    with open(path) as f:
        data = json.load(f)
    samples, medians, errors = {}, {}, {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"]).replace("/real_time", "")
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        ns = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = ns
        else:
            samples.setdefault(name, []).append(ns)
    pick = statistics.median if use_median else min
    times = {n: pick(v) for n, v in samples.items()}
    if use_median or not times:
        times.update(medians)
    return times, errors, data.get("context", {})


def load_memory(path):
    memory = {}
    try:
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line:
                    m = json.loads(line)
                    memory[(m["reader"], m["document"])] = m
    except FileNotFoundError:
        pass
    return memory


def fmt_time(ns):
    if ns >= 1e9:
        return f"{ns / 1e9:.2f} s"
    if ns >= 1e6:
        return f"{ns / 1e6:.1f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_json")
    parser.add_argument("memory_jsonl")
    parser.add_argument("--machine", default="")
    parser.add_argument("--out")
    parser.add_argument("--median", action="store_true")
    args = parser.parse_args()

    times, errors, context = load_times(args.bench_json, args.median)
    memory = load_memory(args.memory_jsonl)
    qt = context.get("qt", "?")
    qt_major = qt.split(".")[0]
    lines = []
    out = lines.append

    out(f"Qt {qt}, {context.get('expat', 'Expat')}, {args.machine or 'unknown machine'}; "
        f"heap: {context.get('malloc', '?')}.")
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

    ratios = {}
    out("**Reading**: time as a ratio to Expat with no-op handlers over the same 8192-byte "
        "blocks (lower is better; " + ("medians" if args.median else "the fastest of the repetitions") + ", all in one run).")
    out("")
    out("| reader | " + " | ".join(label for _, label in DOCS) + " |")
    out("|---|" + "---:|" * len(DOCS))
    for pattern, label in READERS:
        cells = []
        for doc, _ in DOCS:
            name = pattern.format(doc=doc)
            floor = times.get(f"read/{doc}/expat")
            if name in times and floor:
                r = times[name] / floor
                ratios[name] = r
                cell = f"{r:.2f}"
                if name.startswith("read/") and name.endswith("/expat"):
                    cell = f"1.00 ({fmt_time(floor)})"
            elif name in errors:
                cell = "rejects"
            elif doc == "deep" and "qdom" in name:
                cell = "n/a¹"
            else:
                cell = "–"
            cells.append(cell)
        if any(c != "–" for c in cells):
            out(f"| {label} | " + " | ".join(cells) + " |")
    out("")
    out("¹ QDomDocument::setContent takes time quadratic in the depth (about 0.5 s at "
        "10,000 levels, 8 s at 40,000), so it is left out of the deep document. "
        "“rejects”: the reader refuses the document (tinyxml2 and libxml2 limit the depth).")
    out("")

    out("**Writing** the config-like and text-heavy trees: time as a ratio to "
        "QDomDocument::toByteArray of the same document.")
    out("")
    out("| writer | config-like | text-heavy |")
    out("|---|---:|---:|")
    for key, label in [("device", "OrnXml `write(QIODevice&)`"),
                       ("textstream", "OrnXml `write(QTextStream&)`, Latin-1 stream"),
                       ("qdom_tobytearray", "QDomDocument::toByteArray")]:
        cells = []
        for doc in ("config", "text"):
            ref = times.get(f"write/{doc}/qdom_tobytearray")
            name = f"write/{doc}/{key}"
            if name in times and ref:
                ratios[name] = times[name] / ref
                cells.append(f"{ratios[name]:.2f}" if key != "qdom_tobytearray"
                             else f"1.00 ({fmt_time(ref)})")
            elif name in errors:
                cells.append(errors[name])
            else:
                cells.append("–")
        out(f"| {label} | " + " | ".join(cells) + " |")
    identical = all(f"write/{d}/{k}" in times for d in ("config", "text")
                    for k in ("device", "textstream"))
    out("")
    out("The two OrnXml paths wrote byte-identical output: "
        + ("yes (checked before timing)." if identical else "**no**."))
    out("")

    out("**Lookup** of the last of 10,000 siblings by name.")
    out("")
    out("| lookup | time | faster than firstChildElement |")
    out("|---|---:|---:|")
    ref = times.get("lookup/siblings/qdom_firstChildElement")
    for key, label in [("findChild", "OrnXml `findChild` (child index)"),
                       ("platformChild", "OrnXml `platformChild` (path, index)"),
                       ("qdom_firstChildElement", "QDomElement::firstChildElement")]:
        name = f"lookup/siblings/{key}"
        if name in times:
            speed = f"{ref / times[name]:.0f}×" if ref else "–"
            if ref:
                ratios[name] = ref / times[name]
            out(f"| {label} | {fmt_time(times[name])} | {speed} |")
    out("")

    out("**Heap** held by the tree after reading (glibc's in-use bytes, chunk overhead "
        "included, each reader in a process of its own).")
    out("")
    out("| reader | config-like: bytes / element | allocations / element | "
        "text-heavy: bytes / element |")
    out("|---|---:|---:|---:|")
    for reader, label in [("ornxml", "OrnXml"), ("qdom", "QDomDocument"),
                          ("pugixml", "pugixml"), ("tinyxml2", "tinyxml2"),
                          ("libxml2", "libxml2")]:
        c = memory.get((reader, "config"))
        t = memory.get((reader, "text"))
        if not c:
            continue
        out(f"| {label} | {c['bytes_per_element']:,.0f} | {c['allocations_per_element']:.1f} | "
            + (f"{t['bytes_per_element']:,.0f}" if t else "–") + " |")
    out("")

    def check(ok, text):
        return f"- {'✅' if ok else '❌'} {text}"

    def r(name):
        return ratios.get(name, float("nan"))

    out("**Targets** (config-like document unless named):")
    out("")
    mem = memory.get(("ornxml", "config"), {}).get("bytes_per_element", float("nan"))
    if qt_major == "6":
        out(check(r("read/config/ornxml") <= 2.0,
                  f"`read` ≤ 2.0× the floor: {r('read/config/ornxml'):.2f}×"))
        out(check(r("read/config/ornxml") < r("read/config/qxmlstreamreader"),
                  f"`read` faster than QXmlStreamReader tokens alone: "
                  f"{r('read/config/ornxml'):.2f}× against {r('read/config/qxmlstreamreader'):.2f}×"))
        qdom_speedup = r("read/config/qdom") / r("read/config/ornxml")
        out(check(qdom_speedup >= 2.5,
                  f"`read` ≥ 2.5× faster than QDomDocument::setContent: {qdom_speedup:.2f}×"))
        out(check(r("read/text/ornxml") <= 1.3,
                  f"text-heavy `read` ≤ 1.3×: {r('read/text/ornxml'):.2f}×"))
        out(check(r("read/small/ornxml") <= 2.3,
                  f"4 KB ×1,000 `read` ≤ 2.3×: {r('read/small/ornxml'):.2f}×"))
        out(check(r("read+destroy/config/ornxml") <= 2.8,
                  f"`read` + `destroyChildren` ≤ 2.8×: {r('read+destroy/config/ornxml'):.2f}×"))
        out(check(mem <= 700, f"heap ≤ 700 bytes per element: {mem:,.0f}"))
        out(check(r("write/config/device") <= 0.4,
                  f"`write(QIODevice&)` ≤ 0.4× toByteArray: {r('write/config/device'):.2f}×"))
        out(check(r("write/config/textstream") <= 0.9,
                  f"`write(QTextStream&)` ≤ 0.9× toByteArray: {r('write/config/textstream'):.2f}×"))
        out(check(identical, "byte-identical output of the two write paths"))
        out(check(r("lookup/siblings/findChild") >= 100,
                  f"`findChild` ≥ 100× faster than firstChildElement: "
                  f"{r('lookup/siblings/findChild'):.0f}×"))
    else:
        ours = r("read+destroy/config/ornxml")
        theirs = r("read+destroy/config/qdom")
        out(check(ours < theirs,
                  f"Qt {qt_major}: `read` + `destroyChildren` faster than "
                  f"QDomDocument::setContent + destruction: {ours:.2f}× against {theirs:.2f}× "
                  f"({theirs / ours:.2f}× faster)"))
        out(check(mem <= 700, f"heap ≤ 700 bytes per element: {mem:,.0f}"))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
