#pragma once

#include <cstddef>
#include <string>

namespace corvanel::test_support {

/// SHA-256 of `data` in lower-case hexadecimal, computed in one call (independent of the
/// streaming digest under test).
std::string digestOf(const std::string& data);

/// `size` bytes at `bytes` as lower-case hexadecimal digits, two per byte.
std::string hexadecimal(const unsigned char* bytes, std::size_t size);

} // namespace corvanel::test_support
