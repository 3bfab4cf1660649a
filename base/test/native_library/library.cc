// A DLL that loads only where its dependency, the DLL beside it, is found.
extern "C" __declspec(dllimport) int DependencyValue();

extern "C" __declspec(dllexport) int LibraryValue() {
  return DependencyValue() + 1;
}
