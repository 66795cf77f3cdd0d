// Heap texts: NUL-terminated copies and formatted texts from malloc, owned by
// the caller, who releases them with free().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// A new heap copy of the n bytes at src followed by a NUL; null when memory
// runs out.
char* heap_copy(const char* src, int64_t n);

// A new heap copy of the NUL-terminated s; null when memory runs out.
char* heap_strdup(const char* s);

// Formats by the vsnprintf rules, wherever the text fits: into scratch
// (cap bytes) when it is shorter than cap, otherwise into a new heap block
// stored in *big, which the caller releases. *big is null on entry and stays
// null when scratch held the text. Returns the length of the text, or -1
// (nothing formatted) when formatting or the allocation fails. The one place
// that formats a text whose length is not known in advance.
int64_t vformat(char* scratch, size_t cap, char** big, const char* fmt, va_list ap);

// The formatted text as a new heap text; null when memory runs out.
char* heap_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quorvel
