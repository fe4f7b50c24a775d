// Compile-fail cases: every message a user can meet, as the compiler shows it.
// Regenerate the `.stderr` files with `TRYBUILD=overwrite cargo test -p
// quorvel_integration --test ui` and check them by eye.

#[test]
fn ui() {
    let t = trybuild::TestCases::new();
    t.compile_fail("tests/ui/**/*.rs");
}
