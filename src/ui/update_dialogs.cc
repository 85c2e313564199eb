#include "ui/update_dialogs.h"

#include <QApplication>

#include "ui/background_work.h"
#include "ui/message_dialog.h"
#include "ui/waiting_window.h"
#include "ui/window_command.h"

// The check runs on a worker: every message goes over to the window thread and waits there.
namespace kvx {

void WindowUpdateDialogs::Information(const std::string& text) {
  NaWatkuOkien([&text] {
    OknoDlgKomunikat(text, TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
  });
}

bool WindowUpdateDialogs::Question(const std::string& text) {
  return NaWatkuOkien<bool>([&text] {
    return OknoDlgPytanie(text, TypOknaDlg::Potwierdzenie, {PrzyciskDlg::Tak, PrzyciskDlg::Nie},
                          {}, 0);
  });
}

void WindowUpdateDialogs::Error(const std::string& text) {
  NaWatkuOkien([&text] { OknoDlgKomunikat(text, TypOknaDlg::Blad, {PrzyciskDlg::OK}, 0, 0); });
}

void WindowUpdateDialogs::GeneralError(const std::string& message) {
  NaWatkuOkien([&message] { PokazBladOgolny(QString::fromStdString(message)); });
}

void WindowUpdateDialogs::ShowProgress(const std::string& text) {
  // The progress belongs to the application, not to the window that started the check.
  NaWatkuOkien([&text] { ZmienTekstOknaOczekiwania(nullptr, QString::fromStdString(text)); });
}

void WindowUpdateDialogs::CloseProgress() { NaWatkuOkien(&ZamknijOknoOczekiwania); }

void WindowUpdateDialogs::EndApplication() {
  // The windowed run lasts as long as the main window; closing every window closes the modal
  // location list first and then the main window, so the run ends as after a normal exit. Not
  // before the check has ended: the list waits for its work before it closes.
  PoZakonczeniuPracy([] { QApplication::closeAllWindows(); });
}

}  // namespace kvx
