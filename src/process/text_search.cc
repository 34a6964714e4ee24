/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/text_search.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUILLMARK_AVX2_SEARCH 1
#endif

#include <atomic>

namespace quillmark::process {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t memmemFind(const char* s, std::size_t n, std::string_view needle) {
  const void* hit = ::memmem(s, n, needle.data(), needle.size());
  return hit == nullptr ? npos : static_cast<const char*>(hit) - s;
}

#if defined(QUILLMARK_AVX2_SEARCH)
// Whether the processor has AVX2: 1 yes, 0 no (or turned off for a test).
std::atomic<int> wide{-1};

bool haveWide() {
  int w = wide.load(std::memory_order_relaxed);
  if (w < 0) {
    w = __builtin_cpu_supports("avx2") ? 1 : 0;
    wide.store(w, std::memory_order_relaxed);
  }
  return w == 1;
}

// The needle-search's main loop as findText runs it, 32 positions a vector:
// from `i` on, whole blocks of 64 start positions. Gives the position found,
// npos when the rest was searched and holds none, or kGoOn with `i` and
// `compared` where it stopped, for the narrow loops to finish.
constexpr std::size_t kGoOn = npos - 1;

__attribute__((target("avx2"))) std::size_t findWide(const char* s,
                                                     std::size_t n,
                                                     std::string_view needle,
                                                     std::size_t& i,
                                                     std::size_t& compared) {
  const std::size_t m = needle.size();
  const std::size_t starts = n - m + 1;
  const char* inner = needle.data() + 1;
  const std::size_t innerSize = m - 2;
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  for (; i + 64 <= starts; i += 64) {
    // Lambdas do not take on the function's target, so this is written out.
    const __m256i a0 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b0 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + m - 1));
    const __m256i a1 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    const __m256i b1 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(s + i + 32 + m - 1));
    const __m256i c0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, first),
                                        _mm256_cmpeq_epi8(b0, last));
    const __m256i c1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, first),
                                        _mm256_cmpeq_epi8(b1, last));
    if (_mm256_testz_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c0, c1)) !=
        0) {
      continue;
    }
    const unsigned masks[2] = {static_cast<unsigned>(_mm256_movemask_epi8(c0)),
                               static_cast<unsigned>(_mm256_movemask_epi8(c1))};
    for (std::size_t k = 0; k < 2; ++k) {
      for (unsigned bits = masks[k]; bits != 0; bits &= bits - 1) {
        const std::size_t pos = i + 32 * k + std::countr_zero(bits);
        if (std::memcmp(s + pos + 1, inner, innerSize) == 0) {
          return pos;
        }
        compared += m;
      }
    }
    if (compared > 4 * i + 65536) {
      const std::size_t hit = memmemFind(s + i + 64, n - i - 64, needle);
      return hit == npos ? npos : i + 64 + hit;
    }
  }
  return kGoOn;
}
#endif

}  // namespace

void useNarrowSearchOnly(bool on) {
#if defined(QUILLMARK_AVX2_SEARCH)
  wide.store(on ? 0 : -1);
#else
  (void)on;
#endif
}

#if defined(__SSE2__)
namespace {

// findText's filtered scan, for a needle of two bytes or more that fits in
// the content's `n` bytes at `s`.
std::size_t findFiltered(const char* s, std::size_t n,
                         std::string_view needle) {
  const std::size_t m = needle.size();
  const std::size_t starts = n - m + 1;  // candidate start positions
  const char* inner = needle.data() + 1;
  const std::size_t innerSize = m - 2;
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  std::size_t compared = 0;
  auto candidates = [&](std::size_t i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
    return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
  };
  // Checks the candidate bits of the 16 positions from i on; sets `found`.
  auto verify = [&](std::size_t i, unsigned bits, std::size_t& found) {
    while (bits != 0) {
      const std::size_t pos = i + std::countr_zero(bits);
      if (std::memcmp(s + pos + 1, inner, innerSize) == 0) {
        found = pos;
        return true;
      }
      compared += m;
      bits &= bits - 1;
    }
    return false;
  };
  std::size_t i = 0;
  std::size_t found = npos;
#if defined(QUILLMARK_AVX2_SEARCH)
  if (haveWide()) {
    if (const std::size_t hit = findWide(s, n, needle, i, compared);
        hit != kGoOn) {
      return hit;
    }
  }
#endif
  for (; i + 64 <= starts; i += 64) {
    const __m128i c0 = candidates(i);
    const __m128i c1 = candidates(i + 16);
    const __m128i c2 = candidates(i + 32);
    const __m128i c3 = candidates(i + 48);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3));
    if (_mm_movemask_epi8(any) == 0) {
      continue;
    }
    const __m128i c[4] = {c0, c1, c2, c3};
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(c[k]));
      if (verify(i + 16 * k, bits, found)) {
        return found;
      }
    }
    if (compared > 4 * i + 65536) {
      const std::size_t hit = memmemFind(s + i + 64, n - i - 64, needle);
      return hit == npos ? npos : i + 64 + hit;
    }
  }
  for (; i + 16 <= starts; i += 16) {
    const unsigned bits =
        static_cast<unsigned>(_mm_movemask_epi8(candidates(i)));
    if (verify(i, bits, found)) {
      return found;
    }
  }
  for (; i < starts; ++i) {
    if (s[i] == needle.front() && s[i + m - 1] == needle.back() &&
        std::memcmp(s + i + 1, inner, innerSize) == 0) {
      return i;
    }
  }
  return npos;
}

}  // namespace
#endif

// Searching is done with a filter on the needle's first and last byte, 16
// positions at a time; only positions passing both are compared in full. A
// needle whose outer bytes are everywhere (say "a...a" in a run of 'a') makes
// nearly every position a candidate, so once the comparisons cost more than
// the scan itself the rest goes to memmem, whose worst case is linear.
std::size_t findText(std::string_view content, std::string_view needle) {
  const std::size_t m = needle.size();
  const std::size_t n = content.size();
  if (m == 0) {
    return 0;
  }
  if (m > n) {
    return npos;
  }
  const char* s = content.data();
  if (m == 1) {
    const void* hit = std::memchr(s, needle[0], n);
    return hit == nullptr ? npos : static_cast<const char*>(hit) - s;
  }
#if defined(__SSE2__)
  return findFiltered(s, n, needle);
#else
  return memmemFind(s, n, needle);
#endif
}

namespace {

// ASCII letters differ from their other case only in bit 0x20, and no other
// byte reaches a lower-case letter by setting it, so this test is exact.
constexpr bool isLetter(unsigned char c, char lower) {
  return (c | 0x20) == static_cast<unsigned char>(lower);
}

bool matchesLetters(const unsigned char* p, std::string_view lower) {
  for (std::size_t k = 0; k < lower.size(); ++k) {
    if (!isLetter(p[k], lower[k])) {
      return false;
    }
  }
  return true;
}

// U+0130 is the only character besides 'I' whose simple lower case is 'i';
// its UTF-8 form C4 B0 is always a whole character, because C4 can never be a
// continuation byte. The word letters are ASCII, and an ASCII byte is never
// part of a longer character, so matching bytes here gives the same answer
// as lowering the decoded text: invalid bytes match nothing. (U+212A, the
// Kelvin sign, lowers to 'k', which neither word holds.)
constexpr unsigned char kDottedCapitalI0 = 0xC4;
constexpr unsigned char kDottedCapitalI1 = 0xB0;

// Length of an 'i' at p (1 or 2 bytes), 0 when there is none.
std::size_t letterILength(const unsigned char* p, std::size_t avail) {
  if (avail >= 1 && isLetter(p[0], 'i')) {
    return 1;
  }
  if (avail >= 2 && p[0] == kDottedCapitalI0 && p[1] == kDottedCapitalI1) {
    return 2;
  }
  return 0;
}

// Both words are found through an anchor of five letters that holds no 'i':
// "cense" ends "license", "copyr" starts "copyright". Given such an anchor at
// p, this checks the rest of the word around it.
bool wordAround(const unsigned char* s, std::size_t n, std::size_t p) {
  if (n - p < 5) {
    return false;
  }
  if (matchesLetters(s + p, "cense")) {
    if (p >= 2 && isLetter(s[p - 1], 'i') && isLetter(s[p - 2], 'l')) {
      return true;
    }
    if (p >= 3 && s[p - 2] == kDottedCapitalI0 &&
        s[p - 1] == kDottedCapitalI1 && isLetter(s[p - 3], 'l')) {
      return true;
    }
    return false;
  }
  if (matchesLetters(s + p, "copyr")) {
    const std::size_t q = p + 5;
    const std::size_t i = letterILength(s + q, n - q);
    return i != 0 && n - q - i >= 3 && matchesLetters(s + q + i, "ght");
  }
  return false;
}

}  // namespace

// True when `text` holds "copyright" or "license" in any letter case.
bool containsLicenseWord(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t p = 0;
#if defined(__SSE2__)
  // Anchor test, 16 positions at once: 'c' at 0, then 'n' at 2 and 'e' at 4
  // ("cense") or 'p' at 2 and 'r' at 4 ("copyr").
  const __m128i fold = _mm_set1_epi8(0x20);
  auto load = [&](std::size_t at) {
    return _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), fold);
  };
  auto anchors = [&](std::size_t at) {
    const __m128i b0 = load(at);
    const __m128i b2 = load(at + 2);
    const __m128i b4 = load(at + 4);
    const __m128i cense = _mm_and_si128(_mm_cmpeq_epi8(b2, _mm_set1_epi8('n')),
                                        _mm_cmpeq_epi8(b4, _mm_set1_epi8('e')));
    const __m128i copyr = _mm_and_si128(_mm_cmpeq_epi8(b2, _mm_set1_epi8('p')),
                                        _mm_cmpeq_epi8(b4, _mm_set1_epi8('r')));
    return _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8('c')),
                         _mm_or_si128(cense, copyr));
  };
  auto check = [&](std::size_t at, __m128i a) {
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(a)); bits != 0;
         bits &= bits - 1) {
      if (wordAround(s, n, at + std::countr_zero(bits))) {
        return true;
      }
    }
    return false;
  };
  // The loads at p + 4 must stay inside the text.
  for (; p + 68 <= n; p += 64) {
    const __m128i a0 = anchors(p);
    const __m128i a1 = anchors(p + 16);
    const __m128i a2 = anchors(p + 32);
    const __m128i a3 = anchors(p + 48);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3));
    if (_mm_movemask_epi8(any) != 0 &&
        (check(p, a0) || check(p + 16, a1) || check(p + 32, a2) ||
         check(p + 48, a3))) {
      return true;
    }
  }
  for (; p + 20 <= n; p += 16) {
    if (check(p, anchors(p))) {
      return true;
    }
  }
#endif
  for (; p + 5 <= n; ++p) {
    if (isLetter(s[p], 'c') && wordAround(s, n, p)) {
      return true;
    }
  }
  return false;
}

bool containsText(std::string_view content, std::string_view needle) {
  return findText(content, needle) != npos;
}

}  // namespace quillmark::process
