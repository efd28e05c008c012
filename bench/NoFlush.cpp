// libkavrel_no_flush.so: loaded with LD_PRELOAD, makes fsync and fdatasync return at once without
// flushing anything, so that a benchmark can time a job as it runs when it writes only into the
// page cache (as a new output whose sources all stay is written), on a build that flushes every
// output. For benchmarks only: a program run with it keeps nothing safe.

extern "C" {

int fsync(int) { return 0; }
int fdatasync(int) { return 0; }

}  // extern "C"
