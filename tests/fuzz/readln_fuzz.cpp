// Random bytes as a text file, read line by line with Eof and ReadLn as the
// installer reads FILES.LST, the README and CONFIG.SYS. For any content: no
// crash, the loop ends, no line is longer than asked or holds a CR, no more
// characters come back than the file holds, and the lines are the ones the
// DOS text rules give. The first byte chooses the longest line asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bed.h"
#include "platform/dos.h"
#include "platform/hostfs.h"

namespace {

using qifuzz::Require;

struct Bed {
  dos::PosixHostFs host;
  dos::System sys{host};
  qifuzz::fs::path c = qifuzz::TempRoot() / "c";
  Bed() {
    qifuzz::fs::create_directories(c);
    if (!sys.Mount({'C', c.string(), -1, false}).empty()) std::abort();
    sys.SetCurrentDrive('C');
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size == 0) return 0;
  const size_t max = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  qifuzz::WriteHost(bed.c / "TEXT.TXT", text);

  dos::Text t;
  bed.sys.Reset(t, "C:\\TEXT.TXT");
  Require(bed.sys.IOResult() == 0, "the file opens");
  std::vector<std::string> lines;
  size_t chars = 0;
  while (!bed.sys.Eof(t)) {
    Require(bed.sys.IOResult() == 0, "Eof succeeds");
    std::string line = bed.sys.ReadLn(t, max);
    Require(bed.sys.IOResult() == 0, "ReadLn succeeds");
    Require(line.size() <= max, "a line is at most max characters");
    Require(line.find('\r') == std::string::npos, "no CR in a line");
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
  Require(lines == qifuzz::DosLines(text, max), "the lines of the DOS text rules");
  return 0;
}
