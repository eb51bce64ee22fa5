// Options the address sanitizer reads before its environment (ASAN_OPTIONS still overrides them), built
// into the test programs and the game so that every run of a sanitizer build gets them.
//
// intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor takes a dynamic TLS block that happens
// to start 16 bytes into a page for an old glibc's block with a header, reads a length from the words before
// it, and the leak check's stop-the-world tracer then scans that bogus range and dies ("Tracer caught signal
// 11 ... LeakSanitizer has encountered a fatal error") at exit. Mesa's drivers, loaded with dlopen, give
// such blocks to their threads, so a program that opened GL failed now and then after all its work had
// passed. Without the interceptor the leak check skips dynamic TLS, where only those libraries keep state.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
