// Random bytes as a text file, read line by line with Eof and ReadLn as the
// installer reads FILES.LST, the README and CONFIG.SYS, once by the DOS rule
// and once with a lone LF ending a line too. For any content: no crash, the
// loop ends, no line is longer than asked or holds a CR (nor, by the second
// rule, an LF), no more characters come back than the file holds, and the
// lines are the ones the text rules give; without a lone LF both rules give
// the same lines. The first byte chooses the longest line asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bed.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace {

using qifuzz::Require;

struct Bed {
  host::PosixHostFs host;
  dos::System sys{host};
  qifuzz::fs::path c = qifuzz::TempRoot() / "c";
  Bed() {
    qifuzz::fs::create_directories(c);
    if (!sys.Mount({'C', c.string(), -1, false}).empty()) std::abort();
    sys.SetCurrentDrive('C');
  }
};

// Every line of TEXT.TXT opened with `ends`, checking each step.
std::vector<std::string> ReadAll(Bed& bed, std::string_view text, size_t max, dos::LineEnds ends) {
  const bool lf = ends == dos::LineEnds::kCrOrLf;
  dos::Text t;
  bed.sys.Reset(t, "C:\\TEXT.TXT", ends);
  Require(bed.sys.IOResult() == 0, "the file opens");
  std::vector<std::string> lines;
  size_t chars = 0;
  while (!bed.sys.Eof(t)) {
    Require(bed.sys.IOResult() == 0, "Eof succeeds");
    std::string line = bed.sys.ReadLn(t, max);
    Require(bed.sys.IOResult() == 0, "ReadLn succeeds");
    Require(line.size() <= max, "a line is at most max characters");
    Require(line.find('\r') == std::string::npos, "no CR in a line");
    Require(!lf || line.find('\n') == std::string::npos, "no LF in a line where LF ends lines");
    chars += line.size();
    Require(chars <= text.size(), "no more characters than the file holds");
    lines.push_back(std::move(line));
    Require(lines.size() <= text.size(), "each line takes at least one byte");
  }
  Require(bed.sys.IOResult() == 0, "the last Eof succeeds");
  // After the end every further read gives an empty line and stays at the end.
  Require(bed.sys.ReadLn(t, max).empty(), "nothing after the end");
  Require(bed.sys.Eof(t), "still at the end");
  bed.sys.Close(t);
  Require(bed.sys.IOResult() == 0, "the file closes");
  Require(lines == qifuzz::DosLines(text, max, lf), "the lines of the DOS text rules");
  return lines;
}

// An LF that no CR stands right before, within the text (before a Ctrl-Z).
bool HasLoneLf(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size == 0) return 0;
  const size_t max = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  qifuzz::WriteHost(bed.c / "TEXT.TXT", text);

  const auto dos_lines = ReadAll(bed, text, max, dos::LineEnds::kCr);
  const auto lf_lines = ReadAll(bed, text, max, dos::LineEnds::kCrOrLf);
  // A file whose LFs all follow a CR (CR LF, or CR alone) reads the same
  // either way.
  if (!HasLoneLf(text)) Require(lf_lines == dos_lines, "without a lone LF both rules agree");
  Require(lf_lines.size() >= dos_lines.size(), "a lone LF only adds line ends");
  return 0;
}
