// Another running instance of a product, for the instance counting tests.
//
//   schedule_probe <instance name>
//       counts itself in (RegisterInstance) and prints "count <n>"; when its
//       standard input ends it counts itself out (UnregisterInstance), prints
//       "count <n>" again and exits. A probe that is killed instead is never
//       counted out: only the end of its process gives its instance lock back.
#include <unistd.h>

#include <cstdio>

#include "framework/schedules/schedule_data_iter.h"
#include "tav/platform/text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: schedule_probe <instance name>\n");
    return 2;
  }
  MRTTAV::WTAVScheduleDataIter schedule;
  schedule.SetInstanceName(MRTTAV::platform::Utf8ToWide(argv[1]));
  std::printf("count %d\n", schedule.RegisterInstance());
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  std::printf("count %d\n", schedule.UnregisterInstance());
  std::fflush(stdout);
  return 0;
}
