/*
 * Builds fixtures for the update tests: key pairs read as hex from the repository's keys directory
 * or freshly generated, fake program bytes carrying a version mark, versioned copies of a real
 * executable, and a request handler driven by a manifest. OfferUpdate's handler sends the package
 * with its file list to an update request, and answers any other request with the manifest version
 * and a flag telling the caller whether to update.
 */
#include "support/update_fixtures.h"

#include <fstream>

#include "common/utf8_path.h"
#include "common/version_mark.h"
#include "support/program_version.h"
#include "support/test_files.h"

namespace kvx::test {

namespace fs = std::filesystem;

UpdateSecretKey DemoSecretKey() {
  return KeyFromHex<crypto_sign_SECRETKEYBYTES>(
      ReadFileBytes(fs::path(KVX_TEST_SOURCE_DIR) / ".." / "keys" / "update-demo.key"));
}

UpdatePublicKey DemoPublicKey() {
  return KeyFromHex<crypto_sign_PUBLICKEYBYTES>(
      ReadFileBytes(fs::path(KVX_TEST_SOURCE_DIR) / ".." / "keys" / "update-demo.pub"));
}

KeyPair NewKeyPair() {
  // Initialisation comes first so the libsodium key generation can run.
  InitSodium();
  KeyPair pair;
  crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
  return pair;
}

std::string ProgramBytes(const std::string& version, const std::string& filler) {
  // The version sits between the mark key and a NUL byte, with filler on both sides: version "2.0"
  // gives "program", the key, "2.0", a NUL, then "program".
  return filler + VersionMarkKey() + version + std::string(1, '\0') + filler;
}

void CopyWithVersion(const fs::path& from, const fs::path& to, const std::string& version) {
  std::string bytes = ReadFileBytes(from);
  SetProgramVersion(bytes, version);
  std::ofstream(to, std::ios::binary) << bytes;
  // The copy takes the source's permissions so a built executable stays runnable.
  fs::permissions(to, fs::status(from).permissions());
}

std::vector<XmlStrParam> FileListParams(const UpdateManifest& manifest) {
  std::vector<XmlStrParam> params;
  for (const UpdateFile& file : manifest.files) {
    params.push_back({.nazwa = "PLIK",
                      .wartosc_str = file.name,
                      .wartosc_str_2 = UpdateCheckValue(file.sha256)});
  }
  return params;
}

DravoServer::Handler OfferUpdate(const UpdateManifest& manifest, std::string package) {
  return [manifest, package](const DravoCall& call) {
    DravoAnswer answer;
    if (RequestTask(call.xml_apk) == "AKTUALIZACJA") {
      answer.xml_str = XmlStrMessage(FileListParams(manifest), package);
    } else {
      // A reported version equal to the manifest's gets flag 0, any other gets 1.
      const bool other = RequestParameter(call.xml_apk, "WERSJA_EXE") != manifest.version;
      answer.xml_str = XmlStrMessage(
          {{"WERSJA", manifest.version}, {"CZY_AKTUALIZOWAC", std::nullopt, other ? 1 : 0}});
    }
    return answer;
  };
}

}  // namespace kvx::test
