#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

// Preloaded into the real executable by the window-mode tests (LD_PRELOAD): whenever a top-level
// window is shown, it writes the window's caption and texts to standard output and closes it, as a
// user would. Loaded into anything else, it does nothing.
namespace {

void Describe(const QWidget& window) {
  std::printf("window: %s\n", qUtf8Printable(window.windowTitle()));
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) std::printf("text: %s\n", qUtf8Printable(label->text()));
  }
  std::fflush(stdout);
}

void CloseShownWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    Describe(*window);
    window->close();
  }
}

// Runs once the application's first event loop does, when its windows are fully set up.
void StartClosing() {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, CloseShownWindows);
  timer->start(50);
}

void Install() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), StartClosing, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
