// config.json from any bytes: the load never crashes, a bad file is set
// aside with the defaults in its place, and whatever loads saves and loads
// back as the same record with a working push-to-talk binding.
#include <fstream>

#include "core/store/config.h"
#include "fuzz_support.h"

namespace {

void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorrelvox;
  const std::filesystem::path folder = fuzz::scratch_folder() / "config";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "config.json";
  write(path, std::string_view(reinterpret_cast<const char*>(data), size));

  LoadedConfig loaded;
  try {
    loaded = load_config(path, 1700000000123);
  } catch (const ConfigTooNew&) {
    return 0;
  }
  if (loaded.corrupt_backup) {
    fuzz::check(loaded.config == Config{}, "a corrupt file loads as the defaults");
    fuzz::check(std::filesystem::exists(*loaded.corrupt_backup), "a corrupt file is kept aside");
  }
  const auto ptt = loaded.config.bindings.find("ptt");
  fuzz::check(ptt != loaded.config.bindings.end() && !ptt->second.empty(),
              "push-to-talk keeps a binding");

  Config saved = loaded.config;
  save_config(path, saved);
  const LoadedConfig again = load_config(path, 1700000000124);
  fuzz::check(!again.corrupt_backup, "a saved file reads back");
  fuzz::check(again.config == saved, "a saved record loads back unchanged");
  return 0;
}
