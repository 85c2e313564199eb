#pragma once
#include <string>

namespace kvx {

class TdmGlowny;

/// Shows the second-instance warning ("Aplikacja Tervo KVX Exporter aktywna." CR LF "Dopuszczalna
/// tylko jedna instancja aplikacji.") through the message dialog (warning, OK) and returns when
/// closed.
void ShowSecondInstanceWarning(int& argc, char** argv);

/// Windowed mode: creates the QApplication (title "Tervo KVX Exporter"), shows startup_error (if not
/// empty) in a message box titled with the application title (error icon, OK) first, then the main
/// window, runs the loop until it closes. config_open tells the main window whether the
/// configuration file is open; the location list works on dm. Returns 0.
int RunWindowedMode(int& argc, char** argv, bool config_open, const std::string& startup_error,
                    TdmGlowny* dm);

/// The two steps above without creating the QApplication, for a process that already has one.
void SecondInstanceWarning();
int RunWindowedSession(bool config_open, const std::string& startup_error,
                       TdmGlowny* dm = nullptr);

}  // namespace kvx
