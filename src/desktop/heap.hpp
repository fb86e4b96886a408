#pragma once
// The main process's heap: one malloc arena, and freed memory handed back
// to the system after the moments that free a lot (the first screen, large
// replies to the page).

#include <cstddef>

namespace velkin::shell {

// At the start of main, before any other thread runs: one arena for all
// threads. Each thread that allocates would otherwise get an arena of its own
// (up to eight per core), each keeping its freed blocks; this process's
// threads are few and mostly idle (bench/shell measured about 2 MB less
// than with two). Set here, not through MALLOC_ARENA_MAX, which WebKit's
// processes would inherit.
void limit_heap_arenas();

// Hands the heap's free pages back to the system once the event loop is
// idle (several requests before then make one trim). Main thread only.
void release_free_heap_soon();

// Replies to the page at least this large are followed by a trim.
inline constexpr std::size_t kLargeReplyBytes = 256 * 1024;

}  // namespace velkin::shell
