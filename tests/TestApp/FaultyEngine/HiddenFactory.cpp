// The factory of the HiddenFactory test engine: defined in a file that does not include the
// engine header, so it takes the build's hidden visibility and is not exported, the mistake
// that the validator's symbol-table hint names.
extern "C" void* QuorvelCreateInstance(void*) {
    return nullptr;
}
