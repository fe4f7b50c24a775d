//! `quorvel-expand`: prints what the macros of `quorvel_macros` generate for
//! the items of Rust source files, without compiling them. The tool is the
//! C++ program in `core/tools/`; its `main` is the program's entry point,
//! and this crate only lets cargo build and install it.

#![no_main]
