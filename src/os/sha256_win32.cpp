#include <windows.h>

#include <bcrypt.h>

#include <system_error>

#include "os/sha256.h"

namespace pi::os {

namespace {

// bcrypt.dll is not among the KnownDLLs, so it is loaded from System32 by name and never
// imported: an import would be searched for beside the exe first.
struct Cng {
    decltype(&::BCryptOpenAlgorithmProvider) open = nullptr;
    decltype(&::BCryptCreateHash) create = nullptr;
    decltype(&::BCryptHashData) hash_data = nullptr;
    decltype(&::BCryptFinishHash) finish = nullptr;
    decltype(&::BCryptDestroyHash) destroy = nullptr;
    BCRYPT_ALG_HANDLE sha256 = nullptr;
};

template <class Fn> void resolve(HMODULE dll, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

[[noreturn]] void fail(long status, const char* what) {
    throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

// Loaded once and kept for the process's life, with the provider (reusable for every hash).
const Cng& cng() {
    static const Cng loaded = [] {
        Cng c;
        HMODULE dll = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dll) fail(static_cast<long>(::GetLastError()), "LoadLibraryExW bcrypt.dll");
        resolve(dll, "BCryptOpenAlgorithmProvider", c.open);
        resolve(dll, "BCryptCreateHash", c.create);
        resolve(dll, "BCryptHashData", c.hash_data);
        resolve(dll, "BCryptFinishHash", c.finish);
        resolve(dll, "BCryptDestroyHash", c.destroy);
        if (!c.open || !c.create || !c.hash_data || !c.finish || !c.destroy)
            fail(ERROR_PROC_NOT_FOUND, "bcrypt.dll");
        NTSTATUS st = c.open(&c.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(st)) fail(st, "BCryptOpenAlgorithmProvider SHA256");
        return c;
    }();
    return loaded;
}

} // namespace

struct Sha256::Impl {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Impl() {
        if (hash) cng().destroy(hash);
    }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    NTSTATUS st = cng().create(cng().sha256, &impl_->hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(st)) fail(st, "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ULONG n = static_cast<ULONG>(size < (1u << 30) ? size : (1u << 30));
        NTSTATUS st = cng().hash_data(impl_->hash, const_cast<PUCHAR>(p), n, 0);
        if (!BCRYPT_SUCCESS(st)) fail(st, "BCryptHashData");
        p += n;
        size -= n;
    }
}

void Sha256::finish(unsigned char (&digest)[32]) {
    NTSTATUS st = cng().finish(impl_->hash, digest, sizeof digest, 0);
    if (!BCRYPT_SUCCESS(st)) fail(st, "BCryptFinishHash");
}

} // namespace pi::os
