#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvanel {

/// The SHA-256 digest of a regular file's content as 64 lower-case hexadecimal digits, read in
/// constant memory. Anything but a regular file raises SetupFailure; read errors raise
/// std::filesystem::filesystem_error. `stopCheck`, when given, is asked before each mebibyte
/// and may raise to end the reading.
std::string sha256(const std::filesystem::path& file, const std::function<void()>& stopCheck = {});

/// The SHA-256 digest of `bytes`, as sha256() writes it.
std::string sha256Of(std::string_view bytes);

} // namespace corvanel
