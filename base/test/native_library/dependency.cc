// A DLL that the other test DLL of this folder imports from. The native
// library tests keep both out of every folder of the search path.
extern "C" __declspec(dllexport) int DependencyValue() {
  return 41;
}
