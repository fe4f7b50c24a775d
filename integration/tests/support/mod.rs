// Helpers shared by the integration tests that decode with bincode.

use bincode::config;

/// Decodes through `Decode`, then through `BorrowDecode`, from bytes that
/// must not be read.
pub fn decode_both<T>(bytes: &[u8]) -> (T, T)
where
    T: bincode::Decode<()> + for<'de> bincode::BorrowDecode<'de, ()>,
{
    let cfg = config::standard();
    let (owned, read) = bincode::decode_from_slice::<T, _>(bytes, cfg).unwrap();
    assert_eq!(read, 0);
    let (borrowed, read) = bincode::borrow_decode_from_slice::<T, _>(bytes, cfg).unwrap();
    assert_eq!(read, 0);
    (owned, borrowed)
}
