#!/usr/bin/env python3
"""The derives on real crates.

Downloads a fixed list of crates through cargo (`tools/realcrates/crates.txt`,
exact versions; `tools/realcrates/Cargo.lock` pins what they depend on),
copies each one, and inserts into every one of its source files, before the
attributes of every struct, enum and union at any depth (modules, function
bodies, `#[cfg]` items, the arguments of macro calls; not inside macro
definitions):

- `#[derive(::quorvel_macros::FakeEncode)]` on every item;
- `EnumDisplay`, `EnumFromStr` and `EnumAll` on every enum without generic
  parameters whose variants carry no data;
- `FakeDecode` on every struct and enum without type parameters that derives
  `Default` in a plain `#[derive(..)]` or whose name has an `impl Default for`
  in the crate;
- `PartialClone` on every struct and enum without type parameters that
  derives `Clone`.

Each patched crate depends on `quorvel_macros` and `quorvel_common` by path
and on `bincode` 2, and is checked with `cargo check` (lints capped at
warnings). Every error is tied to the derive it comes from, by the position
of the inserted attribute in the compiler's expansion trace, and sorted:

- an item in a macro call whose macro does not take the inserted attribute
  there (`no rules expected`) is left without derives and the crate checked
  again;
- an enum derive whose impl or inherent item clashes with one the crate
  writes itself (E0119, E0592, E0034) is the documented output meeting the
  crate's own code: that derive is taken away and the crate checked again;
- a `FakeDecode` whose `Self::default()` does not exist (E0599: the
  `impl Default` found was another type's of the same name) is taken away,
  unless it also failed for another cause, and the crate checked again;
- a `no_std` crate cannot name `::std`, as the generated code does: the
  crate gets `extern crate std;` and is checked again, and is counted as
  not ours if that is all;
- a crate with a `bincode` dependency of its own is not checked;
- a crate whose check fails also without the derives fails for causes not
  ours (checked only when the patched crate fails);
- every other error is ours: it is written, with the declaration it comes
  from, to `failures/NAME-VERSION.txt` in the work directory.

    tools/realcrates.py [--macros PATH] [--work DIR] [--jobs N] [--keep]
                        [--timeout SECONDS] [--only NAME,...] [--update-lock]
                        [--no-macro-calls]

Prints one line per crate and the totals; writes `report.md` and
`results.json` to the work directory (default: `target/realcrates` in the
checkout the script is in). Exits 1 when any failure is ours. It needs
crates.io; it is not a step of test.sh.
"""

import argparse
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(TOOLS)
LIST = os.path.join(TOOLS, "realcrates", "crates.txt")
LOCK = os.path.join(TOOLS, "realcrates", "Cargo.lock")

ENUM_DERIVES = ("EnumDisplay", "EnumFromStr", "EnumAll")
CONFLICT_CODES = {"E0119", "E0592", "E0034"}
# Words after which `!` is an operator, not the bang of a macro call.
KEYWORDS = set(
    "as break const continue crate else enum extern false fn for if impl in "
    "let loop match mod move mut pub ref return self Self static struct super "
    "trait true type unsafe use where while async await dyn yield".split()
)


# ---------------------------------------------------------------- lexing


class LexError(Exception):
    pass


def lex(text):
    """Token list of Rust source: (kind, start, end, value).

    Kinds: id (value: the name, None when raw), lt, lit, p (value: the
    character), open/close (value: the delimiter), odoc, idoc. Comments and
    whitespace are dropped; only token boundaries matter here.
    """
    out = []
    n = len(text)
    i = 0
    if text.startswith("#!") and not text[2:].lstrip().startswith("["):
        i = text.find("\n")
        i = n if i < 0 else i
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            if text.startswith("///", i) and not text.startswith("////", i):
                out.append(("odoc", i, j, None))
            elif text.startswith("//!", i):
                out.append(("idoc", i, j, None))
            i = j
            continue
        if text.startswith("/*", i):
            depth, j = 1, i + 2
            while depth and j < n:
                if text.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif text.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                else:
                    j += 1
            if depth:
                raise LexError("unterminated block comment")
            body = text[i:j]
            if body.startswith("/**") and not body.startswith("/***") and body != "/**/":
                out.append(("odoc", i, j, None))
            elif body.startswith("/*!"):
                out.append(("idoc", i, j, None))
            i = j
            continue
        m = re.compile(r'(?:br|cr|r)(#*)"').match(text, i)
        if m:
            close = '"' + m.group(1)
            j = text.find(close, m.end())
            if j < 0:
                raise LexError("unterminated raw string")
            i = j + len(close)
            i = skip_suffix(text, i)
            out.append(("lit", m.start(), i, None))
            continue
        if c == '"' or (c in "bc" and text.startswith('"', i + 1)):
            j = i + (1 if c == '"' else 2)
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            if j >= n:
                raise LexError("unterminated string")
            end = skip_suffix(text, j + 1)
            out.append(("lit", i, end, None))
            i = end
            continue
        if c == "b" and text.startswith("'", i + 1):
            j = char_end(text, i + 1)
            out.append(("lit", i, j, None))
            i = j
            continue
        if c == "'":
            if i + 2 < n and text[i + 1] != "\\" and text[i + 2] == "'":
                out.append(("lit", i, i + 3, None))
                i += 3
                continue
            if i + 1 < n and is_ident_start(text[i + 1]):
                j = i + 1
                if text.startswith("r#", j):
                    j += 2
                while j < n and is_ident_char(text[j]):
                    j += 1
                if j < n and text[j] == "'":  # a char literal of several code units
                    out.append(("lit", i, j + 1, None))
                    i = j + 1
                else:
                    out.append(("lt", i, j, None))
                    i = j
                continue
            j = char_end(text, i)
            out.append(("lit", i, j, None))
            i = j
            continue
        if c == "r" and text.startswith("r#", i) and i + 2 < n and is_ident_start(text[i + 2]):
            j = i + 2
            while j < n and is_ident_char(text[j]):
                j += 1
            out.append(("id", i, j, None))
            i = j
            continue
        if is_ident_start(c):
            j = i + 1
            while j < n and is_ident_char(text[j]):
                j += 1
            out.append(("id", i, j, text[i:j]))
            i = j
            continue
        if c.isdigit():
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            if j + 1 < n and text[j] == "." and text[j + 1].isdigit():
                j += 1
                while j < n and (text[j].isalnum() or text[j] == "_"):
                    j += 1
            out.append(("lit", i, j, None))
            i = j
            continue
        if c in "([{":
            out.append(("open", i, i + 1, c))
        elif c in ")]}":
            out.append(("close", i, i + 1, c))
        else:
            out.append(("p", i, i + 1, c))
        i += 1
    return out


def skip_suffix(text, i):
    while i < len(text) and is_ident_char(text[i]):
        i += 1
    return i


def char_end(text, i):
    # text[i] is the opening quote of a char or byte literal.
    j = i + 1
    while j < len(text) and text[j] != "'":
        j += 2 if text[j] == "\\" else 1
    if j >= len(text):
        raise LexError("unterminated character literal")
    return skip_suffix(text, j + 1)


def is_ident_start(c):
    return c == "_" or c.isalpha() or (ord(c) > 127 and c.isidentifier())


def is_ident_char(c):
    return c == "_" or c.isalnum() or (ord(c) > 127 and ("a" + c).isidentifier())


PAIR = {"(": ")", "[": "]", "{": "}"}


def tree(tokens):
    """Nests the tokens: a group is ("g", delim, start, end, children)."""
    stack = [[]]
    opens = []
    for t in tokens:
        if t[0] == "open":
            opens.append(t)
            stack.append([])
        elif t[0] == "close":
            if not opens or PAIR[opens[-1][3]] != t[3]:
                raise LexError("unbalanced delimiters")
            o = opens.pop()
            children = stack.pop()
            stack[-1].append(("g", o[3], o[1], t[2], children))
        else:
            stack[-1].append(t)
    if opens:
        raise LexError("unclosed delimiter")
    return stack[0]


# ------------------------------------------------------- finding the items


def is_id(t, name=None):
    return t[0] == "id" and (name is None or t[3] == name)


def is_p(t, c):
    return t[0] == "p" and t[3] == c


def is_group(t, delim=None):
    return t[0] == "g" and (delim is None or t[1] == delim)


def find_items(nodes, text, out, stats, into_calls=False, in_call=None):
    """Appends every struct, enum and union among the nodes, at any depth.

    Macro definitions are passed over, and so are the arguments of macro
    calls unless `into_calls`.
    """
    i = 0
    while i < len(nodes):
        t = nodes[i]
        if is_id(t, "macro_rules") and i + 1 < len(nodes) and is_p(nodes[i + 1], "!"):
            j = i + 2
            while j < len(nodes) and not is_group(nodes[j]):
                j += 1
            stats["macro_bodies"] += count_keywords(nodes[j][4]) if j < len(nodes) else 0
            i = j + 1
            continue
        if (
            is_p(t, "!")
            and i > 0
            and nodes[i - 1][0] == "id"
            and nodes[i - 1][3] not in KEYWORDS
            and not (i + 1 < len(nodes) and is_p(nodes[i + 1], "="))
            and i + 1 < len(nodes)
            and is_group(nodes[i + 1])
        ):
            if into_calls:
                find_items(nodes[i + 1][4], text, out, stats, into_calls, nodes[i + 1][2])
            else:
                stats["macro_bodies"] += count_keywords(nodes[i + 1][4])
            i += 2
            continue
        if is_p(t, "#") and i + 1 < len(nodes) and is_group(nodes[i + 1], "["):
            i += 2  # an attribute holds no items
            continue
        if is_p(t, "#") and i + 2 < len(nodes) and is_p(nodes[i + 1], "!") and is_group(nodes[i + 2], "["):
            i += 3
            continue
        kind = item_keyword(nodes, i)
        if kind:
            item = read_item(nodes, i, kind, text)
            if item:
                item["in_call"] = in_call  # where the macro call's arguments start
                out.append(item)
        if t[0] == "g":
            find_items(t[4], text, out, stats, into_calls, in_call)
        i += 1


def item_keyword(nodes, i):
    t = nodes[i]
    if is_id(t, "struct") or is_id(t, "enum"):
        return t[3] if i + 1 < len(nodes) and nodes[i + 1][0] == "id" else None
    if is_id(t, "union") and i + 2 < len(nodes) and nodes[i + 1][0] == "id":
        nxt = nodes[i + 2]
        if is_p(nxt, "<") or is_group(nxt, "{") or is_id(nxt, "where"):
            return "union"
    return None


def count_keywords(nodes):
    n = 0
    for i, t in enumerate(nodes):
        if item_keyword(nodes, i):
            n += 1
        if t[0] == "g":
            n += count_keywords(t[4])
    return n


def read_item(nodes, i, kind, text):
    # Back over the visibility and the outer attributes, doc comments included.
    j = i
    if j >= 2 and is_group(nodes[j - 1], "(") and is_id(nodes[j - 2], "pub"):
        j -= 2
    elif j >= 1 and is_id(nodes[j - 1], "pub"):
        j -= 1
    attrs = []
    while True:
        if j >= 1 and nodes[j - 1][0] == "odoc":
            j -= 1
        elif j >= 2 and is_group(nodes[j - 1], "[") and is_p(nodes[j - 2], "#"):
            attrs.append(nodes[j - 1])
            j -= 2
        else:
            break
    start = nodes[j][1] if nodes[j][0] != "g" else nodes[j][2]
    # Forward to the body or the closing `;`, past generics and where clause.
    k = i + 2
    angle = 0
    generics = []
    body = None
    while k < len(nodes):
        t = nodes[k]
        if is_p(t, "<"):
            angle += 1
        elif is_p(t, ">") and not (k > 0 and is_p(nodes[k - 1], "-") and nodes[k - 1][2] == t[1]):
            angle -= 1
        elif angle == 0 and is_p(t, ";"):
            break
        elif angle == 0 and is_group(t, "{"):
            body = t
            break
        if angle > 0 or is_p(t, ">"):
            generics.append(t)
        k += 1
    if k >= len(nodes):
        return None
    end = nodes[k][3] if nodes[k][0] == "g" else nodes[k][2]
    name = nodes[i + 1]
    has_generics = k > i + 2 and is_p(nodes[i + 2], "<")
    return {
        "kind": kind,
        "name": text[name[1] : name[2]],
        "start": start,
        "end": end,
        "generics": has_generics,
        "type_params": has_generics and has_type_params(nodes, i + 2, k),
        "fieldless": kind == "enum" and body is not None and fieldless(body[4]),
        "derives": derived_names(attrs),
    }


def has_type_params(nodes, i, k):
    # nodes[i] is the `<` of the generics; a parameter starts after it and
    # after each comma at its level.
    angle = 0
    expect = True
    for t in nodes[i:k]:
        if is_p(t, "<"):
            angle += 1
            if angle == 1:
                continue
        elif is_p(t, ">"):
            angle -= 1
            if angle == 0:
                return False
        if angle == 1 and is_p(t, ","):
            expect = True
            continue
        if angle == 1 and expect:
            if is_p(t, "#") or is_group(t, "["):
                continue
            expect = False
            if t[0] == "id" and t[3] != "const":
                return True
    return False


def fieldless(nodes):
    expect = True
    for i, t in enumerate(nodes):
        if is_p(t, ","):
            expect = True
            continue
        if expect and (t[0] == "odoc" or is_p(t, "#") or is_group(t, "[")):
            continue
        if expect and t[0] == "id":
            expect = False
            nxt = nodes[i + 1] if i + 1 < len(nodes) else None
            if nxt and nxt[0] == "g" and nxt[1] in "({" and nxt[4]:
                return False
    return True


def derived_names(attrs):
    names = set()
    for a in attrs:
        ch = a[4]
        if len(ch) == 2 and is_id(ch[0], "derive") and is_group(ch[1], "("):
            for t in ch[1][4]:
                if t[0] == "id":
                    names.add(t[3])
    return names


# ------------------------------------------------------------- patching


def derives_for(item):
    ds = ["FakeEncode"]
    if item["fieldless"] and not item["generics"]:
        ds += ENUM_DERIVES
    # Neither adds the bounds a type parameter would need (Default, Clone,
    # Sized), so items with type parameters get neither.
    plain = not item["type_params"] and item["kind"] != "union"
    if plain and ("Default" in item["derives"] or item.get("manual_default")):
        ds.append("FakeDecode")
    if plain and "Clone" in item["derives"]:
        ds.append("PartialClone")
    return ds


def attr_text(derive):
    if derive == "PartialClone":
        return "#[derive(::quorvel_common::frontend::PartialClone)] "
    return "#[derive(::quorvel_macros::%s)] " % derive


DERIVE_NAME = re.compile(r"(?:quorvel_macros|quorvel_common::frontend)::(\w+)")
MANUAL_DEFAULT = re.compile(r"\bimpl\b[^{;]*?\bDefault\s+for\s+(\w+)")


def patch_text(text, items, dropped, rel, header=""):
    """The patched text and the records of what was inserted where.

    `dropped` holds (rel, item start, derive) triples to leave out; `header`
    goes after the file's inner attributes (the crate root only).
    """
    pieces = []
    records = []
    pos = 0
    inserts = []
    if header:
        inserts.append((inner_attrs_end(text), header, None))
    for item in items:
        ds = [d for d in derives_for(item) if (rel, item["start"], d) not in dropped]
        if ds:
            inserts.append((item["start"], None, (item, ds)))
    inserts.sort(key=lambda x: x[0])
    out_len = 0
    for at, head, what in inserts:
        pieces.append(text[pos:at])
        out_len += at - pos
        pos = at
        if head is not None:
            pieces.append(head)
            out_len += len(head)
            continue
        item, ds = what
        for d in ds:
            s = attr_text(d)
            records.append({"derive": d, "item": item, "at": out_len, "len": len(s)})
            pieces.append(s)
            out_len += len(s)
    pieces.append(text[pos:])
    return "".join(pieces), records


def inner_attrs_end(text):
    """Offset after the crate root's leading inner attributes and doc."""
    toks = tree(lex(text))
    end = 0
    i = 0
    while i < len(toks):
        t = toks[i]
        if t[0] == "idoc":
            end = t[2]
            i += 1
        elif is_p(t, "#") and i + 2 < len(toks) and is_p(toks[i + 1], "!") and is_group(toks[i + 2], "["):
            end = toks[i + 2][3]
            i += 3
        else:
            break
    return end


def line_col(text, offset):
    line = text.count("\n", 0, offset) + 1
    col = offset - (text.rfind("\n", 0, offset) + 1) + 1
    return line, col


# ------------------------------------------------------------- the crates


def run(cmd, cwd, env=None, timeout=None):
    p = subprocess.Popen(
        cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True
    )
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        return None, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def read_list():
    crates = []
    with open(LIST) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                name, version, *features = line.split()
                crates.append((name, version, features[0] if features else ""))
    return crates


def fetch(crates, work, update_lock):
    """Downloads the crates; returns cargo's metadata of each listed one."""
    d = os.path.join(work, "fetch")
    os.makedirs(os.path.join(d, "src"), exist_ok=True)
    with open(os.path.join(d, "src", "lib.rs"), "w"):
        pass
    with open(os.path.join(d, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "realcrates-fetch"\nversion = "0.0.0"\nedition = "2021"\n\n[workspace]\n\n')
        f.write('[dependencies]\nbincode = "2"\n')
        for name, version, features in crates:
            fs = ", ".join('"%s"' % x for x in features.split(",") if x)
            f.write('%s = { version = "=%s", features = [%s] }\n' % (name, version, fs))
    lock = os.path.join(d, "Cargo.lock")
    if os.path.exists(LOCK) and not update_lock:
        shutil.copy(LOCK, lock)
    elif os.path.exists(lock):
        os.remove(lock)
    host = host_triple()
    rc, out, err = run(
        ["cargo", "metadata", "--format-version", "1", "--filter-platform", host], d, timeout=1800
    )
    if rc != 0:
        sys.exit("cargo metadata failed:\n" + err)
    if update_lock or not os.path.exists(LOCK):
        shutil.copy(lock, LOCK)
    meta = json.loads(out)
    found = {}
    for p in meta["packages"]:
        if p["source"] and p["source"].startswith("registry+"):
            found[(p["name"], p["version"])] = p
    return found, lock


def host_triple():
    rc, out, _ = run(["rustc", "-vV"], ".")
    for line in out.splitlines():
        if line.startswith("host: "):
            return line[6:].strip()
    sys.exit("rustc -vV gave no host")


def source_files(root, pkg):
    """The .rs files of the crate's own targets, build scripts left out."""
    skip_files = set()
    skip_dirs = {os.path.join(root, x) for x in ("tests", "benches", "examples", "target")}
    for t in pkg["targets"]:
        if "custom-build" in t["kind"]:
            rel = os.path.relpath(t["src_path"], os.path.dirname(pkg["manifest_path"]))
            skip_files.add(os.path.join(root, rel))
            if os.path.dirname(rel):
                skip_dirs.add(os.path.join(root, os.path.dirname(rel)))
            else:
                # Modules and files a build script at the root brings in.
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    script = f.read()
                names = re.findall(r'#\[path\s*=\s*"([^"]+)"\]', script)
                names += re.findall(r'include!\(\s*"([^"]+)"', script)
                for m in re.findall(r"^\s*(?:pub\s+)?mod\s+(\w+)\s*;", script, re.M):
                    names += [m + ".rs", os.path.join(m, "mod.rs")]
                    skip_dirs.add(os.path.join(root, m))
                skip_files.update(os.path.normpath(os.path.join(root, x)) for x in names)
    files = []
    for d, dirs, names in os.walk(root):
        dirs[:] = sorted(x for x in dirs if os.path.join(d, x) not in skip_dirs)
        for n in sorted(names):
            p = os.path.join(d, n)
            if n.endswith(".rs") and p not in skip_files:
                files.append(p)
    return files


def patch_manifest(path, macros, extra_deps):
    with open(path) as f:
        text = f.read()
    if not re.search(r"^\[workspace\]", text, re.M):
        text += "\n[workspace]\n"
    if extra_deps:
        text += '\n[dependencies.quorvel_macros]\npath = "%s"\n' % macros
        text += '\n[dependencies.quorvel_common]\npath = "%s"\n' % os.path.join(macros, "common")
        text += '\n[dependencies.bincode]\nversion = "2"\n'
    with open(path, "w") as f:
        f.write(text)


class Crate:
    def __init__(self, name, version, features, pkg, args, lock):
        self.name, self.version, self.pkg, self.args, self.lock = name, version, pkg, args, lock
        self.features = features
        self.src = os.path.dirname(pkg["manifest_path"])
        self.key = "%s-%s" % (name, version)
        self.dropped = set()
        self.macro_rejects = set()
        self.no_std = False
        self.notes = []

    def copy(self, kind):
        d = os.path.join(self.args.work, kind, self.key)
        if os.path.exists(d):
            shutil.rmtree(d)
        # A pinned toolchain of the crate's own would make rustup fetch it.
        top = {"target", ".cargo-ok", "rust-toolchain", "rust-toolchain.toml"}
        shutil.copytree(self.src, d, ignore=lambda at, names: top & set(names) if at == self.src else ())
        shutil.copy(self.lock, os.path.join(d, "Cargo.lock"))
        return d

    def roots(self, d):
        r = []
        for t in self.pkg["targets"]:
            if not set(t["kind"]) & {"custom-build", "test", "bench", "example"}:
                r.append((t["kind"], os.path.join(d, os.path.relpath(t["src_path"], self.src))))
        return r

    def prepare(self):
        """A fresh patched copy; returns the insertion records."""
        d = self.copy("patched")
        self.dir = d
        patch_manifest(os.path.join(d, "Cargo.toml"), self.args.macros, True)
        heads = {}
        for kinds, path in self.roots(d):
            h = ""
            if self.pkg["edition"] == "2015":
                h += "\nextern crate quorvel_macros;\nextern crate quorvel_common;\n"
            if self.no_std and "bin" not in kinds:
                h += "\nextern crate std;\n"
            if h:
                heads[path] = h
        files = source_files(d, self.pkg)
        texts = {}
        manual = set()
        for path in files:
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                texts[path] = f.read()
            manual.update(MANUAL_DEFAULT.findall(texts[path]))
        records = []
        self.items = 0
        self.skipped_in_macros = 0
        self.unlexed = []
        for path in files:
            text = texts[path]
            rel = os.path.relpath(path, d)
            try:
                stats = {"macro_bodies": 0}
                items = []
                find_items(tree(lex(text)), text, items, stats, not self.args.no_macro_calls)
            except LexError as e:
                self.unlexed.append("%s (%s)" % (rel, e))
                continue
            for it in items:
                it["manual_default"] = it["name"] in manual
            self.items += len(items)
            self.skipped_in_macros += stats["macro_bodies"]
            if not items and path not in heads:
                continue
            new, recs = patch_text(text, items, self.dropped, rel, heads.get(path, ""))
            for r in recs:
                r["file"] = rel
                r["line"], r["col"] = line_col(new, r["at"])
                r["decl"] = text[r["item"]["start"] : r["item"]["end"]]
            records += recs
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(new)
        self.records = records
        return records

    def check(self, d):
        env = dict(os.environ)
        env["CARGO_TARGET_DIR"] = os.path.join(self.args.work, "target")
        env["RUSTFLAGS"] = "--cap-lints=warn"
        env["CARGO_TERM_COLOR"] = "never"
        env["CARGO_INCREMENTAL"] = "0"  # a check is run once: its cache would only fill the disk
        cmd = ["cargo", "check", "--message-format=json", "-j", str(self.args.jobs)]
        if self.features:
            cmd += ["--features", self.features]
        rc, out, err = run(
            cmd,
            d,
            env=env,
            timeout=self.args.timeout,
        )
        diags = []
        for line in out.splitlines():
            try:
                m = json.loads(line)
            except ValueError:
                continue
            if m.get("reason") == "compiler-message" and m["message"]["level"] in ("error", "error: internal compiler error"):
                m["message"]["own"] = m["package_id"].startswith("path+") and d in m["package_id"]
                diags.append(m["message"])
        return rc, diags, err

    def locate(self, diag):
        """The inserted derive an error comes from, or None."""
        spans = []

        def walk(sp):
            spans.append(sp)
            if sp.get("expansion"):
                spans.append(sp["expansion"])
                walk(sp["expansion"]["span"])

        def all_spans(dg):
            for sp in dg["spans"]:
                walk(sp)
            for c in dg.get("children", []):
                all_spans(c)

        all_spans(diag)
        named = set()
        for sp in spans:
            name = sp.get("macro_decl_name") or ""
            m = DERIVE_NAME.search(name)
            if m:
                named.add(m.group(1))
        for sp in spans:
            if "file_name" not in sp:
                continue
            f = os.path.normpath(sp["file_name"])
            for r in self.records:
                if f == r["file"] and sp["line_start"] == r["line"] and r["col"] <= sp["column_start"] < r["col"] + r["len"]:
                    return r
        # An input token with its own span: the innermost item around it.
        best = None
        for sp in spans:
            if "file_name" not in sp or not sp.get("is_primary", True):
                continue
            f = os.path.normpath(sp["file_name"])
            for r in self.records:
                if f != r["file"] or (named and r["derive"] not in named):
                    continue
                lo = r["line"]
                hi = lo + r["decl"].count("\n")
                if lo <= sp["line_start"] <= hi and (best is None or best["line"] < lo):
                    best = r
        return best

    @staticmethod
    def from_derive(diag):
        """Whether the error comes out of one of the derives' expansions."""
        text = json.dumps(diag)
        return re.search(r'"macro_decl_name": "[^"]*(quorvel_macros|quorvel_common)::', text) is not None

    def classify(self, diag):
        rec = self.locate(diag)
        code = (diag.get("code") or {}).get("code")
        msg = diag["message"]
        if "`std`" in msg and re.search(r"could not find|cannot find|unresolved|failed to resolve|defined multiple", msg):
            return "no_std", rec
        if rec and rec["derive"] in ENUM_DERIVES and code in CONFLICT_CODES:
            return "conflict", rec
        # The documented bounds: none added by FakeDecode, only PartialClone
        # by PartialClone, where the item's own impl needs more.
        if rec and rec["derive"] == "FakeDecode" and code == "E0599" and "`default`" in msg:
            return "unbounded", rec
        if rec and rec["derive"] == "PartialClone" and code == "E0277" and "Clone` is not satisfied" in msg:
            return "unbounded", rec
        if rec and rec["item"]["in_call"] is not None and not self.from_derive(diag):
            return "macro", rec
        return "ours", rec


def own_bincode(manifest):
    with open(manifest) as f:
        text = f.read()
    return re.search(r"^\[(?:.*\.)?dependencies\.bincode\]|^bincode\s*=", text, re.M)


def check_crate(c):
    t0 = time.time()
    result = {"crate": c.key, "status": "failed"}
    if own_bincode(c.pkg["manifest_path"]):
        # Its own `bincode` dependency and ours would be one key twice.
        result.update(status="depends on bincode", seconds=0.0)
        return result
    errors = []
    for _round in range(12):
        c.prepare()
        rc, diags, err = c.check(c.dir)
        if rc is None:
            result["status"] = "timeout"
            break
        if rc == 0:
            result["status"] = "ok"
            break
        own = [dg for dg in diags if dg["own"]]
        kinds = [(c.classify(dg), dg) for dg in own]
        again = False
        if any(k == "no_std" for (k, _), _ in kinds) and not c.no_std:
            c.no_std = True
            again = True
        for (k, rec), _ in kinds:
            if k == "conflict":
                c.dropped.add((rec["file"], rec["item"]["start"], rec["derive"]))
                again = True
            elif k == "unbounded" and not any(k2 == "ours" and r2 is rec for (k2, r2), _ in kinds):
                # Taken away unless the same derive failed for a cause of ours too.
                c.dropped.add((rec["file"], rec["item"]["start"], rec["derive"]))
                again = True
            elif k == "macro":
                # A macro of the crate's own that takes no such attribute.
                # Every item of that call goes, or each round would find one.
                for r in c.records:
                    if r["file"] == rec["file"] and r["item"]["in_call"] == rec["item"]["in_call"]:
                        c.dropped.add((r["file"], r["item"]["start"], r["derive"]))
                        c.macro_rejects.add((r["file"], r["item"]["start"]))
                again = True
        errors = kinds
        if not again:
            break
    result["stderr"] = err[-4000:]
    if result["status"] == "failed" and errors and all(k in ("no_std", "unbounded") for (k, _), _ in errors):
        # A root that names something else `std` (`extern crate core as std`).
        result["status"] = "no_std"
    if result["status"] == "failed":
        b = c.copy("baseline")
        patch_manifest(os.path.join(b, "Cargo.toml"), c.args.macros, False)
        brc, bdiags, berr = c.check(b)
        if brc != 0:
            result["status"] = "fails unmodified"
            first = [dg["message"] for dg in bdiags if dg["own"]][:1]
            result["detail"] = first[0] if first else last_error(berr)
        elif not errors:
            result["status"] = "fails ours"
            result["detail"] = last_error(result["stderr"])
        else:
            result["status"] = "fails ours"
        shutil.rmtree(b, ignore_errors=True)
    if c.no_std and result["status"] == "ok":
        result["status"] = "no_std"
    result["items"] = c.items
    result["derives"] = {}
    for r in c.records:
        result["derives"][r["derive"]] = result["derives"].get(r["derive"], 0) + 1
    result["dropped"] = sorted("%s %s:%d" % (d, f, s) for f, s, d in c.dropped if (f, s) not in c.macro_rejects)
    result["macro_rejects"] = len(c.macro_rejects)
    result["skipped_in_macros"] = c.skipped_in_macros
    result["unlexed"] = c.unlexed
    result["seconds"] = round(time.time() - t0, 1)
    result["ours"] = []
    if result["status"] == "fails ours":
        for (kind, rec), dg in errors:
            if kind != "ours":
                continue
            result["ours"].append(
                {
                    "derive": rec["derive"] if rec else None,
                    "decl": rec["decl"] if rec else None,
                    "where": "%s:%d" % (rec["file"], rec["line"]) if rec else None,
                    "code": (dg.get("code") or {}).get("code"),
                    "rendered": dg.get("rendered", dg["message"]),
                }
            )
    if not c.args.keep:
        shutil.rmtree(c.dir, ignore_errors=True)
    return result


def last_error(err):
    lines = [l for l in err.splitlines() if l.startswith("error")] or err.strip().splitlines()[-1:]
    return lines[0] if lines else ""


def write_reports(results, work, seconds, macros):
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump({"macros": macros, "seconds": seconds, "results": results}, f, indent=1)
    fdir = os.path.join(work, "failures")
    shutil.rmtree(fdir, ignore_errors=True)
    os.makedirs(fdir)
    lines = ["| crate | items | derives | status | note |", "|---|---|---|---|---|"]
    for r in results:
        ds = " ".join("%s %d" % kv for kv in sorted(r.get("derives", {}).items()))
        note = []
        if r.get("dropped"):
            note.append("%d derives taken away: an item of the crate's own clashes, or no Default" % len(r["dropped"]))
        if r.get("macro_rejects"):
            note.append("%d items left alone: a macro call of the crate takes no derive there" % r["macro_rejects"])
        if r.get("detail"):
            note.append(r["detail"])
        if r.get("unlexed"):
            note.append("not lexed: " + ", ".join(r["unlexed"]))
        if r.get("ours"):
            note.append("%d errors, see failures/%s.txt" % (len(r["ours"]), r["crate"]))
            with open(os.path.join(fdir, r["crate"] + ".txt"), "w") as f:
                for e in r["ours"]:
                    f.write("== %s at %s (%s)\n" % (e["derive"], e["where"], e["code"]))
                    if e["decl"]:
                        f.write(e["decl"] + "\n\n")
                    f.write(e["rendered"] + "\n")
        lines.append("| %s | %s | %s | %s | %s |" % (r["crate"], r.get("items", ""), ds, r["status"], "; ".join(note)))
    ok, ours, causes = summary(results)
    head = "%d crates in %d s against %s: %d ok, %d fail from the derives, %s.\n\n" % (
        len(results),
        seconds,
        macros,
        ok,
        ours,
        ", ".join("%s %d" % kv for kv in sorted(causes.items())) or "no other causes",
    )
    with open(os.path.join(work, "report.md"), "w") as f:
        f.write(head + "\n".join(lines) + "\n")


def summary(results):
    ok = sum(r["status"] == "ok" for r in results)
    ours = sum(r["status"] == "fails ours" for r in results)
    causes = {}
    for r in results:
        if r["status"] not in ("ok", "fails ours"):
            causes[r["status"]] = causes.get(r["status"], 0) + 1
    return ok, ours, causes


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--macros", default=REPO, help="checkout of quorvel_macros to test (default: this one)")
    ap.add_argument("--work", help="work directory (default: MACROS/target/realcrates)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=int, default=900, help="seconds per cargo check")
    ap.add_argument("--only", help="comma-separated crate names")
    ap.add_argument("--update-lock", action="store_true", help="resolve afresh and rewrite the pinned Cargo.lock")
    ap.add_argument("--keep", action="store_true", help="keep the patched sources")
    ap.add_argument(
        "--no-macro-calls",
        action="store_true",
        help="leave alone the items in the arguments of macro calls (cfg_if!, a crate's own cfg_*! wrappers)",
    )
    args = ap.parse_args()
    args.macros = os.path.abspath(args.macros)
    args.work = os.path.abspath(args.work or os.path.join(REPO, "target", "realcrates"))
    os.makedirs(args.work, exist_ok=True)
    guard = open(os.path.join(args.work, ".lock"), "w")
    try:
        fcntl.flock(guard, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit("another run uses %s" % args.work)
    t0 = time.time()
    crates = read_list()
    found, lock = fetch(crates, args.work, args.update_lock)
    if args.only:
        wanted = set(args.only.split(","))
        crates = [c for c in crates if c[0] in wanted]
    results = []
    for name, version, features in crates:
        pkg = found.get((name, version))
        if pkg is None:
            results.append({"crate": "%s-%s" % (name, version), "status": "not fetched"})
            continue
        r = check_crate(Crate(name, version, features, pkg, args, lock))
        results.append(r)
        print("%-32s %-18s %6.1fs %s" % (r["crate"], r["status"], r["seconds"], r.get("detail") or ""), flush=True)
    seconds = round(time.time() - t0)
    write_reports(results, args.work, seconds, args.macros)
    ok, ours, causes = summary(results)
    other = ", ".join("%s %d" % kv for kv in sorted(causes.items()))
    print(
        "%d crates in %d s: %d ok, %d fail from the derives, %d not checked through for other causes (%s); see %s"
        % (len(results), seconds, ok, ours, sum(causes.values()), other or "none", os.path.join(args.work, "report.md"))
    )
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main())
