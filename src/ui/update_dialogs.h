#pragma once
#include <string>

#include "dravo/update_frame.h"

namespace kvx {

/// The update check's messages in the program's message dialog, its progress in the waiting
/// window, and its end of the application as the closing of every window.
class WindowUpdateDialogs : public UpdateDialogs {
 public:
  void Information(const std::string& text) override;
  bool Question(const std::string& text) override;
  void Error(const std::string& text) override;
  void GeneralError(const std::string& message) override;
  void ShowProgress(const std::string& text) override;
  void CloseProgress() override;
  void EndApplication() override;
};

}  // namespace kvx
