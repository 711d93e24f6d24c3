// The packaged linewarden as a user gets it: installed by apt in a clean root of the release the
// package is for, with nothing but the package's declared dependencies, and run from there against a
// Kixie page in chromium on this release's X server (the test's own Xvfb). The root comes in
// LINEWARDEN_PACKAGE_ROOT; scripts/package-check.sh makes it and runs this program. Without it the
// test is skipped: it is no part of the ctest suites.

#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/EndToEnd.h"

namespace {

using namespace e2e;

class PackagedMonitor : public DesktopTest {};

TEST_F(PackagedMonitor, ReadsKixieInBrave) {
    const char* root = std::getenv("LINEWARDEN_PACKAGE_ROOT");
    if (!root) GTEST_SKIP() << "LINEWARDEN_PACKAGE_ROOT names no root with the package installed";
    ShownWindow window;
    auto browser =
        openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600, &window);
    ASSERT_TRUE(browser);
    // The X server is reached through its abstract socket, which the root shares with the test.
    ProgramRun monitor({"/usr/bin/env", "DISPLAY=" + desktop().display(), "/usr/sbin/chroot", root,
                        "/usr/bin/linewarden", "--dialer=kixie"});
    EXPECT_EQ(monitor.errLinesThrough("Monitoring Kixie status..."), kixieFoundInBrave(std::to_string(window.number)))
        << monitor.errSoFar();
    expectScans(monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}});
    EXPECT_TRUE(monitor.running());
}

}  // namespace
