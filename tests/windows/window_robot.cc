// A user at the Windows program's windows, for the tests that run it under Wine. Windows has no
// LD_PRELOAD: Qt loads this as a generic plugin (QT_QPA_GENERIC_PLUGINS=kvxwindowrobot, the DLL in
// generic\ beside the program) while the application starts.
//
// Without KVX_WINDOW_ROBOT_SCRIPT it writes the caption and texts of every window shown to standard
// output and closes it. With it, it works through the script's steps, one per line, fields split by
// tabs, each step waiting until its window is the one a user could work in (no other modal window
// above it) and its control is there, visible and enabled:
//
//   window  TITLE          the window to work in from now on
//   describe               writes "window: TITLE" and a "text: …" line per non-empty label
//   set     NAME  TEXT     types into a line edit, or sets a date edit (yyyy-MM-dd)
//   check   NAME           ticks a check box
//   click   NAME           clicks a button
//   rows    NAME           writes "row: a | b | …" per row of a grid
//   current NAME  ROW      makes a row of a grid the current one
//   close                  closes the window
//
// When the script is done, the windows still shown are closed; a step that cannot be done leaves
// the program waiting until the test's time limit ends it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

void Print(const QString& line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

void Describe(const QWidget& window) {
  Print(QStringLiteral("window: ") + window.windowTitle());
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) Print(QStringLiteral("text: ") + label->text());
  }
}

void CloseShownWindows(bool describe) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    if (describe) Describe(*window);
    window->close();
  }
}

// A window a user could work in: shown, and no other modal window above it.
bool Reachable(const QWidget& window) {
  const QWidget* modal = QApplication::activeModalWidget();
  return window.isVisible() && (modal == nullptr || modal == &window);
}

template <typename T>
T* Usable(const QWidget& window, const QString& name) {
  T* control = window.findChild<T*>(name);
  return control && control->isVisible() && control->isEnabled() ? control : nullptr;
}

class Robot : public QObject {
 public:
  explicit Robot(QStringList steps) : steps_(std::move(steps)) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Robot::Tick);
    timer->start(50);
  }

 private:
  void Tick() {
    if (busy_) return;  // a step's own event processing must not start the next one
    busy_ = true;
    while (next_ < steps_.size() && Do(steps_[next_].split(QLatin1Char('\t')))) ++next_;
    if (next_ == steps_.size()) CloseShownWindows(false);
    busy_ = false;
  }

  // True when the step is done; false to try it again at the next tick.
  bool Do(const QStringList& step) {
    const QString& what = step.value(0);
    if (what.isEmpty()) return true;
    if (what == QLatin1String("window")) return FindWindow(step.value(1));
    if (!window_ || !Reachable(*window_)) return false;
    if (what == QLatin1String("describe")) {
      Describe(*window_);
    } else if (what == QLatin1String("close")) {
      QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
      window_ = nullptr;
    } else if (what == QLatin1String("set")) {
      return Set(step.value(1), step.value(2));
    } else if (what == QLatin1String("check")) {
      auto* box = Usable<QCheckBox>(*window_, step.value(1));
      if (!box) return false;
      box->setChecked(true);
    } else if (what == QLatin1String("click")) {
      // Queued, so that a modal window it opens runs its loop outside this step.
      auto* button = Usable<QAbstractButton>(*window_, step.value(1));
      if (!button) return false;
      QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (what == QLatin1String("rows")) {
      auto* grid = Usable<QAbstractItemView>(*window_, step.value(1));
      if (!grid) return false;
      PrintRows(*grid->model());
    } else if (what == QLatin1String("current")) {
      auto* grid = Usable<QAbstractItemView>(*window_, step.value(1));
      if (!grid) return false;
      grid->setCurrentIndex(grid->model()->index(step.value(2).toInt(), 0));
    } else {
      Print(QStringLiteral("robot: unknown step ") + what);
    }
    return true;
  }

  bool FindWindow(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->windowTitle() == title && Reachable(*window)) {
        window_ = window;
        return true;
      }
    }
    return false;
  }

  bool Set(const QString& name, const QString& text) {
    if (auto* edit = Usable<QLineEdit>(*window_, name)) {
      edit->setText(text);
      return true;
    }
    if (auto* edit = Usable<QDateTimeEdit>(*window_, name)) {
      edit->setDate(QDate::fromString(text, Qt::ISODate));
      return true;
    }
    return false;
  }

  static void PrintRows(const QAbstractItemModel& model) {
    for (int row = 0; row < model.rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < model.columnCount(); ++column) {
        cells << model.index(row, column).data().toString();
      }
      Print(QStringLiteral("row: ") + cells.join(QStringLiteral(" | ")));
    }
  }

  QStringList steps_;
  qsizetype next_ = 0;
  QPointer<QWidget> window_;
  bool busy_ = false;
};

void Start() {
  const QString script = qEnvironmentVariable("KVX_WINDOW_ROBOT_SCRIPT");
  if (script.isEmpty()) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] { CloseShownWindows(true); });
    timer->start(50);
    return;
  }
  QFile file(script);
  if (!file.open(QIODevice::ReadOnly)) {
    Print(QStringLiteral("robot: cannot read ") + script);
    return;
  }
  const QStringList steps = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  new Robot(steps);  // lives until the program ends
}

}  // namespace

// Qt asks the plugin for an object, which it owns and deletes with the application (so it has no
// parent); the robot starts once the application's event loop runs, when its windows are set up.
class WindowRobotPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_robot.json")

 public:
  QObject* create(const QString&, const QString&) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), Start, Qt::QueuedConnection);
    return new QObject;
  }
};

#include "window_robot.moc"
