// Every macro once. Each of our attributes stands on a line of its own and
// the attribute macro's struct comes last, so that compile_check.sh can take
// them out and compile the items followed by what quorvel-expand prints.
use quorvel_common::frontend::PartialClone;
use quorvel_macros::{
    deserialize_default_on_error, ConfigDisplay, CustomValueEnum, EnumAll, EnumDisplay,
    EnumFromStr, FakeDecode, FakeEncode, MatchEachVariantMacro,
};

#[derive(Debug, Clone, Copy, PartialEq)]
#[derive(EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
pub enum Mode {
    Fast,
    #[value_enum(skip)]
    Careful,
}

pub struct Circle(pub u64);
pub struct Square(pub u64);

#[derive(MatchEachVariantMacro)]
pub enum Shape {
    Circle(Circle),
    Square(Square),
}

#[derive(ConfigDisplay)]
pub struct Config<T: Clone> {
    name: String,
    #[cfg_display(debug_fmt)]
    tags: Vec<String>,
    level: Option<u8>,
    extra: T,
    #[cfg_display(skip)]
    secret: String,
}

#[derive(Clone)]
#[derive(PartialClone)]
pub struct Cache {
    data: Vec<u8>,
    #[partial_clone(default)]
    scratch: Vec<u8>,
    #[partial_clone(partial)]
    inner: Inner,
}

#[derive(Clone, Default)]
#[derive(PartialClone)]
pub struct Inner {
    hits: u64,
}

#[derive(Default)]
#[derive(FakeEncode, FakeDecode)]
pub struct Ticket {
    id: u64,
}

fn main() {
    let mode: Mode = "FAST".parse().unwrap();
    println!("{mode} of {:?}", Mode::ALL);
    let config = Config {
        name: "demo".to_string(),
        tags: vec!["a".to_string()],
        level: Some(3),
        extra: 1.5,
        secret: String::new(),
    };
    println!("config:{config}");
    let cache = Cache { data: vec![1], scratch: vec![2], inner: Inner::default() };
    println!("{}", cache.partial_clone().data.len() + cache.clone().scratch.len());
    // `shape_size` uses `match_each_variant!`, so it follows the output.
    println!("{}", shape_size(&Shape::Circle(Circle(2))) + shape_size(&Shape::Square(Square(3))));
    let _ = (Ticket { id: 7 }.id, <Mode as clap::ValueEnum>::value_variants());
    let _: Settings = serde_json::from_str("{}").unwrap_or_default();
}

#[deserialize_default_on_error]
#[derive(Debug, Default, serde::Deserialize)]
#[serde(default)]
pub struct Settings {
    retries: u32,
    name: String,
}
