#pragma once
// What the allocator does with memory the program frees.

// For a program that reads the whole store at once and then ends: every thread allocates and
// frees some megabytes per page, which the allocator by default gives back to the system after
// each page and takes again, page fault by page fault, for the next (measured: half the time of
// an export of the typical store). This keeps freed memory in the process instead (up to 256 MB
// at the top of each heap, blocks below 32 MB from the heap). Call it once, before reading.
void KeepFreedMemoryForPages();

// For a program that goes on after a large piece of work on threads of its own (a search of the
// whole store in the window): the allocator keeps what each thread's heap freed, below its top,
// for as long as the program runs (measured: 60 to 75 MB after a search of の on 10,003 pages).
// This gives the freed pages of every heap back to the system. It takes some milliseconds; call
// it on a thread other than the window's, when the work has ended.
void ReturnFreedMemory();
