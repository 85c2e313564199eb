#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/dravo_server.h"
#include "support/installation_files.h"
#include "update/update_crypto.h"
#include "update/update_manifest.h"

namespace kvx::test {

/// The demo key pair of the repository (which the test build trusts).
UpdateSecretKey DemoSecretKey();
UpdatePublicKey DemoPublicKey();

/// A fresh key pair that nothing trusts.
struct KeyPair {
  UpdatePublicKey public_key;
  UpdateSecretKey secret_key;
};
KeyPair NewKeyPair();

/// Bytes that carry the program's version mark with the version, as an executable does.
std::string ProgramBytes(const std::string& version, const std::string& filler = "program");

/// Copies a built executable with its version changed (SetProgramVersion): the executable of a
/// newer build.
void CopyWithVersion(const std::filesystem::path& from, const std::filesystem::path& to,
                     const std::string& version);

/// The answer's file list of a manifest: a "PLIK" parameter per file with its name and check
/// value.
std::vector<XmlStrParam> FileListParams(const UpdateManifest& manifest);

/// A Dravo that offers the package's version: reports of any other version are asked to update
/// to it, and the update call gets the package and its file list.
DravoServer::Handler OfferUpdate(const UpdateManifest& manifest, std::string package);

}  // namespace kvx::test
