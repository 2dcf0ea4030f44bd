// A kit function with default visibility in its static library: the module's
// version script must still keep it out of the dynamic symbol table.
namespace lorix_sample {
int KitHelper(int value) { return value * 2; }
}  // namespace lorix_sample
