/*
** noentry: a shared library that is no SQLite extension: it has neither the
** entry point SQLite derives from its file name nor the legacy one.
*/
__attribute__((visibility("default"))) int noentry_answer(void) {
    return 42;
}
