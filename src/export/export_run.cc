#include "export/export_run.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "common/app_exception.h"
#include "common/error_log.h"
#include "common/new_file.h"
#include "common/private_files.h"
#include "common/utf8_path.h"
#include "common/worker_pool.h"
#include "export/export_file.h"
#include "export/export_procedure.h"
#include "export/ftp_delivery.h"
#include "export/leftover_files.h"
#include "export/payback_price_rules.h"

namespace kvx {
namespace {

constexpr std::chrono::milliseconds kPauseAfterFile{300};

std::string WithTrailingDelimiter(const std::filesystem::path& dir) {
  std::string text = Utf8FromPath(dir);
  if (text.empty() || text.back() != std::filesystem::path::preferred_separator) {
    text += std::filesystem::path::preferred_separator;
  }
  return text;
}

void CreateDirectory(const std::string& dir) {
  if (!CreatePrivateDirectories(PathFromUtf8(dir))) {
    throw EWyjatek("Błąd podczas tworzenia katalogu: " + dir, 0);
  }
}

// A rename where both lie on one volume. Across volumes the file is copied into a new private file
// (a link planted under the name is removed, never written through), then removed.
void MoveFileTo(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::rename(source, target, ec);
  if (!ec || ec != std::errc::cross_device_link) return;
  std::filesystem::remove(target, ec);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(CreateNewFile(target), &std::fclose);
  std::ifstream in(source, std::ios::binary);
  if (!out || !in) return;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out.get()) != n) break;
  }
  const bool copied = in.eof() && std::fclose(out.release()) == 0;
  if (copied) {
    std::filesystem::remove(source, ec);
  } else {
    std::filesystem::remove(target, ec);
  }
}

// One export call: where its files go and what it has made so far.
class ExportCall {
 public:
  ExportCall(ExportContext& context, const ExportLocation& location, LocalTime day)
      : context_(context),
        location_(location),
        day_(day),
        export_dir_(WithTrailingDelimiter(location.KATALOG_DOCELOWY.empty()
                                              ? context.paths.DefaultExportDir()
                                              : PathFromUtf8(location.KATALOG_DOCELOWY))),
        error_dir_(WithTrailingDelimiter(context.paths.ErrorDir())),
        connection_string_(ErpOdbcConnectionString(location.SERWER, location.BAZA)) {}

  void CreateDirectories() {
    CreateDirectory(export_dir_);
    CreateDirectory(error_dir_);
  }

  // What a run that ended before its writer could clean up left behind; one log entry says what.
  void RemoveAbandonedFiles() {
    const std::vector<std::string> removed =
        RemoveAbandonedTempFiles(PathFromUtf8(export_dir_), location_.ID_PS);
    if (removed.empty()) return;
    std::string names;
    for (const std::string& name : removed) names += (names.empty() ? "" : ", ") + name;
    AppendToLog(context_.paths.ErrorLog(),
                LogTimestamp(context_.clock.Now(), "yyyy.mm.dd") +
                    " Usunięto pliki tymczasowe eksportu pozostawione przez przerwane uruchomienie "
                    "programu (" + std::to_string(removed.size()) + ") z katalogu \"" +
                    LogValue(export_dir_) + "\": " + LogValue(names) + "\r\n");
  }

  // Runs the procedure into a temporary file and gives it its name once the document is complete.
  void Produce(const std::string& procedure, const std::string& prefix,
               const std::vector<OdbcParam>& arguments) {
    ExportFileWriter writer(PathFromUtf8(export_dir_), prefix + "_" + location_.ID_PS);
    RunExportProcedure(connection_string_, procedure, arguments,
                       [&](std::u16string_view piece) { writer.Append(piece); });
    const std::string name = MakeExportFileName(prefix, location_.ID_PS, day_, context_.clock.Now());
    writer.Commit(name);
    produced_.push_back(name);
    {
      const std::lock_guard<std::mutex> hold(context_.deliveries->lock);
      context_.deliveries->known.insert(name);
    }
    context_.clock.Pause(kPauseAfterFile);
  }

  /// The kind being made, for the error that may end the call.
  void Step(const char* kind) { step_ = kind; }
  const std::string& CurrentStep() const { return step_; }

  void ProducePayback(bool only_not_exported) {
    if (!IsPaybackEnabled(context_.erp, location_.SERWER, location_.BAZA)) return;
    Produce("IE_KVX_PAYBACK", "KVX_PAYBACK",
            {Day(), Text(location_.LISTA_REJESTROW), Text(location_.LISTA_MAGAZYNOW),
             Text(location_.ID_PS), Text(location_.ID_PS_PAYBACK), Text(location_.NAZWA_PS),
             Text(location_.LOKALIZACJA_PS), OdbcParam::Bit(only_not_exported)});
  }

  void ProducePrices(bool full);

  // The list arguments shared by the sales, purchase and document exports.
  std::vector<OdbcParam> DayArguments() const {
    return {Day(), Text(location_.LISTA_REJESTROW), Text(location_.LISTA_MAGAZYNOW),
            Text(location_.ID_PS), Text(location_.NAZWA_PS), Text(location_.LOKALIZACJA_PS)};
  }
  std::vector<OdbcParam> StockArguments() const {
    return {Day(), Text(location_.LISTA_MAGAZYNOW), Text(location_.ID_PS),
            Text(location_.NAZWA_PS), Text(location_.LOKALIZACJA_PS)};
  }

  // Delivers what earlier runs left undelivered, then what was made; the failed files are moved
  // aside and the failures logged. A log that cannot be written must not keep the files from the
  // error directory.
  bool Deliver() {
    if (!location_.FTP_CZY_WYSYLAC) return true;
    Step("");
    const FtpSettings settings{location_.FTP_HOST, location_.FTP_UZYTKOWNIK, location_.FTP_HASLO,
                               location_.FTP_KATALOG, location_.FTP_CZY_TRYB_PASYWNY,
                               location_.FTP_PROTOKOL};
    const DeliveryResult result =
        TimedOutBefore() ? SetFilesAside(ProducedFiles(), context_.clock)
                         : DeliverFiles(context_.ftp, FilesToDeliver(), settings, context_.clock);
    if (result.timed_out) {
      const std::lock_guard<std::mutex> hold(context_.deliveries->lock);
      context_.deliveries->timed_out.insert(location_.ID_PS);
    }
    // A sent file is gone from the export directory; one that is still there was not delivered.
    price_delivered_ = !price_file_.empty() && !std::filesystem::exists(ExportPath(price_file_));
    for (const std::string& name : result.failed_files) MoveToErrorDirectory(name);
    // Retried attempts are logged also when every file was delivered in the end.
    if (!result.error_lines.empty()) AppendToLog(context_.paths.ErrorLog(), result.error_lines);
    return !result.delivery_error;
  }

  // The price moment is recorded only for a price list that reached the recipient.
  void RecordPriceMoment() {
    if (!price_moment_ || (location_.FTP_CZY_WYSYLAC && !price_delivered_)) return;
    try {
      const std::lock_guard<std::mutex> hold(*context_.table_lock);
      if (!StandOnLocationRow()) return;
      context_.locations.Current().CENY_OSTATNIA_DATA_EKSPORTU_CAL = *price_moment_;
      context_.locations.SaveCurrent();
    } catch (const std::exception&) {
      // The file is made; the next incremental export simply uses the old moment.
    }
  }

 private:
  OdbcParam Day() const { return OdbcParam::DateTime(day_); }
  static OdbcParam Text(const std::string& value) { return OdbcParam::Text(value); }

  bool TimedOutBefore() {
    const std::lock_guard<std::mutex> hold(context_.deliveries->lock);
    return context_.deliveries->timed_out.count(location_.ID_PS) > 0;
  }

  // The price moment lives in the location's row of the table; the caller holds the table lock.
  bool StandOnLocationRow() {
    LocationTable& table = context_.locations;
    if (!table.IsOpen()) table.Open();
    if (table.Eof() || table.Current().ID != location_.ID) table.Locate(location_.ID);
    return !table.Eof() && table.Current().ID == location_.ID;
  }

  // A file an earlier run left undelivered is offered once per run, oldest first and before the
  // new files. Files this run made wait for the next run when their own call did not send them.
  std::vector<OutgoingFile> FilesToDeliver() {
    const std::lock_guard<std::mutex> hold(context_.deliveries->lock);
    std::set<std::string>& known = context_.deliveries->known;
    std::vector<OutgoingFile> files = FindLeftoverFiles(
        PathFromUtf8(export_dir_), PathFromUtf8(error_dir_), location_.ID_PS, known);
    for (const OutgoingFile& file : files) known.insert(file.name);
    for (OutgoingFile& file : ProducedFiles()) files.push_back(std::move(file));
    return files;
  }

  std::vector<OutgoingFile> ProducedFiles() const {
    std::vector<OutgoingFile> files;
    for (const std::string& name : produced_) files.push_back({PathFromUtf8(export_dir_), name});
    return files;
  }

  std::filesystem::path ExportPath(const std::string& name) const {
    return PathFromUtf8(export_dir_) / PathFromUtf8(name);
  }

  void MoveToErrorDirectory(const std::string& name) {
    const std::filesystem::path source = ExportPath(name);
    if (!std::filesystem::exists(source)) return;
    MoveFileTo(source, PathFromUtf8(error_dir_) / PathFromUtf8(name));
  }

  ExportContext& context_;
  const ExportLocation& location_;
  LocalTime day_;
  std::string export_dir_;
  std::string error_dir_;
  std::string connection_string_;
  std::vector<std::string> produced_;
  std::string step_;
  // The server time to record once the price file is delivered, and that file's name.
  std::optional<LocalTime> price_moment_;
  std::string price_file_;
  bool price_delivered_ = false;
};

// The moment is read from the location's row of the table. A full export, or the first one of the
// location, is to record the server time taken before the export (RecordPriceMoment).
void ExportCall::ProducePrices(bool full) {
  ErpConnection& erp = context_.erp;
  LocalTime server_time;
  try {
    erp.OpenErpDatabase(location_.SERWER, location_.BAZA, true);
    server_time = erp.GetServerTime();
  } catch (...) {
    erp.CloseErpDatabase();
    throw;
  }
  erp.CloseErpDatabase();

  bool on_row = false;
  std::optional<LocalTime> last;
  {
    const std::lock_guard<std::mutex> hold(*context_.table_lock);
    on_row = StandOnLocationRow();
    if (on_row) last = context_.locations.Current().CENY_OSTATNIA_DATA_EKSPORTU_CAL;
  }

  Produce("IE_KVX_CENY", "KVX_CE",
          {OdbcParam::Bit(full), Text(location_.ID_PS), Text(location_.NAZWA_PS),
           Text(location_.LOKALIZACJA_PS), OdbcParam::DateTime(last)});
  price_file_ = produced_.back();
  if (on_row && (full || !last)) price_moment_ = server_time;
  context_.clock.Pause(kPauseAfterFile);
}

}  // namespace

void NoteFailurePlace(ExportContext& context, const ExportLocation& location,
                      const std::string& kind) {
  if (context.failure_place) *context.failure_place = {location.ID_PS, kind};
}

bool ExportForLocation(ExportContext& context, const ExportLocation& location, LocalTime day,
                       const ExportKinds& kinds) {
  std::optional<ExportCall> started;
  try {
    CheckNamePart(location.ID_PS);
    ExportCall& call = started.emplace(context, location, day);
    call.CreateDirectories();
    call.RemoveAbandonedFiles();
    // Each selected kind in the fixed order, noting which one is being made.
    auto step = [&call](bool selected, const char* kind, const auto& make) {
      if (!selected) return;
      call.Step(kind);
      make();
    };
    step(kinds.STAN_MAG, "STAN_MAG", [&] {
      call.Produce("IE_KVX_STANY_MAGAZYNOWE", "KVX_SM", call.StockArguments());
    });
    step(kinds.SPRZEDAZ, "SPRZEDAZ",
         [&] { call.Produce("IE_KVX_SPRZEDAZ", "KVX_SPRZ", call.DayArguments()); });
    step(kinds.ZAKUP, "ZAKUP",
         [&] { call.Produce("IE_KVX_ZAKUPY", "KVX_ZAK", call.DayArguments()); });
    step(kinds.DOK_SPRZED, "DOK_SPRZED",
         [&] { call.Produce("IE_KVX_DOK_SPRZEDAZY", "KVX_DS", call.DayArguments()); });
    step(kinds.PAYBACK, "PAYBACK", [&] { call.ProducePayback(kinds.only_not_exported); });
    step(kinds.CENY_C || kinds.CENY_P, kinds.CENY_C ? "CENY_C" : "CENY_P",
         [&] { call.ProducePrices(kinds.CENY_C); });
    const bool delivered = call.Deliver();
    if (!delivered && context.failures) ++context.failures->deliveries;
    call.RecordPriceMoment();
    return delivered;
  } catch (...) {
    NoteFailurePlace(context, location, started ? started->CurrentStep() : "");
    throw;
  }
}

void ForOneLocation(ExportContext& context, const std::function<void()>& work) {
  if (!context.on_location_failure) return work();
  try {
    work();
  } catch (const std::exception& e) {
    ExportFailurePlace unnoted;
    context.on_location_failure(e, context.failure_place ? *context.failure_place : unnoted);
  }
}

namespace {

// Rows of one ID_PS share their files (names, leftovers, temporary files), so they form one job
// and are exported one after another in table order. Windows file names ignore letter case.
std::vector<std::vector<ExportLocation>> GroupsByPointOfSale(std::vector<ExportLocation> rows) {
  const auto key = [](std::string id) {
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
  };
  std::vector<std::vector<ExportLocation>> groups;
  std::map<std::string, std::size_t> group_of;
  for (ExportLocation& row : rows) {
    const auto [at, added] = group_of.emplace(key(row.ID_PS), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(std::move(row));
  }
  return groups;
}

// One location exported beside others: its own ERP connection and failure place, its worker's FTP
// client; everything else is the walk's.
void ForOneLocationOnWorker(const ExportContext& walk, const ExportLocation& location,
                            FtpClient& ftp, const LocationWork& work) {
  ErpConnection erp(walk.paths);
  ExportFailurePlace place{location.ID_PS, ""};
  ExportContext context{erp, walk.locations, ftp, walk.paths, walk.clock, {}};
  context.failure_place = &place;
  context.on_location_failure = walk.on_location_failure;
  context.failures = walk.failures;
  context.deliveries = walk.deliveries;
  context.table_lock = walk.table_lock;
  ForOneLocation(context, [&] { work(context, location); });
}

}  // namespace

void ForEachLocation(ExportContext& context, const LocationWork& work) {
  LocationTable& table = context.locations;
  try {
    table.Open();
    if (context.parallel_locations <= 1 || table.Rows().size() <= 1) {
      for (table.First(); !table.Eof(); table.Next()) {
        const ExportLocation location = table.Current();
        ForOneLocation(context, [&] { work(context, location); });
      }
    } else {
      // The rows as the walk starts; the workers reach the table itself only under its lock.
      const auto groups = GroupsByPointOfSale(table.Rows());
      // A worker's FTP client serves all its locations, so that a TLS trust store is read once
      // per worker rather than once per location.
      std::vector<std::unique_ptr<FtpClient>> clients(context.parallel_locations);
      RunOnWorkers(groups.size(), context.parallel_locations, [&](std::size_t i, int worker) {
        std::unique_ptr<FtpClient>& ftp = clients[worker];
        if (!ftp) ftp = std::make_unique<FtpClient>(context.ftp.Waits(), context.ftp.Trust());
        for (const ExportLocation& location : groups[i]) {
          ForOneLocationOnWorker(context, location, *ftp, work);
        }
      });
    }
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();
}

void RunExport(ExportContext& context, const ExportSelection& selection, LocalTime day) {
  if (selection.PAYBACK) ExportPaybackBacklog(context, day);
  const ExportKinds kinds{selection};
  ForEachLocation(context, [&](ExportContext& location_context, const ExportLocation& location) {
    ExportForLocation(location_context, location, day, kinds);
  });
}

}  // namespace kvx
