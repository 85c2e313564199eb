/*
 * Runs a work function on a separate thread while a local event loop keeps the window thread
 * painting, and hands calls between threads. A process-wide WorkState, touched only on the window
 * thread, holds the running flag and the calls put off until the work ends. RunningWork sets the
 * flag and the busy cursor for the work's duration, and WykonajOdlozone drains the put-off calls
 * once the flag is cleared.
 */
#include "ui/background_work.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/waiting_window.h"

namespace kvx {
namespace {

struct WorkState {
  bool running = false;
  std::vector<std::function<void()>> put_off;
};

// Touched on the window thread only.
WorkState& State() {
  static WorkState state;
  return state;
}

bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

/// Restores the pointer and the state when the work ends, also by an error.
struct RunningWork {
  RunningWork() {
    State().running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~RunningWork() {
    QApplication::restoreOverrideCursor();
    State().running = false;
  }
};

}  // namespace

void WykonajWTle(QWidget* owner, const std::function<void()>& work) {
  if (State().running) throw std::logic_error("Poprzednia operacja jeszcze trwa");
  const bool own_window = OknoOczekiwania() == nullptr;
  if (own_window) PokazOknoOczekiwania(owner, QStringLiteral("Proszę czekać..."));
  std::exception_ptr error;
  {
    RunningWork running;
    QEventLoop loop;
    bool done = false;
    // The worker captures locals by reference; joining it before the block ends keeps them alive
    // until it has finished.
    std::thread worker([&work, &error, &loop, &done] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      // Queued to the loop: a loop gone by then drops it with its other pending calls.
      QMetaObject::invokeMethod(
          &loop, [&loop, &done] {
            done = true;
            loop.quit();
          },
          Qt::QueuedConnection);
    });
    while (!done) loop.exec();
    worker.join();
  }
  if (own_window) ZamknijOknoOczekiwania();
  if (error) std::rethrow_exception(error);
}

bool PracaWToku() { return State().running; }

void NaWatkuOkien(const std::function<void()>& f) {
  if (OnWindowThread()) {
    f();
    return;
  }
  std::exception_ptr error;
  // BlockingQueuedConnection makes the calling thread wait until f has run on the window thread,
  // so capturing f and error by reference holds; a throw comes back as an exception_ptr.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&f, &error] {
        try {
          f();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

void PoZakonczeniuPracy(std::function<void()> f) {
  NaWatkuOkien([&f] {
    if (PracaWToku())
      State().put_off.push_back(std::move(f));
    else
      f();
  });
}

void WykonajOdlozone() {
  if (PracaWToku()) return;
  std::vector<std::function<void()>> put_off;
  // The queue is emptied before any call runs, so a call that puts off another lands in a fresh
  // queue.
  put_off.swap(State().put_off);
  for (const auto& f : put_off) f();
}

}  // namespace kvx
