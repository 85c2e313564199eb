#pragma once
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace kvx {

/// Runs work on a worker thread while the window thread goes on painting. The waiting window shown
/// by the caller (or, when none is shown, one with "Proszę czekać..." that is closed afterwards)
/// blocks every other window meanwhile, and the pointer shows the application busy. An error of
/// work is raised again here, on the window thread. The core objects work uses must not be touched
/// by the window thread until this returns; one work runs at a time.
void WykonajWTle(QWidget* owner, const std::function<void()>& work);

/// The same for work with a result.
template <typename T>
T WykonajWTle(QWidget* owner, const std::function<T()>& work) {
  std::optional<T> result;
  WykonajWTle(owner, [&result, &work] { result.emplace(work()); });
  return std::move(*result);
}

/// Whether a work of WykonajWTle is running.
bool PracaWToku();

/// Runs f on the window thread: at once there, and from a worker by handing it over and waiting
/// for it; an error of f is raised again in the caller.
void NaWatkuOkien(const std::function<void()>& f);

/// The same for f with a result.
template <typename T>
T NaWatkuOkien(const std::function<T()>& f) {
  std::optional<T> result;
  NaWatkuOkien([&result, &f] { result.emplace(f()); });
  return std::move(*result);
}

/// Runs f on the window thread once the running work and the window command that started it have
/// ended; at once when no work runs. Callable from any thread.
void PoZakonczeniuPracy(std::function<void()> f);

/// Runs what PoZakonczeniuPracy put off, unless a work still runs; the end of every window command.
void WykonajOdlozone();

}  // namespace kvx
