// Large buffers that are filled as soon as they are made.
#pragma once

#include <cstddef>

namespace brevantis {

// Asks the system to back the whole huge pages (2 MiB) inside [data,
// data + size) with huge pages, so that filling them costs a few page faults
// rather than one per 4 KiB page. Where a fault is dear (a virtual machine
// takes about 15 µs for each) filling a 40 MB buffer page by page took a
// tenth of a second. Call it on memory that is reserved but not yet touched;
// nothing happens for smaller ranges or where the system has no huge pages.
void PreferHugePages(const void* data, std::size_t size);

}  // namespace brevantis
