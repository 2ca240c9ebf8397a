#include "shell/desktop_shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace brevantis::shell {
namespace {

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

// The window's libraries cost every process tens of megabytes; only opening
// a window may bring them in. Without a display the module still loads and
// says why there is no window.
TEST(DesktopShell, WindowLibrariesAreLoadedOnlyWhenAWindowIsAskedFor) {
  ASSERT_FALSE(Mapped("libwebkit2gtk")) << "the program itself links the window's libraries";
  ASSERT_FALSE(Mapped("libgtk-3"));

  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  auto shell = DesktopShell::Create();
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error(), "Kein Bildschirm gefunden: das Fenster kann nicht geöffnet werden.");
  EXPECT_TRUE(Mapped("libwebkit2gtk"));
  EXPECT_TRUE(Mapped("brevantis-window"));
}

}  // namespace
}  // namespace brevantis::shell
