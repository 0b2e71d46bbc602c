/*
 * Hashes a byte string with one OpenSSL call and returns lowercase hexadecimal text, or throws if
 * the digest fails.
 */
#include <openssl/evp.h>

#include "qelstep/Step.h"

namespace qelstep {

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  static const char* const hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: 0xAF gives 'a', then 'f'.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace qelstep
