#pragma once
// The heap of a headless run.

namespace velkin::invoke {

// At the start of main: the heap grown from here on asks for transparent
// huge pages (granted where the kernel's setting is "madvise" or "always").
// A run that plans thousands of files touches several MB of new heap, and
// every 4 KiB page first touched costs a fault; on a virtual machine that
// fault can cost as much as copying the page's worth of a file. Large blocks
// come from this heap too, and it is kept rather than trimmed, so later
// allocations find pages already there. The window process does not do
// this: there its footprint counts.
void use_huge_heap_pages();

}  // namespace velkin::invoke
