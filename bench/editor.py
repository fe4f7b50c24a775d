#!/usr/bin/env python3
"""Expansion latency in the editor: each macro expanded through the toolchain's
own proc-macro server, as rust-analyzer expands it while the user types.

    python3 bench/editor_alone.py --work DIR [--toolchain stable] [--reps 5] [--uses 200]

DIR is a work directory of bench/run.py (its generated crates and their
built proc-macro libraries); run.py calls this module itself, and
editor_alone.py runs it on its own, with run.py's shapes. The server,
`$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv`, loads a
proc-macro library built by the same toolchain and answers newline-delimited
JSON requests on stdin (rust-analyzer's "legacy" protocol of its
`proc-macro-api` crate): a version check, then one `ExpandMacro` request per
expansion, carrying the library's path, the macro's name and the item's
token tree flattened into integer arrays (`FlatTree`). The time of a request
is taken from writing it to reading its answer's line: the server decoding
the JSON, the macro's run, and the answer's encoding, what the editor waits
for on every re-expansion. The requests are built before the clock starts.
"""

import json
import os
import re
import statistics
import subprocess
import time
from pathlib import Path

# The FlatTree layout of protocol versions 5 and 6: a subtree is
# [open span, close span, kind, first child, end of children], a literal
# [span, text, kind, suffix], a punctuation [span, char, spacing], an
# identifier [span, text, raw]; children are `index << 2 | tag`.
SUPPORTED_VERSIONS = (5, 6)
TAG_SUBTREE, TAG_LITERAL, TAG_PUNCT, TAG_IDENT = 0, 1, 2, 3
KIND = {"": 0, "(": 1, "{": 2, "[": 3}
CLOSING = {"(": ")", "{": "}", "[": "]"}
# Literal kinds: integer and string are all the benchmark's items hold.
LIT_INTEGER, LIT_STR = 3, 5
# Span ids 0, 1 and 2 are the def, call and mixed sites; input tokens follow.
FIRST_TOKEN_SPAN = 3

TOKEN = re.compile(
    r"\s+|(?P<ident>r#[A-Za-z_]\w*|[A-Za-z_]\w*)|(?P<str>\"(?:[^\"\\]|\\.)*\")|(?P<int>[0-9]\w*)"
    r"|(?P<open>[(\[{])|(?P<close>[)\]}])|(?P<punct>[=<>!~+\-*/%^&|@.,;:#$?'])"
)


def lex(source):
    """The token trees of `source`: ("ident", text), ("punct", char, joint),
    ("literal", text, kind) and ("group", delimiter, trees)."""
    stack = [[]]
    opened = []
    pos = 0
    while pos < len(source):
        m = TOKEN.match(source, pos)
        if not m:
            raise ValueError(f"cannot lex {source[pos:pos + 20]!r}")
        pos = m.end()
        if m.group("ident"):
            stack[-1].append(("ident", m.group("ident")))
        elif m.group("str"):
            stack[-1].append(("literal", m.group("str")[1:-1], LIT_STR))
        elif m.group("int"):
            stack[-1].append(("literal", m.group("int"), LIT_INTEGER))
        elif m.group("open"):
            opened.append(m.group("open"))
            stack.append([])
        elif m.group("close"):
            delimiter = opened.pop()
            if CLOSING[delimiter] != m.group("close"):
                raise ValueError("unbalanced delimiters")
            trees = stack.pop()
            stack[-1].append(("group", delimiter, trees))
        elif m.group("punct"):
            c = m.group("punct")
            following = source[pos:pos + 1]
            joint = c == "'" or (following != "" and following in "=<>!~+-*/%^&|@.,;:#$?" and following != "'")
            stack[-1].append(("punct", c, joint))
    if opened:
        raise ValueError("unclosed delimiter")
    return stack[0]


def flat_tree(trees):
    """The FlatTree of `trees` under an invisible root, subtrees in
    breadth-first order as rust-analyzer writes them."""
    out = {"subtree": [], "literal": [], "punct": [], "ident": [], "token_tree": [], "text": []}
    texts = {}
    span = [FIRST_TOKEN_SPAN]

    def next_span():
        span[0] += 1
        return span[0] - 1

    def intern(text):
        if text not in texts:
            texts[text] = len(out["text"])
            out["text"].append(text)
        return texts[text]

    def enqueue(kind, children):
        index = len(out["subtree"]) // 5
        open_span = next_span() if kind else 1
        close_span = next_span() if kind else 1
        out["subtree"] += [open_span, close_span, KIND[kind], 0, 0]
        work.append((index, children))
        return index

    work = []
    enqueue("", trees)
    done = 0
    while done < len(work):
        index, children = work[done]
        done += 1
        first = len(out["token_tree"])
        out["subtree"][index * 5 + 3] = first
        out["subtree"][index * 5 + 4] = first + len(children)
        out["token_tree"] += [0] * len(children)
        for k, tree in enumerate(children):
            if tree[0] == "group":
                entry = enqueue(tree[1], tree[2]) << 2 | TAG_SUBTREE
            elif tree[0] == "ident":
                raw = tree[1].startswith("r#")
                entry = len(out["ident"]) // 3 << 2 | TAG_IDENT
                out["ident"] += [next_span(), intern(tree[1][2:] if raw else tree[1]), int(raw)]
            elif tree[0] == "punct":
                entry = len(out["punct"]) // 3 << 2 | TAG_PUNCT
                out["punct"] += [next_span(), ord(tree[1]), int(tree[2])]
            else:
                entry = len(out["literal"]) // 4 << 2 | TAG_LITERAL
                out["literal"] += [next_span(), intern(tree[1]), tree[2], 0xFFFFFFFF]
            out["token_tree"][first + k] = entry
    return out


def count_tokens(tree):
    """Leaves and groups of an answer's FlatTree, the root left out."""
    return (len(tree["subtree"]) // 5 - 1 + len(tree["ident"]) // 3 + len(tree["punct"]) // 3
            + len(tree["literal"]) // 4)


def request(lib, macro, item, attribute):
    body = {
        "lib": str(lib),
        "env": [],
        "current_dir": None,
        "macro_body": flat_tree(lex(item)),
        "macro_name": macro,
        "attributes": flat_tree([]) if attribute else None,
        "has_global_spans": {"def_site": 0, "call_site": 1, "mixed_site": 2},
    }
    return (json.dumps({"ExpandMacro": body}, separators=(",", ":")) + "\n").encode()


def server_path(toolchain):
    sysroot = subprocess.run(["rustc", f"+{toolchain}", "--print", "sysroot"], capture_output=True,
                             text=True, check=True).stdout.strip()
    return Path(sysroot) / "libexec" / "rust-analyzer-proc-macro-srv"


class Server:
    """One proc-macro server process, spoken to over its stdin and stdout."""

    def __init__(self, path):
        env = dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="this is unstable")
        self.process = subprocess.Popen([str(path)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env)
        answer = self.ask(b'{"ApiVersionCheck":{}}\n')[1]
        self.version = answer["ApiVersionCheck"]
        if self.version not in SUPPORTED_VERSIONS:
            raise SystemExit(f"editor bench: proc-macro server speaks version {self.version}, "
                             f"this driver {SUPPORTED_VERSIONS}")

    def ask(self, line):
        """Nanoseconds from sending `line` to its answer, and the answer."""
        start = time.perf_counter_ns()
        self.process.stdin.write(line)
        self.process.stdin.flush()
        while True:
            reply = self.process.stdout.readline()
            if not reply:
                raise SystemExit("editor bench: the proc-macro server exited")
            # A macro that prints to stdout would interleave; answers are objects.
            if reply.startswith(b"{"):
                break
        elapsed = time.perf_counter_ns() - start
        return elapsed, json.loads(reply)

    def list_macros(self, lib):
        answer = self.ask(json.dumps({"ListMacros": {"dylib_path": str(lib)}}).encode() + b"\n")[1]
        result = answer["ListMacros"]
        if "Err" in result:
            raise SystemExit(f"editor bench: {lib}: {result['Err']}")
        return [name for name, _ in result["Ok"]]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def expansion_times(server, lib, macro, items, attribute):
    """Per-expansion nanoseconds over `items`, and the answer's token count."""
    requests = [request(lib, macro, item, attribute) for item in items]
    times, tokens = [], None
    for line in requests:
        elapsed, answer = server.ask(line)
        result = answer.get("ExpandMacro") or answer.get("ExpandMacroExtended")
        if result is None or "Err" in result:
            raise SystemExit(f"editor bench: {macro} failed: {json.dumps(answer)[:400]}")
        tokens = count_tokens(result["Ok"])
        times.append(elapsed)
    return times, tokens


def newest(directory, pattern):
    files = sorted(directory.glob(pattern), key=lambda p: p.stat().st_mtime)
    return files[-1] if files else None


# What each contender's library is called, and the macros measured per shape
# kind: (contender, library stem, [(label, macro name, attribute?)]).
ENUM_MACROS = ["EnumDisplay", "EnumFromStr", "EnumAll", "CustomValueEnum"]
STRUCT_MACROS = ["ConfigDisplay", "PartialClone", "FakeEncode", "FakeDecode"]
ATTRIBUTE = "deserialize_default_on_error"


def contenders(kind):
    if kind == "enum":
        return [
            ("ours", "quorvel_macros", [(m, m, False) for m in ENUM_MACROS]),
            ("floor", "quorvel_bench_floor", [("Floor" + m, "Floor" + m, False) for m in ENUM_MACROS]),
            ("exact", "quorvel_bench_floor", [("Exact" + m, "Exact" + m, False) for m in ENUM_MACROS]),
            ("strum", "strum_macros", [("strum::Display", "Display", False),
                                       ("strum::EnumString", "EnumString", False),
                                       ("strum::VariantArray", "VariantArray", False)]),
            ("clap", "clap_derive", [("clap::ValueEnum", "ValueEnum", False)]),
        ]
    if kind == "struct":
        return [
            ("ours", "quorvel_macros", [(m, m, False) for m in STRUCT_MACROS]),
            ("floor", "quorvel_bench_floor", [("Floor" + m, "Floor" + m, False) for m in STRUCT_MACROS]),
            ("exact", "quorvel_bench_floor", [("Exact" + m, "Exact" + m, False) for m in STRUCT_MACROS]),
            ("serde", "serde_derive", [("serde::Serialize", "Serialize", False),
                                       ("serde::Deserialize", "Deserialize", False)]),
        ]
    return [
        ("ours", "quorvel_macros", [(ATTRIBUTE, ATTRIBUTE, True)]),
        ("floor", "quorvel_bench_floor", [("floor_attribute", "floor_attribute", True)]),
        ("exact", "quorvel_bench_floor", [("exact_attribute", "exact_attribute", True)]),
        ("serde_with", "serde_with_macros", [("serde_with::serde_as", "serde_as", True)]),
        ("serde", "serde_derive", [("serde::Deserialize", "Deserialize", False)]),
    ]


def items(shape, contender, count):
    """The items as the contender's macro receives them: a derive sees the
    item without its `#[derive]`, an attribute macro the item's other
    attributes."""
    out = []
    for i in range(count):
        if shape.kind == "enum":
            body = ", ".join(f"Variant{j}" for j in range(shape.units))
            attrs = "#[strum(ascii_case_insensitive)] " if contender == "strum" else ""
            out.append(f"{attrs}pub enum E{i} {{ {body}, }}")
            continue
        field_attr = '#[serde_as(as = "serde_with::DefaultOnError")] ' if contender == "serde_with" else ""
        types = ["u32", "String", "Option<u32>", "bool", "u64"]
        body = " ".join(f"{field_attr}pub field{j}: {types[j % len(types)]}," for j in range(shape.units))
        attrs = "#[derive(Default, serde::Deserialize)] " if shape.kind == "attr" and contender != "serde" else ""
        out.append(f"{attrs}pub struct S{i} {{ {body} }}")
    return out


def find_libraries(target):
    """The newest proc-macro library of each stem under a cargo target directory."""
    out = {}
    for stem in LIBRARY_STEMS:
        for profile in ("debug", "check"):
            lib = newest(target / profile / "deps", f"lib{stem}-*.so")
            if lib is not None:
                out[stem] = lib
                break
    return out


def measure(shapes, target, toolchain, reps, uses, log=print):
    """{shape key: {(contender, label): [median ns per rep]}} and output
    token counts, through the server of `toolchain`."""
    path = server_path(toolchain)
    if not path.exists():
        log(f"editor: no proc-macro server at {path}")
        return None
    libraries = find_libraries(target)
    server = Server(path)
    results, tokens = {}, {}
    try:
        for shape in shapes:
            groups = [c for c in contenders(shape.kind) if c[1] in libraries]
            inputs = {c[0]: items(shape, c[0], uses) for c in groups}
            for contender, stem, macros in groups:
                listed = server.list_macros(libraries[stem])
                for _, name, attribute in macros:
                    if name not in listed:
                        raise SystemExit(f"editor bench: {stem} has no macro {name}")
                    # The first expansion loads the library.
                    expansion_times(server, libraries[stem], name, inputs[contender][:1], attribute)
            for rep in range(reps):
                k = rep % len(groups)
                for contender, stem, macros in groups[k:] + groups[:k]:
                    for label, name, attribute in macros:
                        times, count = expansion_times(server, libraries[stem], name, inputs[contender],
                                                       attribute)
                        results.setdefault(shape.key, {}).setdefault((contender, label), []).append(
                            statistics.median(times))
                        tokens[(shape.key, contender, label)] = count
    finally:
        server.close()
    return {"server": str(path), "version": server.version, "results": results, "tokens": tokens,
            "libraries": {k: str(v) for k, v in libraries.items()}}


LIBRARY_STEMS = ("quorvel_macros", "quorvel_bench_floor", "strum_macros", "clap_derive", "serde_derive",
                 "serde_with_macros")


def build_libraries(crates_dir, target, toolchain, env):
    """Builds the proc-macro libraries that the generated crates use with
    `toolchain` (those of the peers left out of the run are not in the
    workspace's graph and are skipped)."""
    env = dict(env, CARGO_TARGET_DIR=str(target))
    env.pop("RUSTC_BOOTSTRAP", None)
    for stem in LIBRARY_STEMS:
        subprocess.run(["cargo", f"+{toolchain}", "build", "--quiet", "-p", stem], cwd=crates_dir, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

