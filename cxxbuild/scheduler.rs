// The compile scheduler: the compiles of one library, run in parallel up to
// the build's job limit, with a jobserver token for each beyond the first.

use super::jobserver;
use std::path::PathBuf;
use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering::SeqCst};
use std::sync::{Arc, Mutex};

// What one compile gives back: the objects it made, or the message.
pub type Compiled = Result<Vec<PathBuf>, String>;

// The state that the compiles of `compile_all` share.
struct Shared {
    next: AtomicUsize,
    running: AtomicUsize,
    failed: AtomicBool,
    // The objects of each item, and the first failure.
    done: Mutex<(Vec<Vec<PathBuf>>, Option<String>)>,
    count: usize,
    client: Option<jobserver::Client>,
    compile: Arc<dyn Fn(usize) -> Compiled + Send + Sync>,
}

impl Shared {
    // Compiles the next item, if there is one and nothing failed.
    fn step(&self) -> bool {
        self.running.fetch_add(1, SeqCst);
        let index = self.next.fetch_add(1, SeqCst);
        let more = index < self.count && !self.failed.load(SeqCst);
        if more {
            let result = (self.compile)(index);
            let mut done = match self.done.lock() {
                Ok(done) => done,
                Err(poisoned) => poisoned.into_inner(),
            };
            match result {
                Ok(objects) => done.0[index] = objects,
                Err(error) => {
                    self.failed.store(true, SeqCst);
                    if done.1.is_none() {
                        done.1 = Some(error);
                    }
                }
            }
        }
        self.running.fetch_sub(1, SeqCst);
        more
    }

    // A helper thread's work: compiles while there is work, each on a token
    // of the jobserver when there is one.
    fn help(&self) {
        match &self.client {
            None => while self.step() {},
            Some(client) => {
                while let Ok(token) = client.acquire() {
                    let more = self.step();
                    client.release(token);
                    if !more {
                        break;
                    }
                }
            }
        }
    }
}

// Runs `compile(i)` for every `i` below `count`, up to `jobs` at a time: the
// calling thread compiles on the token cargo gave the build script, and
// every compile beyond it first takes a token from the jobserver (when there
// is one), so the whole build never runs more jobs than `-j` allows. The
// objects come back in the order of `i`, whichever compile ends first. The
// first failure stops further compiles from starting and is the one
// reported.
//
// A helper thread still waiting for a token when the work is done is left
// behind: it gives back any token it gets once it sees there is nothing
// left, or ends with the build script.
pub fn compile_all(
    count: usize,
    jobs: usize,
    client: Option<jobserver::Client>,
    compile: Arc<dyn Fn(usize) -> Compiled + Send + Sync>,
) -> Compiled {
    let mut objects = Vec::with_capacity(count);
    for _ in 0..count {
        objects.push(Vec::new());
    }
    let shared = Arc::new(Shared {
        next: AtomicUsize::new(0),
        running: AtomicUsize::new(0),
        failed: AtomicBool::new(false),
        done: Mutex::new((objects, None)),
        count,
        client,
        compile,
    });
    for _ in 1..jobs.min(count) {
        let shared = Arc::clone(&shared);
        // Without another thread the calling one does all the work.
        if std::thread::Builder::new()
            .spawn(move || shared.help())
            .is_err()
        {
            break;
        }
    }
    while shared.step() {}
    // The compiles that helpers started end before the objects are read.
    while shared.running.load(SeqCst) > 0 {
        std::thread::sleep(std::time::Duration::from_millis(2));
    }
    let mut done = match shared.done.lock() {
        Ok(done) => done,
        Err(poisoned) => poisoned.into_inner(),
    };
    if let Some(error) = done.1.take() {
        return Err(error);
    }
    let mut all = Vec::new();
    for objects in &mut done.0 {
        all.append(objects);
    }
    Ok(all)
}
