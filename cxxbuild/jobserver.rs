// The client side of the make jobserver protocol, which cargo speaks: the
// parent hands out tokens (single bytes) through a pipe or a named FIFO,
// and a child that wants to run more than one job at once reads a token
// before each job beyond its first and writes it back when the job ends.
// Cargo names the pipe in `CARGO_MAKEFLAGS` as `--jobserver-auth=R,W`
// (file descriptors); GNU make 4.4 names a FIFO as `--jobserver-auth=fifo:PATH`.

use std::fs::File;
use std::io::{ErrorKind, Read, Write};
use std::mem::ManuallyDrop;

// Where the tokens come from, as the parent wrote it.
pub enum Auth {
    Fds(i32, i32),
    Fifo(String),
}

// The last jobserver named in a make-style flag string (the last one wins,
// as in make), or None when the string names none.
pub fn parse_auth(flags: &str) -> Option<Auth> {
    let mut value = None;
    for word in flags.split_whitespace() {
        if let Some(auth) = word.strip_prefix("--jobserver-auth=") {
            value = Some(auth);
        } else if let Some(auth) = word.strip_prefix("--jobserver-fds=") {
            value = Some(auth);
        }
    }
    let value = value?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return if path.is_empty() {
            None
        } else {
            Some(Auth::Fifo(path.to_owned()))
        };
    }
    let (read, write) = value.split_once(',')?;
    Some(Auth::Fds(descriptor(read)?, descriptor(write)?))
}

// A descriptor as `str::parse::<i32>` reads it, unless it is negative.
fn descriptor(text: &str) -> Option<i32> {
    let (digits, negative) = match text.strip_prefix('-') {
        Some(digits) if digits.starts_with('+') => return None,
        Some(digits) => (digits, true),
        None => (text, false),
    };
    let value = i32::try_from(super::environment::number(digits)?).ok()?;
    // `-0` is zero.
    (!negative || value == 0).then_some(value)
}

// A connection to the parent's token pool.
pub struct Client {
    read: ManuallyDrop<File>,
    write: ManuallyDrop<File>,
}

// Whether the descriptor is open and a pipe.
#[cfg(unix)]
fn is_pipe(fd: i32) -> bool {
    use std::os::unix::fs::FileTypeExt;
    match std::fs::metadata(format!("/dev/fd/{fd}")) {
        Ok(meta) => meta.file_type().is_fifo(),
        Err(_) => false,
    }
}

impl Client {
    // The jobserver cargo (or make) passed down, if there is one that can be
    // used: descriptors that are open and are pipes, or a FIFO that opens.
    pub fn from_env() -> Option<Client> {
        for name in ["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"] {
            if let Ok(flags) = std::env::var(name) {
                return Client::open(&parse_auth(&flags)?);
            }
        }
        None
    }

    #[cfg(unix)]
    pub fn open(auth: &Auth) -> Option<Client> {
        use std::os::unix::fs::FileTypeExt;
        use std::os::unix::io::FromRawFd;
        match auth {
            Auth::Fds(read, write) => {
                if !is_pipe(*read) || !is_pipe(*write) {
                    return None;
                }
                // The descriptors belong to the process for its whole life:
                // they are borrowed, never closed.
                // SAFETY: both are open pipes (checked above), inherited
                // from the parent for this purpose.
                let (read, write) =
                    unsafe { (File::from_raw_fd(*read), File::from_raw_fd(*write)) };
                Some(Client {
                    read: ManuallyDrop::new(read),
                    write: ManuallyDrop::new(write),
                })
            }
            Auth::Fifo(path) => {
                let read = File::options().read(true).write(true).open(path).ok()?;
                let write = read.try_clone().ok()?;
                match read.metadata() {
                    Ok(meta) if meta.file_type().is_fifo() => Some(Client {
                        read: ManuallyDrop::new(read),
                        write: ManuallyDrop::new(write),
                    }),
                    _ => None,
                }
            }
        }
    }

    // Elsewhere (Windows uses a named semaphore) the build runs on its one
    // implicit token plus `NUM_JOBS`, as before the jobserver existed.
    #[cfg(not(unix))]
    pub fn open(_auth: &Auth) -> Option<Client> {
        None
    }

    // Waits for a token. An error means the pool is gone (the parent
    // closed the pipe): the caller goes on with the tokens it has.
    pub fn acquire(&self) -> std::io::Result<u8> {
        let mut byte = [0u8];
        loop {
            match (&*self.read).read(&mut byte) {
                Ok(1) => return Ok(byte[0]),
                Ok(_) => return Err(ErrorKind::UnexpectedEof.into()),
                Err(error) if error.kind() == ErrorKind::Interrupted => {}
                // A parent may have made the pipe non-blocking.
                Err(error) if error.kind() == ErrorKind::WouldBlock => {
                    std::thread::sleep(std::time::Duration::from_millis(5));
                }
                Err(error) => return Err(error),
            }
        }
    }

    // Gives a token back; the byte read is the byte written, as make
    // expects.
    pub fn release(&self, token: u8) {
        loop {
            match (&*self.write).write(&[token]) {
                Err(error) if error.kind() == ErrorKind::Interrupted => {}
                Err(error) if error.kind() == ErrorKind::WouldBlock => {
                    std::thread::sleep(std::time::Duration::from_millis(5));
                }
                _ => return,
            }
        }
    }
}
