#!/usr/bin/env python3
"""Differential check of the macros against rustc.

Generates random but valid struct, enum and union declarations (generics
with bounds and defaults, where clauses, every visibility, raw identifiers,
attributes, discriminants, `macro_rules!` fragments that reach the derives
as invisible groups), and writes them into a throwaway crate, one module per
declaration:

1. without the macros, checked by rustc alone: a declaration rustc rejects
   is the generator's mistake and is dropped (and counted);
2. with every macro the declaration allows, checked by cargo against the
   real bincode, clap, serde and log: every error is a failure of the
   macros, pinned to its declaration by the module it falls in.

Which macros a declaration "allows" follows their documented contracts
(field types with the traits the generated code calls, fieldless enums for
the text derives, and so on), so that the generated code is expected to
compile whenever the macros are right.

    tools/difftest.py [--count N] [--crates C] [--seed S] [--keep DIR]

Prints "K declarations, F failures" and exits 1 on any failure; failing
declarations are written to --failures (default: a `failures/` directory in
the temporary crate, kept) for use as regression cases.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

import scratch_crate
from scratch_crate import REPO

SHOW_REJECTED = False

# ---------------------------------------------------------------------------
# Types and what they can do.
#
# Capabilities: clone, copy, default, debug, display, deser (serde
# Deserialize), partial (PartialClone), send.

ALL_CAPS = {"clone", "copy", "default", "debug", "display", "deser", "partial"}


class Ty:
    def __init__(self, text, caps, params=(), optional_inner=None):
        self.text = text
        self.caps = set(caps)
        self.params = set(params)  # generic parameters it names
        # For `Option<X>` written as such: the inner type (ConfigDisplay
        # shows the inner value).
        self.optional_inner = optional_inner


def leaf_types():
    return [
        Ty("u8", {"clone", "copy", "default", "debug", "display", "deser"}),
        Ty("i64", {"clone", "copy", "default", "debug", "display", "deser"}),
        Ty("bool", {"clone", "copy", "default", "debug", "display", "deser"}),
        Ty("char", {"clone", "copy", "default", "debug", "display", "deser"}),
        Ty("String", {"clone", "default", "debug", "display", "deser"}),
        Ty("::std::string::String",
           {"clone", "default", "debug", "display", "deser"}),
        Ty("Vec<u8>", {"clone", "default", "debug", "deser"}),
        Ty("std::vec::Vec<String>", {"clone", "default", "debug", "deser"}),
        Ty("(u8, String)", {"clone", "default", "debug", "deser"}),
        Ty("()", {"clone", "copy", "default", "debug", "deser"}),
        Ty("[u8; 4]", {"clone", "copy", "default", "debug", "deser"}),
        Ty("[u16; 2 + 1]", {"clone", "copy", "default", "debug", "deser"}),
        Ty("Option<u32>", {"clone", "copy", "default", "debug", "deser"},
           optional_inner=Ty("u32", ALL_CAPS - {"partial"})),
        Ty("Option<String>", {"clone", "default", "debug", "deser"},
           optional_inner=Ty("String", ALL_CAPS - {"partial", "copy"})),
        Ty("::std::option::Option<u8>",
           {"clone", "copy", "default", "debug", "deser"}),
        Ty("Leaf", ALL_CAPS),
        Ty("crate::Leaf", ALL_CAPS),
        Ty("Option<Leaf>", {"clone", "copy", "default", "debug", "deser"},
           optional_inner=Ty("Leaf", ALL_CAPS)),
        Ty("std::path::PathBuf", {"clone", "default", "debug", "deser", "path"}),
        Ty("Box<u8>", {"clone", "default", "debug", "display", "deser"}),
        Ty("std::collections::BTreeMap<u8, String>",
           {"clone", "default", "debug", "deser"}),
        Ty("fn(u8) -> u8", {"clone", "copy", "debug"}),
        Ty("for<'x> fn(&'x u8) -> &'x u8", {"clone", "copy", "debug"}),
        Ty("unsafe extern \"C\" fn(i32, ...)", {"clone", "copy", "debug"}),
        Ty("*const u8", {"clone", "copy", "debug"}),
        Ty("*mut [u8]", {"clone", "copy", "debug"}),
        Ty("Box<dyn Fn(u8) -> u8 + Send + Sync>", set()),
        Ty("Box<dyn ::std::any::Any>", set()),
        Ty("std::marker::PhantomData<(u8, String)>",
           {"clone", "copy", "default", "debug", "deser"}),
        Ty("ty_u8!()", {"clone", "copy", "default", "debug", "display", "deser"}),
        Ty("<u8 as Tr>::X", {"clone", "copy", "default", "debug", "display"}),
        Ty("<Leaf as Tr>::X", {"clone", "copy", "default", "debug", "display"}),
        Ty("&'static str", {"clone", "copy", "default", "debug", "display"}),
        Ty("&'static [u8]", {"clone", "copy", "default", "debug"}),
        Ty("std::num::Wrapping<u8>",
           {"clone", "copy", "default", "debug", "display"}),
        Ty("((),)", {"clone", "copy", "default", "debug", "deser"}),
        Ty("[[u8; 2]; 3]", {"clone", "copy", "default", "debug", "deser"}),
    ]


UNION_TYPES = [
    Ty("u8", {"copy"}), Ty("u32", {"copy"}), Ty("[u8; 4]", {"copy"}),
    Ty("f64", {"copy"}), Ty("*const u8", {"copy"}),
    Ty("std::mem::ManuallyDrop<String>", set()),
    Ty("(u16, u16)", {"copy"}), Ty("Leaf", {"copy"}),
    Ty("fn() -> u8", {"copy"}),
]


def param_type(rng, g, for_union=False):
    """A type naming some of the generic parameters, with its capabilities
    (given the parameters' declared bounds)."""
    choices = []
    for t in g.types:
        caps = g.caps_of(t)
        if for_union:
            if t.unsized:
                for lt in g.lifetimes[:1]:
                    choices.append(Ty(f"&{lt.name} {t.name}", {"copy"},
                                      {t.name, lt.name}))
                continue
            if "copy" in caps:
                choices.append(Ty(t.name, {"copy"}, {t.name}))
            choices.append(Ty(f"std::mem::ManuallyDrop<{t.name}>", set(),
                              {t.name}))
            continue
        if t.unsized:
            for lt in g.lifetimes[:1]:
                choices.append(Ty(f"&{lt.name} {t.name}",
                                  {"clone", "copy"} |
                                  (caps & {"debug", "display"}),
                                  {t.name, lt.name}))
            choices.append(Ty(f"std::marker::PhantomData<{t.name}>",
                              {"clone", "copy", "default", "debug"},
                              {t.name}))
            continue
        # ConfigDisplay bounds every type parameter by Display and Debug.
        shown = caps | {"display_cd"}
        choices.append(Ty(t.name, caps | {"partial", "display_cd"}, {t.name}))
        choices.append(Ty(f"Vec<{t.name}>",
                          {"default"} | (caps & {"clone", "debug", "deser"}),
                          {t.name}))
        choices.append(Ty(f"Option<{t.name}>",
                          {"default"} | (caps & {"clone", "copy", "debug",
                                                 "deser"}),
                          {t.name}, optional_inner=Ty(t.name, shown)))
        choices.append(Ty(f"std::marker::PhantomData<{t.name}>",
                          {"clone", "copy", "default", "debug"}, {t.name}))
        choices.append(Ty(f"({t.name}, u8)",
                          caps & {"clone", "copy", "default", "debug"},
                          {t.name}))
        choices.append(Ty(f"Box<{t.name}>",
                          (caps & {"clone", "default", "debug", "display"}) |
                          {"display_cd"}, {t.name}))
        for c in g.consts:
            if c.ty == "usize":
                choices.append(Ty(f"[{t.name}; {c.name}]",
                                  caps & {"clone", "copy", "debug"},
                                  {t.name, c.name}))
        for lt in g.lifetimes[:1]:
            choices.append(Ty(f"&{lt.name} {t.name}",
                              {"clone", "copy"} |
                              (caps & {"debug", "display"}),
                              {t.name, lt.name}))
            choices.append(Ty(f"&{lt.name} mut {t.name}",
                              caps & {"debug", "display"},
                              {t.name, lt.name}))
        if "iter" in caps:
            choices.append(Ty(f"<{t.name} as Iterator>::Item",
                              {"clone", "copy", "default", "debug",
                               "display"}, {t.name}))
    for lt in g.lifetimes:
        if for_union:
            choices.append(Ty(f"&{lt.name} u8", {"copy"}, {lt.name}))
            continue
        choices.append(Ty(f"&{lt.name} str",
                          {"clone", "copy", "default", "debug", "display"},
                          {lt.name}))
        choices.append(Ty(f"std::marker::PhantomData<&{lt.name} ()>",
                          {"clone", "copy", "default", "debug", "deser"},
                          {lt.name}))
        choices.append(Ty(f"&{lt.name} [u8]",
                          {"clone", "copy", "default", "debug"}, {lt.name}))
        choices.append(Ty(f"Box<dyn Fn(&{lt.name} u8) + {lt.name}>", set(),
                          {lt.name}))
    for c in g.consts:
        if c.ty == "usize" and not for_union:
            choices.append(Ty(f"[u8; {c.name}]", {"clone", "copy", "debug"},
                              {c.name}))
            choices.append(Ty(f"[u8; {{ {c.name} }}]",
                              {"clone", "copy", "debug"}, {c.name}))
        elif c.ty == "usize":
            choices.append(Ty(f"[u8; {c.name}]", {"copy"}, {c.name}))
    return rng.choice(choices) if choices else None


# ---------------------------------------------------------------------------
# Generic parameters.

TYPE_BOUNDS = [
    ("Clone", {"clone"}),
    ("Copy", {"copy", "clone"}),
    ("Default", {"default"}),
    ("std::fmt::Debug", {"debug"}),
    ("::std::fmt::Display", {"display"}),
    ("Send", set()),
    ("Sync", set()),
    ("'static", set()),
    ("PartialEq", set()),
    ("Tr", set()),
    ("Iterator<Item = u8>", {"iter"}),
    ("std::ops::Add<Output = {T}>", set()),
    ("for<'x> Fn(&'x u8) -> u8", set()),
    ("(Clone)", {"clone"}),
    ("Into<u64>", set()),
    ("AsRef<[u8]>", set()),
]


class TypeParam:
    def __init__(self, name):
        self.name = name
        self.attr = ""  # an attribute written before it
        self.bounds = []  # (text, caps)
        self.default = None
        self.unsized = False


class LifetimeParam:
    def __init__(self, name):
        self.name = name
        self.attr = ""  # an attribute written before it
        self.bounds = []


class ConstParam:
    def __init__(self, name, ty, default):
        self.name = name
        self.attr = ""  # an attribute written before it
        self.ty = ty
        self.default = default


class Generics:
    def __init__(self):
        self.lifetimes = []
        self.types = []
        self.consts = []
        self.where = []  # (text, param name or None, caps)
        self.order = []  # declaration order of non-lifetime params

    def empty(self):
        return not (self.lifetimes or self.types or self.consts)

    def caps_of(self, t):
        caps = set()
        for _, c in t.bounds:
            caps |= c
        for _, name, c in self.where:
            if name == t.name:
                caps |= c
        return caps

    def decl(self, defaults=True, bound=lambda b: b):
        """`<...>` as declared (defaults kept) or for an impl (no defaults);
        `bound` renders each bound of a type parameter."""
        if self.empty():
            return ""
        parts = []
        for lt in self.lifetimes:
            parts.append(lt.attr + lt.name + (": " + " + ".join(lt.bounds)
                                              if lt.bounds else ""))
        for p in self.order:
            if isinstance(p, TypeParam):
                s = p.name
                bounds = [bound(b.replace("{T}", p.name)) for b, _ in p.bounds]
                if p.unsized:
                    bounds.append("?Sized")
                if bounds:
                    s += ": " + " + ".join(bounds)
                if defaults and p.default:
                    s += " = " + p.default
            else:
                s = f"const {p.name}: {p.ty}"
                if defaults and p.default is not None:
                    s += " = " + p.default
            # rustc 1.95 panics on an attribute before a parameter whose
            # last `>` it has to split off `>>` (derive's cfg pass).
            parts.append(s if s.endswith(">") else p.attr + s)
        return "<" + ", ".join(parts) + ">"

    def args(self):
        if self.empty():
            return ""
        return "<" + ", ".join([lt.name for lt in self.lifetimes] +
                               [p.name for p in self.order]) + ">"

    def where_clause(self):
        if not self.where:
            return ""
        return " where " + ", ".join(w for w, _, _ in self.where)


def make_generics(rng, names, allow_types=True, allow_lifetimes=True,
                  const_defaults_only=False):
    g = Generics()
    if allow_lifetimes:
        for i in range(rng.choice([0, 0, 1, 1, 2])):
            lt = LifetimeParam(["'a", "'de", "'life", "'_x"][i])
            if i > 0 and rng.random() < 0.5:
                lt.bounds.append(g.lifetimes[0].name)
            g.lifetimes.append(lt)
    n_types = rng.choice([0, 0, 1, 1, 2, 3]) if allow_types else 0
    n_consts = rng.choice([0, 0, 0, 1, 2])
    params = []
    for i in range(n_types):
        t = TypeParam(names.pop())
        for _ in range(rng.choice([0, 1, 1, 2, 3])):
            b = rng.choice(TYPE_BOUNDS)
            if b[0] not in [x for x, _ in t.bounds]:
                t.bounds.append(b)
        if g.lifetimes and rng.random() < 0.2:
            t.bounds.append((g.lifetimes[0].name, set()))
        if rng.random() < 0.1 and not any(
                b in ("Copy", "Clone", "(Clone)", "Default",
                      "std::ops::Add<Output = {T}>", "Iterator<Item = u8>")
                for b, _ in t.bounds):
            t.unsized = bool(g.lifetimes)
        params.append(t)
    for i in range(n_consts):
        ty = rng.choice(["usize", "usize", "u8", "bool", "char", "i32"])
        params.append(ConstParam(["N", "M", "K"][i], ty, None))
    rng.shuffle(params)
    # Defaults must trail: give them to a suffix of the list, from the end,
    # up to the first parameter that can have none.
    n_defaults = rng.randint(0, len(params))
    for p in reversed(params[len(params) - n_defaults:]):
        if isinstance(p, TypeParam):
            p.default = None if p.unsized else default_for(rng, p)
            if p.default is None:
                break
        else:
            p.default = const_value(rng, p.ty)
    if const_defaults_only:
        params = [p for p in params if isinstance(p, ConstParam)]
        for p in params:
            if p.default is None:
                p.default = const_value(rng, p.ty)
    for p in params + g.lifetimes:
        if rng.random() < 0.08:
            p.attr = rng.choice(["#[cfg(all())] ", "#[allow(unused)] ",
                                 "#[cfg_attr(any(), x)] "])
    g.order = params
    g.types = [p for p in params if isinstance(p, TypeParam)]
    g.consts = [p for p in params if isinstance(p, ConstParam)]
    # Where predicates, some adding capabilities.
    for _ in range(rng.choice([0, 0, 1, 2])):
        kind = rng.random()
        if g.types and kind < 0.5:
            t = rng.choice(g.types)
            b = rng.choice(TYPE_BOUNDS[:5] + [("Send", set()),
                                              ("Sized", set())])
            if t.unsized and b[0] in ("Copy", "Clone", "Default", "Sized"):
                continue
            # A default must meet the where clause too.
            if t.default and t.default not in BOUND_SATISFIERS.get(
                    b[0], {t.default}):
                continue
            g.where.append((f"{t.name}: {b[0]}", t.name, b[1]))
        elif len(g.lifetimes) > 1 and kind < 0.7:
            g.where.append((f"{g.lifetimes[1].name}: {g.lifetimes[0].name}",
                            None, set()))
        elif g.types and kind < 0.85:
            t = rng.choice(g.types)
            if not t.unsized:
                g.where.append((f"Vec<{t.name}>: std::fmt::Debug", None,
                                set()))
        else:
            g.where.append(("for<'x> &'x u8: Copy", None, set()))
            g.where.append(("u8: Copy", None, set()))
    return g


# Which of the candidate defaults satisfy each bound.
DEFAULT_CANDIDATES = ["u8", "u32", "String", "Leaf", "Vec<u8>"]
BOUND_SATISFIERS = {
    "Copy": {"u8", "u32", "Leaf"},
    "::std::fmt::Display": {"u8", "u32", "String", "Leaf"},
    "Tr": {"u8", "Leaf"},
    "Iterator<Item = u8>": set(),
    "std::ops::Add<Output = {T}>": {"u8", "u32"},
    "for<'x> Fn(&'x u8) -> u8": set(),
    "Into<u64>": {"u8", "u32"},
    "AsRef<[u8]>": {"String", "Vec<u8>"},
}


def default_for(rng, t):
    """A default type that satisfies every bound of `t`, or None."""
    ok = set(DEFAULT_CANDIDATES)
    for b, _ in t.bounds:
        ok &= BOUND_SATISFIERS.get(b, set(DEFAULT_CANDIDATES))
    return rng.choice(sorted(ok)) if ok else None


def const_value(rng, ty):
    if ty == "bool":
        return rng.choice(["true", "false", "{ true }"])
    if ty == "char":
        return rng.choice(["'x'", "'\\n'", "'é'"])
    if ty == "i32":
        return rng.choice(["-1", "3", "{ -2 }"])
    return rng.choice(["3", "{ 1 + 1 }", "0", "2"])


# ---------------------------------------------------------------------------
# Names.

TYPE_NAMES = ["Alpha", "Beta", "Config", "r#Gamma", "Delta_", "Ω", "r#match",
              "Node", "Item", "Shape", "Result", "Option", "Some", "None",
              "Context", "D"]
FIELD_NAMES = ["a", "b", "value", "r#type", "r#match", "r#fn", "_x", "len",
               "self_", "default", "union", "auto", "r#async", "r#dyn",
               "ok", "err", "é"]
VARIANT_NAMES = ["A", "B", "Red", "r#Type", "Unit", "Empty", "Some", "None",
                 "Ok", "Err", "Σ", "Other", "Tuple"]
# `Context`, `E` and `D` are also names the codecs insert.
TYPE_PARAM_NAMES = ["T", "U", "V", "De", "E", "D", "X", "r#T2", "Ctx", "Context"]


def is_raw(name):
    return name.startswith("r#")


# ---------------------------------------------------------------------------
# Declarations.

VISIBILITIES = ["", "", "pub ", "pub(crate) ", "pub(self) ", "pub(super) ",
                "pub(in crate::{m}) "]


class Field:
    def __init__(self, name, ty, vis="", attrs=None):
        self.name = name
        self.ty = ty
        self.vis = vis
        self.attrs = attrs or []  # plain attributes (kept in both phases)
        self.helper = []          # helper attributes (only with the derives)
        self.removed = False      # under #[cfg(any())]
        self.fragment = False     # the type reaches the derive as `$t:ty`


class Variant:
    def __init__(self, name, shape, fields):
        self.name = name
        self.shape = shape  # "unit", "tuple", "named", "empty_tuple", "empty_named"
        self.fields = fields
        self.attrs = []
        self.helper = []
        self.discriminant = None


class Decl:
    def __init__(self, index):
        self.index = index
        self.module = f"d{index}"
        self.kind = "struct"
        self.shape = "named"  # struct: named, tuple, unit
        self.name = ""
        self.vis = ""
        self.attrs = []
        self.generics = Generics()
        self.fields = []
        self.variants = []
        self.derives = []       # our derives, as paths
        self.std_derives = []   # support derives (Clone, Default, serde)
        self.attribute = False  # #[deserialize_default_on_error]
        self.repr = None
        self.fragments = {}     # site -> kind, filled when wrapping
        self.uses = []          # code that uses the generated items


def vis_for(rng, d):
    return rng.choice(VISIBILITIES).replace("{m}", d.module)


def field_attrs(rng):
    attrs = []
    r = rng.random()
    if r < 0.15:
        attrs.append("/// A field.\n")
    elif r < 0.25:
        attrs.append('#[doc = "field"]')
    elif r < 0.3:
        attrs.append("#[allow(unused)]")
    elif r < 0.35:
        attrs.append("#[cfg(all())]")
    elif r < 0.38:
        attrs.append("#[cfg_attr(all(), allow(dead_code))]")
    return attrs


def shadowed(d, ty):
    """Whether the declaration's own name shadows a name the type uses."""
    bare = d.name.replace("r#", "")
    return re.search(r"(^|[^:\w])" + re.escape(bare) + r"\b", ty.text) \
        is not None


def make_fields(rng, d, count, for_union=False, in_variant=False):
    fields = []
    names = FIELD_NAMES[:]
    rng.shuffle(names)
    for i in range(count):
        if not d.generics.empty() and rng.random() < 0.5:
            ty = param_type(rng, d.generics, for_union)
        else:
            ty = None
        while ty is None or shadowed(d, ty):
            ty = rng.choice(UNION_TYPES if for_union else leaf_types())
        # Variant fields take no visibility.
        vis = "" if in_variant else vis_for(rng, d)
        f = Field(names[i % len(names)] + ("" if i < len(names) else str(i)),
                  ty, vis, field_attrs(rng))
        fields.append(f)
    return fields


def cover_params(rng, d, fields_lists, for_union=False):
    """Every lifetime and type parameter must be used by some field; add
    fields for the unused ones."""
    used = set()
    for fields in fields_lists:
        for f in fields:
            used |= f.ty.params
    missing = [lt.name for lt in d.generics.lifetimes if lt.name not in used]
    missing += [t.name for t in d.generics.types if t.name not in used]
    unsized = {t.name for t in d.generics.types if t.unsized}
    extra = []
    for name in missing:
        if name in unsized:
            lt = d.generics.lifetimes[0].name
            extra.append(Ty(f"&{lt} {name}", {"copy", "clone"}, {name, lt}))
            continue
        if name.startswith("'"):
            ty = Ty(f"&{name} u8", {"copy"}, {name}) if for_union else \
                Ty(f"std::marker::PhantomData<&{name} ()>",
                   {"clone", "copy", "default", "debug", "deser"}, {name})
        else:
            ty = Ty(f"std::mem::ManuallyDrop<{name}>", set(), {name}) \
                if for_union else \
                Ty(f"std::marker::PhantomData<{name}>",
                   {"clone", "copy", "default", "debug"}, {name})
        extra.append(ty)
    return extra


def const_name(value):
    return f"C{value}".replace("-", "m")


def discriminant_text(rng, value, repr_ty):
    ty = repr_ty or "isize"
    forms = [str(value), f"({value})", f"{{ {value} }}",
             f"{value // 2} + {value - value // 2}", hex(value),
             f"[{value}, 0][0]", f"if true {{ {value} }} else {{ 0 }}",
             f"{value}_{ty}", const_name(value), f"(1 << 0) * {value}",
             f"{value} as {ty}", f"{{ const V: {ty} = {value}; V }}",
             f"{value} - 0", f"<{ty}>::MAX - <{ty}>::MAX + {value}",
             f"{value} + 0 * (u8::MAX as {ty})",
             f"{{ let x = {value}; x }}", f"match 0 {{ _ => {value} }}",
             f"loop {{ break {value} }}",
             f"{{ let mut x = 0; while x < {value} {{ x += 1; }} x }}"
             if value >= 0 else str(value),
             f"(true, {value}).1", f"[{value}; 2][1]",
             f"{ty}::from_le({value})" if ty != "isize" else str(value),
             f"'a: {{ break 'a {value} }}"]
    if not ty.startswith("u"):
        forms.append(f"-(-{value})")
    return rng.choice(forms)


def make_decl(rng, index):
    d = Decl(index)
    r = rng.random()
    d.kind = "struct" if r < 0.5 else "enum" if r < 0.9 else "union"
    d.name = rng.choice(TYPE_NAMES)
    d.vis = vis_for(rng, d)
    for _ in range(rng.choice([0, 0, 1, 2])):
        d.attrs.append(rng.choice([
            "/// Docs.\n", '#[doc = "docs"]', "#[allow(dead_code)]",
            "#[cfg(all())]", "#[cfg_attr(all(), allow(unused))]",
            "#[must_use]", "#[cfg_attr(any(), derive(Debug))]",
            "#[rustfmt::skip]", "#[allow(clippy::all)]"]))
    # A parameter named like the item itself would break `impl .. D<D>`.
    type_names = [n for n in TYPE_PARAM_NAMES if n != d.name]
    rng.shuffle(type_names)

    if d.kind == "union":
        d.generics = make_generics(rng, type_names)
        d.fields = make_fields(rng, d, rng.randint(1, 4), for_union=True)
        for ty in cover_params(rng, d, [d.fields], for_union=True):
            d.fields.append(Field(f"p{len(d.fields)}", ty, vis_for(rng, d)))
        if rng.random() < 0.3:
            d.attrs.append("#[repr(C)]")
        d.derives = ["FakeEncode", "FakeDecode"]
        return d

    if d.kind == "struct" and rng.random() < 0.15:
        # Meant for #[deserialize_default_on_error]: named fields, no
        # generics, types that deserialize and have a default.
        d.shape = "named"
        d.name = rng.choice([n for n in TYPE_NAMES if not is_raw(n)])
        pool = [t for t in leaf_types() if {"deser", "default"} <= t.caps
                and not shadowed(d, t)]
        names = [n for n in FIELD_NAMES if not is_raw(n)]
        rng.shuffle(names)
        for i in range(rng.randint(0, 5)):
            d.fields.append(Field(names[i], rng.choice(pool), vis_for(rng, d),
                                  field_attrs(rng)))
        if d.fields and rng.random() < 0.2:
            d.fields[-1].attrs.append('#[cfg(any())]')
            d.fields[-1].removed = True
        if rng.random() < 0.3:
            d.generics.where.append(("u8: Copy", None, set()))
        choose_struct_derives(rng, d, attribute=True)
        return d

    if d.kind == "struct":
        d.shape = rng.choice(["named", "named", "named", "tuple", "unit"])
        d.generics = make_generics(rng, type_names,
                                   allow_types=d.shape != "unit",
                                   allow_lifetimes=d.shape != "unit")
        if d.shape == "unit":
            d.generics = make_generics(rng, type_names, allow_types=False,
                                       allow_lifetimes=False)
        else:
            d.fields = make_fields(rng, d, rng.randint(0, 5))
            for ty in cover_params(rng, d, [d.fields]):
                d.fields.append(Field(f"p{len(d.fields)}", ty, vis_for(rng, d)))
        if rng.random() < 0.2:
            d.attrs.append(rng.choice(["#[repr(C)]", "#[non_exhaustive]"]))
        for f in d.fields:
            if not f.ty.params and rng.random() < 0.05:
                f.attrs.append("#[cfg(any())]")
                f.removed = True
        choose_struct_derives(rng, d)
        return d

    # Enums.
    text_enum = rng.random() < 0.45
    if text_enum:
        d.generics = make_generics(rng, type_names, allow_types=False,
                                   allow_lifetimes=False,
                                   const_defaults_only=True)
    else:
        d.generics = make_generics(rng, type_names)
    names = VARIANT_NAMES[:]
    rng.shuffle(names)
    n = rng.randint(0 if text_enum else 1, 5)
    one_value = not text_enum and rng.random() < 0.5
    for i in range(n):
        name = names[i % len(names)] + ("" if i < len(names) else str(i))
        if text_enum:
            shape = rng.choice(["unit", "unit", "unit", "empty_tuple",
                                "empty_named"])
            fields = []
        elif one_value:
            shape = "tuple"
            fields = make_fields(rng, d, 1, in_variant=True)
        else:
            shape = rng.choice(["unit", "tuple", "named", "empty_tuple"])
            fields = make_fields(rng, d, rng.randint(1, 3), in_variant=True) \
                if shape in ("tuple", "named") else []
        v = Variant(name, shape, fields)
        r = rng.random()
        if r < 0.15:
            v.attrs.append("/// A variant.\n")
        elif r < 0.2:
            v.attrs.append("#[allow(unused)]")
        d.variants.append(v)
    extra = cover_params(rng, d, [v.fields for v in d.variants])
    for ty in extra:
        d.variants.append(Variant(f"P{len(d.variants)}", "tuple",
                                  [Field("", ty)]))
    # Discriminants: strictly increasing values, explicit or implicit.
    all_unit = all(v.shape == "unit" for v in d.variants)
    if d.variants and rng.random() < 0.5:
        d.repr = rng.choice([None, "u8", "i32", "u64", "isize"]) if all_unit \
            else rng.choice(["u8", "i32", "u16"])
        # An implicit discriminant is the previous one plus one (0 for the
        # first); explicit ones only grow, so all differ.
        value = -1
        signed = d.repr in (None, "i32", "isize")
        for i, v in enumerate(d.variants):
            if rng.random() < 0.6:
                if i == 0 and signed and rng.random() < 0.5:
                    value = -rng.randint(1, 5)
                else:
                    value += rng.randint(1, 20)
                v.discriminant = discriminant_text(rng, value, d.repr)
            else:
                value += 1
        if d.repr:
            d.attrs.append(f"#[repr({d.repr})]")
    elif rng.random() < 0.1:
        d.attrs.append(rng.choice(["#[repr(C)]", "#[repr(u8)]"])
                       if not all_unit or d.variants else "#[repr(C)]")
        if not d.variants:
            d.attrs.pop()
    choose_enum_derives(rng, d, text_enum, one_value)
    return d


def struct_fields(d):
    return [f for f in d.fields if not f.removed]


def clone_mode(rng, f):
    """The `partial_clone` mode a field can take, or None."""
    modes = []
    if "clone" in f.ty.caps:
        modes += ["clone", "clone"]
    if "default" in f.ty.caps:
        modes.append("default")
    if "partial" in f.ty.caps:
        modes.append("partial")
    return rng.choice(modes) if modes else None


def plan_partial_clone(rng, fields):
    plan = []
    for f in fields:
        mode = clone_mode(rng, f)
        if mode is None:
            return None
        plan.append(mode)
    return plan


def apply_partial_clone(rng, fields, plan):
    """Writes each field's mode as its helper attribute, in the forms the
    attribute takes; mode `clone` is the field without one."""
    for f, mode in zip(fields, plan):
        if mode == "clone":
            continue
        f.helper.append(rng.choice([f"#[partial_clone({mode})]",
                                    f"#[partial_clone({mode},)]",
                                    f"#[partial_clone[{mode}]]",
                                    f"#[partial_clone({mode}, {mode})]"]))


def choose_struct_derives(rng, d, attribute=False):
    d.derives = ["FakeEncode", "FakeDecode"]
    fields = struct_fields(d)
    plan = plan_partial_clone(rng, fields)
    if plan is not None and rng.random() < 0.8:
        apply_partial_clone(rng, fields, plan)
        d.derives.append(rng.choice(["PartialClone",
                                     "quorvel_common::frontend::PartialClone"]))
    if d.shape == "named" and fields and rng.random() < 0.8:
        shown = 0
        modes = []
        for f in fields:
            inner = f.ty.optional_inner
            if inner is not None and inner.caps & {"display", "display_cd"}:
                modes.append("")
                shown += 1
            elif f.ty.caps & {"display", "display_cd"}:
                modes.append(rng.choice(["", "", "indent_nested"]))
                shown += 1
            elif "path" in f.ty.caps:
                modes.append("path")
                shown += 1
            elif "debug" in f.ty.caps:
                modes.append("debug_fmt")
                shown += 1
            else:
                modes.append("skip")
        if shown:
            for f, mode in zip(fields, modes):
                if mode:
                    f.helper.append(f"#[cfg_display({mode})]")
                elif rng.random() < 0.1:
                    f.helper.append("#[cfg_display()]")
            d.derives.append("ConfigDisplay")
    if d.shape == "named" and d.generics.empty() and not is_raw(d.name) and \
            not any(is_raw(f.name) for f in d.fields) and \
            all({"deser", "default"} <= f.ty.caps for f in fields) and \
            (attribute or rng.random() < 0.5):
        d.attribute = True
        d.std_derives += ["Default", "serde::Deserialize"]


def choose_enum_derives(rng, d, text_enum, one_value):
    d.derives = ["FakeEncode", "FakeDecode"]
    fields = [f for v in d.variants for f in v.fields]
    plan = plan_partial_clone(rng, fields)
    if plan is not None and rng.random() < 0.8:
        apply_partial_clone(rng, fields, plan)
        d.derives.append("PartialClone")
    if text_enum:
        d.derives += [x for x in ["EnumDisplay", "EnumFromStr"]
                      if rng.random() < 0.8]
        if all(v.shape == "unit" for v in d.variants) and rng.random() < 0.7:
            d.derives.append("EnumAll")
        if "EnumDisplay" in d.derives and rng.random() < 0.6:
            d.derives.append("CustomValueEnum")
            d.std_derives.append("Clone")
            for v in d.variants:
                if rng.random() < 0.3:
                    v.helper.append(rng.choice(["#[value_enum(skip)]",
                                                "#[value_enum()]",
                                                "#[value_enum(skip,)]"]))
    if one_value and d.variants:
        d.derives.append("MatchEachVariantMacro")


# ---------------------------------------------------------------------------
# Rendering.

class Renderer:
    """Writes a declaration, optionally routing parts of it through
    `macro_rules!` fragments (which reach the derives as invisible groups,
    or as plain tokens for `ident`, `lifetime` and `tt`)."""

    def __init__(self, seed, d, with_macros):
        # The same choices in both phases: `rng` draws only for what both
        # render, `mrng` for what only the phase with the macros renders.
        self.rng = random.Random(seed * 100003 + d.index)
        self.mrng = random.Random(seed * 100019 + d.index)
        self.d = d
        self.with_macros = with_macros
        self.params = []  # (name, kind, argument text)
        self.use_fragments = self.rng.random() < 0.35

    def bound(self, text):
        """A type parameter's bound, perhaps through a `$p:path` or
        `$t:ty` fragment (which reach the derive as invisible groups)."""
        simple = re.fullmatch(r"[\w:]+", text) and text not in ("?Sized",)
        if simple and not text.startswith("'"):
            return self.frag(text, "path", 0.3)
        return text

    def frag(self, text, kind, p=0.3):
        if not self.use_fragments or self.rng.random() >= p:
            return text
        name = f"f{len(self.params)}"
        self.params.append((name, kind, text))
        return "$" + name

    def attrs(self, attrs, helper=()):
        """Plain attributes, then (with the macros) helper attributes; some
        go through `$m:meta` fragments."""
        out = []
        for a in attrs:
            if a.startswith("#[") and a.endswith("]") and \
                    not a.startswith("#[cfg") and self.use_fragments and \
                    self.rng.random() < 0.3:
                out.append("#[" + self.frag(a[2:-1], "meta", 1.0) + "]")
            else:
                out.append(a)
        if self.with_macros:
            for a in helper:
                if self.use_fragments and self.mrng.random() < 0.3:
                    out.append("#[" + self.mfrag(a[2:-1], "meta") + "]")
                else:
                    out.append(a)
        return " ".join(out)

    def mfrag(self, text, kind):
        """A fragment only the phase with the macros has."""
        name = f"m{len(self.params)}"
        self.params.append((name, kind, text))
        return "$" + name

    def field(self, f, named):
        ty = f.ty.text
        if f.ty.optional_inner is None or not self.d.derives.count(
                "ConfigDisplay"):
            kind = self.rng.choice(["ty", "ty", "tt_group"])
            if kind == "tt_group":
                wrapped = self.frag("(" + ty + ")", "tt", 0.2)
                ty = ty if wrapped.startswith("(") else wrapped
            else:
                ty = self.frag(ty, "ty")
        vis = f.vis
        if vis:
            vis = self.frag(vis.strip(), "vis", 0.2) + " "
        attrs = self.attrs(f.attrs, f.helper)
        if named:
            return f"{attrs} {vis}{f.name}: {ty}"
        return f"{attrs} {vis}{ty}"

    def fields(self, fields, shape):
        if shape in ("named", "empty_named"):
            return "{ " + ", ".join(self.field(f, True) for f in fields) + \
                (", " if fields and self.rng.random() < 0.5 else "") + " }"
        if shape in ("tuple", "empty_tuple"):
            return "(" + ", ".join(self.field(f, False) for f in fields) + ")"
        return ""

    def generics(self):
        g = self.d.generics
        text = g.decl(bound=self.bound)
        if self.use_fragments and g.lifetimes and self.rng.random() < 0.5:
            lt = g.lifetimes[0].name
            frag = self.frag(lt, "lifetime", 1.0)
            text = text.replace(lt + ",", frag + ",", 1).replace(
                lt + ">", frag + ">", 1).replace(lt + ":", frag + ":", 1)
        return text

    def declaration(self):
        d = self.d
        lines = []
        outer = []
        if self.with_macros and d.attribute:
            outer.append("#[::quorvel_macros::deserialize_default_on_error]")
        derives = [x for x in d.std_derives
                   if self.with_macros or not x.startswith("serde")]
        if self.with_macros:
            derives += [x if "::" in x else
                        self.mrng.choice([x, "::quorvel_macros::" + x,
                                          "quorvel_macros::" + x])
                        for x in d.derives]
        # The derive goes first, or (with the macros) anywhere among the
        # attributes; the common attributes keep their order either way.
        head_attrs = self.attrs(d.attrs)
        derive = "#[derive(" + ", ".join(derives) + ")]" if derives else ""
        extra = []
        if d.attribute and self.with_macros and self.mrng.random() < 0.5:
            # serde's own container option comes with its derive.
            extra.append("#[serde(default)]")
        if self.with_macros and not d.attribute and self.mrng.random() < 0.5:
            head = " ".join(outer) + " " + head_attrs + " " + derive
        else:
            head = " ".join(outer) + " " + derive + " " + head_attrs
        head += " " + " ".join(extra)
        vis = d.vis
        if vis:
            vis = self.frag(vis.strip(), "vis", 0.3) + " "
        name = self.frag(d.name, "ident", 0.3)
        g = self.generics()
        where = d.generics.where_clause()
        if d.kind == "union":
            body = self.fields(d.fields, "named")
            lines.append(f"{head} {vis}union {name}{g}{where} {body}")
        elif d.kind == "struct":
            if d.shape == "named":
                lines.append(f"{head} {vis}struct {name}{g}{where} "
                             f"{self.fields(d.fields, 'named')}")
            elif d.shape == "tuple":
                lines.append(f"{head} {vis}struct {name}{g}"
                             f"{self.fields(d.fields, 'tuple')}{where};")
            else:
                lines.append(f"{head} {vis}struct {name}{g}{where};")
        else:
            vs = []
            for v in d.variants:
                text = f"{self.attrs(v.attrs, v.helper)} {v.name}" + \
                    self.fields(v.fields, v.shape)
                if v.discriminant:
                    text += " = " + self.frag(v.discriminant, "expr", 0.4)
                vs.append(text)
            body = "{ " + ", ".join(vs) + \
                (", " if vs and self.rng.random() < 0.5 else "") + " }"
            lines.append(f"{head} {vis}enum {name}{g}{where} {body}")
        lines.append(self.support(name))
        return "\n".join(lines)

    def support(self, name):
        """An inherent `default` for FakeDecode's `Self::default()`, consts
        for discriminants, and uses of what the derives generate."""
        d = self.d
        g = d.generics
        body = ["fn default() -> Self { ::core::unimplemented!() }"]
        if self.with_macros and "MatchEachVariantMacro" in d.derives:
            body.append("fn each(&self) { match_each_variant!(self, v => "
                        "{ let _ = v; }) }")
        items = [f"impl{g.decl(defaults=False)} {name}{g.args()}"
                 f"{g.where_clause()} {{ {' '.join(body)} }}"]
        # The enum derives name the type without its parameters, which all
        # have defaults here.
        if self.with_macros and "EnumDisplay" in d.derives:
            items.append(f"fn use_text(e: &{name}) -> &'static str "
                         "{ e.to_str() }")
        if self.with_macros and "EnumAll" in d.derives:
            items.append(f"fn use_all() -> usize {{ {name}::ALL.len() }}")
        if self.with_macros and "EnumFromStr" in d.derives:
            items.append(f"fn use_parse(s: &str) -> bool {{ s.parse::<{name}>()"
                         ".is_ok() }")
        if d.kind == "enum":
            repr_ty = d.repr or "isize"
            for v in d.variants:
                if v.discriminant and v.discriminant.startswith("C"):
                    value = v.discriminant[1:].replace("m", "-")
                    items.append(f"const {v.discriminant}: {repr_ty} = "
                                 f"{value};")
        return "\n".join(items)

    def render(self):
        text = self.declaration()
        if not self.use_fragments:
            self.params = []
        if not self.params:
            return text
        d = self.d
        matcher = ", ".join(f"${n}:{k}" for n, k, _ in self.params)
        args = ", ".join(a for _, _, a in self.params)
        mac = f"mk_{d.module}"
        out = [f"macro_rules! {mac} {{ ({matcher}) => {{ {text} }}; }}"]
        if self.rng.random() < 0.3:
            # One more level: the fragments are passed on as they are.
            relay = f"relay_{d.module}"
            relay_args = ", ".join(f"${n}" for n, _, _ in self.params)
            out.append(f"macro_rules! {relay} {{ ({matcher}) => "
                       f"{{ {mac}!({relay_args}); }}; }}")
            mac = relay
        out.append(f"{mac}!({args});")
        return "\n".join(out)


PRELUDE = """\
#![allow(dead_code, unused, non_camel_case_types, non_snake_case,
         non_upper_case_globals, clippy::all, uncommon_codepoints,
         mixed_script_confusables, confusable_idents, deprecated)]
#![recursion_limit = "512"]

/// A type with every capability the declarations ask for.
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct Leaf(pub u8);

impl ::std::fmt::Display for Leaf {
    fn fmt(&self, f: &mut ::std::fmt::Formatter<'_>) -> ::std::fmt::Result {
        write!(f, "leaf {}", self.0)
    }
}

pub trait Tr { type X; }
impl Tr for u8 { type X = u8; }
impl Tr for Leaf { type X = u16; }

macro_rules! ty_u8 { () => { u8 }; }
"""

MACRO_PRELUDE = """\
pub use ::quorvel_common::frontend::PartialClone;
pub use ::quorvel_macros::{
    ConfigDisplay, CustomValueEnum, EnumAll, EnumDisplay, EnumFromStr, FakeDecode,
    FakeEncode, MatchEachVariantMacro,
};
impl ::quorvel_common::frontend::PartialClone for Leaf {
    fn partial_clone(&self) -> Self { Leaf(0) }
}
impl<'de> ::serde::Deserialize<'de> for Leaf {
    fn deserialize<D: ::serde::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        <u8 as ::serde::Deserialize>::deserialize(d).map(Leaf)
    }
}
"""


def render_crate(decls, seed, with_macros):
    """The crate's text and the line range of each declaration's module."""
    parts = [PRELUDE]
    if with_macros:
        parts.append(MACRO_PRELUDE)
    ranges = []
    line = sum(p.count("\n") for p in parts) + 1
    for d in decls:
        text = Renderer(seed, d, with_macros).render()
        # Some declarations stand in a function body, where derives work
        # the same.
        if random.Random(seed * 7 + d.index).random() < 0.1:
            text = f"pub fn holder() {{\n{text}\n}}"
        module = f"pub mod {d.module} {{\nuse super::*;\n{text}\n}}\n"
        n = module.count("\n")
        ranges.append((line, line + n - 1, d))
        parts.append(module)
        line += n
    return "".join(parts), ranges


# ---------------------------------------------------------------------------
# Checking.

def errors_by_module(messages, ranges, src_name):
    """Maps each error to the declaration whose module holds its primary
    span; errors elsewhere go under None."""
    out = {}
    for m in messages:
        if m.get("level") not in ("error",):
            continue
        if m.get("message", "").startswith("aborting due to"):
            continue
        lines = []
        for s in m.get("spans", []):
            # Follow the expansion back to the user's code.
            while s.get("expansion") and not s["file_name"].endswith(src_name):
                s = s["expansion"]["span"]
            if s.get("is_primary") and s["file_name"].endswith(src_name):
                lines.append(s["line_start"])
        owner = None
        for ln in lines:
            for lo, hi, d in ranges:
                if lo <= ln <= hi:
                    owner = d
                    break
            if owner:
                break
        out.setdefault(owner.index if owner else None, []).append(
            m.get("rendered") or m.get("message"))
    return out


def rustc_check(path, workdir):
    """Phase 1: the declarations alone, by rustc (no dependencies)."""
    cmd = ["rustc", "--edition", "2021", "--crate-type", "lib",
           "--emit=metadata", "--error-format=json", "-o",
           os.path.join(workdir, "plain.rmeta"), path,
           "--cap-lints", "allow"]
    p = subprocess.run(cmd, capture_output=True, text=True)
    msgs = []
    for line in p.stderr.splitlines():
        line = line.strip()
        if line.startswith("{"):
            msgs.append(json.loads(line))
    return msgs


def cargo_check(crate_dir, target_dir):
    cmd = ["cargo", "check", "--quiet", "--message-format=json",
           "--manifest-path", os.path.join(crate_dir, "Cargo.toml")]
    env = dict(os.environ, CARGO_TARGET_DIR=target_dir)
    env.pop("RUSTFLAGS", None)
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    msgs = []
    for line in p.stdout.splitlines():
        try:
            j = json.loads(line)
        except ValueError:
            continue
        if j.get("reason") == "compiler-message" and \
                j.get("target", {}).get("name") == "difftest_crate":
            msgs.append(j["message"])
    if p.returncode != 0 and not msgs:
        sys.stderr.write(p.stderr)
        raise SystemExit("difftest: cargo check failed without diagnostics")
    return msgs


def run_crate(decls, seed, workdir, target_dir):
    """Returns (accepted decls, failures: list of (decl, text, errors))."""
    os.makedirs(os.path.join(workdir, "src"), exist_ok=True)
    # Phase 1: rustc alone on the plain declarations.
    plain, ranges = render_crate(decls, seed, with_macros=False)
    plain_path = os.path.join(workdir, "plain.rs")
    with open(plain_path, "w") as f:
        f.write(plain)
    bad = errors_by_module(rustc_check(plain_path, workdir), ranges,
                           "plain.rs")
    if None in bad:
        raise SystemExit("difftest: the plain crate fails outside the "
                         "declarations:\n" + "\n".join(bad[None][:5]))
    accepted = [d for d in decls if d.index not in bad]
    if SHOW_REJECTED:
        for index, errs in sorted(bad.items()):
            print(f"rejected by rustc: d{index}: " + errs[0])
    rejected = len(decls) - len(accepted)
    # Phase 2: the same declarations with the macros, through cargo.
    text, ranges = render_crate(accepted, seed, with_macros=True)
    scratch_crate.write(workdir, "difftest_crate", text)
    errors = errors_by_module(cargo_check(workdir, target_dir), ranges,
                              "lib.rs")
    failures = []
    for lo, hi, d in ranges:
        if d.index in errors:
            module = "\n".join(text.splitlines()[lo - 1:hi])
            failures.append((d, module, errors[d.index]))
    if None in errors:
        failures.append((None, "", errors[None]))
    return accepted, rejected, failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, default=200,
                    help="declarations per crate (default 200)")
    ap.add_argument("--crates", type=int, default=1,
                    help="crates to generate and check (default 1)")
    ap.add_argument("--seed", type=int, default=None,
                    help="random seed (default: from the clock, printed)")
    ap.add_argument("--keep", help="write the crates here instead of a "
                    "temporary directory")
    ap.add_argument("--failures", help="directory for failing declarations "
                    "(default: <crate dir>/failures)")
    ap.add_argument("--target-dir", default=os.environ.get(
        "CARGO_TARGET_DIR", os.path.join(REPO, "target")),
        help="cargo target directory (default: the workspace's)")
    ap.add_argument("--show-rejected", action="store_true",
                    help="print why rustc rejected generated declarations")
    args = ap.parse_args()
    global SHOW_REJECTED
    SHOW_REJECTED = args.show_rejected
    seed = args.seed if args.seed is not None else int(time.time())
    print(f"difftest: seed {seed}, {args.crates} crate(s) of {args.count} "
          f"declarations")
    base = args.keep or tempfile.mkdtemp(prefix="quorvel-difftest-")
    failures_dir = args.failures or os.path.join(base, "failures")
    total = 0
    discarded = 0
    failures = []
    start = time.time()
    for c in range(args.crates):
        crate_seed = seed * 1000 + c
        rng = random.Random(crate_seed)
        decls = [make_decl(rng, i) for i in range(args.count)]
        workdir = os.path.join(base, f"crate{c}")
        accepted, rejected, fails = run_crate(decls, crate_seed, workdir,
                                              args.target_dir)
        total += len(accepted)
        discarded += rejected
        failures += fails
    for i, (d, module, errs) in enumerate(failures):
        os.makedirs(failures_dir, exist_ok=True)
        name = d.module if d else "crate"
        with open(os.path.join(failures_dir, f"{i:03}_{name}.rs"), "w") as f:
            f.write("// derives: " + (", ".join(d.derives) if d else "") +
                    "\n" + module + "\n\n/* errors:\n" +
                    "\n".join(e.replace("*/", "* /") for e in errs) + "\n*/\n")
        print(f"FAILED {name}: {errs[0].splitlines()[0] if errs else ''}")
    print(f"difftest: {total} declarations, {len(failures)} failures "
          f"({discarded} generated declarations rejected by rustc itself "
          f"and left out; {time.time() - start:.0f} s)")
    if failures:
        print(f"difftest: failing declarations in {failures_dir}")
    if not args.keep and not failures:
        shutil.rmtree(base, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
