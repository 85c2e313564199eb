#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "ui/qt_translation.h"

namespace {

QtMessageHandler previous_handler = nullptr;

/// The offscreen platform cannot raise windows and says so for every dialog shown.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support raise()"))) return;
  if (previous_handler) previous_handler(type, context, message);
}

/// One QApplication for the whole test program, on the offscreen platform unless told otherwise.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    previous_handler = qInstallMessageHandler(QuietHandler);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    // As the windowed mode starts.
    kvx::UstawJezykPolski();
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "kvx_ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
