// The sanitizer runtime's fault with dynamic TLS, made on purpose: a second thread touches the slot
// of a dlopen'ed module (tls_module.cpp) with its block steered to an address of 16 modulo 4096,
// keeps a heap block only through that slot and is still alive when the process exits and
// LeakSanitizer scans it.
//   tls_fixture MODULE held   exits 0 when nothing leaks
//   tls_fixture MODULE leak   also forgets a block of its own (2024 bytes), which must be reported
// It prints "steered" when the slot's block landed where the runtime misreads it.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

namespace {

constexpr std::uintptr_t page = 4096;
constexpr std::uintptr_t misreadOffset = 16;  // where glibc 2.19 kept a {size, start} header
constexpr int probeLimit = 100000;
constexpr std::size_t heldBytes = 1000;
constexpr std::size_t forgottenBytes = 2024;

using SlotOf = void** (*)();

void* volatile forgotten = nullptr;

__attribute__((noinline)) void forgetABlock() {
    forgotten = std::malloc(forgottenBytes);
    forgotten = nullptr;
}

// The block glibc allocates for the slot is the next one of its size on this thread: probes of
// that size are taken (and kept, so none comes back) until the next lands at the misread offset.
void steerNextBlock() {
    const auto first = reinterpret_cast<std::uintptr_t>(std::malloc(sizeof(void*)));
    const auto second = reinterpret_cast<std::uintptr_t>(std::malloc(sizeof(void*)));
    const std::uintptr_t step = second - first;
    std::uintptr_t last = second;
    for (int probe = 0; probe < probeLimit && (last + step) % page != misreadOffset; ++probe)
        last = reinterpret_cast<std::uintptr_t>(std::malloc(sizeof(void*)));
}

void holdThroughSlot(SlotOf slotOf, std::promise<bool>& steered) {
    steerNextBlock();
    void** slot = slotOf();
    *slot = std::malloc(heldBytes);
    steered.set_value(reinterpret_cast<std::uintptr_t>(slot) % page == misreadOffset);
    pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tls_fixture MODULE held|leak\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "tls_fixture: %s\n", dlerror());
        return 2;
    }
    const auto slotOf = reinterpret_cast<SlotOf>(dlsym(module, "threadSlot"));
    std::promise<bool> steered;
    std::thread(holdThroughSlot, slotOf, std::ref(steered)).detach();
    if (steered.get_future().get()) std::printf("steered\n");
    if (std::strcmp(argv[2], "leak") == 0) forgetABlock();
    std::fflush(stdout);
    return 0;
}
