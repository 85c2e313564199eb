#pragma once
#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/dm_glowny.h"
#include "support/fixed_clock.h"
#include "support/temp_dir.h"
#include "ui/message_dialog.h"
#include "ui/waiting_window.h"

QT_BEGIN_NAMESPACE
/// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kvx::test {

/// Runs action on the next modal window of type T once its modal loop runs. A test that ends
/// without one drops its action (WindowTest), so it cannot act on a later test's window.
template <typename T>
void OnModal(std::function<void(T&)> action) {
  auto* timer = new QTimer(qApp);
  timer->setObjectName(QStringLiteral("kvxOnModal"));
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!window || !window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(*window);
  });
  timer->start();
}

/// A data module over a fresh configuration file, the window settings in the same temporary
/// directory, and message boxes that answer themselves (recorded in OknoDlgTestSeam::History).
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((dir_.path() / "ustawienia").string()));
    std::filesystem::create_directories(dir_.path() / "Dane");
    dm_ = std::make_unique<TdmGlowny>(AppPaths{dir_.path()}, clock_);
    OknoDlgTestSeam::Reset();
    OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg&) {});
  }
  ~WindowTest() override {
    for (QTimer* pending : qApp->findChildren<QTimer*>(QStringLiteral("kvxOnModal"))) delete pending;
    ZamknijOknoOczekiwania();
    OknoDlgTestSeam::Reset();
  }

  ScopedTempDir dir_;
  FixedClock clock_{MakeLocalTime(2026, 3, 10, 9, 15, 0)};
  std::unique_ptr<TdmGlowny> dm_;
};

}  // namespace kvx::test
