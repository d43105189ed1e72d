// The allocator's settings, compiled into each program (not into a library, whose object a
// program would leave out): jemalloc reads them from this symbol when it starts.
//
// Huge pages for the allocator's room: the model and the display tree of a large
// configuration are hundreds of megabytes of small blocks, and taking them a 4 KB page at a
// time costs the kernel more than the program spends filling them. Two arenas for all the
// threads: an arena on huge pages holds some megabytes of its own at once, which a thread
// each would add up to more than a small configuration needs, while a dozen threads on one
// arena wait for its lock; the threads' caches spare them most of it. Where the system
// offers no huge pages, the setting changes nothing.
//
// No arena apart for blocks of megabytes (the inflated metadata, the file's bytes, the large
// rooms of the parse): kept with the rest, they cost `tree` 2 to 4% less processor time in
// paired runs at 39 000 objects, with the same peak.
extern "C" {
__attribute__((visibility("default"), used)) const char* malloc_conf =
    "thp:always,metadata_thp:auto,narenas:2,oversize_threshold:0";
}
