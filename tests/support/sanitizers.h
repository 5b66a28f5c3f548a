// TOMBRIX_UNDER_ASAN is defined when this build runs under AddressSanitizer
// (GCC says so with __SANITIZE_ADDRESS__, Clang through __has_feature).
// Tests that limit the address space skip then: the sanitizer reserves far
// more of it than such a limit leaves.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TOMBRIX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOMBRIX_UNDER_ASAN 1
#endif
#endif
