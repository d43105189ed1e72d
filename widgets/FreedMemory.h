#pragma once
// Memory a window's finished run let go of, given back to the system.

namespace mirovar {

// The allocator keeps the room freed in each thread's arena for later use. A run builds its
// model on many threads and the next run seldom lands in the same room, so without this a
// window that runs again and again keeps growing by what earlier runs freed.
void ReturnFreedMemory();

} // namespace mirovar
