// A module with one thread-local slot in the general-dynamic model: glibc allocates each thread's
// block of it with malloc when the thread first touches it, through __tls_get_addr.

__attribute__((tls_model("global-dynamic"))) __thread void* slot;

extern "C" void** threadSlot() {
    return &slot;
}
