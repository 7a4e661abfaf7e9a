// Linked into an instrumented build (-finstrument-functions) by scripts/profile-text-order:
// records every function of the program that runs, once each, and writes the set, with the
// program's load address, to RECORDER_OUT.<pid> a few times a second (the program ends with
// _exit, which runs no exit handlers).
#define _GNU_SOURCE
#include <link.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <unistd.h>

#define SLOTS (1u << 17)
#define NO_TRACE __attribute__((no_instrument_function))

static _Atomic(unsigned long) seen[SLOTS];
static unsigned long load_address;

NO_TRACE void __cyg_profile_func_enter(void* function, void* call_site) {
  (void)call_site;
  const unsigned long address = (unsigned long)function;
  const unsigned long hash = (address >> 4) * 2654435761u;
  for (unsigned long i = 0; i < SLOTS; ++i) {
    _Atomic(unsigned long)* slot = &seen[(hash + i) & (SLOTS - 1)];
    unsigned long current = atomic_load_explicit(slot, memory_order_relaxed);
    if (current == address) return;
    if (current == 0) {
      if (atomic_compare_exchange_strong(slot, &current, address) || current == address) return;
    }
  }
}

NO_TRACE void __cyg_profile_func_exit(void* function, void* call_site) {
  (void)function;
  (void)call_site;
}

NO_TRACE static int first_object(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  load_address = info->dlpi_addr;  // the first object is the program itself
  return 1;
}

NO_TRACE static void* writer(void* data) {
  (void)data;
  char path[512];
  snprintf(path, sizeof path, "%s.%d", RECORDER_OUT, (int)getpid());
  for (;;) {
    usleep(200000);
    FILE* out = fopen(path, "w");
    if (out == NULL) continue;
    fprintf(out, "load %lx\n", load_address);
    for (unsigned long i = 0; i < SLOTS; ++i) {
      const unsigned long address = atomic_load_explicit(&seen[i], memory_order_relaxed);
      if (address != 0) fprintf(out, "%lx\n", address);
    }
    fclose(out);
  }
  return NULL;
}

NO_TRACE __attribute__((constructor)) static void start(void) {
  dl_iterate_phdr(first_object, NULL);
  pthread_t thread;
  pthread_create(&thread, NULL, writer, NULL);
}
