// Download job descriptions ("dlx_params" blocks of a message's page): parsed,
// given their job id and folder, rewritten and saved as a parameter file below a
// temporary TAV_ROOT. Whatever the block says, the job folder stays inside the
// product's downloads folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/jobs/dlx_params.h"
#include "tav/platform/text.h"

using namespace MRTTAV;

namespace {
WStringEx downloads;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/tav-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  setenv("TAV_ROOT", folder, 1);
  downloads = platform::Utf8ToWide(std::string(folder) + "/downloads");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text =
      platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  CDownloadJobParams job;
  if (!job.PrepareDownloadJob(L"SOFTWARE\\Mirat\\Fuzz", downloads, nullptr, text.c_str(),
                              static_cast<uint32_t>(text.size()), downloads + L"/page/details.htm",
                              true)) {
    return 0;
  }
  const WStringEx& folder = job.GetJobFolder();
  if (folder.size() <= downloads.size() || folder.compare(0, downloads.size(), downloads) != 0 ||
      folder[downloads.size()] != L'/') {
    abort();
  }
  job.WriteDownloadParameters();
  job.DownloadManagerCommandLine();
  return 0;
}
