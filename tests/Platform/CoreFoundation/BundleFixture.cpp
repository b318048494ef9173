// The executable of the bundles that CFBundleTest builds: one exported function.
extern "C" __attribute__((visibility("default"))) int ZbBundleFixtureAnswer() {
    return 42;
}
