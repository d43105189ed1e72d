// The allocator's settings, compiled into each program (not into a library, whose object a
// program would leave out): jemalloc reads them from this symbol when it starts.
//
// Huge pages for the allocator's room: the model and the display tree of a large
// configuration are hundreds of megabytes of small blocks, and taking them a 4 KB page at a
// time costs the kernel more than the program spends filling them. Where the system offers
// no huge pages, the setting changes nothing.
extern "C" {
__attribute__((visibility("default"), used)) const char* malloc_conf =
    "thp:always,metadata_thp:auto";
}
