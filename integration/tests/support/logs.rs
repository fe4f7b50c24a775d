// The log records of the current thread, for the tests of the tolerant
// deserializer: tests running in parallel each see only their own.

use std::cell::RefCell;

struct Capture;

thread_local! {
    static RECORDS: RefCell<Vec<(log::Level, String)>> = const { RefCell::new(Vec::new()) };
}

impl log::Log for Capture {
    fn enabled(&self, _: &log::Metadata<'_>) -> bool {
        true
    }
    fn log(&self, record: &log::Record<'_>) {
        RECORDS.with(|r| {
            r.borrow_mut()
                .push((record.level(), record.args().to_string()))
        });
    }
    fn flush(&self) {}
}

static CAPTURE: Capture = Capture;

/// Runs `f` and returns its result with the records it logged, each its
/// level and message.
pub fn records<T>(f: impl FnOnce() -> T) -> (T, Vec<(log::Level, String)>) {
    // Only the first call installs the logger; later ones fail harmlessly.
    let _ = log::set_logger(&CAPTURE);
    log::set_max_level(log::LevelFilter::Trace);
    RECORDS.with(|r| r.borrow_mut().clear());
    let value = f();
    (value, RECORDS.with(|r| r.take()))
}
