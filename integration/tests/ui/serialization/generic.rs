use quorvel_macros::deserialize_default_on_error;

#[deserialize_default_on_error]
#[derive(Debug, Default, serde::Deserialize)]
struct Named<'a> {
    name: &'a str,
}

fn main() {
    let _ = Named { name: "x" }.name;
}
