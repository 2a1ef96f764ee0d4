#include "installer/assets/sha256.h"

#include "installer/file_ops.h"
#include "installer/unique_fd.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <dlfcn.h>
#include <unistd.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr size_t chunkSize = 1 << 20; // 1 MiB: constant memory whatever the file's size
constexpr size_t pageAlignment = 4096; // page-aligned reads copy out of the page cache faster

struct FreeBuffer {
    void operator()(unsigned char* buffer) const { std::free(buffer); }
};

[[noreturn]] void failDigest()
{
    throw std::runtime_error("SHA-256 is unavailable in the crypto library");
}

/// The crypto library's digest functions. The library is loaded at the first digest, never at
/// start: most runs of the command line need no digest, and loading it would cost each of them
/// more than the rest of its start-up.
struct Crypto {
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
};

template <typename Function> void find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

/// The functions, or raises when the library or one of them cannot be found. The library stays
/// loaded until the process ends.
const Crypto& crypto()
{
    static const std::optional<Crypto> loaded = []() -> std::optional<Crypto> {
        void* library = ::dlopen(CORVANEL_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        Crypto functions;
        find(library, "EVP_MD_CTX_new", functions.newContext);
        find(library, "EVP_MD_CTX_free", functions.freeContext);
        find(library, "EVP_sha256", functions.sha256);
        find(library, "EVP_DigestInit_ex", functions.init);
        find(library, "EVP_DigestUpdate", functions.update);
        find(library, "EVP_DigestFinal_ex", functions.final);
        find(library, "EVP_Digest", functions.digest);
        if (!functions.newContext || !functions.freeContext || !functions.sha256 || !functions.init || !functions.update
            || !functions.final || !functions.digest)
            return std::nullopt;
        return functions;
    }();
    if (!loaded)
        failDigest();
    return *loaded;
}

struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { crypto().freeContext(context); }
};

std::string hexadecimal(const unsigned char* digest, unsigned int length)
{
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

} // namespace

std::string sha256(const fs::path& file, const std::function<void()>& stopCheck)
{
    // Only a regular file has an end: a pipe or a device could be read forever.
    UniqueFd fd = openRegularFile(file, FinalLink::follow);

    std::unique_ptr<unsigned char, FreeBuffer> buffer(
        static_cast<unsigned char*>(std::aligned_alloc(pageAlignment, chunkSize)));
    if (!buffer)
        throw std::bad_alloc();
    const Crypto& library = crypto();
    std::unique_ptr<EVP_MD_CTX, FreeContext> context(library.newContext());
    if (!context || library.init(context.get(), library.sha256(), nullptr) != 1)
        failDigest();

    for (;;) {
        if (stopCheck)
            stopCheck();
        const ssize_t count = readRetrying(fd.get(), buffer.get(), chunkSize);
        if (count < 0) {
            const std::error_code error(errno, std::generic_category());
            fd.reset();
            throw fs::filesystem_error("Unable to read", file, error);
        }
        if (count == 0)
            break;
        if (library.update(context.get(), buffer.get(), static_cast<size_t>(count)) != 1)
            failDigest();
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (library.final(context.get(), digest, &length) != 1)
        failDigest();
    return hexadecimal(digest, length);
}

std::string sha256Of(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const Crypto& library = crypto();
    if (library.digest(bytes.data(), bytes.size(), digest, &length, library.sha256(), nullptr) != 1)
        failDigest();
    return hexadecimal(digest, length);
}

} // namespace corvanel
