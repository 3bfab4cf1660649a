// A library that exports nothing the setup executable looks for.
extern "C" __declspec(dllexport) int NotTheInstaller() {
  return 0;
}
