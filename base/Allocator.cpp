// The allocator's settings, compiled into each program (not into a library, whose object a
// program would leave out): jemalloc reads them from this symbol when it starts.
//
// Huge pages for the allocator's room: the model and the display tree of a large
// configuration are hundreds of megabytes of small blocks, and taking them a 4 KB page at a
// time costs the kernel more than the program spends filling them. One arena for all the
// threads: an arena on huge pages holds some megabytes of its own at once, which a thread
// each would add up to more than a small configuration needs; the threads' caches spare
// them most of its lock. Where the system offers no huge pages, the setting changes nothing.
//
// No arena apart for blocks of megabytes: such an arena gives their pages back the moment
// they are freed, and the configuration's inflated metadata, freed once the model holds what
// it read, would leave its pages to the kernel just before the display tree takes as many
// fresh ones, each cleared again.
extern "C" {
__attribute__((visibility("default"), used)) const char* malloc_conf =
    "thp:always,metadata_thp:auto,narenas:1,oversize_threshold:0";
}
