//! The core's C interface (`core/include/quorvel/abi.h`): the generators,
//! the constants shared with the core, and the answer it allocates.

/// A generator of the core, as exported through `core/include/quorvel/abi.h`.
pub type GeneratorFn = unsafe extern "C" fn(
    input: *const u8,
    input_len: usize,
    answer: *mut *mut u8,
    answer_len: *mut usize,
) -> i32;

macro_rules! generators {
    ($($name:ident)*) => {
        extern "C" {
            $(
                pub fn $name(
                    input: *const u8,
                    input_len: usize,
                    answer: *mut *mut u8,
                    answer_len: *mut usize,
                ) -> i32;
            )*
        }

        /// The generators declared here, in order.
        #[cfg(test)]
        pub const GENERATORS: &[&str] = &[$(stringify!($name)),*];
    };
}

// One line per generator of the core, in the order of
// `core/include/quorvel/macros.def` (checked by a test).
generators! {
    quorvel_enum_display
    quorvel_enum_from_str
    quorvel_enum_all
    quorvel_custom_value_enum
    quorvel_config_display
    quorvel_fake_encode
    quorvel_fake_decode
    quorvel_partial_clone
    quorvel_match_each_variant_macro
    quorvel_deserialize_default_on_error
}

extern "C" {
    fn quorvel_free(answer: *mut u8, answer_len: usize);
}

pub(super) const QUORVEL_OK: i32 = 0;
pub(super) const QUORVEL_FAILURE: i32 = 1;
pub(super) const QUORVEL_NO_MEMORY: i32 = 2;

// Record tags, as `core/src/wire.h` has them (checked by a test).
pub(super) const OPEN: u8 = 0x01;
pub(super) const CLOSE: u8 = 0x02;
pub(super) const IDENT: u8 = 0x03;
pub(super) const RAW: u8 = 0x04;
pub(super) const ALONE: u8 = 0x05;
pub(super) const JOINT: u8 = 0x06;
pub(super) const LITERAL: u8 = 0x07;
pub(super) const COPY: u8 = 0x08;
pub(super) const STRING: u8 = 0x09;
pub(super) const USIZE: u8 = 0x0A;
pub(super) const INTEGER: u8 = 0x0B;
pub(super) const SOURCE: u8 = 0x0C;

/// The message of an allocation failure: the core's own text for it
/// (`core/src/abi.cpp`, checked by a test), for when the core could not even
/// allocate that.
pub(super) const OUT_OF_MEMORY: &str = "quorvel core: out of memory";

/// The span id of tokens the core creates.
pub(super) const CALL_SITE: u32 = u32::MAX;

/// The core's answer buffer, freed by the core when dropped.
pub(super) struct Answer {
    pub(super) status: i32,
    data: *mut u8,
    len: usize,
}

impl Answer {
    pub(super) fn call(f: GeneratorFn, input: &[u8]) -> Answer {
        let mut answer = Answer {
            status: QUORVEL_NO_MEMORY,
            data: std::ptr::null_mut(),
            len: 0,
        };
        // SAFETY: the input pointer and length describe a live slice; the
        // core writes a buffer it allocated (or null) and its length.
        answer.status = unsafe {
            f(
                input.as_ptr(),
                input.len(),
                &mut answer.data,
                &mut answer.len,
            )
        };
        answer
    }

    pub(super) fn bytes(&self) -> &[u8] {
        if self.data.is_null() {
            return &[];
        }
        // SAFETY: a non-null answer is `len` initialized bytes owned by the
        // core until `quorvel_free`.
        unsafe { std::slice::from_raw_parts(self.data, self.len) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        if !self.data.is_null() {
            // SAFETY: the buffer came from the core and is freed once.
            unsafe { quorvel_free(self.data, self.len) };
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// The value `name` has in `text`: `name = value` or `#define name value`,
    /// the value a decimal or `0x` hexadecimal number.
    fn core_constant(text: &str, name: &str) -> u64 {
        let at = text
            .find(&format!("{name} = "))
            .map(|at| at + name.len() + 3)
            .or_else(|| {
                let define = format!("#define {name} ");
                text.find(&define).map(|at| at + define.len())
            })
            .unwrap_or_else(|| panic!("{name} is not defined"));
        let value = &text[at..];
        let value = &value[..value.find(|c: char| !c.is_ascii_alphanumeric()).unwrap()];
        let value = value.trim_end_matches('u');
        match value.strip_prefix("0x") {
            Some(hex) => u64::from_str_radix(hex, 16).unwrap(),
            None => value.parse().unwrap(),
        }
    }

    #[test]
    fn wire_constants_are_the_cores() {
        let wire = include_str!("../../core/src/wire.h");
        let tags = [
            ("kOpen", OPEN),
            ("kClose", CLOSE),
            ("kIdent", IDENT),
            ("kRaw", RAW),
            ("kAlone", ALONE),
            ("kJoint", JOINT),
            ("kLiteral", LITERAL),
            ("kCopy", COPY),
            ("kString", STRING),
            ("kUsize", USIZE),
            ("kInteger", INTEGER),
            ("kSource", SOURCE),
        ];
        for (name, tag) in tags {
            assert_eq!(core_constant(wire, name), u64::from(tag), "{name}");
        }
        let tokens = include_str!("../../core/src/tokens.h");
        assert_eq!(core_constant(tokens, "kCallSite"), u64::from(CALL_SITE));
        let abi = include_str!("../../core/include/quorvel/abi.h");
        for (name, status) in [
            ("QUORVEL_OK", QUORVEL_OK),
            ("QUORVEL_FAILURE", QUORVEL_FAILURE),
            ("QUORVEL_NO_MEMORY", QUORVEL_NO_MEMORY),
        ] {
            assert_eq!(core_constant(abi, name), status as u64, "{name}");
        }
    }

    #[test]
    fn out_of_memory_is_the_cores_text() {
        let abi = include_str!("../../core/src/abi.cpp");
        assert!(abi.contains(&format!("\"{OUT_OF_MEMORY}\"")));
    }
}
