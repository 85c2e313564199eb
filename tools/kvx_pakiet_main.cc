// kvx-pakiet: makes and checks the program's update packages.
//   kvx-pakiet keygen SECRET_FILE PUBLIC_FILE
//   kvx-pakiet build --key SECRET_FILE --version V [--platform P] [--replaces V2[,V3...]] DIR PACKAGE
//   kvx-pakiet verify --public-key PUBLIC_FILE PACKAGE
// build signs the package of every file in DIR and prints, per file, the name and check value
// that the service's answer lists ("PLIK"); verify checks a package as the program would and
// prints the same. --replaces lets an older version replace the newer versions named (a rollback);
// without it the program refuses a package older than the running version. See
// docs/update-package.md.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform_name.h"
#include "update/update_package.h"
#include "update_package_writer.h"

namespace {

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text << '\n';
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

void PrintFileList(const kvx::UpdateManifest& manifest) {
  std::cout << "WERSJA " << manifest.version << "\nPLATFORMA " << manifest.platform << '\n';
  for (const std::string& version : manifest.replaces) std::cout << "ZASTEPUJE " << version << '\n';
  for (const kvx::UpdateFile& file : manifest.files) {
    std::cout << "PLIK " << file.name << ' ' << kvx::UpdateCheckValue(file.sha256) << '\n';
  }
}

// "--name value" options before the positional arguments.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
};

Arguments Parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--") && i + 1 < argc) {
      arguments.options[arg.substr(2)] = argv[++i];
    } else {
      arguments.positional.push_back(arg);
    }
  }
  return arguments;
}

int Usage() {
  std::cerr << "usage: kvx-pakiet keygen SECRET_FILE PUBLIC_FILE\n"
               "       kvx-pakiet build --key SECRET_FILE --version V [--platform P]\n"
               "                        [--replaces V2[,V3...]] DIR PACKAGE\n"
               "       kvx-pakiet verify --public-key PUBLIC_FILE PACKAGE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const Arguments args = Parse(argc, argv);
  try {
    kvx::InitSodium();
    if (command == "keygen" && args.positional.size() == 2) {
      kvx::UpdatePublicKey public_key;
      kvx::UpdateSecretKey secret_key;
      crypto_sign_keypair(public_key.data(), secret_key.data());
      WriteText(args.positional[0], kvx::KeyToHex(secret_key.data(), secret_key.size()));
      std::filesystem::permissions(args.positional[0], std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
      WriteText(args.positional[1], kvx::KeyToHex(public_key.data(), public_key.size()));
      return 0;
    }
    if (command == "build" && args.positional.size() == 2 && args.options.contains("key") &&
        args.options.contains("version")) {
      const auto key =
          kvx::KeyFromHex<crypto_sign_SECRETKEYBYTES>(ReadText(args.options.at("key")));
      const std::string platform =
          args.options.contains("platform") ? args.options.at("platform") : kvx::PlatformName();
      const std::vector<std::string> replaces =
          args.options.contains("replaces") ? CommaList(args.options.at("replaces"))
                                            : std::vector<std::string>{};
      PrintFileList(kvx::BuildUpdatePackage(args.positional[0], args.options.at("version"),
                                            platform, key, args.positional[1], replaces));
      return 0;
    }
    if (command == "verify" && args.positional.size() == 1 && args.options.contains("public-key")) {
      const auto key =
          kvx::KeyFromHex<crypto_sign_PUBLICKEYBYTES>(ReadText(args.options.at("public-key")));
      const kvx::UpdatePackage package(args.positional[0], key, kvx::UpdateLimits{});
      PrintFileList(package.Manifest());
      return 0;
    }
    return Usage();
  } catch (const std::exception& e) {
    std::cerr << "kvx-pakiet: " << e.what() << '\n';
    return 1;
  }
}
