/*
 * Puts a temporary folder of shell scripts first on PATH and restores PATH on destruction. Tests
 * add scripts, let the program under test run them, then read the files those scripts leave in the
 * folder. PATH belongs to the whole process, so nested objects must be destroyed in reverse order.
 */
#include "tests/support/unit/standin_programs.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/unit/paths.h"

namespace tovrik::testing {

StandinPrograms::StandinPrograms(bool keep_system_path) : dir_(make_temp_dir("tovrik-standin")) {
  // Stays empty when PATH was unset, so that the destructor unsets it again instead of leaving an
  // empty value.
  if (const char* p = std::getenv("PATH")) old_path_ = p;
  std::string path = dir_.string();
  if (keep_system_path) {
    path += ':';
    path += old_path_.value_or("/usr/bin:/bin");
  }
  setenv("PATH", path.c_str(), 1);
}

StandinPrograms::~StandinPrograms() {
  if (old_path_) {
    setenv("PATH", old_path_->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void StandinPrograms::add(const std::string& name, const std::string& body) {
  const auto file = dir_ / name;
  {
    // The inner scope closes the file before anyone runs it: Linux refuses to execute a file that
    // is open for writing.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\nDIR='" << dir_.string() << "'\n" << body << "\n";
    if (!out) throw std::runtime_error("cannot write stand-in " + file.string());
  }
  if (::chmod(file.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod stand-in");
}

std::optional<std::vector<std::string>> StandinPrograms::read_lines(const std::string& file) const {
  std::ifstream in(dir_ / file);
  // An existing but empty file gives an empty list, not none.
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StandinPrograms::wait_for_file(const std::string& file, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(dir_ / file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, so even a wait of 0 seconds checks once.
  return std::filesystem::exists(dir_ / file);
}

}  // namespace tovrik::testing
