#pragma once

namespace kvx {

/// The export kinds chosen on the command line.
struct ExportSelection {
  bool ZAKUP = false;
  bool SPRZEDAZ = false;
  bool STAN_MAG = false;
  bool DOK_SPRZED = false;
  bool PAYBACK = false;
  bool CENY_C = false;
  bool CENY_P = false;

  bool Any() const { return ZAKUP || SPRZEDAZ || STAN_MAG || DOK_SPRZED || PAYBACK || CENY_C || CENY_P; }
  /// Every kind but the full price export.
  static ExportSelection Default() { return {true, true, true, true, true, false, true}; }
};

}  // namespace kvx
