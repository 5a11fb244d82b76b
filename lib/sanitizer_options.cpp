// The options every sanitized executable gives AddressSanitizer, as if ASAN_OPTIONS held them
// (ASAN_OPTIONS still overrides them). Built only with DRIFT_SANITIZE.
//
// intercept_tls_get_addr=0: Debian 12's libasan8 (GCC 12.2) takes a dynamic TLS block that lands
// at an address of 16 modulo 4096 (glibc allocates one for each dlopen'ed module with thread
// locals, Mesa's among them) for glibc 2.19's layout and reads its {size, start} from the 16
// bytes before it, which are the runtime's own chunk header; LeakSanitizer then scans that range
// at exit and its tracer crashes ("Tracer caught signal 11"), turning a clean run into exit 1.
// Without the interception the block is still found through glibc's thread vector, so what it
// holds is not reported and a real leak is.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
