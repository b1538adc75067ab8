// Holds the Wine desktop for a whole test run (tools/test-windows.sh). Wine closes a desktop soon
// after its last program ends, and the next program to open a window starts a new desktop process
// that inherits that program's standard error; a test reading a started program's output (or ctest
// reading a test's) then waits on the desktop for as long as it lives. This program joins the
// desktop (starting it, with its own output going where this program's goes), says so on standard
// output and waits until the Wine server ends it.
#include <windows.h>

#include <cstdio>

int main() {
  if (!::GetDesktopWindow()) return 1;
  std::puts("ready");
  std::fflush(stdout);
  ::Sleep(INFINITE);
}
