//! A small job board that shows what each macro of `quorvel_macros`
//! produced: one section per macro.

use quorvel_common::frontend::PartialClone;
use quorvel_macros::ConfigDisplay;
use quorvel_macros::EnumDisplay;
use quorvel_macros::{deserialize_default_on_error, FakeDecode, FakeEncode};
use quorvel_macros::{CustomValueEnum, EnumAll, EnumFromStr, MatchEachVariantMacro};

#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
enum Priority {
    Low,
    Normal,
    High,
}

#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay)]
enum JobState {
    Queued,
    Running,
    Done,
    Failed,
}

struct Job {
    name: &'static str,
    priority: Priority,
    state: JobState,
}

const JOBS: &[Job] = &[
    Job {
        name: "backup",
        priority: Priority::High,
        state: JobState::Running,
    },
    Job {
        name: "reindex",
        priority: Priority::Normal,
        state: JobState::Queued,
    },
    Job {
        name: "report",
        priority: Priority::Low,
        state: JobState::Done,
    },
    Job {
        name: "sync",
        priority: Priority::High,
        state: JobState::Failed,
    },
];

fn enum_display() {
    println!("== EnumDisplay: to_str and Display");
    println!("{:<10} {:<8} state", "job", "priority");
    for job in JOBS {
        // `to_str` gives a `&str`, which pads; the generated `Display`
        // writes the bare name.
        println!(
            "{:<10} {:<8} {}",
            job.name,
            job.priority.to_str(),
            job.state
        );
    }
    let failed: Vec<String> = JOBS
        .iter()
        .filter(|job| job.state == JobState::Failed)
        .map(|job| format!("{} ({})", job.name, job.priority))
        .collect();
    println!("failed: {}", failed.join(", "));
}

fn enum_from_str() {
    println!("== EnumFromStr: priorities typed in any letter case");
    for input in ["high", "NORMAL", "Low", "urgent"] {
        match input.parse::<Priority>() {
            Ok(priority) => println!("{input:?} -> {priority:?}"),
            Err(error) => println!("{input:?} -> error: {error}"),
        }
    }
}

fn enum_all() {
    println!("== EnumAll: every priority, in declaration order");
    for priority in Priority::ALL {
        let jobs: Vec<&str> = JOBS
            .iter()
            .filter(|job| job.priority == priority)
            .map(|job| job.name)
            .collect();
        println!(
            "{:<8} {} job(s): {}",
            priority.to_str(),
            jobs.len(),
            jobs.join(", ")
        );
    }
}

/// How the board is printed; `Trace` is for the board's own developers and
/// is not offered on the command line.
#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay, CustomValueEnum)]
enum Layout {
    Table,
    Names,
    #[value_enum(skip)]
    Trace,
}

#[derive(clap::Parser, Debug)]
#[command(name = "board")]
struct BoardArgs {
    /// Only jobs of this priority.
    #[arg(long, value_enum)]
    priority: Priority,
    #[arg(long, value_enum, default_value_t = Layout::Table)]
    layout: Layout,
}

fn custom_value_enum() {
    use clap::{Parser, ValueEnum};
    println!("== CustomValueEnum: command-line values named as written");
    for layout in [Layout::Table, Layout::Names, Layout::Trace] {
        let offered = layout.to_possible_value().is_some();
        println!("layout {layout}: offered {offered}");
    }
    let command_lines: [&[&str]; 3] = [
        &["board", "--priority", "High", "--layout", "Names"],
        &["board", "--priority", "high"],
        &["board", "--priority", "Low", "--layout", "Trace"],
    ];
    for args in command_lines {
        println!("$ {}", args.join(" "));
        match BoardArgs::try_parse_from(args) {
            Ok(parsed) => {
                let jobs = JOBS.iter().filter(|job| job.priority == parsed.priority);
                for job in jobs {
                    match parsed.layout {
                        Layout::Names => println!("  {}", job.name),
                        Layout::Table | Layout::Trace => {
                            println!("  {:<10} {}", job.name, job.state)
                        }
                    }
                }
            }
            Err(error) => {
                let text = error.render().to_string();
                println!("  {}", text.lines().next().unwrap_or_default());
                if let Some(values) = text.lines().find(|l| l.contains("possible values")) {
                    println!("  {}", values.trim());
                }
            }
        }
    }
}

/// How the board's workers run: printed nested inside the board's settings.
#[derive(ConfigDisplay)]
struct WorkerPool {
    workers: u32,
    max_queue: Option<u32>,
    #[cfg_display(debug_fmt)]
    priorities: Vec<Priority>,
}

/// The board's settings, as it prints them at start-up.
#[derive(ConfigDisplay)]
struct BoardSettings {
    name: &'static str,
    #[cfg_display(path)]
    data_dir: std::path::PathBuf,
    #[cfg_display(indent_nested)]
    pool: WorkerPool,
    layout: Layout,
    #[cfg_display(path)]
    log_file: Option<std::path::PathBuf>,
    #[cfg_display(skip)]
    api_token: String,
}

fn config_display() {
    println!("== ConfigDisplay: settings as indented name: value lines");
    let settings = BoardSettings {
        name: "night shift",
        data_dir: std::path::PathBuf::from("/var/lib/board"),
        pool: WorkerPool {
            workers: 4,
            max_queue: None,
            priorities: vec![Priority::High, Priority::Normal],
        },
        layout: Layout::Table,
        log_file: Some(std::path::PathBuf::from("/var/log/board.log")),
        api_token: "s3cr3t".to_string(),
    };
    println!("settings: {settings}");
    println!(
        "(api_token, {} characters, is marked skip)",
        settings.api_token.len()
    );
}

/// A worker's open connection: meaningful only inside this process, so a
/// saved snapshot neither stores it nor reads it back.
#[derive(Debug, FakeEncode, FakeDecode)]
struct Connection {
    peer: String,
}

impl Default for Connection {
    fn default() -> Self {
        Connection {
            peer: "<not connected>".to_string(),
        }
    }
}

#[derive(Debug, bincode::Encode, bincode::Decode)]
struct Snapshot {
    job: String,
    done_steps: u32,
    connection: Connection,
}

fn fake_codecs() {
    println!("== FakeEncode, FakeDecode: a field left out of saved snapshots");
    let cfg = bincode::config::standard();
    let snapshot = Snapshot {
        job: "backup".to_string(),
        done_steps: 3,
        connection: Connection {
            peer: "db-1:5432".to_string(),
        },
    };
    let bytes = bincode::encode_to_vec(&snapshot, cfg).expect("encodes");
    let connection_bytes = bincode::encode_to_vec(&snapshot.connection, cfg).expect("encodes");
    println!("saved:    {snapshot:?}");
    println!(
        "bytes:    {bytes:?} ({} of them for the connection)",
        connection_bytes.len()
    );
    let (restored, _): (Snapshot, usize) =
        bincode::decode_from_slice(&bytes, cfg).expect("decodes");
    println!("restored: {restored:?}");
    println!(
        "peer:     {} before, {} after",
        snapshot.connection.peer, restored.connection.peer
    );
}

/// A worker's state; a partial copy keeps who it is and what it runs, but
/// not its log or the progress of the running job.
#[derive(PartialClone)]
struct Worker {
    name: String,
    #[partial_clone(default)]
    log: Vec<String>,
    #[partial_clone(partial)]
    slot: Slot,
}

#[derive(PartialClone)]
enum Slot {
    Idle,
    Busy {
        job: &'static str,
        #[partial_clone(default)]
        done_steps: Vec<u32>,
    },
}

impl Worker {
    fn describe(&self) -> String {
        let slot = match &self.slot {
            Slot::Idle => "idle".to_string(),
            Slot::Busy { job, done_steps } => {
                format!("{job}, steps done {done_steps:?}")
            }
        };
        format!("{} ({}), log {:?}", self.name, slot, self.log)
    }
}

fn partial_clone() {
    println!("== PartialClone: copies without logs and progress");
    let workers = [
        Worker {
            name: "w1".to_string(),
            log: vec!["started backup".to_string(), "step 1 done".to_string()],
            slot: Slot::Busy {
                job: "backup",
                done_steps: vec![1],
            },
        },
        Worker {
            name: "w2".to_string(),
            log: vec!["idle".to_string()],
            slot: Slot::Idle,
        },
    ];
    for worker in &workers {
        println!("original: {}", worker.describe());
        println!("copy:     {}", worker.partial_clone().describe());
    }
}

/// Progress of a job, counted in the unit that suits it.
#[derive(Debug, MatchEachVariantMacro)]
enum Progress {
    Steps(u32),
    Bytes(u64),
    Percent(f64),
}

impl Progress {
    fn text(&self) -> String {
        match_each_variant!(self, done => done.to_string())
    }

    fn doubled(&self) -> Progress {
        match_each_variant!(*self, done => :variant(done + done))
    }
}

fn match_each_variant_macro() {
    println!("== MatchEachVariantMacro: one expression for every variant");
    let progress = [
        ("backup", Progress::Bytes(1 << 20)),
        ("reindex", Progress::Steps(3)),
        ("report", Progress::Percent(12.5)),
    ];
    for (job, done) in &progress {
        println!(
            "{:<10} {:<10} doubled: {:?}",
            job,
            done.text(),
            done.doubled()
        );
    }
}

/// Settings of the job runner, read from JSON; a bad value costs only its
/// own field.
#[deserialize_default_on_error]
#[derive(Debug, serde::Deserialize)]
#[serde(default)]
struct RunnerSettings {
    workers: u8,
    queue: String,
    retry: bool,
}

impl Default for RunnerSettings {
    fn default() -> Self {
        RunnerSettings {
            workers: 4,
            queue: "main".to_string(),
            retry: true,
        }
    }
}

/// Prints log records as the runner would see them.
struct PrintLogger;

impl log::Log for PrintLogger {
    fn enabled(&self, _: &log::Metadata<'_>) -> bool {
        true
    }
    fn log(&self, record: &log::Record<'_>) {
        println!("  log {}: {}", record.level(), record.args());
    }
    fn flush(&self) {}
}

static PRINT_LOGGER: PrintLogger = PrintLogger;

fn deserialize_default_on_error() {
    println!("== deserialize_default_on_error: bad fields fall back to defaults");
    if log::set_logger(&PRINT_LOGGER).is_ok() {
        log::set_max_level(log::LevelFilter::Error);
    }
    let documents = [
        r#"{ "workers": 8, "queue": "bulk", "retry": false }"#,
        r#"{ "workers": 1000, "queue": "bulk", "retry": "sometimes" }"#,
        r#"{ "queue": 7 }"#,
    ];
    for document in documents {
        println!("{document}");
        match serde_json::from_str::<RunnerSettings>(document) {
            Ok(settings) => println!("  -> {settings:?}"),
            Err(error) => println!("  -> error: {error}"),
        }
    }
}

fn main() {
    enum_display();
    enum_from_str();
    enum_all();
    custom_value_enum();
    config_display();
    fake_codecs();
    partial_clone();
    match_each_variant_macro();
    deserialize_default_on_error();
}
