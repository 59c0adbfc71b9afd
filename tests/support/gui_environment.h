#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace np::test {

// Fonts need a GUI application; a test program that draws text registers this once, and the
// application lives for the whole program.
class GuiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace np::test
