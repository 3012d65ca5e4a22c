// Counts a process's heap allocations (malloc, calloc, realloc; operator
// new comes through malloc) for the serve benchmark, loaded with
// LD_PRELOAD. Every 20 ms a thread of its own writes the count so far, as
// one decimal line, to the file ZLV_ALLOCATIONS_FILE names (written to a
// temporary beside it and renamed over it, so a reader never sees half a
// number). Each thread counts in a slot of its own, so the counting adds no
// contention between the server's threads.
#define _GNU_SOURCE
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *p, size_t size);

enum { kSlots = 256 };
struct Slot {
    _Atomic unsigned long long count;
    char padding[64 - sizeof(unsigned long long)];
};
static struct Slot slots[kSlots];
static atomic_uint nextSlot;
static __thread int mySlot = -1;

static inline void count(void) {
    if (mySlot < 0) mySlot = (int)(atomic_fetch_add(&nextSlot, 1) % kSlots);
    atomic_fetch_add_explicit(&slots[mySlot].count, 1, memory_order_relaxed);
}

void *malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    count();
    return __libc_realloc(p, size);
}

static void *writer(void *path) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", (const char *)path);
    const struct timespec period = {0, 20 * 1000 * 1000};
    for (;;) {
        unsigned long long total = 0;
        for (int i = 0; i < kSlots; ++i)
            total += atomic_load_explicit(&slots[i].count, memory_order_relaxed);
        FILE *f = fopen(temporary, "w");
        if (f) {
            fprintf(f, "%llu\n", total);
            fclose(f);
            rename(temporary, (const char *)path);
        }
        nanosleep(&period, NULL);
    }
    return NULL;
}

__attribute__((constructor)) static void start(void) {
    const char *path = getenv("ZLV_ALLOCATIONS_FILE");
    if (!path || !*path) return;
    // Children (none expected) do not count into the same file.
    static char kept[4096];
    strncpy(kept, path, sizeof kept - 1);
    unsetenv("ZLV_ALLOCATIONS_FILE");
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, writer, kept);
    pthread_attr_destroy(&attr);
}
