#pragma once
#include <string>

namespace kvx {

class TdmDRAVO;

/// The update work: obtains the new version through the client (the "AKT" call, the file list of
/// the last answer on its connection), checks it and puts it in place of the running program.
class UpdateWork {
 public:
  virtual ~UpdateWork() = default;
  /// True only when the new version is in place; errors are the frame's to report.
  virtual bool Perform(TdmDRAVO& client) = 0;
};

/// What the update check shows the user: the windows implement it with the program's message
/// dialog and waiting window. A console run, which never asks, has none.
class UpdateDialogs {
 public:
  virtual ~UpdateDialogs() = default;
  virtual void Information(const std::string& text) = 0;
  /// A Yes/No question; true for Yes.
  virtual bool Question(const std::string& text) = 0;
  virtual void Error(const std::string& text) = 0;
  /// The application's general error display.
  virtual void GeneralError(const std::string& message) = 0;
  /// Shows the waiting window with the text, or changes the text of the one shown.
  virtual void ShowProgress(const std::string& text) = 0;
  virtual void CloseProgress() = 0;
  /// Ends the application in an orderly way, as after a normal exit.
  virtual void EndApplication() = 0;
};

}  // namespace kvx
