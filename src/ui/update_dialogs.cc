#include "ui/update_dialogs.h"

#include <QApplication>

#include "ui/message_dialog.h"
#include "ui/waiting_window.h"
#include "ui/window_command.h"

namespace kvx {

void WindowUpdateDialogs::Information(const std::string& text) {
  OknoDlgKomunikat(text, TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
}

bool WindowUpdateDialogs::Question(const std::string& text) {
  return OknoDlgPytanie(text, TypOknaDlg::Potwierdzenie, {PrzyciskDlg::Tak, PrzyciskDlg::Nie}, {},
                        0);
}

void WindowUpdateDialogs::Error(const std::string& text) {
  OknoDlgKomunikat(text, TypOknaDlg::Blad, {PrzyciskDlg::OK}, 0, 0);
}

void WindowUpdateDialogs::GeneralError(const std::string& message) {
  PokazBladOgolny(QString::fromStdString(message));
}

void WindowUpdateDialogs::ShowProgress(const std::string& text) {
  // The progress belongs to the application, not to the window that started the check.
  ZmienTekstOknaOczekiwania(nullptr, QString::fromStdString(text));
}

void WindowUpdateDialogs::CloseProgress() { ZamknijOknoOczekiwania(); }

void WindowUpdateDialogs::EndApplication() {
  // The windowed run lasts as long as the main window; closing every window closes the modal
  // location list first and then the main window, so the run ends as after a normal exit.
  QApplication::closeAllWindows();
}

}  // namespace kvx
