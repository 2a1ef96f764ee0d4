/*
 * Hashes a whole string with SHA-256 in one call and renders bytes as lower-case hexadecimal, so a
 * 32-byte digest becomes 64 characters.
 */
#include "support/digest.h"

#include <cstdio>

#include <openssl/sha.h>

namespace corvanel::test_support {

std::string digestOf(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return hexadecimal(digest, sizeof digest);
}

std::string hexadecimal(const unsigned char* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char pair[3];
        // The three-character buffer holds the two digits plus the terminating null.
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

} // namespace corvanel::test_support
