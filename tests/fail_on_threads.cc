// Loaded into a run of quorvel (LD_PRELOAD) by the tests: every allocation
// with operator new on a thread other than the main one fails as if memory
// had run out, the new-handler included, so that the run's listing threads
// run out of memory for sure and nothing else does.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

bool onMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// What operator new does when malloc fails: call the new-handler until it
// gives up, or throw.
void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (onMainThread()) {
      if (void* p = std::malloc(size)) return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
