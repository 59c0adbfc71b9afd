#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

namespace np::test {

// The main of a window test program: offscreen unless a platform is asked for, and the player's
// settings (and the E1.31 CID) in a folder of this run, removed at the end.
inline int RunWidgetTestsWithOwnSettings(int argc, char** argv, const std::string& name) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folder = "/tmp/neonplay-" + name + "-XXXXXX";
    if (::mkdtemp(folder.data())) ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return status;
}

}  // namespace np::test
