#pragma once

// Marks a function whose loops the compiler turns into vector instructions, the byte loops of
// the cipher and of the archive's marker search. On x86-64 it is compiled twice, for AVX2 and for
// any x86-64 processor, and the program picks the best one for the processor it runs on. Besides
// the wider vectors, this keeps the loops out of the old SSE encoding, which runs several times
// slower once other code in the process (Qt's drawing) has left the wide vector registers in use.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define KAVREL_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define KAVREL_VECTOR_KERNEL
#endif
