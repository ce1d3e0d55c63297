// The HIMEM.SYS search and copy (being written).
#include "installer/startup/startup.h"

namespace installer {

void FetchHimem() {}
void SearchHimem() {}
void CopyFoundHimem() {}

}  // namespace installer
