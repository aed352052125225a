#include <openssl/evp.h>

#include <algorithm>
#include <system_error>

#include "os/sha256.h"

namespace pi::os {

namespace {
[[noreturn]] void fail(const char* what) {
    throw std::system_error(std::make_error_code(std::errc::not_supported), what);
}
} // namespace

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) fail("EVP_DigestInit_ex");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(impl_->ctx, data, size) != 1) fail("EVP_DigestUpdate");
}

void Sha256::finish(unsigned char (&digest)[32]) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, out, &n) != 1 || n != sizeof digest) fail("EVP_DigestFinal_ex");
    std::copy(out, out + n, digest);
}

} // namespace pi::os
