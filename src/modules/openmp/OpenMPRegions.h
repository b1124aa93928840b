#pragma once

#include <cstdint>

// Tesseract's network runs every step of a line in OpenMP parallel regions. Even with one
// thread, the OpenMP runtime makes a team for each and ends it with a wake-up system call,
// hundreds of thousands of times a page, while the recogniser's workers already keep the cores
// busy. This small library, linked by the program ahead of the OpenMP runtime (Qt's own
// libraries bring that in), takes the runtime's entries for parallel regions: on a thread that
// asked for it a region runs straight on the thread, one section after the other; everywhere
// else the runtime runs it. Outside a team the runtime tells a region it is thread 0 of 1, so a
// region run this way does all of its work.
extern "C" {

// Whether regions started on the calling thread from now on run straight on it.
void ombrel_openmp_run_straight(bool straight);

// How many regions ran straight so far, on any thread.
std::uint64_t ombrel_openmp_regions_run_straight();

} // extern "C"
