#include "pdf_peer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace bench {

bool pdf_peer_available() {
  return std::system("command -v enscript >/dev/null && command -v ps2pdf >/dev/null") == 0;
}

std::optional<double> peer_pdf(const std::string& text, const std::string& pdf) {
  const std::string ps = pdf + ".ps";
  const std::string command = "enscript -q -B -X ibmpc -f Courier12 -s 0 -M A4 -p '" + ps + "' '" +
                              text + "' && ps2pdf '" + ps + "' '" + pdf + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::error_code ec;
  std::filesystem::remove(ps, ec);
  const bool made = std::filesystem::file_size(pdf, ec) > 0 && !ec;
  std::filesystem::remove(pdf, ec);
  if (status != 0 || !made) return std::nullopt;
  return took.count();
}

}  // namespace bench
