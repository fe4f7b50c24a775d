//! Checks that the adapter declares the macros of the core's table,
//! `core/include/quorvel/macros.def`, with the same kinds, names, helper
//! attributes and entry points, in the same order.

/// One macro: kind (`Derive` or `Attribute`), name, entry point, helper
/// attribute (empty for none).
#[derive(Debug, PartialEq)]
struct Row {
    kind: String,
    name: String,
    entry: String,
    helper: String,
}

/// The rows of `macros.def`: every `QUORVEL_MACRO(kind, name, entry, module,
/// helper)` after the leading comment.
fn table_rows() -> Vec<Row> {
    let text = include_str!("../core/include/quorvel/macros.def");
    let body = &text[text.find("*/").expect("the table starts with a comment") + 2..];
    body.split("QUORVEL_MACRO(")
        .skip(1)
        .map(|row| {
            let args = &row[..row.find(')').expect("a row ends with `)`")];
            let fields: Vec<String> = args.split(',').map(|f| f.trim().to_string()).collect();
            let [kind, name, entry, _module, helper] = fields.as_slice() else {
                panic!("a row has five fields: {args}");
            };
            Row {
                kind: kind.clone(),
                name: name.clone(),
                entry: entry.clone(),
                helper: helper.clone(),
            }
        })
        .collect()
}

/// The text between `start` and the next `end` in `text`, after `from`.
fn between<'a>(text: &'a str, from: usize, start: &str, end: &str) -> Option<(&'a str, usize)> {
    let at = from + text[from..].find(start)? + start.len();
    let len = text[at..].find(end)?;
    Some((&text[at..at + len], at + len))
}

/// The macros `lib.rs` registers, in order, each with the generator its
/// entry point hands the input to.
fn registered() -> Vec<(Row, String)> {
    let text = include_str!("lib.rs");
    let mut rows = Vec::new();
    let mut at = 0;
    while let Some(found) = text[at..].find("#[proc_macro") {
        at += found;
        let (attr, after) = between(text, at, "#[", "]\n").expect("an attribute line");
        let (entry, after) = between(text, after, "pub fn ", "(").expect("an entry point");
        let (call, after) = between(text, after, "bridge::", ")\n").expect("a bridge call");
        let generator = call
            .rsplit("bridge::")
            .next()
            .unwrap_or_default()
            .to_string();
        let row = if let Some(args) = attr.strip_prefix("proc_macro_derive(") {
            let args = args.strip_suffix(')').expect("a closed derive attribute");
            let (name, helper) = match args.split_once(", attributes(") {
                Some((name, helper)) => (name, helper.trim_end_matches(')')),
                None => (args, ""),
            };
            Row {
                kind: "Derive".into(),
                name: name.into(),
                entry: entry.into(),
                helper: helper.into(),
            }
        } else {
            assert_eq!(attr, "proc_macro_attribute");
            Row {
                kind: "Attribute".into(),
                name: entry.into(),
                entry: entry.into(),
                helper: String::new(),
            }
        };
        rows.push((row, generator));
        at = after;
    }
    rows
}

#[test]
fn lib_registers_the_table_in_order() {
    let table = table_rows();
    assert_eq!(table.len(), 10);
    let registered = registered();
    let rows: Vec<&Row> = registered.iter().map(|(row, _)| row).collect();
    assert_eq!(rows, table.iter().collect::<Vec<_>>());
    for (row, generator) in &registered {
        assert_eq!(*generator, format!("quorvel_{}", row.entry), "{}", row.name);
    }
}

#[test]
fn bridge_declares_the_table_in_order() {
    let table: Vec<String> = table_rows()
        .iter()
        .map(|row| format!("quorvel_{}", row.entry))
        .collect();
    assert_eq!(crate::bridge::GENERATORS, table);
}
