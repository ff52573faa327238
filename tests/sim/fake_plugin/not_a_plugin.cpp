// A shared library without the effect's entry points, to see the host refuse it.
extern "C" __attribute__((visibility("default"))) int korvane_not_a_plugin() {
    return 1;
}
